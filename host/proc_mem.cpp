// proc_mem: the memory of the program and every process it started.
#include "host/commands.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace sv::host {

// Mebibytes rounded to one decimal: 1572864 bytes gives 1.5, and 2139095 bytes (about 2.04 MiB)
// gives 2.0.
double bytesToMB(double bytes) { return std::round(bytes / 1048576.0 * 10.0) / 10.0; }

namespace {
Json mbValue(double mb) {
    if (!std::isfinite(mb)) return nullptr;
    // Whole values become JSON integers, so 2.0 is written as 2. Non-finite values become null.
    if (mb == std::floor(mb)) return static_cast<int64_t>(mb);
    return mb;
}
} // namespace

Json procMemFrom(const std::vector<ProcessInfo>& snapshot, int64_t selfPid) {
    std::set<int64_t> family{selfPid};
    // Passes repeat until no pid is added, so descendants listed before their parents are still
    // found. With self 100, the order [300 (parent 200), 200 (parent 100)] adds 200 on the first
    // pass and 300 on the second.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : snapshot)
            if (family.count(p.parentPid) && !family.count(p.pid)) grew = family.insert(p.pid).second || grew;
    }

    double appBytes = 0, totalBytes = 0;
    std::vector<std::pair<std::string, double>> entries;
    for (const auto& p : snapshot) {
        if (!family.count(p.pid)) continue;
        const auto bytes = static_cast<double>(p.residentBytes);
        if (p.pid == selfPid) appBytes = bytes;
        totalBytes += bytes;
        entries.emplace_back(p.name, bytes);
    }
    // Sorted by size, largest first. The stable sort keeps snapshot order among equal sizes, and
    // top then takes at most six.
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.second > b.second; });

    Json top = Json::array();
    for (size_t i = 0; i < entries.size() && i < 6; ++i)
        top.push_back(Json{{"name", entries[i].first}, {"mb", mbValue(bytesToMB(entries[i].second))}});
    // selfPid is always in the family, so "processes" counts it even when the snapshot lacks it.
    // In that case appMB stays 0.
    return Json{{"ok", true},
                {"appMB", mbValue(bytesToMB(appBytes))},
                {"totalMB", mbValue(bytesToMB(totalBytes))},
                {"processes", family.size()},
                {"top", top}};
}

Json procMem(ProcessSnapshot& snapshot) { return procMemFrom(snapshot.take(), snapshot.selfPid()); }

} // namespace sv::host
