/*
 * Builds the shared rows of the pages' grids, plus their context menus. Every row puts its label
 * in column 0 and its control in column 1, with an optional spin in column 2. Widgets take their
 * parent from the grid's parentWidget().
 */
#include "pages/page_controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "pages/page_fields.h"

namespace scenara {

NumberRow AddNumberRow(QGridLayout* grid, int row, const QString& label, int fieldId, int spinId) {
    QWidget* parent = grid->parentWidget();
    NumberRow out;
    grid->addWidget(new QLabel(label, parent), row, 0);
    out.field = new QLineEdit(parent);
    out.field->setObjectName(QString::number(fieldId));
    out.field->setFixedWidth(72);
    out.field->setText("-");
    grid->addWidget(out.field, row, 1);
    // A spinId of 0 leaves out the spin, so out.spin stays null.
    if (spinId != 0) {
        out.spin = new SpinButton(parent);
        out.spin->setObjectName(QString::number(spinId));
        grid->addWidget(out.spin, row, 2);
    }
    return out;
}

ColourSwatch* AddSwatchRow(QGridLayout* grid, int row, const QString& label, int id) {
    QWidget* parent = grid->parentWidget();
    auto* swatch = new ColourSwatch(parent);
    swatch->setObjectName(QString::number(id));
    swatch->setFixedSize(40, 18);
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(swatch, row, 1);
    return swatch;
}

QComboBox* AddTargetSizeRow(QGridLayout* grid, int row) {
    QWidget* parent = grid->parentWidget();
    grid->addWidget(new QLabel("Size", parent), row, 0);
    auto* size = new QComboBox(parent);
    size->setObjectName("1195");
    for (int edge : kTargetSizes) size->addItem(QString::asprintf("%d", edge), edge);
    // Index −1 shows nothing chosen. Each item carries its edge length as data, so the fourth item
    // holds 256.
    size->setCurrentIndex(-1);
    grid->addWidget(size, row, 1);
    return size;
}

int PopUpMenu(QWidget* owner, const char* objectName, const char* title,
              std::initializer_list<MenuEntry> entries, const QPoint& at) {
    QMenu menu(owner);
    menu.setObjectName(objectName);
    menu.setTitle(title);
    for (const MenuEntry& e : entries) menu.addAction(e.text)->setData(e.command);
    // exec blocks until an entry is chosen or the menu closes. The command comes back from the
    // action's data, and a closed menu gives 0, so commands must be nonzero.
    QAction* chosen = menu.exec(at - QPoint(10, 10));
    return chosen ? chosen->data().toInt() : 0;
}

}  // namespace scenara
