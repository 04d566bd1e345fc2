// Device list entries.
#include "gui/audio/device_lists.hpp"

namespace sv {

namespace {
// Builds the shown list: the system default first with an empty id, then each device that has
// channels in the wanted direction.
std::vector<DeviceEntry> entries(const std::vector<AudioDeviceInfo>& devices, bool output) {
    std::vector<DeviceEntry> out{{"", output ? "System default output" : "System default input"}};
    int number = 0;
    for (const auto& d : devices) {
        if ((output ? d.outputChannels : d.inputChannels) <= 0) continue;
        // For outputs the "default" and "communications" ids are dropped; with devices X (named
        // "Mic") and Y (unnamed), the output list reads the default, "Mic", then "Device 2".
        if (output && (d.id == "default" || d.id == "communications")) continue;
        ++number;
        out.push_back({d.id, d.name.empty() ? "Device " + std::to_string(number) : d.name});
    }
    return out;
}
} // namespace

std::vector<DeviceEntry> outputEntries(const std::vector<AudioDeviceInfo>& d) {
    return entries(d, true);
}
std::vector<DeviceEntry> inputEntries(const std::vector<AudioDeviceInfo>& d) {
    return entries(d, false);
}

} // namespace sv
