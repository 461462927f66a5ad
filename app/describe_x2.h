// `scenara inspect` for scene files (".X2") and material libraries (".qzM"): the blocks and records
// as stored, as JSON; and the inspect command's dispatch by file content and extension.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace scenara {

Result<std::string> InspectX2Json(const std::string& path);
// A material library (".qzM"): {"type": "qzm", "blocks", "textures", "materials"}, with the
// texture and material fields of the scene file's output.
Result<std::string> InspectQzmJson(const std::string& path);

// `scenara inspect FILE`: .X files (by their "xof " header or extension) and scene files.
int RunInspect(const std::vector<std::string>& args);

}  // namespace scenara
