// Picks the core of an effect type.
#include "core/audio/fx/effect_cores.hpp"

#include <string_view>
#include <utility>

namespace sv {

std::unique_ptr<RackEffect> makeRackEffect(std::string_view type, Context& ctx, Rng& rng,
                                           const FxServices& services) {
    // Maps each type key to the constructor of its core.
    static constexpr std::pair<std::string_view, fxcore::Make> CORES[] = {
        {"dist", fxcore::distortion}, {"phaser", fxcore::phaser},   {"flanger", fxcore::flanger},
        {"eq", fxcore::eq},           {"comp", fxcore::compressor}, {"ott", fxcore::squash},
        {"shimmer", fxcore::shimmer}, {"gdelay", fxcore::granular}, {"trem", fxcore::tremolo},
        {"vocoder", fxcore::vocoder},
    };
    // A linear search in table order; an unknown key returns null.
    for (const auto& [key, make] : CORES)
        if (key == type) return make(ctx, rng, services);
    return nullptr;
}

} // namespace sv
