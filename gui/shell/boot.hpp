// Start-up pieces that need no window: guarded start functions, the start-up error banner's text
// and the repair table.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace sv::gui {

// One failed start function: "name: message".
struct StartFailure {
    std::string name;
    std::string message;
    std::string record() const { return name + ": " + message; }
};

// Runs fn; a throw is recorded (name, the error's message) and logged with "[Sonorvale]".
// Answers whether it ran without throwing.
bool runGuarded(const std::string& name, const std::function<void()>& fn, std::vector<StartFailure>& failures);

// "Part of Sonorvale failed to start (N): first · second. Your saved work is untouched."
QString startupBannerText(const std::vector<StartFailure>& failures);

// The store keys a failed start function's repair resets; empty when it has no entry.
const std::vector<std::string>& repairKeys(const std::string& startFn);
// The keys to reset for these failures (each once, in the order met); empty when none repairs.
std::vector<std::string> repairKeysFor(const std::vector<StartFailure>& failures);

} // namespace sv::gui
