// Session snapshots (named copies of the whole state), state dumps and applying a whole state.
#pragma once

#include "core/store/store.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Keys a state dump never holds.
inline const std::set<std::string> SESSION_EXCLUDE = {"lib", "snaps", "__ts", "tab"};

// True for keys a state dump or a backup leaves out: SESSION_EXCLUDE, the store's own "__" keys
// (an old snapshot must not reset `__build` and so hide a real upgrade) and the "extOK:" consent
// keys (a file must not grant download consent).
bool leftOutOfState(std::string_view key);
// The entries of `raw` a state may carry.
RawState cleanState(const RawState& raw);
// The current state as key -> JSON text.
RawState stateDump(const Store& store);

// applyState: leaves safe start, then in one transaction clears everything but `lib`, `snaps`
// and the store's own "__" keys, writes the entries (left-out keys skipped) and sets `__ts` to now. All or
// nothing. The caller relaunches the program afterwards.
bool applyState(Store& store, const RawState& raw);

struct SnapInfo {
    std::string name;
    double ts = 0;
    size_t entries = 0;
};

// Live snapshots, newest first.
std::vector<SnapInfo> snapList(const Store& store);
bool snapExists(const Store& store, std::string_view name);
// The snapshot's state, or nothing when missing or deleted.
std::optional<RawState> snapState(const Store& store, std::string_view name);

struct SnapResult {
    bool ok = false;
    std::string name;    // the name used
    std::string message; // the exact text to show
};

// Saves the state dump as a snapshot. An empty name becomes "Snapshot " + local date and time;
// an existing live name is replaced only when `replace` is true (else "Not saved.").
SnapResult snapSave(Store& store, std::string_view name, bool replace);
// Applies the snapshot's state.
SnapResult snapLoad(Store& store, std::string_view name);
// Replaces the snapshot by a tombstone.
bool snapDel(Store& store, std::string_view name);

// The local date and time as the interface writes it: "12/15/2026, 6:10:17 AM".
std::string localDateTime(double ms);
// "2026-12-15T06:10:17.000Z".
std::string isoTime(double ms);

} // namespace sv
