// stb_image_write, used by the tests to make PNG and JPEG fixtures. Built without our warning
// flags (third-party code).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
