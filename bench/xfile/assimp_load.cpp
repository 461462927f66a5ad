// The yardstick of the inspect benchmark: the least a program does to load a .X file fully with
// assimp (read, parse, build the scene) and report its meshes.
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: assimp_load FILE.x\n");
        return 2;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(argv[1], 0);
    if (!scene) {
        std::fprintf(stderr, "%s\n", importer.GetErrorString());
        return 1;
    }
    std::printf("{\"meshes\": %u}\n", scene->mNumMeshes);
    return 0;
}
