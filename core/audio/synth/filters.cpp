// Filter kinds of a voice: processor filters, biquad stages, the formant bank and the comb loop.
#include "core/audio/synth/filters.hpp"

#include "core/audio/engine/hold_param.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/synth/oscillators.hpp"
#include "core/audio/synth/synth_tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

// Glide time in seconds for drive changes in filterLiveUpdate; other live changes use LIVE_TAU.
constexpr double DRIVE_TAU = 0.05;

// Filter 1 and Filter 2 read through one shape.
struct FilterSpec {
    std::string type;
    double cutoff, res, env, track;
    int slope;
    std::string lmode;
    double drive, morph, vowel;
};

FilterSpec spec1(const Filter& f) {
    return {f.type, f.cutoff, f.res, f.env, f.track, f.slope, f.lmode, f.drive, f.morph, f.vowel};
}
// Filter 2 has no vowel, so its spec carries 0.
FilterSpec spec2(const Filter2& f) {
    return {f.type, f.cutoff, f.res, f.env, f.track, f.slope, f.lmode, f.drive, f.morph, 0};
}

// res 9 gives 0.5; res 24 gives 1.33, clamped to 1.15.
double procRes(double res) {
    return clamp(res / 18, 0, 1.15);
}
// Pitch ratio from middle C: midi 72 with track 1 gives 2, with track 0.5 about 1.414, and track 0
// always gives 1.
double keyTrack(int midi, double track) {
    return std::pow(2.0, (midi - 60) / 12.0 * track);
}
// Because of the clamp, the delay time 1/f stays between 0.125 ms and about 33 ms, inside the
// comb's 0.05 s delay line.
double combFreq(double cutoff, double kt) {
    return clamp(cutoff * kt, 30, 8000);
}
// Feedback stays below 1 so the loop dies away; res 12 gives 0.5.
double combFeedback(double res) {
    return clamp(res / 24, 0, 0.96);
}

struct Built {
    AudioNode* in = nullptr;
    AudioNode* out = nullptr;
    std::vector<FilterStage> stages;
    // Start cutoff, envelope peak and sustain level of one filter, in Hz.
    double cut0 = 20, peak = 20, sus = 20;
};

// The node is stored in vf.nodes, so it lives as long as the voice filter; callers keep only the
// raw pointer.
template <class T, class... A> T* add(VoiceFilter& vf, Context& ctx, A&&... args) {
    auto n = ctx.make<T>(std::forward<A>(args)...);
    T* raw = n.get();
    vf.nodes.push_back(std::move(n));
    return raw;
}

ProcessorNode* addProcessor(VoiceFilter& vf, Context& ctx, const char* name, Json opts) {
    auto made = ProcessorNode::create(ctx, name, dspProcessorOptions(name, std::move(opts)));
    // A processor that cannot be created yields nullptr, and buildOne then falls back to plain
    // nodes.
    if (!made) return nullptr;
    vf.procs.push_back(made.value());
    vf.nodes.push_back(made.value());
    return made.value().get();
}

int ladderMode(std::string_view m) {
    if (m == "lp12") return 1;
    if (m == "hp") return 2;
    if (m == "bp") return 3;
    return 0;
}

BiquadType biquadType(std::string_view t) {
    if (t == "highpass") return BiquadType::Highpass;
    if (t == "bandpass") return BiquadType::Bandpass;
    if (t == "notch") return BiquadType::Notch;
    return BiquadType::Lowpass;
}

// A missing node answers false so the caller falls back. Each parameter is set only when the
// processor has it.
bool processorStage(Built& out, ProcessorNode* node, const FilterSpec& s, bool svf) {
    if (!node) return false;
    FilterStage st;
    st.kind = StageKind::Processor;
    st.freq = node->parameter("cutoff");
    st.detune = node->parameter("detune");
    st.q = node->parameter("res");
    st.drive = node->parameter("drive");
    st.morph = node->parameter("morph");
    st.svf = svf;
    st.qScale = 1.0 / 18;
    if (st.q) st.q->setValue(static_cast<float>(procRes(s.res)));
    if (st.drive) st.drive->setValue(static_cast<float>(s.drive));
    if (st.morph) st.morph->setValue(static_cast<float>(s.morph));
    out.stages.push_back(st);
    out.in = out.out = node;
    return true;
}

