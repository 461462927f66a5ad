// The editor's command numbers: menu 128, the accelerator table 128 and toolbar 158 send these,
// and each QAction carries its number as objectName and data.
#pragma once

namespace scenara::cmd {

// File
inline constexpr int kNewAll = 32834;
// Each number must be unique and nonzero: FindCommand returns the first table entry whose id
// matches, so a repeated number hides the later command, and the command table uses id 0 for its
// separator rows.
inline constexpr int kSaveAll = 32849;
inline constexpr int kOpenProject = 32839;
inline constexpr int kSaveProject = 32840;
inline constexpr int kSaveProjectAs = 32848;
inline constexpr int kNewScene = 32777;
inline constexpr int kOpenScene = 32776;
inline constexpr int kSaveScene = 32821;
inline constexpr int kLoadObject = 32790;
inline constexpr int kLoadSkinnedMesh = 32844;
inline constexpr int kSceneAsObject = 32845;
inline constexpr int kImportScene = 32822;
// These values do not follow the menu order; the order of rows in the command table, not these
// numbers, decides where each command appears.
inline constexpr int kExit = 57665;
// Video export (a command of our own, numbered above the others)
inline constexpr int kExportVideo = 33100;
// Edit
inline constexpr int kDelete = 32794;
inline constexpr int kClone = 32841;
// The editor enables and disables Undo and Redo after every model event, according to the
// document's undo stack.
inline constexpr int kUndo = 57643;
inline constexpr int kRedo = 57644;
// Animation
inline constexpr int kRecord = 32774;
inline constexpr int kFirstKey = 32782;
inline constexpr int kPrevKey = 32783;
inline constexpr int kNextKey = 32784;
inline constexpr int kLastKey = 32785;
inline constexpr int kPlayOnce = 32786;
inline constexpr int kPlayPingPong = 32787;
inline constexpr int kPlayLoop = 32788;
inline constexpr int kStopContinue = 32789;
// Create
inline constexpr int kNewCamera = 32799;
inline constexpr int kDirectionalLight = 32791;
inline constexpr int kPointLight = 32792;
inline constexpr int kSpotLight = 32793;
inline constexpr int kParticleSystem = 32801;
inline constexpr int kPlaneMirror = 32802;
inline constexpr int kText3D = 32803;
inline constexpr int kLensFlare = 32826;
// View
inline constexpr int kBoxLight = 32796;
inline constexpr int kBoxCamera = 32797;
inline constexpr int kBoxObjects = 32798;
inline constexpr int kPaletteWindow = 32815;
inline constexpr int kPropertiesWindow = 32816;
inline constexpr int kTransformWindow = 32818;
inline constexpr int kSceneTreeWindow = 32819;
inline constexpr int kMaterialEditorWindow = 32820;
// The View commands from here down are checkable in the command table, so their menu entries show
// a tick.
inline constexpr int kStatusBar = 59393;
inline constexpr int kAnimToolBar = 32817;
// Help
inline constexpr int kAbout = 57664;
inline constexpr int kHelp = 57670;
// Accelerators only
inline constexpr int kToggleGrid = 32772;
// Sent by Shift+C; the editor makes the scene's next filled camera slot active.
inline constexpr int kNextCamera = 32773;
inline constexpr int kFullScreen = 32775;
inline constexpr int kNoAction = 32847;
inline constexpr int kAltLeft = 32846;

}  // namespace scenara::cmd
