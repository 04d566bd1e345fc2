// Oscillator parts: standard unison copies, FM, four-operator FM and processor oscillators.
#include "core/audio/synth/oscillators.hpp"

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/hold_param.hpp"
#include "core/audio/patch/patch_tables.hpp"
#include "core/audio/processors/chip.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/synth/noise_colors.hpp"
#include "core/audio/synth/synth_tables.hpp"
#include "core/audio/synth/wavetable_frames.hpp"
#include "core/audio/wavetable/pd_tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

constexpr int MAX_NODE_UNISON = 4; // Phys and FM Lab copies are whole voices

bool stacked(OscKind k) {
    return k == OscKind::Basic || k == OscKind::Noise || k == OscKind::Wt || k == OscKind::Fm ||
           k == OscKind::VaNat || k == OscKind::Smp;
}

// Only these kinds map to a processor name; all others give null.
const char* processorName(OscKind k) {
    switch (k) {
    case OscKind::Va:
        return "cb-va";
    case OscKind::Wtw:
        return "cb-wt";
    case OscKind::Phys:
        return "cb-phys";
    case OscKind::Add:
        return "cb-add";
    case OscKind::Fmx:
        return "cb-fmx";
    case OscKind::Gran:
        return "cb-gran";
    case OscKind::Wc:
        return "cb-wc";
    case OscKind::Chip:
        return "cb-chip";
    default:
        return nullptr;
    }
}

OscillatorType waveType(std::string_view w) {
    if (w == "sine") return OscillatorType::Sine;
    if (w == "triangle") return OscillatorType::Triangle;
    if (w == "square") return OscillatorType::Square;
    // Any unknown wave name falls back to a sawtooth.
    return OscillatorType::Sawtooth;
}

// The standard wave a basic or vanat part plays.
OscillatorType basicWave(const Osc& o, OscKind k) {
    if (k == OscKind::VaNat) {
        if (o.vshape == "pulse") return OscillatorType::Square;
        if (o.vshape == "tri") return OscillatorType::Triangle;
        if (o.vshape == "sine") return OscillatorType::Sine;
        return OscillatorType::Sawtooth;
    }
    // A chip oscillator without its processor plays "tri" as a triangle, "wave" as a saw and every
    // other mode as a square.
    if (o.wave == "chip") {
        if (o.chipm == "tri") return OscillatorType::Triangle;
        if (o.chipm == "wave") return OscillatorType::Sawtooth;
        return OscillatorType::Square;
    }
    // These two cover phys and fmx when oscKind has fallen back to Basic for lack of a processor.
    if (o.wave == "phys") return OscillatorType::Triangle;
    if (o.wave == "fmx") return OscillatorType::Sine;
    return waveType(o.wave);
}

// Integer codes passed as the "shape" option of cb-va; any unknown shape gives 0.
int vaShape(std::string_view s) {
    if (s == "pulse") return 1;
    if (s == "tri") return 2;
    if (s == "sine") return 3;
    return 0;
}

double partLevel(const Osc& o, OscKind k, int n) {
    // An oscillator that is off has level 0. Stacked kinds divide by sqrt(n), so with a level of 1
    // and four copies the part gain is PART_GAIN × 0.5.
    const double g = o.on ? o.level * PART_GAIN : 0;
    return stacked(k) ? g / std::sqrt(static_cast<double>(n)) : g;
}

// A sine frequency-modulated at index I has sidebands at f ± k × fm that matter up to about
// k = I + 4; past the Nyquist frequency they fold back as aliases. High notes hold the index where
// the highest of them stays below 0.78 of the rate, so whatever folds lands above 0.22 of it.
double fmDeviation(double index, double carrier, double ratio, double sampleRate) {
    const double fm = carrier * ratio;
    if (!(fm > 0)) return 0;
    // Worked example at 48 kHz: carrier 1000 Hz at ratio 1 gives room (37440 − 1000) / 1000 − 4 =
    // 32.44, so an index of 5 is kept. Carrier 8000 Hz at ratio 2 gives a negative room and so no
    // deviation. The result is the deviation in Hz.
    const double room = (0.78 * sampleRate - carrier) / fm - 4;
    return std::max(0.0, std::min(index, room)) * fm;
}

double unisonPos(int k, int n) {
    // Spreads copies over −1..1: n = 3 gives −1, 0, 1, and n = 4 gives −1, −1/3, 1/3, 1. A single
    // copy sits at 0.
    return n > 1 ? 2.0 * k / (n - 1) - 1 : 0;
}

