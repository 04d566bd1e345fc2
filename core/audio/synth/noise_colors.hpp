// Coloured noise: looped 4-second buffers of pink, brown, blue and vinyl-crackle noise.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/util/random.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace sv {

struct NoiseColour {
    std::string_view key, label;
};
inline constexpr std::array<NoiseColour, 5> NOISE_COLS = {{{"white", "White"},
                                                           {"pink", "Pink"},
                                                           {"brown", "Brown"},
                                                           {"blue", "Blue"},
                                                           {"crackle", "Vinyl crackle"}}};

inline constexpr double NOISE_COLOUR_SECONDS = 4;

// `length` samples of that colour (white when unknown) at the rate: loop seam crossfaded, crackle
// at a peak of 0.9, the others at an RMS of 0.577, every sample within -1..1.
std::vector<float> makeNoise(std::string_view colour, double sampleRate, size_t length, Rng& rng);

// The shared buffer of a colour at a rate (NOISE_COLOUR_SECONDS long), built once per process.
std::shared_ptr<const AudioBuffer> colouredNoise(std::string_view colour, double sampleRate);

} // namespace sv
