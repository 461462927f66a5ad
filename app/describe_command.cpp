#include "app/describe_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/cli_messages.h"
#include "app/describe_x.h"
#include "common/block_container.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "import/model_import.h"
#include "materials/material.h"
#include "persist/old_scene.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "saver/saver_file.h"

namespace scenara {

namespace {

// The extension of the format a file holds, judged by its content: a built saver by its mark,
// a project or an older scene by their flattened container (the 516-byte project record under
// key 0; block 60), a scene file or a material library by their packed container (the 140-byte
// scene record under key 0; nothing but keys 0 and 1). "" when none fits.
std::string FormatByContent(const std::string& path) {
    if (IsThisScr(path)) return ".scr";
    BlockContainer c;
    if (c.ReadFlatFile(path).ok() && c.CountInUse() > 0) {
        if (const Bytes* b = c.GetBlock(kProjectRecordBlock); b && b->size() == kProjectRecordSize)
            return ".p3";
        if (c.HasBlock(kOldSceneObjectsBlock) && c.HasBlock(kOldSceneUnusedBlock)) return ".qzs";
    }
    if (c.ReadPackedFile(path).ok() && c.CountInUse() > 0) {
        if (const Bytes* b = c.GetBlock(kSceneRecordKey); b && b->size() == kSceneRecordSize)
            return ".x2";
        bool library = true;
        for (const BlockContainer::Entry& e : c.Entries())
            if (e.key != kFreeBlockKey && e.key != 0 && e.key != 1) library = false;
        if (library) return ".qzm";
    }
    return "";
}

}  // namespace

int RunInspect(const std::vector<std::string>& args) {
    // Laid out for reading on a terminal; one line for programs (a pipe) or with --compact.
    bool pretty = ::isatty(STDOUT_FILENO) != 0;
    std::string path;
    for (const std::string& a : args) {
        if (a == "--compact") {
            pretty = false;
        } else if (a == "--pretty") {
            pretty = true;
        } else if (path.empty() && !a.empty() && a[0] != '-') {
            path = a;
        } else {
            return UsageError("inspect", "unexpected argument '" + a + "'");
        }
    }
    if (path.empty()) return UsageError("inspect", "the file to inspect is missing");
    // .X files are known by their header whatever their name; other files by extension, and by
    // their content when the extension is none of ours.
    bool isX = ToLower(ExtensionOf(path)) == ".x";
    if (Result<Bytes> head = ReadFileHead(path, 4); head.ok() && head->size() >= 4)
        isX = std::memcmp(head->data(), "xof ", 4) == 0;
    if (isX) return PrintInspectResult(path, InspectXJson(path), pretty);
    // Models in other formats, read through the importer.
    if (IsImportedModelFile(path))
        return PrintInspectResult(path, InspectImportedModelJson(path), pretty);

    std::string ext = ToLower(ExtensionOf(path));
    if (IsThisScr(path)) ext = ".scr";
    if (ext != ".scr" && ext != ".x2" && ext != ".p3" && ext != ".qzs" && ext != ".qzm")
        ext = FormatByContent(path);
    Result<std::string> json = Error{path, "not a file scenara can inspect"};
    if (ext == ".scr")
        json = InspectSaverFile(path);
    else if (ext == ".x2")
        json = InspectSceneFile(path);
    else if (ext == ".p3")
        json = InspectProjectFile(path);
    else if (ext == ".qzs")
        json = InspectOldSceneFile(path);
    else if (ext == ".qzm")
        json = InspectMaterialLibraryFile(path);
    return PrintInspectResult(path, json, pretty);
}

}  // namespace scenara
