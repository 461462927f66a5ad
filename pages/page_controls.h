// Controls the scene, camera, light and build pages build themselves from: a colour swatch
// and a labelled number field with its spin button, each named by its control number.
#pragma once

#include <QFrame>
#include <functional>
#include <initializer_list>

#include "common/colour.h"
#include "pages/colour_swatch.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPoint;

namespace scenara {

class SpinButton;

struct NumberRow {
    QLineEdit* field = nullptr;
    SpinButton* spin = nullptr;
};

// Label, field `fieldId` and spin `spinId` (0: none) in `row` of a three-column grid.
NumberRow AddNumberRow(QGridLayout* grid, int row, const QString& label, int fieldId, int spinId);
// Label and swatch `id` in `row` of a three-column grid; its owner sets the colour it shows.
ColourSwatch* AddSwatchRow(QGridLayout* grid, int row, const QString& label, int id);
// The render-target "Size" list (1195, kTargetSizes, nothing chosen) with its label in `row`.
QComboBox* AddTargetSizeRow(QGridLayout* grid, int row);

// One entry of a context menu: its text and the command it stands for.
struct MenuEntry {
    const char* text;
    int command;
};
// Opens context menu `objectName` titled `title` with `entries` at global `at` less 10 pixels
// (where the scene tree opens its menus); the chosen entry's command, or 0.
int PopUpMenu(QWidget* owner, const char* objectName, const char* title,
              std::initializer_list<MenuEntry> entries, const QPoint& at);

// The edge lengths of a render-target "Size" list: 32 to 1024.
inline constexpr int kTargetSizes[] = {32, 64, 128, 256, 512, 1024};

}  // namespace scenara
