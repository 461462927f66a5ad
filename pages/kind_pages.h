// The pages of the object kinds (particle system, 3D text, lens flare, skinned mesh, scene
// object) put into the properties panel, and how a tree selection reaches them.
#pragma once

#include "pages/colour_swatch.h"
#include "scene/model_events.h"

namespace scenara {

class Document;
class PropertiesPanel;

// Makes the five pages and enters them in the panel's table under their kinds. Swatches open
// the palette through `openPalette`.
void AddKindPages(PropertiesPanel& panel, Document& doc, const OpenPalette& openPalette);

// Hands `item` to `page` when it is a kind page. False when the page is a kind page that does
// not take the item (its object is of another kind): the panel then shows nothing.
bool SelectKindPage(QWidget* page, const ItemRef& item);

// A palette stand-in for builds without the palette window: the colour dialog, modal.
OpenPalette ColourDialogPalette(QWidget* parent);

}  // namespace scenara
