// Process snapshot read from /proc: parents from stat, resident pages from statm.
#include "host/process_snapshot.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sv::host {

namespace {

namespace fs = std::filesystem;

bool readProcess(const fs::path& dir, int64_t pid, uint64_t pageSize, ProcessInfo& out) {
    std::ifstream stat(dir / "stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so cut at the last ')'.
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int64_t ppid = 0;
    if (!(rest >> state >> ppid)) return false;

    std::ifstream statm(dir / "statm");
    uint64_t sizePages = 0, residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) return false;

    out.pid = pid;
    out.parentPid = ppid;
    std::error_code ec;
    auto exe = fs::read_symlink(dir / "exe", ec);
    out.name = !ec ? exe.filename().string() : line.substr(open + 1, close - open - 1);
    out.residentBytes = residentPages * pageSize;
    return true;
}

class LinuxSnapshot final : public ProcessSnapshot {
public:
    std::vector<ProcessInfo> take() override {
        std::vector<ProcessInfo> all;
        const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const auto name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            ProcessInfo info;
            // A process may end while we read it; it is then simply absent.
            if (readProcess(entry.path(), std::stoll(name), pageSize, info)) all.push_back(std::move(info));
        }
        return all;
    }
    int64_t selfPid() const override { return static_cast<int64_t>(getpid()); }
};

} // namespace

std::unique_ptr<ProcessSnapshot> systemSnapshot() { return std::make_unique<LinuxSnapshot>(); }

} // namespace sv::host