struct WtPos {
    int i0;
    double frac;
};
WtPos wtPos(double pos) {
    const double fp = clamp(pos, 0, 1) * (WT_FRAMES - 1);
    // i0 is capped at WT_FRAMES − 2 so that i0 + 1 is always a valid frame. A position of 1 gives
    // the last pair with a frac of 1.
    const int i0 = std::min(WT_FRAMES - 2, static_cast<int>(std::floor(fp)));
    return {i0, fp - i0};
}

// The table a wavetable-played oscillator reads: its own, or for phase distortion its PD wave.
std::string tableName(const Osc& o) {
    if (o.wave != "pd") return o.wt;
    // A PD wave that pdIndex does not find falls back to the first PD table.
    return pdIndex(o.pdt) >= 0 ? o.pdt : std::string(PD_TABLES[0]);
}

template <class T, class... A> T* add(OscPart& part, Context& ctx, A&&... args) {
    auto n = ctx.make<T>(std::forward<A>(args)...);
    T* raw = n.get();
    // Every node is owned by part.nodes; scheduled sources are also listed in part.sources. The
    // raw pointer stays valid while the part holds the node.
    if constexpr (std::is_base_of_v<ScheduledSourceNode, T>) part.sources.push_back(n);
    part.nodes.push_back(std::move(n));
    return raw;
}

OscillatorNode* addOsc(OscPart& part, VoiceBuild& b, OscillatorOptions opts, double mult,
                       std::optional<double> from) {
    // The frequency is set to target × mult and then handed to setFreq for the glide. The pair in
    // part.freqs keeps mult, so later updates can retarget the parameter.
    opts.frequency = static_cast<float>(part.target * mult);
    auto* osc = add<OscillatorNode>(part, b.ctx, opts);
    setFreq(osc->frequency, mult, part.target, b.t, from, b.p.glide);
    part.freqs.push_back({&osc->frequency, mult});
    osc->start(b.t);
    return osc;
}

void makeCopies(VoiceBuild& b, const Osc& o, OscPart& part, std::optional<double> from) {
    for (int k = 0; k < part.n; ++k) {
        UnisonCopy c;
        c.offset = unisonPos(k, part.n) * o.spread;
        // The detune is in cents: a detune of 5 with spread 20 over three copies gives −15, 5 and
        // 25.
        const float det = static_cast<float>(o.detune + c.offset);
        auto* pan = add<StereoPannerNode>(
            part, b.ctx, StereoPannerOptions{static_cast<float>(unisonPos(k, part.n) * 0.7)});
        pan->connect(*part.gain);
        switch (part.kind) {
        case OscKind::Basic:
        case OscKind::VaNat: {
            auto* osc = addOsc(part, b, {basicWave(o, part.kind), 440, det, {}}, 1, from);
            c.oscs.push_back(osc);
            c.detunes.push_back(&osc->detune);
            c.out = osc;
            break;
        }
        case OscKind::Noise: {
            // Coloured noise loops the shared buffer from a random offset within its first 3.5 s.
            // White noise uses b.noise; without it the copy has no output, only its panner.
            if (o.ncolor != "white" && o.wave == "noise") {
                auto buf = colouredNoise(o.ncolor, b.ctx.sampleRate());
                auto* src = add<AudioBufferSourceNode>(part, b.ctx, AudioBufferSourceOptions{buf, true});
                src->detune.setValue(static_cast<float>(o.detune));
                c.detunes.push_back(&src->detune);
                src->start(b.t, b.rng.next() * std::min(3.5, buf->duration()));
                c.out = src;
                break;
            }
            if (!b.noise) break;
            auto* src = add<AudioBufferSourceNode>(part, b.ctx, AudioBufferSourceOptions{b.noise, true});
            src->start(b.t, b.rng.next() * std::min(1.0, b.noise->duration()));
            c.out = src;
            break;
        }
        case OscKind::Wt: {
            auto* sum = add<GainNode>(part, b.ctx, GainOptions{1});
            const WtPos wp = wtPos(o.pos);
            // Two adjacent frames play together, weighted 1 − frac and frac into one sum, so
            // positions between frames crossfade.
            for (int j = 0; j < 2; ++j) {
                OscillatorOptions oo{OscillatorType::Custom, 440, det,
                                     wavetableFrame(tableName(o), wp.i0 + j, b.ctx.sampleRate())};
                auto* osc = addOsc(part, b, oo, 1, from);
                auto* w =
                    add<GainNode>(part, b.ctx, GainOptions{static_cast<float>(j ? wp.frac : 1 - wp.frac)});
                osc->connect(*w);
                w->connect(*sum);
                c.oscs.push_back(osc);
                c.weights.push_back(w);
                c.detunes.push_back(&osc->detune);
            }
            c.out = sum;
            break;
        }
        case OscKind::Fm: {
            auto* car = addOsc(part, b, {OscillatorType::Sine, 440, det, {}}, 1, from);
            auto* mod = addOsc(part, b, {OscillatorType::Sine, 440, det, {}}, o.ratio, from);
            const double dev = fmDeviation(o.index, part.target, o.ratio, b.ctx.sampleRate());
            auto* g = add<GainNode>(part, b.ctx, GainOptions{static_cast<float>(dev)});
            // The index decay starts 2 ms after the note and falls towards 12% of the deviation,
            // with a time constant of a third of idecay.
            if (o.idecay > 0) {
                g->gain.setValueAtTime(static_cast<float>(dev), b.t);
                g->gain.setTargetAtTime(static_cast<float>(dev * 0.12), b.t + 0.002, o.idecay / 3);
            }
            mod->connect(*g);
            g->connect(car->frequency);
            // Both detunes are listed, so pitch modulation moves carrier and modulator together
            // and keeps their ratio.
            c.detunes = {&car->detune, &mod->detune};
            c.fmMod = mod;
            c.fmDev = g;
            c.out = car;
            break;
        }
        default:
            break;
        }
        if (c.out) c.out->connect(*pan);
        part.detunes.insert(part.detunes.end(), c.detunes.begin(), c.detunes.end());
        part.copies.push_back(std::move(c));
    }
}

