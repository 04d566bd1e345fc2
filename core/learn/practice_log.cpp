// Where drills report each answer; the practice scheduler installs itself here.
#include "core/learn/practice_log.hpp"

namespace sv {

namespace {
PracticeLogFn& receiver() {
    static PracticeLogFn fn;
    return fn;
}
} // namespace

void setPracticeLog(PracticeLogFn fn) {
    receiver() = std::move(fn);
}

void practiceLog(const std::string& drill, const std::string& item, bool right) {
    if (receiver()) receiver()(drill, item, right);
}

} // namespace sv
