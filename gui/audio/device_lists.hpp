// The device lists of Options → "Audio devices": what each list shows and which id it stores.
#pragma once

#include "core/audio/engine/realtime_context.hpp"

#include <string>
#include <vector>

namespace sv {

struct DeviceEntry {
    std::string id;    // "" for the system default
    std::string label; // shown text
};

// "System default output" plus every output device except the pseudo-devices "default" and
// "communications"; an unnamed device reads "Device " + its number in the list.
std::vector<DeviceEntry> outputEntries(const std::vector<AudioDeviceInfo>& devices);
// "System default input" plus every input device.
std::vector<DeviceEntry> inputEntries(const std::vector<AudioDeviceInfo>& devices);

} // namespace sv