Built buildOne(VoiceBuild& b, VoiceFilter& vf, const FilterSpec& s, int midi, bool second) {
    Context& ctx = b.ctx;
    Built out;
    const double kt = keyTrack(midi, s.track);
    // Example: cutoff 1000 at midi 72 with track 1 gives cut0 2000; env 0.5 gives a peak of
    // 2000·2^3 = 16000; sustain 0.5 gives a sus of 2000·√8 ≈ 5657, a geometric point between cut0
    // and peak.
    out.cut0 = clamp(s.cutoff * kt, 20, 18000);
    out.peak = clamp(out.cut0 * std::pow(2.0, 6 * s.env), 20, 19000);
    out.sus = out.cut0 * std::pow(out.peak / out.cut0, b.p.fenv.s);
    const std::string& type = s.type;
    bool done = false;
    if (type == "ladder" && processorLoaded("cb-ladder"))
        done = processorStage(out, addProcessor(vf, ctx, "cb-ladder", {{"mode", ladderMode(s.lmode)}}), s,
                              false);
    else if ((type == "svf" || type == "ms20" || type == "acid") && processorLoaded("cb-vcf"))
        done = processorStage(out, addProcessor(vf, ctx, "cb-vcf", {{"model", type}}), s, type == "svf");
    else if (type == "comb" && processorLoaded("cb-comb"))
        done = processorStage(out, addProcessor(vf, ctx, "cb-comb", Json::object()), s, false);
    // Comb fallback: sum → delay → 7 kHz low-pass → feedback gain → sum, so the highs are damped
    // on each pass. The output is taken from sum at 0.6.
    if (!done && type == "comb") {
        auto* in = add<GainNode>(vf, ctx, GainOptions{1});
        auto* sum = add<GainNode>(vf, ctx, GainOptions{1});
        auto* delay =
            add<DelayNode>(vf, ctx, DelayOptions{0.05, static_cast<float>(1 / combFreq(s.cutoff, kt))});
        auto* lp = add<BiquadFilterNode>(vf, ctx, BiquadFilterOptions{BiquadType::Lowpass, 7000});
        auto* fb = add<GainNode>(vf, ctx, GainOptions{static_cast<float>(combFeedback(s.res))});
        auto* o = add<GainNode>(vf, ctx, GainOptions{0.6f});
        in->connect(*sum);
        sum->connect(*delay);
        delay->connect(*lp);
        lp->connect(*fb);
        fb->connect(*sum);
        sum->connect(*o);
        // Recorded so filterLiveUpdate can retune this loop from its own filter's cutoff and
        // resonance.
        vf.combs.push_back({delay, fb, kt, second});
        out.in = in;
        out.out = o;
        return out; // no envelope and no cutoff modulation
    }
    if (!done && type == "formant") {
        auto* in = add<GainNode>(vf, ctx, GainOptions{1});
        auto* sum = add<GainNode>(vf, ctx, GainOptions{2.5f});
        // The vowel maps onto positions 0..4 of VOWELS, and i is capped at 3 so row i+1 exists.
        // For example, vowel 0.6 gives pos 2.4, i 2, x 0.4, which is 60% row 2 and 40% row 3.
        // Vowel 1 gives i 3, x 1, which is all row 4.
        const double pos = 4 * clamp(s.vowel, 0, 1);
        const int i = std::min(3, static_cast<int>(std::floor(pos)));
        const double x = pos - i;
        constexpr float BAND_GAIN[3] = {1, 0.7f, 0.35f};
        for (int j = 0; j < 3; ++j) {
            const double fr = VOWELS[static_cast<size_t>(i)][static_cast<size_t>(j)] * (1 - x) +
                              VOWELS[static_cast<size_t>(i + 1)][static_cast<size_t>(j)] * x;
            auto* bp = add<BiquadFilterNode>(
                vf, ctx,
                BiquadFilterOptions{BiquadType::Bandpass, 1000, 0, static_cast<float>(4 + 0.8 * s.res)});
            auto* g = add<GainNode>(vf, ctx, GainOptions{BAND_GAIN[j]});
            in->connect(*bp);
            bp->connect(*g);
            g->connect(*sum);
            FilterStage st;
            st.kind = StageKind::Formant;
            st.freq = &bp->frequency;
            st.detune = &bp->detune;
            st.q = &bp->Q;
            st.qScale = 0.8;
            // The bands share the filter envelope; mult places each band at cutoff × fr/1000, for
            // example 2000 Hz × 0.7 for a 700 Hz formant.
            st.mult = fr / 1000;
            out.stages.push_back(st);
        }
        out.in = in;
        out.out = sum;
        done = true;
    }
    if (!done) {
        // A ladder, svf, ms20 or acid without its processor plays as a low-pass.
        const bool two = s.slope == 24 || type == "ladder";
        const double qScale = two ? 0.7 : 1;
        AudioNode* prev = nullptr;
        for (int k = 0; k < (two ? 2 : 1); ++k) {
            auto* bq = add<BiquadFilterNode>(
                vf, ctx, BiquadFilterOptions{biquadType(type), 1000, 0, static_cast<float>(s.res * qScale)});
            if (prev)
                prev->connect(*bq);
            else
                out.in = bq;
            prev = bq;
            FilterStage st;
            st.freq = &bq->frequency;
            st.detune = &bq->detune;
            st.q = &bq->Q;
            st.qScale = qScale;
            out.stages.push_back(st);
        }
        out.out = prev;
    }
    const Env& e = b.p.fenv;
    for (FilterStage& st : out.stages) {
        st.second = second;
        // A processor without a "cutoff" parameter gets no envelope.
        if (!st.freq) continue;
        auto at = [&](double hz) { return clamp(hz * st.mult, 20, 19000); };
        st.freq->setValue(static_cast<float>(at(out.cut0)));
        // Rises from cut0 to peak and settles toward sus. The added 0.002 and 0.001 keep both
        // times above zero when a or d is 0.
        adsShape(*st.freq, b.t, at(out.cut0), at(out.peak), e.a + 0.002, at(out.sus), e.d / 4 + 0.001);
    }
    return out;
}

} // namespace

