// Where drills report each answer (drill, item, right); the practice scheduler installs itself here.
#pragma once

#include <functional>
#include <string>

namespace sv {

using PracticeLogFn = std::function<void(const std::string& drill, const std::string& item, bool right)>;

// Replaces the receiver; an empty function drops answers (nothing schedules practice yet).
void setPracticeLog(PracticeLogFn fn);
// Records one answer with the installed receiver.
void practiceLog(const std::string& drill, const std::string& item, bool right);

} // namespace sv