void makeFm4(VoiceBuild& b, const Osc& o, OscPart& part, std::optional<double> from) {
    const Fm4Alg& alg = fm4Alg(o.alg);
    for (int k = 0; k < 4; ++k) {
        const Fm4Op& op = o.ops[static_cast<size_t>(k)];
        Fm4Operator fo;
        fo.op = op;
        // Ratio times fine tune in cents: r 2 with f 1200 gives a multiplier of 4.
        const double mult = op.r * std::pow(2.0, op.f / 1200);
        fo.freq = part.target * mult;
        fo.carrier = fm4IsCarrier(alg, k + 1);
        // A velocity sensitivity v of 0 gives 1; a v of 1 gives velE itself.
        const double vs = 1 - op.v + op.v * b.velE;
        // Carriers share their level by sqrt of the carrier count. A modulator's peak is a
        // deviation in Hz: l 0.5 at 440 Hz gives 2200 Hz before velocity.
        fo.peak = fo.carrier ? op.l * vs / std::sqrt(static_cast<double>(alg.carrierCount))
                             : op.l * 10 * fo.freq * vs;
        fo.osc = addOsc(part, b, {OscillatorType::Sine, 440, static_cast<float>(o.detune), {}}, mult, from);
        fo.gain = add<GainNode>(part, b.ctx, GainOptions{0});
        adsShape(fo.gain->gain, b.t, 0, fo.peak, op.a + 0.001, fo.peak * op.s, op.d / 4 + 0.001);
        fo.osc->connect(*fo.gain);
        if (fo.carrier) fo.gain->connect(*part.gain);
        part.detunes.push_back(&fo.osc->detune);
        part.ops.push_back(fo);
    }
    // Edges name operators from 1; each edge feeds the source operator's gain into the target's
    // frequency.
    for (int e = 0; e < alg.edgeCount; ++e) {
        const Fm4Edge& ed = alg.edges[static_cast<size_t>(e)];
        part.ops[static_cast<size_t>(ed.from - 1)].gain->connect(
            part.ops[static_cast<size_t>(ed.to - 1)].osc->frequency);
    }
    if (o.ofb > 0) {
        Fm4Operator& op4 = part.ops[3];
        // Feedback exists only on operator 4, scaled by its own frequency: ofb 0.5 at 200 Hz gives
        // 120 Hz.
        auto* fb = add<GainNode>(part, b.ctx, GainOptions{static_cast<float>(o.ofb * op4.freq * 1.2)});
        // One quantum of delay: the shortest a loop back into the operator's own frequency can have.
        auto* d =
            add<DelayNode>(part, b.ctx, DelayOptions{0.1, static_cast<float>(128 / b.ctx.sampleRate())});
        op4.gain->connect(*fb);
        fb->connect(*d);
        d->connect(op4.osc->frequency);
    }
    UnisonCopy c;
    // The part's single copy records the first carrier's gain as its output.
    for (const Fm4Operator& op : part.ops)
        if (op.carrier && !c.out) c.out = op.gain;
    part.copies.push_back(c);
}