VoiceFilter makeFilter(VoiceBuild& b, int midi) {
    VoiceFilter vf;
    Built f1 = buildOne(b, vf, spec1(b.p.filter), midi, false);
    vf.cut0 = f1.cut0;
    vf.sus = f1.sus;
    vf.cutoff1 = b.p.filter.cutoff;
    vf.cutoff2 = b.p.filter2.cutoff;
    vf.in = f1.in;
    vf.out = f1.out;
    std::vector<FilterStage> stages = f1.stages;
    if (b.p.filter2.on) {
        Built f2 = buildOne(b, vf, spec2(b.p.filter2), midi, true);
        // Release and live updates work from Filter 1's envelope; the multiplier lands them on
        // Filter 2's own frequencies.
        const double scale = f2.cut0 / std::max(1.0, f1.cut0);
        for (FilterStage& st : f2.stages)
            st.mult *= scale;
        stages.insert(stages.end(), f2.stages.begin(), f2.stages.end());
        // Parallel splits the input into both filters and sums them at 0.7; any other route runs
        // Filter 1 into Filter 2.
        if (b.p.filter2.route == "parallel") {
            auto in = b.ctx.make<GainNode>(GainOptions{1});
            auto out = b.ctx.make<GainNode>(GainOptions{0.7f});
            in->connect(*f1.in);
            in->connect(*f2.in);
            f1.out->connect(*out);
            f2.out->connect(*out);
            vf.in = in.get();
            vf.out = out.get();
            vf.nodes.push_back(in);
            vf.nodes.push_back(out);
        } else {
            f1.out->connect(*f2.in);
            vf.out = f2.out;
        }
    }
    vf.stages = std::move(stages);
    bool proc = false, formant = false;
    for (const FilterStage& st : vf.stages) {
        proc = proc || st.kind == StageKind::Processor;
        formant = formant || st.kind == StageKind::Formant;
    }
    // Processor stages cost 3, formant stages 2.5, and other stages 0.4 each. Two 24 dB biquad
    // filters make 4 stages, which costs 1.6; a comb fallback adds no stages.
    vf.cost = proc ? 3 : formant ? 2.5 : 0.4 * static_cast<double>(vf.stages.size());
    return vf;
}

void filterNoteOff(VoiceFilter& f, const Env& fenv, double t) {
    for (FilterStage& st : f.stages) {
        if (!st.freq) continue;
        // Held where it is (a note released during the attack does not jump to the sustain).
        holdParam(*st.freq, t);
        st.freq->setTargetAtTime(static_cast<float>(clamp(f.cut0 * st.mult, 20, 19000)), t,
                                 fenv.r / 4 + 0.001);
    }
}

void filterLiveUpdate(VoiceFilter& f, const Patch& p, double now) {
    auto glideTo = [now](AudioParam* a, double v, double tau = LIVE_TAU) {
        if (a) a->setTargetAtTime(static_cast<float>(v), now, tau);
    };
    for (CombLoop& c : f.combs) {
        // Each comb follows the cutoff and resonance of the filter it was built for.
        const double cutoff = c.second ? p.filter2.cutoff : p.filter.cutoff;
        const double res = c.second ? p.filter2.res : p.filter.res;
        glideTo(&c.feedback->gain, combFeedback(res));
        glideTo(&c.delay->delayTime, 1 / combFreq(cutoff, c.kt));
    }
    for (FilterStage& st : f.stages) {
        const FilterSpec s = st.second ? spec2(p.filter2) : spec1(p.filter);
        switch (st.kind) {
        case StageKind::Biquad:
            glideTo(st.q, s.res * st.qScale);
            break;
        case StageKind::Formant:
            glideTo(st.q, 4 + 0.8 * s.res);
            break;
        case StageKind::Processor:
            glideTo(st.q, procRes(s.res));
            glideTo(st.drive, s.drive, DRIVE_TAU);
            glideTo(st.morph, s.morph);
            break;
        }
        const double startCut = st.second ? f.cutoff2 : f.cutoff1;
        // Cutoff changes go to detune, so the running envelope on frequency is left alone: built
        // at 1000 Hz and now 2000 Hz gives +1200 cents. A zero cutoff is skipped, because its log2
        // would not be finite.
        if (startCut > 0 && s.cutoff > 0) glideTo(st.detune, 1200 * std::log2(s.cutoff / startCut));
    }
}

} // namespace sv
