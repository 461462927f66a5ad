// `scenara inspect` for .X files.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "xfile/x_model.h"

namespace scenara {

// The JSON object printed for the .X file at `path`:
// {"type":"x","encoding","float_bits","frames","animation_sets","meshes":[{"name","frame",
//  "vertices","faces","materials","has_normals","has_texcoords","has_vertex_colors",
//  "skin_weights"}]}, or the error that stopped loading.
Result<std::string> InspectXJson(const std::string& path);
// The same object for a model in another format (.gltf, .obj...), with "type" its extension
// without the dot and "encoding" "imported".
Result<std::string> InspectImportedModelJson(const std::string& path);
// The object for a typed model.
std::string ModelJson(const XModel& model, const std::string& type, const std::string& encoding);

// The command: prints the JSON (or {"error","file"} and the error on standard error with a
// non-zero exit status).
// Prints an inspect result: the JSON on standard output and status 0, or {"error","file"} on
// standard output, "scenara: file: reason" on standard error and status 1.
int PrintInspectResult(const std::string& path, const Result<std::string>& json,
                       bool pretty = false);

int RunInspectX(const std::vector<std::string>& args);

}  // namespace scenara