void setParam(ProcessorNode& node, const char* name, double v) {
    // A parameter the node lacks is skipped.
    if (AudioParam* a = node.parameter(name)) a->setValue(static_cast<float>(v));
}

Json specJson(const std::vector<SpecFrame>& spec) {
    Json frames = Json::array();
    for (const SpecFrame& f : spec)
        frames.push_back(Json(std::vector<double>(f.begin(), f.end())));
    return frames;
}

// What an FM Lab oscillator plays while its patch has no operators yet: one sine carrier with a
// second operator modulating it at ratio 1, a soft electric-piano tone.
const Json& plainFmx() {
    static const Json j = {{"ops", Json::array({{{"l", 0.8}, {"d", 1.2}, {"s", 0.6}, {"rl", 0.4}},
                                                {{"l", 0}, {"d", 0.8}, {"s", 0.3}, {"rl", 0.4}}})},
                           {"m", Json::array({Json::array({0, 1, 0, 0, 0, 0})})}};
    return j;
}

// The FM Lab structure a node is sent (everything but the live parameters index and warp).
Json fmxStructure(const Osc& o) {
    // Only a JSON object with a nonempty "ops" array counts as a structure; anything else plays
    // plainFmx.
    const bool hasOps = o.fmx && o.fmx->is_object() && o.fmx->contains("ops") && (*o.fmx)["ops"].is_array() &&
                        !(*o.fmx)["ops"].empty();
    Json s = hasOps ? *o.fmx : plainFmx();
    // Without index and warp, the structure comparison in oscLiveUpdate ignores them, so changing
    // only those sends no structure message.
    s.erase("index");
    s.erase("warp");
    return s;
}

double fmxNumber(const Osc& o, const char* key, double def) {
    if (!o.fmx || !o.fmx->is_object()) return def;
    auto it = o.fmx->find(key);
    // Falls back to def when the key is missing or not a number.
    return it != o.fmx->end() && it->is_number() ? it->get<double>() : def;
}

// The live parameters of a processor oscillator, as the patch sets them.
std::vector<std::pair<const char*, double>> liveParams(const Osc& o, OscKind k, int copies) {
    switch (k) {
    case OscKind::Phys:
        return {{"bright", o.pbright}, {"exc", o.pnoise}};
    case OscKind::Add:
        return {{"pos", o.pos},
                {"tilt", o.atilt},
                {"oddeven", o.aodd},
                {"stretch", o.astretch},
                {"damp", o.adamp}};
    case OscKind::Fmx:
        return {{"index", fmxNumber(o, "index", 1)}, {"warp", fmxNumber(o, "warp", 1)}};
    case OscKind::Wtw:
        // Spread is sent only when there is more than one copy. Wtw gets part.n because its unison
        // runs inside one node.
        return {{"spread", copies > 1 ? o.spread : 0}, {"pos", o.pos}};
    case OscKind::Wc:
        return {{"index", o.wcindex},
                {"fold", o.wcfold},
                {"sym", o.wcsym},
                {"bright", o.wcbright},
                {"ratio", o.wcratio}};
    case OscKind::Chip:
        // Pulse width is held to 0.02..0.98 for the chip processor only.
        return {{"pw", clamp(o.pw, 0.02, 0.98)}};
    default:
        return {{"spread", copies > 1 ? o.spread : 0},
                {"pw", o.pw},
                {"sync", o.sync},
                {"fold", o.fold},
                {"drift", o.drift},
                {"sub", o.sub},
                {"pos", o.pos}};
    }
}

// Phys and FM Lab stack whole processor nodes for unison; the others stack inside one node.
bool nodeUnison(OscKind k) {
    return k == OscKind::Phys || k == OscKind::Fmx;
}

