/*
 * Builds the five kind pages into the panel and lets pages that are not kind pages accept any
 * selection. It also supplies a modal colour dialog in place of the palette window.
 */
#include "pages/kind_pages.h"

#include <QColorDialog>

#include "objects/obj_kind.h"
#include "pages/lens_flare_page.h"
#include "pages/particle_page.h"
#include "pages/properties_panel.h"
#include "pages/scene_obj_page.h"
#include "pages/skinned_mesh_page.h"
#include "pages/text3d_page.h"

namespace scenara {

void AddKindPages(PropertiesPanel& panel, Document& doc, const OpenPalette& openPalette) {
    auto* particles = new ParticlePage(doc, &panel);
    // Only the particle page is given the palette callback.
    particles->openPalette = openPalette;
    panel.SetPage(kKindParticleSystem, particles);
    panel.SetPage(kKindText3D, new Text3DPage(doc, &panel));
    panel.SetPage(kKindLensFlare, new LensFlarePage(doc, &panel));
    panel.SetPage(kKindSkinnedMesh, new SkinnedMeshPage(doc, &panel));
    panel.SetPage(kKindSceneObject, new SceneObjPage(doc, &panel));
}

bool SelectKindPage(QWidget* page, const ItemRef& item) {
    auto* kindPage = dynamic_cast<KindPage*>(page);
    // A page that is not a kind page always accepts the item.
    return !kindPage || kindPage->Select(item);
}

OpenPalette ColourDialogPalette(QWidget* parent) {
    return [parent](const PaletteRequest& r) {
        const QColor initial((r.colour >> 16) & 0xFF, (r.colour >> 8) & 0xFF, r.colour & 0xFF);
        const QColor chosen = QColorDialog::getColor(initial, parent, "Palette");
        // Cancelling the dialog, or a request without a setter, changes nothing.
        if (!chosen.isValid() || !r.setColor) return;
        // The alpha stays as it was.
        const D3DCOLOR colour =
            (r.colour & 0xFF000000u) | static_cast<D3DCOLOR>(chosen.red()) << 16 |
            static_cast<D3DCOLOR>(chosen.green()) << 8 | static_cast<D3DCOLOR>(chosen.blue());
        // Example: r.colour 0x80112233 with a chosen red 0xAA, green 0xBB and blue 0xCC gives
        // 0x80AABBCC, written to the request's channel before the swatch is repainted.
        r.setColor(r.channel, colour);
        if (r.swatch) r.swatch->SetColour(colour);
    };
}

}  // namespace scenara
