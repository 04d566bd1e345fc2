// The unified polyphonic voice processor "cb-upoly".
#include "core/audio/processors/upoly.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>

namespace sv {
namespace {

// Unconnected inputs read from this zero buffer, so voices need no null checks.
constexpr float SILENCE[QUANTUM] = {};

// Spreads n unison voices evenly over -1..1, so n = 3 gives -1, 0, 1; a single voice sits at 0,
// which also avoids dividing by zero.
double unisonPos(int j, int n) {
    return n == 1 ? 0.0 : 2.0 * j / (n - 1) - 1;
}

double number(const Json& j, const char* key, double fallback) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

// {type "on" | "off" | "retune" | "kill", ...} as an event; anything else is not one.
std::unique_ptr<ProcessorPayload> parseEvent(const Json& m) {
    if (!m.is_object()) return nullptr;
    auto type = m.find("type");
    if (type == m.end() || !type->is_string()) return nullptr;
    const std::string& t = type->get_ref<const std::string&>();
    UEvent e;
    if (t == "on")
        e.type = UEvent::On;
    else if (t == "off")
        e.type = UEvent::Off;
    else if (t == "retune")
        e.type = UEvent::Retune;
    else if (t == "kill")
        e.type = UEvent::Kill;
    else
        return nullptr;
    const double id = number(m, "id", -1);
    const double time = number(m, "t", 0);
    // !(id >= 0) also rejects NaN; a missing id defaults to -1 and so rejects the event.
    if (!(id >= 0) || !std::isfinite(time)) return nullptr;
    e.id = static_cast<int>(id);
    e.t = time;
    // The value is clamped before truncation, so 200 becomes 127.
    e.midi = static_cast<int>(std::clamp(number(m, "midi", 60), 0.0, 127.0));
    e.f = number(m, "f", 440);
    if (!(e.f > 0) || !std::isfinite(e.f)) e.f = 440;
    e.peak = std::clamp(number(m, "peak", 1), 0.0, 1.0);
    e.velE = std::clamp(number(m, "velE", 0.8), 0.0, 1.0);
    e.rnd = std::clamp(number(m, "rnd", 0), -1.0, 1.0);
    e.glideFrom = number(m, "glideFrom", 0);
    // A glideFrom of 0 means no glide in start.
    if (!(e.glideFrom > 0) || !std::isfinite(e.glideFrom)) e.glideFrom = 0;
    e.tau = number(m, "tau", 0.004);
    // Only finiteness is checked here; apply floors tau at 0.0001 s when retuning.
    if (!std::isfinite(e.tau)) e.tau = 0.004;
    auto p = std::make_unique<UEventPayload>();
    p->event = e;
    return p;
}

} // namespace

// The free stack is filled in reverse so that slot 0 is popped first. The DC filter's coefficients
// are computed once and copied into plain members.
UPoly::UPoly(double sampleRate, uint64_t seed)
    : sr_(sampleRate), rng_(seed), pool_(new Voice[MAX_VOICES]), events_(new UEvent[MAX_EVENTS]) {
    for (int i = 0; i < MAX_VOICES; ++i)
        free_[static_cast<size_t>(i)] = MAX_VOICES - 1 - i;
    nfree_ = MAX_VOICES;
    UBiquad dc;
    dc.type = 1;
    dc.coefficients(10, -3.0103, sr_);
    dcB0_ = dc.b0, dcB1_ = dc.b1, dcB2_ = dc.b2, dcA1_ = dc.a1, dcA2_ = dc.a2;
}

UPoly::~UPoly() {
    delete patchHolder_;
}

// A new patch replaces the held one, and the old holder is returned as garbage for the caller to
// dispose of. An event payload is queued by copy and handed back itself, as is any other payload.
Garbage* UPoly::takePayload(ProcessorPayload* p) {
    if (auto* pp = dynamic_cast<UPatchPayload*>(p)) {
        Garbage* old = patchHolder_;
        patchHolder_ = pp;
        patch_ = &pp->patch;
        return old;
    }
    if (auto* ev = dynamic_cast<UEventPayload*>(p)) push(ev->event);
    return p;
}

void UPoly::push(const UEvent& e) {
    // Insertion sort by time; the strict > keeps events with equal times in arrival order.
    if (nev_ >= MAX_EVENTS) return; // a flood of events: the newest are dropped
    int k = nev_;
    while (k > 0 && events_[k - 1].t > e.t) {
        events_[k] = events_[k - 1];
        --k;
    }
    events_[k] = e;
    ++nev_;
}

bool UPoly::process(ProcessorIO& io) {
    const float* in[INPUTS] = {};
    for (int k = 0; k < INPUTS && k < static_cast<int>(io.inputs.size()); ++k) {
        const AudioBus* bus = io.inputs[static_cast<size_t>(k)];
        in[k] = bus && !bus->silent() && bus->channels() > 0 ? bus->channel(0) : nullptr;
    }
    if (io.outputs.empty() || !io.outputs[0]) return true;
    AudioBus& out = *io.outputs[0];
    // Nothing sounds and nothing starts in this quantum: a silent bus costs the graph nothing.
    if (count_ == 0 && (nev_ == 0 || (events_[0].t - io.currentTime) * sr_ - 0.5 > QUANTUM - 1)) {
        out.setSilent();
        return true;
    }
    float scratch[QUANTUM] = {};
    // With a mono output, the right channel renders into scratch and is discarded.
    float* right = out.channels() > 1 ? out.channel(1) : scratch;
    render(in, out.channel(0), right, QUANTUM, io.currentTime);
    return true;
}

// Scans the voices oldest first and skips voices marked done; returns the first match.
UPoly::Voice* UPoly::find(int id) {
    for (int i = 0; i < count_; ++i) {
        Voice& v = pool_[order_[static_cast<size_t>(i)]];
        if (v.id == id && !v.done) return &v;
    }
    return nullptr;
}

// Returns 0 when no live voice has this id.
double UPoly::frequencyOf(int id) const {
    for (int i = 0; i < count_; ++i) {
        const Voice& v = pool_[order_[static_cast<size_t>(i)]];
        if (v.id == id && !v.done) return v.f;
    }
    return 0;
}

void UPoly::apply(const UEvent& e) {
    if (e.type == UEvent::On) {
        start(e);
        return;
    }
    Voice* v = find(e.id);
    if (!v) return;
    switch (e.type) {
    case UEvent::Off: {
        // A second note-off, or a note-off after a kill, is ignored.
        if (v->released || v->killed) return;
        v->released = true;
        // The release uses a time constant of r/4 + 1 ms, and the voice ends 1.6·r + 60 ms from
        // now. At r = 1 s and 48000 Hz, that is 79680 samples.
        v->aRel = std::exp(-1 / ((v->aEnv.r / 4 + 0.001) * sr_));
        v->endAge = v->age + static_cast<int64_t>((1.6 * v->aEnv.r + 0.06) * sr_);
        // The envelope's exact value now, not the per-frame approximation.
        const double tv = v->age / sr_;
        // Recomputes the amplitude from elapsed time, linear in the attack and exponential toward
        // sustain after it. With peak 1, sus 0.5 and d 0.4 (time constant 0.101 s), 0.1 s after
        // the attack it is 0.5 + 0.5·e^-0.99 ≈ 0.69.
        if (tv < v->aAttack)
            v->amp = v->peak * std::max(0.0, tv) / v->aAttack;
        else
            v->amp = v->peak * v->aSus +
                     (v->peak - v->peak * v->aSus) * std::exp(-(tv - v->aAttack) / (v->aEnv.d / 4 + 0.001));
        // Each filter is held where it is (a note released during its attack does not jump) and
        // moves back to where it started.
        const double fRel = std::exp(-1 / ((v->fEnv.r / 4 + 0.001) * sr_));
        for (Filter& f : v->filt) {
            f.relTarget = std::clamp(f.cut0, 20.0, 19000.0);
            f.relCoef = fRel;
        }
        v->mRel = std::exp(-1 / ((v->mEnv.r / 4 + 0.001) * sr_));
        break;
    }
    case UEvent::Retune:
        v->target = e.f;
        v->midi = e.midi;
        // Glides one-pole toward the new frequency; tau is floored so the coefficient stays
        // finite.
        v->retuneCoef = std::exp(-1 / (std::max(0.0001, e.tau) * sr_));
        v->retuning = true;
        break;
    case UEvent::Kill:
        // The fade restarts only on the first kill.
        if (!v->killed) {
            v->killed = true;
            v->fade = 1;
        }
        break;
    default:
        break;
    }
}

void UPoly::start(const UEvent& e) {
    // Notes that arrive before any patch are dropped.
    if (!patch_) return;
    if (nfree_ == 0) {
        // Every slot sounds: the oldest fading voice gives way, else the oldest.
        int pick = 0;
        for (int i = 0; i < count_; ++i) {
            const Voice& v = pool_[order_[static_cast<size_t>(i)]];
            if (v.killed || v.released) {
                pick = i;
                break;
            }
        }
        pool_[order_[static_cast<size_t>(pick)]].done = true;
        removeDone();
    }
    const int slot = free_[static_cast<size_t>(--nfree_)];
    order_[static_cast<size_t>(count_++)] = slot;
    Voice& v = pool_[slot];
    const CompactPatch& P = *patch_;
    v.id = e.id;
    v.midi = e.midi;
    v.f = v.target = e.f > 0 ? e.f : 440;
    v.retuning = false;
    v.age = 0;
    v.peak = e.peak;
    v.velE = e.velE;
    v.rnd = e.rnd;
    v.aEnv = P.aenv;
    v.fEnv = P.fenv;
    v.mEnv = P.menv;
    v.nosc = 0;
    v.stereo = false;
    for (int i = 0; i < UNOSC; ++i) {
        const UOsc& o = P.osc[static_cast<size_t>(i)];
        // Disabled and modulation-only oscillators get no voice slot; s.index keeps the patch
        // position for blockConstants.
        if (!o.on || o.modOnly) continue;
        const int k = v.nosc++;
        Osc& s = v.osc[static_cast<size_t>(k)];
        s.index = i;
        s.wave = o.wave;
        s.n = o.wave == UWave::Noise ? 1 : std::clamp(o.uni, 1, VaOsc::MAX_UNI);
        for (int j = 0; j < s.n; ++j) {
            // Equal-power pan over 70% of the width. The centre voice gets about 0.707 per side;
            // the leftmost (p = -0.7) gets L ≈ 0.97 and R ≈ 0.23.
            const double p = unisonPos(j, s.n) * 0.7;
            s.panL[static_cast<size_t>(j)] = std::cos((p + 1) * std::numbers::pi / 4);
            s.panR[static_cast<size_t>(j)] = std::sin((p + 1) * std::numbers::pi / 4);
            s.phase[static_cast<size_t>(j)] = o.wave == UWave::Sawtooth ? 0.5 : 0.0;
        }
        if (s.n > 1) v.stereo = true;
        if (o.wave == UWave::Va) {
            VaOsc::Options vo;
            vo.uni = s.n;
            vo.shape = std::clamp(o.vsh, 0, 3);
            // Each VA oscillator draws a fresh seed from the instance's generator.
            vo.seed = rng_.nextU64();
            v.va[static_cast<size_t>(k)].prepare(sr_, vo);
        }
    }
    auto initFilter = [&](Filter& F, const UFilter& u) {
        F.on = u.on;
        F.kind = u.kind;
        F.parallel = u.parallel;
        F.bq.type = u.type;
        F.bq.stages = u.stages;
        F.bq.reset();
        F.ladder.mode = u.type;
        F.ladder.reset();
        F.chr.model = u.type;
        F.chr.reset();
        // Key tracking: track 1 at MIDI 72 doubles the cutoff. The envelope peak is
        // cut0·2^(6·env), and the sustain lies geometrically between cut0 and peak. With cut0 500
        // and env 0.5, peak is 4000 and sus at s 0.5 is about 1414.
        const double kt = std::exp2((e.midi - 60) / 12.0 * u.track);
        F.cut0 = std::clamp(u.cutoff * kt, 20.0, 18000.0);
        F.peak = std::clamp(F.cut0 * std::exp2(6 * u.env), 20.0, 19000.0);
        F.sus = F.cut0 * std::pow(F.peak / F.cut0, v.fEnv.s);
        F.decay = std::exp(-1 / ((v.fEnv.d / 4 + 0.001) * sr_));
        F.attack = v.fEnv.a + 0.002;
        F.freq = F.cut0;
        F.attackDone = false;
        F.startCutoff = u.cutoff;
        F.relCoef = 0;
    };
    initFilter(v.filt[0], P.filter);
    // The first filter is forced on whatever the patch says; the second follows the patch.
    v.filt[0].on = true;
    initFilter(v.filt[1], P.filter2);
    v.amp = 0;
    v.aAttack = v.aEnv.a + 0.002;
    v.aDecay = std::exp(-1 / ((v.aEnv.d / 4 + 0.001) * sr_));
    v.aSus = v.aEnv.s;
    v.aDone = false;
    v.menv = 0;
    v.mAttack = v.mEnv.a + 0.002;
    v.mDecay = std::exp(-1 / ((v.mEnv.d / 4 + 0.001) * sr_));
    v.mSus = v.mEnv.s;
    v.mDone = false;
    v.released = v.killed = v.done = false;
    v.endAge = INT64_MAX;
    v.fade = 1;
    v.r0 = 1;
    v.glideT = 0;
    if (e.glideFrom > 0) {
        // r0 is the starting frequency over the target, and the glide lasts at least 5 ms.
        v.r0 = e.glideFrom / v.f;
        v.glideT = std::max(0.005, P.glide);
    }
    for (auto& c : v.dc)
        for (double& z : c)
            z = 0;
    blockConstants(v);
}

// render calls this for every live voice on every quantum, so knob moves reach sounding notes.
// Non-VA, non-noise levels divide by √n, which halves them at n = 4. Unison ratios spread the
// detune in cents, so spread 20 at n = 3 gives -20, 0 and +20 cents.
void UPoly::blockConstants(Voice& v) {
    const CompactPatch& P = *patch_;
    for (int k = 0; k < v.nosc; ++k) {
        Osc& s = v.osc[static_cast<size_t>(k)];
        const UOsc& o = P.osc[static_cast<size_t>(s.index)];
        s.octF = std::exp2(o.oct + o.semi / 12);
        s.detuneF = centsRatio(o.detune);
        s.level = o.level * 0.32;
        if (s.wave == UWave::Va) {
            s.pw = static_cast<float>(o.pw);
            s.sync = static_cast<float>(o.sync);
            s.fold = static_cast<float>(o.fold);
            s.drift = static_cast<float>(std::clamp(o.drift, 0.0, 1.0));
            s.sub = static_cast<float>(std::clamp(o.sub, 0.0, 1.0));
            s.spread = static_cast<float>(s.n > 1 ? std::clamp(o.spread, 0.0, 100.0) : 0.0);
        } else if (s.wave != UWave::Noise) {
            s.level /= std::sqrt(double(s.n));
            for (int j = 0; j < s.n; ++j)
                s.ratio[static_cast<size_t>(j)] = centsRatio(unisonPos(j, s.n) * o.spread);
        }
    }
    for (int k = 0; k < 2; ++k) {
        Filter& F = v.filt[static_cast<size_t>(k)];
        const UFilter& u = k == 0 ? P.filter : P.filter2;
        if (!F.on || !u.on) continue;
        // The knob's move from the note's start, as a detune, so the envelope keeps its shape.
        F.detuneF = F.startCutoff > 0 && u.cutoff > 0 ? u.cutoff / F.startCutoff : 1.0;
        if (F.kind == UFilterKind::Biquad) {
            F.drive = 0;
            // Two-stage biquads scale Q by 0.7; other filter kinds map res through /18 and clamp
            // it to 0..1.15.
            F.qScale = F.bq.stages == 2 ? 0.7 : 1.0;
            F.baseQ = u.res * F.qScale;
        } else {
            F.drive = std::clamp(u.drive, 0.0, 1.0);
            F.qScale = 1.0 / 18;
            F.baseQ = std::clamp(u.res / 18, 0.0, 1.15);
        }
        F.morph = u.morph;
    }
}

// Compacts order_ stably, so start order survives, and pushes done slots back on the free stack.
void UPoly::removeDone() {
    int w = 0;
    for (int i = 0; i < count_; ++i) {
        const int slot = order_[static_cast<size_t>(i)];
        if (pool_[slot].done)
            free_[static_cast<size_t>(nfree_++)] = slot;
        else
            order_[static_cast<size_t>(w++)] = slot;
    }
    count_ = w;
}

// Splits the quantum at event frames, applies the due events at each segment start, then renders
// every voice over that segment.
void UPoly::render(const float* const* in, float* outL, float* outR, int frames, double time) {
    if (patch_)
        for (int i = 0; i < count_; ++i)
            blockConstants(pool_[order_[static_cast<size_t>(i)]]);
    const float* inp[INPUTS];
    for (int k = 0; k < INPUTS; ++k)
        inp[k] = in && in[k] ? in[k] : SILENCE;
    int a = 0;
    while (a < frames) {
        // An event belongs to the first frame whose time it does not pass by more than half a frame.
        while (nev_ > 0 && (events_[0].t - time) * sr_ - 0.5 <= a) {
            const UEvent e = events_[0];
            --nev_;
            for (int k = 0; k < nev_; ++k)
                events_[k] = events_[k + 1];
            apply(e);
        }
        int b = frames;
        if (nev_ > 0) {
            // The segment ends at the next event's frame, and is always at least one frame long so
            // the loop advances.
            const double x = std::ceil((events_[0].t - time) * sr_ - 0.5);
            if (x < b) b = std::max(a + 1, static_cast<int>(x));
        }
        if (patch_)
            for (int i = 0; i < count_; ++i)
                renderVoice(pool_[order_[static_cast<size_t>(i)]], inp, outL, outR, a, b);
        // Freeing slots after each segment lets later events in the same quantum reuse them.
        removeDone();
        a = b;
    }
}

} // namespace sv

