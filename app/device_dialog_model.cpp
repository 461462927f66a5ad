/*
 * Holds the device dialog's selection as indices into the host's adapter, device and mode tables;
 * it builds its lists from those tables and writes the choice back only in Ok. The constructor
 * records the selection at opening so that Ok can tell whether anything changed. The Select
 * methods keep the selection consistent by reloading the device, mode and windowed state from the
 * tables. StoreDeviceChoice later copies the host's current mode into the saver settings.
 */
#include "app/device_dialog_model.h"

#include <cstdio>

#include "saver/saver_settings.h"

namespace scenara {

DeviceDialogModel::DeviceDialogModel(CD3DHost& host) : host_(host) {
    adapter_ = host.m_currentAdapter;
    AdapterInfo& a = host.m_adapters[adapter_];
    device_ = a.currentDevice;
    DeviceInfo& d = a.devices[device_];
    mode_ = d.currentMode;
    multisample_ = d.multiSampleType;
    // This writes to the host's table straight away, so the device's windowed flag stays cleared
    // even if Ok is never called.
    d.windowed = false;
    windowed_ = false;
    openAdapter_ = adapter_;
    openDevice_ = device_;
    openMode_ = mode_;
    openMultisample_ = multisample_;
}

const DeviceInfo& DeviceDialogModel::Device() const {
    return host_.m_adapters[adapter_].devices[device_];
}

std::vector<std::string> DeviceDialogModel::AdapterItems() const {
    std::vector<std::string> items;
    for (int a = 0; a < host_.m_numAdapters; ++a)
        items.emplace_back(host_.m_adapters[a].identifier.description);
    return items;
}

std::vector<std::string> DeviceDialogModel::DeviceItems() const {
    std::vector<std::string> items;
    const AdapterInfo& a = host_.m_adapters[adapter_];
    for (int d = 0; d < a.numDevices; ++d) items.emplace_back(a.devices[d].description);
    return items;
}

std::vector<std::string> DeviceDialogModel::ModeItems() const {
    std::vector<std::string> items;
    const DeviceInfo& d = Device();
    for (int m = 0; m < d.numModes; ++m) {
        char text[64];
        const ModeInfo& mode = d.modes[m];
        // Any format whose bit count is not 32 is shown as 16 bits, e.g. "1024 x 768 x 16".
        std::snprintf(text, sizeof text, "%ld x %ld x %ld", static_cast<long>(mode.width),
                      static_cast<long>(mode.height), FormatBits(mode.format) == 32 ? 32L : 16L);
        items.emplace_back(text);
    }
    return items;
}

bool DeviceDialogModel::windowedChoiceEnabled() const {
    return Device().canDoWindowed;
}

void DeviceDialogModel::SelectAdapter(int index) {
    if (index < 0 || index >= host_.m_numAdapters) return;
    adapter_ = index;
    device_ = host_.m_adapters[index].currentDevice;
    mode_ = Device().currentMode;
    windowed_ = Device().windowed;
}

void DeviceDialogModel::SelectDevice(int index) {
    if (index < 0 || index >= host_.m_adapters[adapter_].numDevices) return;
    device_ = index;
    mode_ = Device().currentMode;
    windowed_ = Device().windowed;
}

void DeviceDialogModel::SelectMode(int index) {
    if (index < 0 || index >= Device().numModes) return;
    mode_ = index;
}

bool DeviceDialogModel::Ok() {
    // windowed_ is not part of the comparison, so only adapter, device, mode or multisample
    // changes make Ok write.
    if (adapter_ == openAdapter_ && device_ == openDevice_ && mode_ == openMode_ &&
        multisample_ == openMultisample_)
        return false;
    host_.m_currentAdapter = adapter_;
    AdapterInfo& a = host_.m_adapters[adapter_];
    a.currentDevice = device_;
    DeviceInfo& d = a.devices[device_];
    d.currentMode = mode_;
    d.windowed = windowed_;
    d.multiSampleType = multisample_;
    return true;
}

std::string DisplayModeLabel(const SaverSettings& s) {
    char text[96];
    std::snprintf(text, sizeof text, " %d x %d Pixels  %d-bit Color Deph", s.width, s.height,
                  s.bitsPerPixel);
    return text;
}

void StoreDeviceChoice(const CD3DHost& host, SaverSettings* s) {
    const AdapterInfo& a = host.m_adapters[host.m_currentAdapter];
    const DeviceInfo& d = a.devices[a.currentDevice];
    // The current indices are used as they stand; nothing here checks them against the table
    // counts.
    const ModeInfo& m = d.modes[d.currentMode];
    s->width = static_cast<std::int32_t>(m.width);
    s->height = static_cast<std::int32_t>(m.height);
    // A format with a bit count of 0 leaves the stored depth as it was.
    if (FormatBits(m.format) != 0) s->bitsPerPixel = FormatBits(m.format);
    s->deviceMarker = kDeviceChoiceMarker;
    s->adapter = host.m_currentAdapter;
    s->device = a.currentDevice;
}

}  // namespace scenara
