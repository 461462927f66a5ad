// Writes the demo project into a folder: its models (.X), textures (PNG), music (a tracker
// module), two scene files (".X2") and the project file ("demo.P3") whose scene-sequence
// track shows each scene in turn. Every stored name is a bare file name, so the folder can be
// moved or packed as a whole.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace scenara::demo {

inline constexpr const char* kDemoProjectFile = "demo.P3";
inline constexpr const char* kDemoMusicFile = "scenara_demo.mod";
inline constexpr const char* kDemoSaverName = "Scenara Demo";
inline constexpr const char* kDemoSceneFiles[] = {"garden.X2", "ringworld.X2"};
// A scene that is never shown on its own: the garden shows it through a scene object.
inline constexpr const char* kDemoInsetSceneFile = "orrery.X2";
inline constexpr float kDemoSceneSeconds = 12.0f;

// Builds everything into `folder` (made when missing). `written` receives the files' names.
Status WriteDemoProject(const std::string& folder, std::vector<std::string>* written = nullptr);

}  // namespace scenara::demo