namespace sv {

// A function-local static makes registration happen once. Each created instance takes a different
// seed from a shared atomic counter, unless its options give an unsigned "seed".
void registerUpoly() {
    static const bool done = [] {
        ProcessorDescriptor d;
        d.name = UPoly::NAME;
        d.create = [](const ProcessorOptions& o, double sr) -> std::unique_ptr<Processor> {
            static std::atomic<uint64_t> counter{0x75706f6c79ull};
            uint64_t seed = counter.fetch_add(0x9E3779B97F4A7C15ull);
            if (auto it = o.processorOptions.find("seed");
                it != o.processorOptions.end() && it->is_number_unsigned())
                seed = it->get<uint64_t>();
            return std::make_unique<UPoly>(sr, seed);
        };
        registerProcessor(std::move(d));
        registerPayloadParser(UPoly::NAME, parseEvent);
        return true;
    }();
    (void)done;
}

// One stereo output; every input is forced to a single channel so render can read channel 0 alone.
ProcessorOptions upolyOptions() {
    ProcessorOptions o;
    o.numberOfInputs = UPoly::INPUTS;
    o.numberOfOutputs = 1;
    o.outputChannelCount = {2};
    // Every input is read as one mono signal.
    o.channels.channelCount = 1;
    o.channels.mode = ChannelCountMode::Explicit;
    return o;
}

} // namespace sv
