// Offline drum renders.
#include "core/instruments/drums/drum_render.hpp"

#include "core/audio/engine/offline_context.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sv {

namespace {

// Render numbers keep offline engines apart from live ones.
uint64_t nextRenderId() {
    static std::atomic<uint64_t> n{1ull << 62};
    return n++;
}

// Hits at the given times on a fresh offline context of `seconds`.
DrumRender renderAt(Drums& d, const std::vector<std::string>& keys, const std::vector<double>& times,
                    double seconds, double velocity) {
    DrumRender r;
    r.sr = DS_RENDER_RATE;
    // The frame count is rounded up: 2.3 s at 44100 Hz gives 101430 frames. The floor of 1 keeps a
    // zero-length render at one frame.
    const auto frames = static_cast<int64_t>(std::ceil(seconds * r.sr));
    OfflineContext ctx(2, std::max<int64_t>(frames, 1), r.sr);
    // Each render gets a fresh id from nextRenderId, so two renders never share an engine number.
    // The engine's bus level is 0.9.
    DrumEngine e = makeDrumEngine(ctx, nextRenderId(), d.rng(), 0.9f);
    // The render's own bus, whatever the caller points drumBus at.
    DrumScopeGuard g(d);
    g.bus(nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
        // Keys and times are read pairwise by index, so both vectors must be the same length.
        d.trigger(e, keys[i], times[i], velocity);
        // Each start is the hit time in samples, rounded half up: 0.01 s gives 441.
        r.starts.push_back(static_cast<int64_t>(roundHalfUp(times[i] * r.sr)));
    }
    AudioBuffer b = ctx.render();
    r.L.assign(b.channel(0), b.channel(0) + b.length());
    r.R.assign(b.channel(1), b.channel(1) + b.length());
    return r;
}

double voiceLength(const DrumKit& kit, const std::string& key) {
    if (kit.voices) {
        auto it = kit.voices->find(key);
        if (it != kit.voices->end())
            if (auto len = dsVoiceLength(it->second)) return *len;
    }
    return -1;
}

} // namespace

DrumRender dsRender(Drums& d, const std::vector<std::string>& keys, double gap, double velocity) {
    // A non-finite, zero or negative gap falls back to 0.6 s.
    if (!std::isfinite(gap) || gap <= 0) gap = 0.6;
    std::vector<double> times;
    for (size_t i = 0; i < keys.size(); ++i)
        times.push_back(0.01 + static_cast<double>(i) * gap);
    // With 3 keys and a 0.6 s gap, hits land at 0.01, 0.61 and 1.21 s in a 2.3 s render.
    return renderAt(d, keys, times, static_cast<double>(keys.size()) * gap + 0.5, velocity);
}

DrumRender dsRenderHit(Drums& d, const std::string& key, double velocity) {
    const double len = voiceLength(d.currentKit(), key);
    // A voice length of 0.15 s gives max(0.3, 0.25) = 0.3 s. A voice without a length gives 0.5 s.
    const double gap = std::max(0.3, (len >= 0 ? len : 0.4) + 0.1);
    DrumRender r = dsRender(d, {key}, gap, velocity);
    size_t end = r.L.size();
    // Trims from the end while both channels are under 0.0005. It stops at 1000 samples, so a
    // short or silent render keeps its head.
    while (end > 1000 && std::abs(r.L[end - 1]) < 0.0005f && std::abs(r.R[end - 1]) < 0.0005f)
        --end;
    r.L.resize(end);
    r.R.resize(end);
    return r;
}

double dsKitSlot(const DrumKit& kit, const std::string& key) {
    const double len = voiceLength(kit, key);
    // A 0.3 s voice gets 0.38, raised to 0.5. A 1.5 s voice is held to 1.2.
    return clamp(len >= 0 ? len + 0.08 : 0.5, 0.5, 1.2);
}

DrumRender dsRenderKit(Drums& d, double velocity) {
    const DrumKit kit = d.currentKit();
    std::vector<std::string> keys;
    std::vector<double> times;
    double t = 0.01;
    for (const auto& v : DS_VOICES) {
        keys.push_back(v.key);
        times.push_back(t);
        // The slot is added after the time is pushed, so t ends as the total length of all slots.
        t += dsKitSlot(kit, v.key);
    }
    DrumRender r = renderAt(d, keys, times, t + 0.5, velocity);
    for (size_t i = 0; i < r.starts.size(); ++i)
        r.starts[i] = i == 0 ? 0 : r.starts[i] - DS_SLICE_LEAD;
    return r;
}

} // namespace sv
