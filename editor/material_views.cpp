/*
 * Builds the editor's material and texture views and connects them through callbacks. The material
 * editor fills the material editor dialog. The frame, texture and cube-texture pages are
 * registered with the properties panel under their entry kinds, and the texture view is placed in
 * the main window. File dialogs go through the Editor and colour requests through a modal
 * QColorDialog. The lambdas hold references to the Editor, its document and main window, so those
 * must outlive the views.
 */
#include "editor/material_views.h"

#include <QColorDialog>
#include <QDialog>
#include <QStyle>
#include <QVBoxLayout>

#include "document/document.h"
#include "editor/editor.h"
#include "editor/main_frame.h"
#include "editor/material_editor.h"
#include "editor/scene_tree.h"
#include "editor/texture_view.h"
#include "editor/viewport.h"
#include "pages/frame_page.h"
#include "pages/properties_panel.h"
#include "pages/texture_pages.h"
#include "scene/texture_list.h"

namespace scenara {

namespace {

// Answers the swatches' colour requests with a colour dialog: every colour chosen in it is
// applied at once (the palette window, when it takes such requests, replaces this).
ColourPicker DialogPicker(QWidget* owner) {
    return [owner](ColourSwatch*, int, std::uint32_t colour,
                   std::function<void(std::uint32_t)> apply) {
        // Colours are packed with alpha in bits 24..31, then red, green and blue. For example,
        // 0x80FF0000 opens the dialog at red 255 with alpha 128.
        QColorDialog dialog(QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF,
                                   (colour >> 24) & 0xFF),
                            owner);
        dialog.setOption(QColorDialog::ShowAlphaChannel);
        // Each change in the dialog is packed back the same way and applied at once, so the swatch
        // previews while the dialog is open. `apply` is captured by reference, which stays valid
        // because exec() runs modally inside this call.
        QObject::connect(&dialog, &QColorDialog::currentColorChanged, [&apply](const QColor& c) {
            apply(static_cast<std::uint32_t>(c.alpha()) << 24 | c.red() << 16 | c.green() << 8 |
                  c.blue());
        });
        // Cancel or close puts the starting colour back; after OK the last previewed colour stays.
        if (dialog.exec() != QDialog::Accepted) apply(colour);
    };
}

const char* const kTextureFilter = "Texture Files (*.BMP;*.JPG;*.TGA;*.DDS)";
const char* const kLibraryFilter = "Material Library Files (*.qzM)";
}  // namespace

MaterialViews BuildMaterialViews(Editor& ed) {
    MaterialViews v;
    MainFrame& frame = ed.Frame();
    QDialog* window = frame.MaterialEditor();
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    v.editor = new MaterialEditor(ed.Doc(), window);
    layout->addWidget(v.editor);
    // A column of fixed width that scrolls when the pass page is taller than the window.
    window->setFixedWidth(kMaterialEditorWidth +
                          window->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // Only the starting height is set here; the width stays fixed as set above.
    window->resize(window->width(), 560);
    v.editor->askSaveLibrary = [&ed] { return ed.AskSave("Save", kLibraryFilter); };
    v.editor->askOpenLibrary = [&ed] { return ed.AskOpen("Open", kLibraryFilter); };
    PassEditor* passes = v.editor->Page();
    passes->askTexture = [&ed] { return ed.AskOpen("Select Texture", kTextureFilter); };
    passes->texturesChanged = [&ed] { ed.Tree().BuildTree(); };
    passes->pickColour = DialogPicker(&frame);

    v.frame = new FramePage(ed.Doc(), &ed.Panel());
    ed.Panel().SetPage(kEntryFrame, v.frame);
    MaterialEditor* materials = v.editor;
    // Each "Edit" on the frame page raises the material editor window before selecting the slot in
    // it.
    v.frame->editMaterial = [&frame, materials](int slot) {
        frame.MaterialEditor()->show();
        materials->SelectMaterial(slot);
    };
    v.frame->pickColour = DialogPicker(&frame);
    FramePage* framePage = v.frame;
    v.editor->materialsChanged = [framePage] { framePage->RefreshMaterials(); };

    // The texture view, and the pages of textures and cube textures.
    v.view = new TextureView(frame.TextureView());
    TextureView* view = v.view;
    Document& doc = ed.Doc();
    auto deviceCurrent = [&frame] {
        Viewport* port = frame.View();
        if (port->Device() && port->isValid()) port->makeCurrent();
    };
    // With onlyIfVisible set, nothing happens while the texture window is hidden. An id with no
    // registry entry shows a null texture.
    auto showTexture = [&doc, &frame, view, deviceCurrent](int id, bool onlyIfVisible) {
        if (onlyIfVisible && !frame.TextureView()->isVisible()) return;
        deviceCurrent();
        CTextureList::FileEntry* e = doc.Textures().Entry(id);
        view->ShowTexture(e ? e->texture.get() : nullptr);
    };
    v.texture = new TexturePage(doc, &ed.Panel());
    ed.Panel().SetPage(kEntryTexture, v.texture);
    v.texture->askTexture = [&ed] { return ed.AskOpen("Select Texture", kTextureFilter); };
    v.texture->showTexture = showTexture;
    v.texture->pickColour = DialogPicker(&frame);
    v.cube = new CubeTexturePage(doc, &ed.Panel());
    ed.Panel().SetPage(kEntryCubeTexture, v.cube);
    TexturePage* texturePage = v.texture;
    CubeTexturePage* cubePage = v.cube;

    // The pages of looks hear of tree selections after the panel has switched pages.
    auto shown = ed.Tree().onSelect;
    ed.Tree().onSelect = [shown, framePage, texturePage, cubePage](const TreeEntry* entry,
                                                                   QTreeWidgetItem* item) {
        if (shown) shown(entry, item);
        if (!entry) return;
        // The frame page gets the item's place, while the texture pages get the texture id or cube
        // slot held in index.
        if (entry->kind == kEntryFrame) framePage->Select(entry->item);
        if (entry->kind == kEntryTexture) texturePage->Select(entry->index);
        if (entry->kind == kEntryCubeTexture) cubePage->Select(entry->index);
    };
    return v;
}

}  // namespace scenara