Json processorOptions(VoiceBuild& b, const Osc& o, OscPart& part) {
    switch (part.kind) {
    case OscKind::Va:
        return {{"uni", part.n}, {"shape", vaShape(o.vshape)}, {"seed", b.rng.nextU64()}};
    case OscKind::Wtw:
        return {{"uni", part.n}, {"name", tableName(o)}};
    case OscKind::Wc: {
        // A release time of 0 falls back to 0.3 s. relT is 1.5 × release + 0.05, so a 1 s release
        // gives 1.55 s.
        const double rel = b.p.aenv.r > 0 ? b.p.aenv.r : 0.3;
        return {{"decay", o.wcdecay},
                {"mode", o.wcmode == "gate" ? 1 : 0},
                {"vel", b.velE},
                {"relT", 1.5 * rel + 0.05}};
    }
    case OscKind::Chip: {
        const auto& steps = chipWave(o.chipw);
        return {{"mode", chipModeIndex(o.chipm)},
                {"short", o.chipshort != 0},
                {"quant", o.chipq != 0},
                {"wave", std::vector<int>(steps.begin(), steps.end())}};
    }
    case OscKind::Phys: {
        const double rel = b.p.aenv.r > 0 ? b.p.aenv.r : 0.3;
        return {{"model", indexOf(PHYS_MODELS, o.pmodel)},
                {"exc", indexOf(PHYS_EXC, o.pexc)},
                {"decay", o.pdecay},
                {"pos", o.ppos},
                {"stiff", o.pstiff},
                {"hard", o.phard},
                {"press", o.ppress},
                {"vel", b.velE},
                {"relT", 1.5 * rel + 0.05},
                {"seed", b.rng.nextU64()}};
    }
    case OscKind::Add:
        // sentSpec and sentFmx record what the node was given, so oscLiveUpdate sends frames or
        // structure only when they change.
        part.sentSpec = o.spec;
        return {{"frames", specJson(o.spec)}, {"seed", b.rng.nextU64()}};
    case OscKind::Fmx: {
        part.sentFmx = fmxStructure(o);
        Json j = part.sentFmx;
        j["vel"] = b.velE;
        j["seed"] = b.rng.nextU64();
        return j;
    }
    default:
        return Json::object();
    }
}

// The phase-distortion "filter sweep": a harder note starts with more bend, falling back to the
// DCW over the decay time.
void dcwEnvelope(VoiceBuild& b, const Osc& o, ProcessorNode& node) {
    AudioParam* pos = node.parameter("pos");
    // With dcwEnv 0.5, velE 1 and pos 0.3, the position starts at 0.8 and relaxes back to 0.3.
    // Velocity 0 still keeps 40% of the bend.
    const double env = o.dcwEnv * (0.4 + 0.6 * b.velE);
    if (!pos || !(std::abs(env) > 0.001)) return;
    const double dec = o.dcwDec > 0 ? o.dcwDec : 0.4;
    pos->setValueAtTime(static_cast<float>(clamp(o.pos + env, 0, 1)), b.t);
    // The time constant is a third of the decay, at least 4 ms; a decay of 0 or less uses 0.4 s.
    pos->setTargetAtTime(static_cast<float>(clamp(o.pos, 0, 1)), b.t + 0.002, std::max(0.004, dec / 3));
}

