// scenara_make_demo FOLDER: writes the demo project (models, textures, music, scenes and
// "demo.P3") into FOLDER. Run by the build so the project lies beside the program.
#include <cstdio>

#include "demo/demo_project.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenara_make_demo FOLDER\n");
        return 2;
    }
    std::vector<std::string> written;
    scenara::Status s = scenara::demo::WriteDemoProject(argv[1], &written);
    if (!s.ok()) {
        std::fprintf(stderr, "scenara_make_demo: %s\n", s.Describe().c_str());
        return 1;
    }
    std::printf("Wrote the demo project (%zu files) into %s\n", written.size(), argv[1]);
    return 0;
}
