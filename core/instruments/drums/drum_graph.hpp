// What a drum hit needs from one audio context, and the small graph pieces every hit is built
// from: the envelope, the noise source, the output stage and the choke register.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/periodic_wave.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/util/random.hpp"

#include <memory>
#include <vector>

namespace sv {

class AudioBufferSourceNode;
class BiquadFilterNode;
class OscillatorNode;
enum class BiquadType;

// Hits that a later hit of the same choke group cuts off.
class ChokeRegister {
  public:
    static constexpr int MAX_ENTRIES = 64;
    static constexpr double MAX_AGE = 8;        // seconds
    static constexpr double SAME_TIME = 0.0005; // hits closer than this both ring
    static constexpr double FADE = 0.006;       // time constant of the cut, seconds

    // Cuts every registered hit of `group` that started more than SAME_TIME before t.
    void cut(int group, double t);
    void add(int group, double t, std::shared_ptr<GainNode> g);
    // Drops entries older than MAX_AGE before `now`.
    void forgetOld(double now);
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

  private:
    struct Entry {
        int group;
        double start;
        std::shared_ptr<GainNode> gain;
    };
    std::vector<Entry> entries_;
};

// The console waves and shift-register noise of the chip model, built once per context.
struct ChipTables {
    std::shared_ptr<const AudioBuffer> noiseLong, noiseShort;
    std::shared_ptr<const PeriodicWave> triangle;
    std::shared_ptr<const PeriodicWave> pulse[4]; // duty 0.125, 0.25, 0.375, 0.5
};

// One audio context's drum target: the context, the drum bus hits end in, the shared noise
// buffer, the chip tables and the choke register. Live play and offline renders each hold one.
struct DrumEngine {
    Context* ctx = nullptr;
    // Identity of the context (engine generation or render number): a new one resets chokes.
    uint64_t id = 0;
    std::shared_ptr<AudioNode> bus; // the drum bus
    std::shared_ptr<const AudioBuffer> noise;
    std::shared_ptr<const ChipTables> chip; // built on first use
    ChokeRegister chokes;
    // Tests: every node a hit builds, in the order built (null in normal use).
    std::vector<AudioNode*>* trace = nullptr;
};

// 2 s of uniform noise in [-1, 1) at the context's rate.
std::shared_ptr<const AudioBuffer> makeDrumNoise(double sampleRate, Rng& rng);
// A drum engine on ctx whose bus is a gain of `busGain` into `out` (the destination when null).
DrumEngine makeDrumEngine(Context& ctx, uint64_t id, Rng& rng, float busGain = 0.9f,
                          AudioNode* out = nullptr);

// The builder of one hit: makes nodes on the engine's context (traced for tests) and holds
// the hit's destination and the random source for noise offsets.
struct HitBuilder {
    DrumEngine& e;
    AudioNode& dest;
    Rng& rng;

    template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
        auto n = e.ctx->make<T>(std::forward<A>(args)...);
        if (e.trace) e.trace->push_back(n.get());
        return n;
    }
    // A gain node starting at 0 (an envelope).
    std::shared_ptr<GainNode> envGain();
    std::shared_ptr<OscillatorNode> osc(OscillatorType type, double f);
    std::shared_ptr<BiquadFilterNode> filter(BiquadType type, double f, double q);
    // The looped 2 s noise buffer from a random offset within its first `within` seconds,
    // playing from t for `dur` seconds then `tailStop` more.
    std::shared_ptr<AudioBufferSourceNode> noise(double t, double dur, double tailStop = 0.05,
                                                 double within = 1.5);
};

// dsEnv: 0.0001 at t, rise (exponential when attack > 1.5 ms, else a jump) to max(0.0002, peak),
// then an exponential fall to 0.0001 at t + attack + decay.
void dsEnv(GainNode& g, double t, double peak, double decay, double attack = 0);

// dsOut: the hit's output stage. `in` takes the hit's sound; `hit` is the gain chokes act on.
struct HitOut {
    std::shared_ptr<GainNode> in;
    std::shared_ptr<GainNode> hit;
};
// With `drive` above 0.01: a 2x oversampled drive shaper of amount 0.8 drive and a gain
// 1/(1 + 1.5 drive); with `lp` below 15900 Hz: a low-pass (Q 0.5). Then the hit gain to dest.
HitOut dsOut(HitBuilder& b, const DrumParams* own);

} // namespace sv