bool makeProcessor(VoiceBuild& b, const Osc& o, OscPart& part, std::optional<double> from) {
    const char* name = processorName(part.kind);
    const Json opts = processorOptions(b, o, part);
    // Only Phys and Fmx make several nodes. The other processors get one node with the unison
    // count in their options.
    const int copies = nodeUnison(part.kind) ? part.n : 1;
    // Unison copies sound through their own panners into one gain of 1/sqrt(n).
    GainNode* into = part.gain.get();
    if (copies > 1) {
        auto* sum =
            add<GainNode>(part, b.ctx, GainOptions{static_cast<float>(1 / std::sqrt(double(copies)))});
        sum->connect(*part.gain);
        into = sum;
    }
    // Copies in order of increasing offset size: the middle one first.
    std::vector<int> order(static_cast<size_t>(copies));
    for (int k = 0; k < copies; ++k)
        order[static_cast<size_t>(k)] = k;
    // With four copies the order is 1, 2, 0, 3; with three it is 1, 0, 2. The 1e-12 tolerance
    // keeps equal magnitudes in index order under the stable sort.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return std::abs(unisonPos(x, copies)) < std::abs(unisonPos(y, copies)) - 1e-12;
    });
    for (int k : order) {
        ProcessorOptions po = dspProcessorOptions(
            name, k == order.front() ? opts : [&] {
                Json j = opts;
                if (j.contains("seed")) j["seed"] = b.rng.nextU64();
                return j;
            }());
        po.numberOfInputs = 0;
        po.numberOfOutputs = 1;
        po.outputChannelCount = {2};
        auto made = ProcessorNode::create(b.ctx, name, po);
        // If the first node cannot be made, this returns false and makeOsc marks the part None. If
        // a later one fails, the copies already made stay and the part counts as built.
        if (!made) return !part.procs.empty();
        auto node = made.value();
        part.procs.push_back(node);
        part.nodes.push_back(node);
        UnisonCopy c;
        c.offset = copies > 1 ? unisonPos(k, copies) * o.spread : 0;
        // The offset in cents becomes a frequency multiplier: 1200 gives 2, and 20 gives about
        // 1.0116.
        const double mult = std::exp2(c.offset / 1200);
        if (AudioParam* f = node->parameter("frequency")) {
            f->setValue(static_cast<float>(part.target * mult));
            setFreq(*f, mult, part.target, b.t, from, b.p.glide);
            part.freqs.push_back({f, mult});
        }
        if (AudioParam* d = node->parameter("detune")) {
            d->setValue(static_cast<float>(o.detune));
            part.detunes.push_back(d);
        }
        for (const auto& [pname, v] : liveParams(o, part.kind, part.n))
            setParam(*node, pname, v);
        if (o.wave == "pd") dcwEnvelope(b, o, *node);
        if (AudioParam* g = node->parameter("gate")) {
            // The gate is closed until the note start and then opens; oscNoteOff closes it again.
            g->setValue(0);
            g->setValueAtTime(1, b.t);
        }
        if (copies > 1) {
            auto* pan = add<StereoPannerNode>(
                part, b.ctx, StereoPannerOptions{static_cast<float>(unisonPos(k, copies) * 0.6)});
            node->connect(*pan);
            pan->connect(*into);
            c.pan = pan;
        } else {
            node->connect(*into);
        }
        c.out = node.get();
        part.copies.push_back(c);
    }
    return true;
}

} // namespace

bool processorLoaded(std::string_view name) {
    // True when the registry has a processor under that name.
    return findProcessor(std::string(name)) != nullptr;
}

OscKind oscKind(const Osc& o) {
    const std::string& w = o.wave;
    if (w == "sine" || w == "triangle" || w == "square" || w == "sawtooth") return OscKind::Basic;
    if (w == "noise") return OscKind::Noise;
    // Several waves pick a processor kind when its processor is registered and a built-in kind
    // otherwise, so the same patch sounds in both cases.
    if (w == "va") return processorLoaded("cb-va") ? OscKind::Va : OscKind::VaNat;
    if (w == "wt") return processorLoaded("cb-wt") ? OscKind::Wtw : OscKind::Wt;
    if (w == "fm") return OscKind::Fm;
    if (w == "fm4") return OscKind::Fm4;
    // No sample is loaded in this build: a sample oscillator is silent rather than wrong.
    if (w == "smp") return OscKind::None;
    if (w == "phys") return processorLoaded("cb-phys") ? OscKind::Phys : OscKind::Basic;
    if (w == "add") return processorLoaded("cb-add") ? OscKind::Add : OscKind::Basic;
    if (w == "fmx") return processorLoaded("cb-fmx") ? OscKind::Fmx : OscKind::Basic;
    // A PD wave plays through the wavetable path; tableName then picks its PD table.
    if (w == "pd") return processorLoaded("cb-wt") ? OscKind::Wtw : OscKind::Wt;
    // A west-coast wave without its processor becomes two-operator FM, built from wcStandIn.
    if (w == "wc") return processorLoaded("cb-wc") ? OscKind::Wc : OscKind::Fm;
    if (w == "chip") {
        if (processorLoaded("cb-chip")) return OscKind::Chip;
        return o.chipm == "noise" ? OscKind::Noise : OscKind::Basic;
    }
    // Types whose oscillators are not built yet sound as a saw, so a note is never silent.
    return OscKind::Basic;
}

const char* oscKindName(OscKind k) {
    switch (k) {
    case OscKind::None:
        return "none";
    case OscKind::Basic:
        return "basic";
    case OscKind::Noise:
        return "noise";
    case OscKind::Va:
        return "va";
    case OscKind::VaNat:
        return "vanat";
    case OscKind::Wtw:
        return "wtw";
    case OscKind::Wt:
        return "wt";
    case OscKind::Fm:
        return "fm";
    case OscKind::Fm4:
        return "fm4";
    case OscKind::Smp:
        return "smp";
    case OscKind::Gran:
        return "gran";
    case OscKind::Phys:
        return "phys";
    case OscKind::Add:
        return "add";
    case OscKind::Fmx:
        return "fmx";
    case OscKind::Wc:
        return "wc";
    case OscKind::Chip:
        return "chip";
    }
    // Any value outside the listed kinds gives "none".
    return "none";
}

