// Registers the VA, filter, comb, cleaner, limiter, meter, output-cap and effect kernels with the
// engine under their "cb-" names, and reads their reports back into named fields.
#pragma once

#include "core/audio/engine/audio_node.hpp" // ChannelConfig, used by processor.hpp
#include "core/audio/engine/processor.hpp"
#include "core/util/json.hpp"

#include <string_view>

namespace sv {

// Idempotent; call once before building graphs that use these processors.
void registerDspProcessors();

// Node options for one of these processors: its input and output counts and output channels,
// with the free-form options given (for example {"uni": 3, "shape": 1} for "cb-va").
ProcessorOptions dspProcessorOptions(std::string_view name, Json processorOptions = Json::object());

// A report as a processor node delivers it ({"type", "values"}) turned into its named fields:
// {bad}, {gr}, {g} or {m, s, i, tp, pk}. Other messages come back unchanged.
Json dspReport(const Json& message);

} // namespace sv
