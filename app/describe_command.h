// `scenara inspect FILE`: the structure of a stored file as one JSON object. Each format's
// description lives beside its codec; this command only finds out which format a file is.
#pragma once

#include <string>
#include <vector>

namespace scenara {

// .X files (by their "xof " header or extension), built savers (by their mark), and scene,
// project, older scene and material library files by extension.
int RunInspect(const std::vector<std::string>& args);

}  // namespace scenara
