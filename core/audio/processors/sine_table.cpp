// The shared sine table.
#include "core/audio/processors/sine_table.hpp"

#include <array>
#include <numbers>

namespace sv {

const float* sineTable() {
    // Built once on first use through a function-local static; the extra point lets tableSine read
    // t[j + 1] at j = 4095.
    static const std::array<float, SINE_TABLE_SIZE + 1> table = [] {
        std::array<float, SINE_TABLE_SIZE + 1> t{};
        for (int i = 0; i <= SINE_TABLE_SIZE; ++i)
            t[i] = static_cast<float>(std::sin(2 * std::numbers::pi * i / SINE_TABLE_SIZE));
        t[SINE_TABLE_SIZE] = 0; // exactly one period
        return t;
    }();
    return table.data();
}

} // namespace sv
