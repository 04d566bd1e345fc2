// A snapshot of the system's processes, behind an interface so each platform supplies its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sv::host {

struct ProcessInfo {
    int64_t pid = 0;
    int64_t parentPid = 0;
    std::string name;          // executable name
    uint64_t residentBytes = 0; // working set
};

class ProcessSnapshot {
public:
    virtual ~ProcessSnapshot() = default;
    virtual std::vector<ProcessInfo> take() = 0;
    virtual int64_t selfPid() const = 0;
};

// The snapshot of this platform (Linux reads /proc).
std::unique_ptr<ProcessSnapshot> systemSnapshot();

} // namespace sv::host
