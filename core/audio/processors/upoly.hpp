// The unified polyphonic voice processor "cb-upoly": every voice of a synth inside one node, with
// the classic voice's oscillators, envelopes, filters, modulation, amplitude and pan computed
// sample by sample.
#pragma once

#include "core/audio/engine/audio_node.hpp" // ChannelConfig, used by processor.hpp
#include "core/audio/engine/processor.hpp"
#include "core/audio/engine/processor_payload.hpp"
#include "core/audio/processors/upoly_filters.hpp"
#include "core/audio/processors/upoly_patch.hpp"
#include "core/audio/processors/va_osc.hpp"
#include "core/util/random.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace sv {

// The frequency ratio of an interval in cents.
inline double centsRatio(double c) {
    return std::exp(c * (std::numbers::ln2 / 1200));
}

// A note event at its audio time. glideFrom 0: no glide.
struct UEvent {
    enum Type { On, Off, Retune, Kill };
    Type type = On;
    int id = 0;
    int midi = 60;
    double f = 440, t = 0, peak = 1, velE = 0.8, rnd = 0, glideFrom = 0, tau = 0.004;
};

// Large messages: they travel by pointer and come back to the control thread to be freed.
struct UEventPayload final : ProcessorPayload {
    UEvent event;
};
struct UPatchPayload final : ProcessorPayload {
    CompactPatch patch;
};

class UPoly final : public Processor, public PayloadTaker {
  public:
    static constexpr const char* NAME = "cb-upoly";
    // LFO 1, LFO 2, step LFO, sample and hold, mod wheel, aftertouch, pitch bend (cents).
    static constexpr int INPUTS = 7;
    enum Input { LFO1, LFO2, STEP, SH, MW, AT, BEND };
    static constexpr int MAX_VOICES = 64;
    static constexpr int MAX_EVENTS = 512;

    UPoly(double sampleRate, uint64_t seed);
    ~UPoly() override;

    bool process(ProcessorIO& io) override;
    // Render thread: adopts a patch (answering the one it replaces) or queues an event
    // (answering the payload itself).
    Garbage* takePayload(ProcessorPayload* p) override;

    // Adds `frames` stereo frames that start at audio time `time` to outL and outR. in[k] is
    // null where input k is not connected.
    void render(const float* const* in, float* outL, float* outR, int frames, double time);

    int voiceCount() const { return count_; }
    int queuedEvents() const { return nev_; }
    // The current note frequency of voice id (glide excluded), or 0 when it does not sound.
    double frequencyOf(int id) const;

  private:
    struct Osc {
        int index = 0;
        UWave wave = UWave::Sawtooth;
        int n = 1;
        std::array<double, 7> phase{}, panL{}, panR{}, ratio{};
        double octF = 1, level = 0, detuneF = 1; // per block
        float pw = 0.5f, sync = 1, fold = 0, drift = 0, sub = 0, spread = 0;
    };
    struct Filter {
        bool on = false;
        UFilterKind kind = UFilterKind::Biquad;
        bool parallel = false;
        double cut0 = 20, peak = 20, sus = 20, attack = 0.002, decay = 0, freq = 20;
        double relTarget = 20, relCoef = 0, startCutoff = 1000;
        bool attackDone = false;
        double detuneF = 1, drive = 0, baseQ = 0, qScale = 1, morph = 0; // per block
        UBiquad bq;
        ULadder ladder;
        UCharacter chr;
    };
    struct Voice {
        int id = 0, midi = 60;
        double f = 440, target = 440, retuneCoef = 0;
        bool retuning = false;
        int64_t age = 0;
        double peak = 1, velE = 0.8, rnd = 0;
        UEnv aEnv, fEnv, mEnv; // as the note started
        int nosc = 0;
        std::array<Osc, UNOSC> osc;
        std::array<VaOsc, UNOSC> va; // the VA oscillators, by position in osc
        std::array<Filter, 2> filt;
        double amp = 0, aAttack = 0.002, aDecay = 0, aSus = 0, aRel = 0;
        bool aDone = false;
        double menv = 0, mAttack = 0.002, mDecay = 0, mSus = 0, mRel = 0;
        bool mDone = false;
        bool released = false;
        int64_t endAge = INT64_MAX;
        bool killed = false;
        double fade = 1;
        double r0 = 1, glideT = 0;
        bool stereo = false;
        bool done = false;
        double dc[2][4] = {};
    };

    void apply(const UEvent& e);
    void start(const UEvent& e);
    Voice* find(int id);
    void blockConstants(Voice& v);
    void renderVoice(Voice& v, const float* const* in, float* outL, float* outR, int a, int b);
    void push(const UEvent& e);
    void removeDone();

    double sr_;
    Rng rng_;
    const CompactPatch* patch_ = nullptr; // the adopted snapshot (owned, inside patchHolder_)
    UPatchPayload* patchHolder_ = nullptr;
    std::unique_ptr<Voice[]> pool_;       // MAX_VOICES slots
    std::array<int, MAX_VOICES> order_{}; // active slots, oldest first
    std::array<int, MAX_VOICES> free_{};
    int count_ = 0, nfree_ = 0;
    std::unique_ptr<UEvent[]> events_; // MAX_EVENTS, sorted by time
    int nev_ = 0;
    // The AC coupling after the filters, as every classic voice has it.
    double dcB0_ = 1, dcB1_ = 0, dcB2_ = 0, dcA1_ = 0, dcA2_ = 0;
};

// The node options of "cb-upoly": seven mono inputs, one stereo output.
ProcessorOptions upolyOptions();

// Registers "cb-upoly" with its message parser ("on", "off", "retune", "kill" as JSON objects;
// patches arrive as UPatchPayload). Idempotent.
void registerUpoly();

} // namespace sv
