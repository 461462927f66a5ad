// .X2 scene files: loaded as the program loads them, with the .X files they name left unloaded
// (each would cost a file search and a parse), then saved back and described as `inspect` does.
#include "fuzz/fuzz_input.h"
#include "materials/material.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    const std::string path = fuzz::InputFile(data, size, "fuzz.X2");
    Context ctx;
    RecordingMessageSink messages;
    ctx.messages = &messages;
    SearchPaths paths;
    CTextureList textures;
    textures.SetSearchPaths(&paths);
    ctx.textures = &textures;
    CMaterialManager materials{ctx};
    CScene scene{ctx};
    scene.Services().loadObject = [](CObj&, const std::string&, gfx::Device*, Error*) {
        return false;
    };
    scene.NewScene();
    MakeSceneCurrent(ctx, &scene);
    std::vector<Error> problems;
    SceneFileEnv env;
    env.materials = &materials;
    env.paths = &paths;
    env.problems = &problems;
    if (LoadSceneFile(ctx, scene, path, env).ok() || !problems.empty())
        (void)BuildSceneFile(ctx, scene, env);
    (void)InspectSceneFile(path);
    return 0;
}
