// The "Select Rendering Device" dialog (template 144): adapter, device and full-screen mode of
// the render host, shown over the lists of DeviceDialogModel. Controls carry their numbers as
// object names: combos "1002" (adapter), "1000" (device), "1003" (resolution), the hidden
// radios "1016" / "1018" and multisample combo "1005", buttons "1" (OK) and "2" (Cancel).
#pragma once

#include <QDialog>

#include "app/d3d_host.h"
#include "app/device_dialog_model.h"

class QComboBox;
class QLabel;
class QRadioButton;

namespace scenara {

class CDeviceDialog : public QDialog {
public:
    CDeviceDialog(DeviceDialogModel& model, QWidget* parent = nullptr);

    // True once OK wrote a changed selection into the host's tables.
    bool Changed() const { return m_changed; }

private:
    void Fill();
    void OnOk();

    DeviceDialogModel& m_model;
    QComboBox* m_adapters;
    QComboBox* m_devices;
    QComboBox* m_modes;
    QComboBox* m_multisample;
    QLabel* m_multisampleLabel;
    QRadioButton* m_windowed;
    QRadioButton* m_fullScreen;
    bool m_filling = false;
    bool m_changed = false;
};

// A render host whose device dialog is CDeviceDialog, shown over `parent`; error boxes are
// shown as message boxes titled "Message".
class DialogDeviceHost : public CD3DHost {
public:
    DialogDeviceHost(SystemFactory createSystem, QWidget* parent)
        : CD3DHost(std::move(createSystem)), m_parent(parent) {}
    bool RunDeviceDialog() override;
    void ShowErrorBox(const std::string& text, ErrorKind kind) override;

private:
    QWidget* m_parent;
};

}  // namespace scenara
