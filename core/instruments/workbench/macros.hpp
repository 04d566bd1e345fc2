// Macros: one knob moving up to six patch values, their assignment, and the names and ranges
// their target chips show.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sv {

// The name of a path's last component on a target chip.
extern const std::map<std::string_view, std::string_view> PATH_NAMES;

// "OSC 2 fine", "Amp attack", "Ladder drive", "LFO1 rate", ...
std::string macroTargetName(std::string_view path);
// The value as a control not on screen shows it: Hz for cutoff and delay tone, seconds for
// envelope times, delay time and glide, percent for mixes, chorus, drive, crush, level, position,
// fold and sustain, else 2 decimals.
std::string macroValueText(std::string_view path, double v);
// "{min} → {max}", each through `fmt` when given, else macroValueText.
std::string macroRangeText(const MacroTarget& t, const std::function<std::string(double)>& fmt = {});
// The name a macro shows: its own, or "Macro {n}" (n from 1) when empty.
std::string macroShownName(const Patch& p, int k);

// Writes macro k's targets for its current value: geometric on LOGISH paths with both ends above
// 0, else linear, whole-number fields rounded. Targets whose path no longer exists are skipped.
void applyMacro(Patch& p, int k);

// Adds or updates a target of macro k while assigning: min from the patch copied when assigning
// began, max the new value. Nothing when either is not a number or they are within 1e-9; the
// same path only moves its max; a seventh target pushes out the oldest. The macro's value
// becomes 1. True when the macro changed.
bool assignTarget(Patch& p, int k, const Patch& before, const std::string& path);

// "Assigning to “{name}”: move any slider below ..." while macro k is being assigned.
std::string assignText(const std::string& name);

} // namespace sv
