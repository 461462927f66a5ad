/*
 * Inspects one file: X files go to their own command, and the other kinds go to an inspector
 * chosen by file type, whose JSON or error PrintInspectResult reports.
 */
#include "app/inspect_command.h"

#include <cstdio>
#include <cstring>

#include "app/describe_x.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "materials/material.h"
#include "persist/old_scene.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "saver/saver_file.h"

namespace scenara {

int RunInspect(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: scenara inspect FILE\n");
        // Exit code 2 marks wrong usage.
        return 2;
    }
    const std::string& path = args[0];
    // .X files are known by their header whatever their name; other files by extension.
    bool isX = ToLower(ExtensionOf(path)) == ".x";
    // The header overrides the name: a readable file of at least 4 bytes is an X file exactly when
    // it starts with "xof ". An unreadable or shorter file keeps the verdict from its extension.
    if (Result<Bytes> head = ReadWholeFile(path); head.ok() && head->size() >= 4)
        isX = std::memcmp(head->data(), "xof ", 4) == 0;
    if (isX) return RunInspectX(args);

    const std::string ext = ToLower(ExtensionOf(path));
    // This error stays as the result when no branch below matches.
    Result<std::string> json = Error{path, "not a file scenara can inspect"};
    // A built saver is recognised before any extension test; the extensions are compared in lower
    // case, so ".X2" matches.
    if (IsThisScr(path))
        json = InspectSaverFile(path);
    else if (ext == ".x2")
        json = InspectSceneFile(path);
    else if (ext == ".p3")
        json = InspectProjectFile(path);
    else if (ext == ".qzs")
        json = InspectOldSceneFile(path);
    else if (ext == ".qzm")
        json = InspectMaterialLibraryFile(path);
    return PrintInspectResult(path, json);
}

}  // namespace scenara