// Without its processor a west-coast oscillator is a two-operator FM stand-in on its own settings.
static Osc wcStandIn(const Osc& o) {
    // The copy takes ratio, index and decay from the west-coast settings and plays a single copy.
    Osc s = o;
    s.ratio = o.wcratio;
    s.index = o.wcindex;
    s.idecay = o.wcdecay;
    s.uni = 1;
    return s;
}

OscPart makeOsc(VoiceBuild& b, int index) {
    OscPart part;
    part.kind = oscKind(b.p.osc[static_cast<size_t>(index)]);
    // standIn is declared first so that the reference below can bind to it. For every other kind
    // it stays an unused default Osc.
    const Osc standIn = part.kind == OscKind::Fm && b.p.osc[static_cast<size_t>(index)].wave == "wc"
                            ? wcStandIn(b.p.osc[static_cast<size_t>(index)])
                            : Osc{};
    const Osc& o = part.kind == OscKind::Fm && b.p.osc[static_cast<size_t>(index)].wave == "wc"
                       ? standIn
                       : b.p.osc[static_cast<size_t>(index)];
    part.index = index;
    // For example, an octave of −1 with no semitones gives a factor of 0.5.
    const double factor = std::pow(2.0, o.oct + o.semi / 12);
    part.target = b.f * factor;
    std::optional<double> from;
    // The glide's starting frequency is shifted by the same factor as the target.
    if (b.glideFrom) from = *b.glideFrom * factor;
    // These play one copy, including chip and west-coast waves that fell back to built-in kinds.
    if (part.kind == OscKind::Noise || part.kind == OscKind::Add || part.kind == OscKind::Wc ||
        part.kind == OscKind::Chip || o.wave == "chip" || o.wave == "wc")
        part.n = 1;
    else if (nodeUnison(part.kind))
        part.n = std::clamp(o.uni, 1, MAX_NODE_UNISON);
    else
        part.n = std::clamp(o.uni, 1, MAX_UNISON);
    // The part gain is made before the builders run, because every copy connects into it.
    part.gain = b.ctx.make<GainNode>(GainOptions{static_cast<float>(partLevel(o, part.kind, part.n))});
    part.nodes.push_back(part.gain);
    switch (part.kind) {
    case OscKind::None:
        break;
    case OscKind::Fm4:
        makeFm4(b, o, part, from);
        break;
    case OscKind::Va:
    case OscKind::Wtw:
    case OscKind::Phys:
    case OscKind::Add:
    case OscKind::Fmx:
    case OscKind::Gran:
    case OscKind::Wc:
    case OscKind::Chip:
        // A processor part whose first node cannot be made turns silent as None.
        if (!makeProcessor(b, o, part, from)) part.kind = OscKind::None;
        break;
    default:
        makeCopies(b, o, part, from);
        break;
    }
    part.cost = partCost(part, o);
    return part;
}

void oscNoteOff(OscPart& part, const Osc& o, double start, double t) {
    (void)o;
    for (Fm4Operator& op : part.ops) {
        // Each operator holds its current level before decaying to 0, with a time constant of a
        // quarter of its release plus 1 ms.
        holdParam(op.gain->gain, t);
        op.gain->gain.setTargetAtTime(0, t, op.op.rl / 4 + 0.001);
    }
    for (auto& proc : part.procs)
        if (AudioParam* g = proc->parameter("gate")) g->setValueAtTime(0, std::max(t, start + 0.003));
}

