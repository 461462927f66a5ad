/*
 * Holds every editor command as one static row in the order its menu lists it: the id, the menu
 * path, the text, the key sequences, and the checkable and grayed flags. Rows with id 0 mark
 * separators, and rows with a null menu are commands that only a key sends. CommandTable hands out
 * the whole array, FindCommand searches it by id, and MenuOrder gives the names of the top-level
 * menus. All three return views of static arrays, so their pointers and spans stay valid for the
 * life of the program.
 */
#include "editor/command_table.h"

#include "editor/command_ids.h"

namespace scenara {
namespace {

using namespace cmd;

// Separators in a menu are marked by a row with id 0.
const CommandEntry kCommands[] = {
    {kNewAll, "File", "New All", "", false, false},
    {kSaveAll, "File", "Save All", "", false, false},
    {0, "File", nullptr, "", false, false},
    {kOpenProject, "File", "Open Project", "", false, false},
    {kSaveProject, "File", "Save Project", "", false, false},
    {kSaveProjectAs, "File", "Save Project As", "", false, false},
    {0, "File", nullptr, "", false, false},
    {kNewScene, "File", "&New Scene\t", "", false, false},
    {kOpenScene, "File", "&Open Scene\tF2", "F2", false, false},
    {kSaveScene, "File", "&Save Scene\tF3", "", false, false},
    {0, "File", nullptr, "", false, false},
    {kLoadObject, "File", "Load Object\tF4", "F4", false, false},
    {kLoadSkinnedMesh, "File", "Load Skined Mesh", "", false, false},
    {kSceneAsObject, "File", "Scene As Object", "", false, false},
    {kImportScene, "File", "&Import Scene v0.92", "", false, false},
    // Video export
    {0, "File", nullptr, "", false, false},
    {kExportVideo, "File", "Export Video…", "", false, false},
    {0, "File", nullptr, "", false, false},
    {kExit, "File", "E&xit", "", false, false},

    {kUndo, "Edit", "Undo", "Alt+Backspace;Ctrl+Z", false, false},
    {kRedo, "Edit", "Redo", "Ctrl+Shift+Z;Ctrl+Y", false, false},
    {0, "Edit", nullptr, "", false, false},
    {kDelete, "Edit", "Delete\tSHIFT+Del", "Ctrl+Del", false, false},
    {kClone, "Edit", "Clone", "Ctrl+C", false, false},

    {kRecord, "Animation", "Record Animation", "Alt+A", true, false},
    {0, "Animation", nullptr, "", false, false},
    {kFirstKey, "Animation", "First Key", "", false, false},
    {kPrevKey, "Animation", "Prev. Key", "", false, false},
    {kNextKey, "Animation", "Next Key", "", false, false},
    {kLastKey, "Animation", "Last Key", "", false, false},
    {0, "Animation", nullptr, "", false, false},
    {kPlayOnce, "Animation", "Play Once", "", false, false},
    {kPlayPingPong, "Animation", "Play PingPong", "", false, false},
    {kPlayLoop, "Animation", "Play Loop", "", false, false},
    {kStopContinue, "Animation", "Stop\\Continue", "", false, false},

    {kNewCamera, "Create", "New Camera", "", false, false},
    {0, "Create", nullptr, "", false, false},
    {kDirectionalLight, "Create", "Directional Light", "", false, false},
    {kPointLight, "Create", "Point Light", "", false, false},
    {kSpotLight, "Create", "Spot Light", "", false, false},
    {0, "Create", nullptr, "", false, false},
    {kParticleSystem, "Create", "Particle System", "", false, false},
    {kPlaneMirror, "Create", "Plane Mirror", "", false, true},
    {kText3D, "Create", "3D Text", "", false, false},
    {kLensFlare, "Create", "Lens Flare", "", false, false},

    {kBoxLight, "View/Bounding Boxes", "Light", "", true, false},
    {kBoxCamera, "View/Bounding Boxes", "Camera", "", true, false},
    {kBoxObjects, "View/Bounding Boxes", "Objects", "", true, false},
    {kPaletteWindow, "View", "Palette WIndow", "", true, false},
    {kPropertiesWindow, "View", "Properties Window", "", true, false},
    {kTransformWindow, "View", "Transformations Window", "", true, false},
    {kSceneTreeWindow, "View", "Scene Tree Window", "", true, false},
    {kMaterialEditorWindow, "View", "Material Editor Window", "", true, false},
    {0, "View", nullptr, "", false, false},
    {kStatusBar, "View", "&Status Bar", "", true, false},
    {kAnimToolBar, "View", "Anim. ToolBar", "", true, false},

    {kAbout, "Help", "&About Scenara...", "", false, false},

    {kToggleGrid, nullptr, nullptr, "Alt+G", false, false},
    {kNextCamera, nullptr, nullptr, "Shift+C", false, false},
    {kFullScreen, nullptr, nullptr, "Ctrl+Return;Ctrl+Enter", false, false},
    // The accelerator table sends this for virtual key 4 (the middle mouse button), which no
    // keyboard produces; the middle button itself toggles the material editor in the viewport.
    {kNoAction, nullptr, nullptr, "", false, false},
    {kAltLeft, nullptr, nullptr, "Alt+Left", false, false},
    {kHelp, nullptr, nullptr, "F1", false, false},
};

// Holds only the top-level names: "View/Bounding Boxes" is a path below View and is not listed
// here.
const char* const kMenus[] = {"File", "Edit", "Animation", "Create", "View", "Help"};

}  // namespace

// The span covers every row, separators and key-only commands included, so a caller that builds
// menus has to skip rows with id 0 or a null menu.
std::span<const CommandEntry> CommandTable() { return kCommands; }

const CommandEntry* FindCommand(int id) {
    // Zero is the separator id and many rows share it, so it never names a command.
    if (id == 0) return nullptr;
    // Scans all rows in order, and the first match wins.
    for (const CommandEntry& c : kCommands)
        if (c.id == id) return &c;
    // An id that is not in the table gives null, so callers must check the result before they use
    // it.
    return nullptr;
}

// A view of the static list in menu-bar order, from File to Help.
std::span<const char* const> MenuOrder() { return kMenus; }

}  // namespace scenara
