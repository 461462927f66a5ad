// .qzM material libraries: merged into a material set as the editor does, and described.
#include "common/message.h"
#include "fuzz/fuzz_input.h"
#include "materials/material.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/texture_list.h"

// Saving runs only after a merge that succeeded, and only on what that merge built.
// InspectMaterialLibraryFile runs on every input, so the describing code also sees files the merge
// refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    const std::string path = fuzz::InputFile(data, size, "fuzz.qzM");
    Context ctx;
    RecordingMessageSink messages;
    // ctx holds the addresses of messages and textures. Both live in this stack frame, so they
    // outlast every call made on ctx here.
    ctx.messages = &messages;
    SearchPaths paths;
    CTextureList textures;
    textures.SetSearchPaths(&paths);
    ctx.textures = &textures;
    CMaterialManager set{ctx};
    if (set.MergeLibrary(path).ok()) (void)set.SaveAll();
    (void)InspectMaterialLibraryFile(path);
    return 0;
}
