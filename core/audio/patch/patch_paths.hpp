// Dotted paths into a patch ("filter.cutoff", "osc.2.detune", "macros.1.val"): how every
// patch-bound control, macro target and MIDI mapping names the value it moves.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sv {

// What a path points at: a number (double or integer field), a switch, or a text field.
struct PathRef {
    double* num = nullptr;
    int* whole = nullptr;
    bool* flag = nullptr;
    std::string* text = nullptr;
    explicit operator bool() const { return num || whole || flag || text; }
};

// Nothing when the path does not name a number, switch or text of the patch.
PathRef resolvePath(Patch& p, std::string_view path);

// The numeric value at a path (switches read as 0 or 1).
std::optional<double> pathNumber(const Patch& p, std::string_view path);
// Sets a number, switch (non-zero is on) or rounds for integer fields. False when the path does
// not name a number or switch.
bool setPathNumber(Patch& p, std::string_view path, double v);
std::optional<std::string> pathText(const Patch& p, std::string_view path);
bool setPathText(Patch& p, std::string_view path, const std::string& v);

} // namespace sv