void oscLiveUpdate(OscPart& part, const Osc& o, double now, double sampleRate, double velE, bool fmxGlide) {
    auto glideTo = [now](AudioParam& a, double v) {
        a.setTargetAtTime(static_cast<float>(v), now, LIVE_TAU);
    };
    // Every live change moves towards its new value with time constant LIVE_TAU instead of
    // jumping.
    glideTo(part.gain->gain, partLevel(o, part.kind, part.n));
    const OscKind kind = part.kind;
    for (UnisonCopy& c : part.copies) {
        if (kind != OscKind::Fm4)
            for (AudioParam* d : c.detunes)
                glideTo(*d, o.detune + c.offset);
        if ((kind == OscKind::Basic || kind == OscKind::VaNat) && !c.oscs.empty()) {
            const OscillatorType w = basicWave(o, kind);
            // The wave type is set only when it differs from the one playing.
            if (c.oscs[0]->type() != w) c.oscs[0]->setType(w);
        }
        if (kind == OscKind::Wt && c.oscs.size() == 2) {
            const WtPos wp = wtPos(o.pos);
            for (int j = 0; j < 2; ++j) {
                // Frames are replaced at once while their weights glide, so a position change
                // crossfades between the new pair.
                c.oscs[static_cast<size_t>(j)]->setPeriodicWave(
                    wavetableFrame(tableName(o), wp.i0 + j, sampleRate));
                glideTo(c.weights[static_cast<size_t>(j)]->gain, j ? wp.frac : 1 - wp.frac);
            }
        }
        if (c.fmMod)
            for (FreqParam& fp : part.freqs)
                if (fp.param == &c.fmMod->frequency) {
                    // Updating mult keeps later pitch changes at the new ratio, and the modulator
                    // glides to target × ratio.
                    fp.mult = o.ratio;
                    glideTo(*fp.param, part.target * o.ratio);
                }
    }
    for (Fm4Operator& op : part.ops)
        glideTo(op.osc->detune, o.detune);
    // Messages only on change: a frames or structure message costs the render thread a copy.
    bool sendSpec = false, sendFmx = false;
    Json fmxMsg;
    // The spec is compared as a whole; any difference sends all frames.
    if (kind == OscKind::Add && part.sentSpec != o.spec) {
        part.sentSpec = o.spec;
        sendSpec = true;
    }
    if (kind == OscKind::Fmx) {
        Json st = fmxStructure(o);
        if (st != part.sentFmx) {
            part.sentFmx = st;
            fmxMsg = std::move(st);
            fmxMsg["vel"] = velE;
            fmxMsg["glide"] = fmxGlide;
            sendFmx = true;
        }
    }
    for (size_t i = 0; i < part.procs.size(); ++i) {
        ProcessorNode& node = *part.procs[i];
        const double offset = i < part.copies.size() ? part.copies[i].offset : 0;
        (void)offset; // unison offsets sit in the frequency, so every copy shares the detune
        if (AudioParam* d = node.parameter("detune")) glideTo(*d, o.detune);
        // The same list as at build time, so each parameter set at the start is updated here.
        for (const auto& [name, v] : liveParams(o, kind, part.n))
            if (AudioParam* a = node.parameter(name)) {
                // The west-coast ratio jumps: a gliding ratio sweeps through clangorous ones.
                if (kind == OscKind::Wc && std::string_view(name) == "ratio")
                    a->setValueAtTime(static_cast<float>(v), now);
                else
                    glideTo(*a, v);
            }
        if (sendSpec) node.postMessage(Json{{"frames", specJson(o.spec)}});
        if (sendFmx) node.postMessage(fmxMsg);
    }
}

double partCost(const OscPart& part, const Osc& o) {
    // Relative load per part. For example, Va with three copies gives 2 + 3 × 1.2 = 5.6,
    // oversampled Fmx with two copies gives 10, and Fm4 gives 6, or 7 with feedback.
    const double copies = static_cast<double>(part.copies.size());
    switch (part.kind) {
    case OscKind::None:
        return 0;
    case OscKind::Fm4:
        return 6 + (o.ofb > 0 ? 1 : 0);
    case OscKind::Phys:
        return (o.pmodel == "string" || o.pmodel == "reed" ? 1.5 : 2.5) * copies;
    case OscKind::Fmx: {
        // Oversampled unless the patch says otherwise; each unison copy is a whole voice.
        const bool hq = !(o.fmx && o.fmx->is_object() && o.fmx->contains("hq") && (*o.fmx)["hq"] == false);
        return (hq ? 5 : 3) * copies;
    }
    case OscKind::Add:
        return 4;
    case OscKind::Wc:
        return 3.5;
    case OscKind::Chip:
        return 1.2;
    case OscKind::Gran:
        return 3 + o.gdens * o.gsize * 2.5;
    case OscKind::Smp:
        return 0.6 * copies;
    case OscKind::Va:
        return 2 + part.n * 1.2;
    case OscKind::Wtw:
        return 2 + part.n * 1.0;
    case OscKind::Wt:
    case OscKind::Fm:
        return copies * 2;
    case OscKind::Noise:
        return copies * 0.5;
    case OscKind::Basic:
    case OscKind::VaNat:
        return copies * 1;
    }
    return 0;
}

} // namespace sv
