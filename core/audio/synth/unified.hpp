// Which patches the unified voice processor may play, whether they gain by it, and the compact
// patch it receives; also the texts of the "Synth engine (live playing)" choice.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/audio/processors/upoly_patch.hpp"

#include <string>

namespace sv {

// Where a synth stands when a note starts.
struct UnifiedState {
    bool switchOn = false; // the Options choice is Auto
    bool offline = false;  // an offline render (exports always play the classic graph)
    bool loaded = false;   // the processor is registered in this context
    bool droneLayer = false;
    bool mpe = false; // MPE input feeds this synth
};

// Empty when the unified processor can play the patch (null: no patch), else the first reason.
std::string uWhyNot(const Patch* p, bool droneLayer = false, bool mpe = false);
// A VA oscillator that sounds, or a ladder, SVF, MS-20 or acid filter in use.
bool uBenefit(const Patch& p);
bool uUse(const Patch& p, const UnifiedState& s);

// The patch as the processor reads it. Only active modulation slots are kept.
CompactPatch compactPatch(const Patch& p);

// The store key of the choice (a boolean, true for Auto) and its texts.
inline constexpr const char* UENGINE_KEY = "uEngine";
inline constexpr const char* UENGINE_HEADING = "Synth engine (live playing)";
inline constexpr const char* UENGINE_CLASSIC = "Classic";
inline constexpr const char* UENGINE_AUTO = "Auto (faster, beta)";
extern const char* const UENGINE_EXPLAIN;
// The line about the current Synthesis patch under the explanation.
std::string uEngineStatus(const Patch& p);

} // namespace sv
