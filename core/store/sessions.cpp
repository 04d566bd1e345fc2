// Snapshots and whole-state replacement; every replacement is one transaction.
#include "core/store/sessions.hpp"

#include "core/store/library.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace sv {
namespace {

// Splits the time at whole seconds with floor, so -1 ms lands in the second before the epoch
// rather than rounding toward it; `utc` picks gmtime_r, otherwise localtime_r uses the local zone.
std::tm toTm(double ms, bool utc) {
    std::time_t t = static_cast<std::time_t>(std::floor(ms / 1000));
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    return tm;
}

// An entry is a tombstone only when "del" is the boolean true; "del": 1 or "del": "true" leaves it
// live.
bool isTombstone(const Json& e) {
    auto d = e.find("del");
    return d != e.end() && d->is_boolean() && d->get<bool>();
}

} // namespace

bool leftOutOfState(std::string_view key) {
    return SESSION_EXCLUDE.contains(std::string(key)) || key.starts_with("__") || key.starts_with("extOK:");
}

RawState cleanState(const RawState& raw) {
    RawState out;
    for (const auto& [k, v] : raw)
        if (!leftOutOfState(k)) out.emplace(k, v);
    return out;
}

RawState stateDump(const Store& store) {
    return cleanState(store.raw());
}

// Leaving safe start comes first, so the writes reach the database and not the safe visit's memory
// entries, which it drops; its answer is not checked here.
bool applyState(Store& store, const RawState& raw) {
    store.leaveSafeStart();
    // The store's own "__" keys describe the running program, not the state: keeping `__build`
    // stops the next start from taking a needless upgrade backup that pushes out a real one.
    std::set<std::string> keep = {"lib", "snaps"};
    // The keep set is built from the entries as they stand before the transaction, so every "__"
    // key present now survives the clear.
    for (const auto& [k, v] : store.raw())
        if (k.starts_with("__")) keep.insert(k);
    // `__ts` is in SESSION_EXCLUDE, so cleanState never carries it, and it is written here on its
    // own; a false from any step rolls back all three.
    return store.transaction([&] {
        if (!store.clear(keep)) return false;
        if (!store.writeRaw(cleanState(raw))) return false;
        return store.writeRaw({{"__ts", numText(store.now())}});
    });
}

std::vector<SnapInfo> snapList(const Store& store) {
    std::vector<SnapInfo> out;
    Json snaps = store.get("snaps", Json::object());
    // A missing or non-number "ts" counts as 0, so such snapshots sort last.
    for (auto it = snaps.begin(); it != snaps.end(); ++it) {
        if (isTombstone(it.value())) continue;
        auto ts = it.value().find("ts");
        out.push_back({it.key(), ts != it.value().end() && ts->is_number() ? ts->get<double>() : 0,
                       it.value()["data"].size()});
    }
    // stable_sort keeps the object's key order among snapshots with equal times.
    std::stable_sort(out.begin(), out.end(),
                     [](const SnapInfo& a, const SnapInfo& b) { return a.ts > b.ts; });
    return out;
}

bool snapExists(const Store& store, std::string_view name) {
    Json snaps = store.get("snaps", Json::object());
    auto it = snaps.find(name);
    return it != snaps.end() && !isTombstone(*it);
}

std::optional<RawState> snapState(const Store& store, std::string_view name) {
    Json snaps = store.get("snaps", Json::object());
    auto it = snaps.find(name);
    if (it == snaps.end() || isTombstone(*it)) return std::nullopt;
    RawState out;
    // Only string values are carried; any other type under "data" is skipped.
    for (auto e = (*it)["data"].begin(); e != (*it)["data"].end(); ++e)
        if (e.value().is_string()) out.emplace(e.key(), e.value().get<std::string>());
    return out;
}

SnapResult snapSave(Store& store, std::string_view name, bool replace) {
    std::string n = cutName(name, 60);
    // The empty check runs on the cut name, so any name that cutName reduces to empty also gets
    // the dated default.
    if (n.empty()) n = "Snapshot " + localDateTime(store.now());
    // A tombstoned name counts as free, so saving over a deleted snapshot needs no `replace`.
    if (snapExists(store, n) && !replace) return {false, n, "Not saved."};
    Json snaps = store.get("snaps", Json::object());
    Json data = Json::object();
    for (const auto& [k, v] : stateDump(store))
        data[k] = v;
    // The whole snapshot object is written back in one set, so the new entry and every other
    // snapshot land together or not at all.
    snaps[n] = Json{{"ts", jsNum(store.now())}, {"data", std::move(data)}};
    if (!store.set("snaps", snaps)) return {false, n, "Could not save: " + store.health().error};
    return {true, n, "Saved snapshot \u201c" + n + "\u201d."};
}

SnapResult snapLoad(Store& store, std::string_view name) {
    auto state = snapState(store, name);
    if (!state) return {false, std::string(name), "No such snapshot."};
    if (!applyState(store, *state))
        return {false, std::string(name), "Could not load: " + store.health().error};
    return {true, std::string(name), "Loaded snapshot \u201c" + std::string(name) + "\u201d."};
}

bool snapDel(Store& store, std::string_view name) {
    Json snaps = store.get("snaps", Json::object());
    // The tombstone is written even when no such snapshot existed; snapList, snapExists and
    // snapState all skip it.
    snaps[std::string(name)] = Json{{"ts", jsNum(store.now())}, {"del", true}};
    return store.set("snaps", snaps);
}

std::string localDateTime(double ms) {
    std::tm tm = toTm(ms, false);
    // Hour 0 gives 12 AM, hour 12 gives 12 PM and hour 13 gives 1 PM.
    int h = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d, %d:%02d:%02d %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                  h, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

std::string isoTime(double ms) {
    std::tm tm = toTm(ms, true);
    // The milliseconds come from the time itself, since std::tm holds only whole seconds: 1500.7
    // floors to 1500, and 1500 mod 1000 gives 500.
    int milli = static_cast<int>(mod(std::floor(ms), 1000.0));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
    return buf;
}

} // namespace sv
