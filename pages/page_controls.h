// Controls the scene, camera, light and build pages build themselves from: a colour swatch
// and a labelled number field with its spin button, each named by its control number.
#pragma once

#include <QFrame>
#include <functional>

#include "common/colour.h"

class QGridLayout;
class QLineEdit;

namespace scenara {

class SpinButton;

// A small framed box filled with its owner's colour (alpha not shown); a click tells the owner.
class ColorSwatch : public QFrame {
public:
    ColorSwatch(int id, QWidget* parent);
    // The colour to fill with; black when empty.
    std::function<D3DCOLOR()> colour;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

struct NumberRow {
    QLineEdit* field = nullptr;
    SpinButton* spin = nullptr;
};

// Label, field `fieldId` and spin `spinId` (0: none) in `row` of a three-column grid.
NumberRow AddNumberRow(QGridLayout* grid, int row, const QString& label, int fieldId, int spinId);

// The edge lengths of a render-target "Size" list: 32 to 1024.
inline constexpr int kTargetSizes[] = {32, 64, 128, 256, 512, 1024};

}  // namespace scenara
