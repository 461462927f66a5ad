// The one compiled copy of stb_image, limited to the formats textures come in. Built without
// our warning flags (third-party code).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192  // equal to kMaxDimension in images/image.h
#include <stb/stb_image.h>
