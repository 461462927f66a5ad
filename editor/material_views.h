// The editor's views of looks: the material editor window, the frame page, the texture and
// cube-texture pages and the "View Texture" window, made with the main window and wired to the
// document, the scene tree, the properties panel and each other.
#pragma once

namespace scenara {

class Editor;
class MaterialEditor;
class FramePage;
class TexturePage;
class CubeTexturePage;
class TextureView;

struct MaterialViews {
    MaterialEditor* editor = nullptr;
    FramePage* frame = nullptr;
    TexturePage* texture = nullptr;
    CubeTexturePage* cube = nullptr;
    TextureView* view = nullptr;
};

// Builds the views into `editor`'s main window and properties panel.
MaterialViews BuildMaterialViews(Editor& editor);

}  // namespace scenara
