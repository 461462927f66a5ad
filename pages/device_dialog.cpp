/*
 * Lays out the device dialog's combos over a DeviceDialogModel and keeps the two in step. Each
 * user pick of adapter, device or mode goes to the model, and Fill then rebuilds every list from
 * it, since one choice can change the others. OK asks the model to apply the choice and closes the
 * dialog as accepted only when the model reports a change. DialogDeviceHost runs the dialog
 * modally on its parent and shows error texts in a message box.
 */
#include "pages/device_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace scenara {
namespace {

QComboBox* Combo(const char* number, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(number);
    return c;
}

// Each item's data is its index in the model's list.
void SetItems(QComboBox* combo, const std::vector<std::string>& items, int selected) {
    combo->clear();
    for (std::size_t i = 0; i < items.size(); ++i)
        combo->addItem(QString::fromStdString(items[i]), static_cast<int>(i));
    // A selection outside the list leaves the combo with nothing selected (-1).
    combo->setCurrentIndex(selected >= 0 && selected < combo->count() ? selected : -1);
}

}  // namespace

CDeviceDialog::CDeviceDialog(DeviceDialogModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName("144");
    setWindowTitle("Select Rendering Device");
    setFont(QFont("Courier New", 8));

    auto* grid = new QGridLayout;
    m_adapters = Combo("1002", this);
    m_devices = Combo("1000", this);
    m_modes = Combo("1003", this);
    m_multisample = Combo("1005", this);
    m_windowed = new QRadioButton("Use desktop &window", this);
    m_windowed->setObjectName("1016");
    m_fullScreen = new QRadioButton("&Fullscreen mode:", this);
    m_fullScreen->setObjectName("1018");
    m_multisampleLabel = new QLabel("&Multisample Type:", this);
    m_multisampleLabel->setBuddy(m_multisample);

    auto addRow = [&](int row, const char* label, QComboBox* combo) {
        auto* l = new QLabel(label, this);
        l->setBuddy(combo);
        grid->addWidget(l, row, 0);
        grid->addWidget(combo, row, 1);
    };
    addRow(0, "&Adapter:", m_adapters);
    addRow(1, "&Device:", m_devices);
    grid->addWidget(m_windowed, 2, 0, 1, 2);
    grid->addWidget(m_fullScreen, 3, 0, 1, 2);
    addRow(4, "&Resolution:", m_modes);
    grid->addWidget(m_multisampleLabel, 5, 0);
    grid->addWidget(m_multisample, 5, 1);
    // The dialog only ever picks a full-screen mode: the presentation and multisample choices
    // exist but are not shown.
    for (QWidget* w :
         {static_cast<QWidget*>(m_windowed), static_cast<QWidget*>(m_fullScreen),
          static_cast<QWidget*>(m_multisampleLabel), static_cast<QWidget*>(m_multisample)})
        w->hide();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, &CDeviceDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    connect(m_adapters, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Fill's clear and setCurrentIndex emit currentIndexChanged; without m_filling each refill
        // would call the model and Fill again recursively. The index -1 comes from clearing.
        if (m_filling || i < 0) return;
        m_model.SelectAdapter(i);
        Fill();
    });
    connect(m_devices, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_filling || i < 0) return;
        m_model.SelectDevice(i);
        Fill();
    });
    connect(m_modes, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_filling || i < 0) return;
        m_model.SelectMode(i);
        Fill();
    });
    Fill();
}

void CDeviceDialog::Fill() {
    m_filling = true;
    SetItems(m_adapters, m_model.AdapterItems(), m_model.selectedAdapter());
    SetItems(m_devices, m_model.DeviceItems(), m_model.selectedDevice());
    SetItems(m_modes, m_model.ModeItems(), m_model.selectedMode());
    // Multisample always starts on its first entry and can only be changed when there is more than
    // one.
    SetItems(m_multisample, m_model.MultisampleItems(), 0);
    m_multisample->setEnabled(m_multisample->count() > 1);
    m_windowed->setEnabled(m_model.windowedChoiceEnabled());
    m_windowed->setChecked(m_model.windowed());
    m_fullScreen->setChecked(!m_model.windowed());
    m_modes->setEnabled(m_model.modeListEnabled());
    m_filling = false;
}

void CDeviceDialog::OnOk() {
    // An OK that changed nothing closes as Cancel, so Changed stays false.
    m_changed = m_model.Ok();
    if (m_changed)
        accept();
    else
        reject();
}

bool DialogDeviceHost::RunDeviceDialog() {
    DeviceDialogModel model(*this);
    CDeviceDialog dialog(model, m_parent);
    // exec blocks until OK or Cancel. Its result is ignored, because Changed reports whether OK
    // applied a change.
    dialog.exec();
    return dialog.Changed();
}

// The error kind is ignored: every error text appears the same way.
void DialogDeviceHost::ShowErrorBox(const std::string& text, ErrorKind) {
    QMessageBox::information(m_parent, "Message", QString::fromStdString(text));
}

}  // namespace scenara
