// What the "Select Rendering Device" dialog shows and does, without the dialog itself: the
// lists of adapters, devices and modes, the selection as the user changes it, and what OK
// writes back into the host's tables. The editor's dialog shows these lists; the setup dialog
// of a screen saver stores the outcome in its settings.
#pragma once

#include <string>
#include <vector>

#include "app/d3d_host.h"

namespace scenara {

struct SaverSettings;

class DeviceDialogModel {
public:
    // Takes the host's current adapter, device, mode and multisample type as the selection and
    // sets that device's windowed flag off: the dialog chooses a full-screen mode.
    explicit DeviceDialogModel(CD3DHost& host);

    // Adapters by description, devices of the selected adapter ("HAL", "REF"), and modes of
    // the selected device as "W x H x BITS".
    std::vector<std::string> AdapterItems() const;
    std::vector<std::string> DeviceItems() const;
    std::vector<std::string> ModeItems() const;
    std::vector<std::string> MultisampleItems() const { return {"none"}; }

    int selectedAdapter() const { return adapter_; }
    int selectedDevice() const { return device_; }
    int selectedMode() const { return mode_; }
    bool windowed() const { return windowed_; }
    // "Use desktop window" is offered only to devices that can render windowed; the mode list
    // is enabled only for full-screen presentation.
    bool windowedChoiceEnabled() const;
    bool modeListEnabled() const { return !windowed_; }

    // A new adapter brings its current device with that device's mode and windowed flag; a new
    // device brings its own mode and windowed flag. Out-of-range indices are ignored.
    void SelectAdapter(int index);
    void SelectDevice(int index);
    void SelectMode(int index);

    // Writes the selection into the tables when it differs from what was current on opening;
    // returns true then (the dialog ends with OK), false when nothing changed.
    bool Ok();

private:
    const DeviceInfo& Device() const;

    CD3DHost& host_;
    int adapter_, device_, mode_;
    bool windowed_;
    std::uint32_t multisample_;
    int openAdapter_, openDevice_, openMode_;
    std::uint32_t openMultisample_;
};

// The setup dialog's display-mode line: " %d x %d Pixels  %d-bit Color Deph".
std::string DisplayModeLabel(const SaverSettings& s);

// After the device dialog: the host's current adapter, device and mode become the saver's
// full-screen mode and device choice (marker 123). The bit depth follows the mode's format
// (32 or 16) and stays as it was for other formats.
void StoreDeviceChoice(const CD3DHost& host, SaverSettings* s);

}  // namespace scenara
