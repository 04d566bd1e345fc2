// JSON graph loader: strict about names and values, so a typo is an error rather than silence.
#include "core/audio/engine/graph_file.hpp"
#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/channel_nodes.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"

#include <cmath>
#include <filesystem>
#include <set>

namespace sv {

namespace {

// The single error type for every validation failure in this file; helpers throw it from any depth
// and loadGraph catches it, turning its message into a failed Result.
struct Bad {
    std::string message;
};

// Builds the error prefix, e.g. id osc1 gives: node "osc1": followed by the message.
std::string who(const std::string& id) { return "node \"" + id + "\": "; }

// A missing key yields def, which is returned unchecked. A present key must be a finite JSON
// number, so {"gain": "2"} and NaN or infinity are errors rather than being coerced or ignored.
double number(const Json& o, const char* key, double def, const std::string& id) {
    if (!o.contains(key)) return def;
    const Json& v = o[key];
    if (!v.is_number()) throw Bad{who(id) + "\"" + key + "\" must be a number"};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Bad{who(id) + "\"" + key + "\" must be finite"};
    return d;
}

// Only a real JSON boolean passes; 1 or "true" is rejected.
bool boolean(const Json& o, const char* key, bool def, const std::string& id) {
    if (!o.contains(key)) return def;
    if (!o[key].is_boolean()) throw Bad{who(id) + "\"" + key + "\" must be true or false"};
    return o[key].get<bool>();
}

// Missing gives def; anything but a JSON string is an error, so a number is not turned into text.
std::string text(const Json& o, const char* key, const std::string& def, const std::string& id) {
    if (!o.contains(key)) return def;
    if (!o[key].is_string()) throw Bad{who(id) + "\"" + key + "\" must be a string"};
    return o[key].get<std::string>();
}

// Every element must be a finite number, or the whole array is rejected. Values are narrowed to
// float. An empty array passes here; callers that need a minimum length check it themselves.
std::vector<float> floats(const Json& v, const std::string& id, const char* what) {
    if (!v.is_array()) throw Bad{who(id) + what + " must be an array of numbers"};
    std::vector<float> out;
    out.reserve(v.size());
    for (const auto& x : v) {
        if (!x.is_number() || !std::isfinite(x.get<double>()))
            throw Bad{who(id) + what + " must be an array of numbers"};
        out.push_back(x.get<float>());
    }
    return out;
}

// allowed is taken by value so the three channel keys every node accepts can be added without
// touching the caller's set. Any other key throws, which is what turns a misspelt option into an
// error.
void onlyKeys(const Json& o, std::set<std::string> allowed, const std::string& id) {
    for (const char* common : {"channelCount", "channelCountMode", "channelInterpretation"})
        allowed.insert(common);
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!allowed.count(it.key())) throw Bad{who(id) + "unknown option \"" + it.key() + "\""};
}

// Starts from def and overrides only what is present. The default count goes through the same
// check, so channelCount 2.5 fails the floor test and 3 fails the range. An empty or absent mode
// or interpretation string keeps def's value.
ChannelConfig channels(const Json& o, ChannelConfig def, const std::string& id) {
    ChannelConfig c = def;
    const double n = number(o, "channelCount", c.channelCount, id);
    if (n < 1 || n > 2 || n != std::floor(n)) throw Bad{who(id) + "channelCount must be 1 or 2"};
    c.channelCount = static_cast<int>(n);
    const std::string mode = text(o, "channelCountMode", "", id);
    if (mode == "max") c.mode = ChannelCountMode::Max;
    else if (mode == "clamped-max") c.mode = ChannelCountMode::ClampedMax;
    else if (mode == "explicit") c.mode = ChannelCountMode::Explicit;
    else if (!mode.empty()) throw Bad{who(id) + "bad channelCountMode \"" + mode + "\""};
    const std::string in = text(o, "channelInterpretation", "", id);
    if (in == "speakers") c.interpretation = ChannelInterpretation::Speakers;
    else if (in == "discrete") c.interpretation = ChannelInterpretation::Discrete;
    else if (!in.empty()) throw Bad{who(id) + "bad channelInterpretation \"" + in + "\""};
    return c;
}

// Two forms: {"wav": path}, read at the context rate, or inline {"channels": [[...], ...],
// "sampleRate": r}. A reader failure becomes a Bad carrying the reader's own message.
std::shared_ptr<const AudioBuffer> buffer(const Json& v, double rate, const std::string& baseDir,
                                          const std::string& id) {
    if (!v.is_object()) throw Bad{who(id) + "a buffer is {\"channels\": [...]} or {\"wav\": PATH}"};
    if (v.contains("wav")) {
        if (!v["wav"].is_string()) throw Bad{who(id) + "\"wav\" must be a path"};
        std::filesystem::path p = v["wav"].get<std::string>();
        // Absolute paths are used as given; relative ones are joined to baseDir, so a graph file
        // can name audio beside itself.
        if (p.is_relative()) p = std::filesystem::path(baseDir) / p;
        auto r = readAudioFile(p.string(), rate);
        if (!r) throw Bad{who(id) + r.error()};
        return std::make_shared<AudioBuffer>(std::move(r).value());
    }
    if (!v.contains("channels") || !v["channels"].is_array() || v["channels"].empty())
        throw Bad{who(id) + "a buffer needs \"channels\""};
    const double br = number(v, "sampleRate", rate, id);
    // Inline buffers default to the context rate and must lie in the same range the graph's own
    // rate is held to.
    if (br < 3000 || br > 768000) throw Bad{who(id) + "bad buffer sampleRate"};
    std::vector<std::vector<float>> chans;
    for (const auto& c : v["channels"]) chans.push_back(floats(c, id, "a buffer channel"));
    // Every channel is parsed before the count is checked, so an element error in channel 40 is
    // reported ahead of the count error.
    if (chans.size() > 32) throw Bad{who(id) + "too many buffer channels"};
    // Lengths are compared with the first channel, so [[0,1],[0]] fails; chans is non-empty here
    // because of the check above.
    for (const auto& c : chans)
        if (c.size() != chans[0].size()) throw Bad{who(id) + "buffer channels differ in length"};
    auto b = std::make_shared<AudioBuffer>(static_cast<int>(chans.size()),
                                           static_cast<int64_t>(chans[0].size()), br);
    for (size_t c = 0; c < chans.size(); ++c) b->channelData(static_cast<int>(c)) = chans[c];
    return b;
}

// Dispatches on the node's "type". An absent type reads as "" and falls through to the
// unknown-type error at the end. Absent options become an empty object, so every default applies.
// Each branch whitelists its keys first, then reads values with their defaults.
std::shared_ptr<AudioNode> makeNode(OfflineContext& ctx, const Json& n, const std::string& id,
                                    const std::string& baseDir) {
    const std::string type = text(n, "type", "", id);
    const Json o = n.contains("options") ? n["options"] : Json::object();
    if (!o.is_object()) throw Bad{who(id) + "\"options\" must be an object"};
    const double rate = ctx.sampleRate();
    if (type == "Gain") {
        onlyKeys(o, {"gain"}, id);
        return ctx.make<GainNode>(GainOptions{float(number(o, "gain", 1, id)), channels(o, {}, id)});
    }
    if (type == "Oscillator") {
        onlyKeys(o, {"type", "frequency", "detune", "periodicWave"}, id);
        OscillatorOptions oo;
        const std::string t = text(o, "type", "sine", id);
        static const std::map<std::string, OscillatorType> types = {
            {"sine", OscillatorType::Sine}, {"square", OscillatorType::Square},
            {"sawtooth", OscillatorType::Sawtooth}, {"triangle", OscillatorType::Triangle},
            {"custom", OscillatorType::Custom}};
        if (!types.count(t)) throw Bad{who(id) + "bad oscillator type \"" + t + "\""};
        // at() cannot throw here because count() was checked just before.
        oo.type = types.at(t);
        oo.frequency = float(number(o, "frequency", 440, id));
        oo.detune = float(number(o, "detune", 0, id));
        // real and imag may each be missing; when both are present their lengths must match, and
        // the longer must have at least 2 terms, so real [0, 1] alone passes while [0] fails.
        // disableNormalization is read from the wave object, not from options.
        if (o.contains("periodicWave")) {
            const Json& w = o["periodicWave"];
            if (!w.is_object()) throw Bad{who(id) + "bad periodicWave"};
            const auto re = w.contains("real") ? floats(w["real"], id, "\"real\"") : std::vector<float>{};
            const auto im = w.contains("imag") ? floats(w["imag"], id, "\"imag\"") : std::vector<float>{};
            if (!re.empty() && !im.empty() && re.size() != im.size())
                throw Bad{who(id) + "\"real\" and \"imag\" differ in length"};
            if (std::max(re.size(), im.size()) < 2) throw Bad{who(id) + "a periodicWave needs 2 or more terms"};
            oo.periodicWave = PeriodicWave::create(rate, re, im, boolean(w, "disableNormalization", false, id));
        } else if (oo.type == OscillatorType::Custom) {
            throw Bad{who(id) + "type \"custom\" needs a periodicWave"};
        }
        return ctx.make<OscillatorNode>(oo);
    }
    if (type == "BiquadFilter") {
        onlyKeys(o, {"type", "frequency", "detune", "Q", "gain"}, id);
        static const std::map<std::string, BiquadType> types = {
            {"lowpass", BiquadType::Lowpass},     {"highpass", BiquadType::Highpass},
            {"bandpass", BiquadType::Bandpass},   {"lowshelf", BiquadType::Lowshelf},
            {"highshelf", BiquadType::Highshelf}, {"peaking", BiquadType::Peaking},
            {"notch", BiquadType::Notch},         {"allpass", BiquadType::Allpass}};
        const std::string t = text(o, "type", "lowpass", id);
        if (!types.count(t)) throw Bad{who(id) + "bad filter type \"" + t + "\""};
        // Positional aggregate: type, frequency, detune, Q, gain, channels. The defaults are 350,
        // 0, 1 and 0.
        return ctx.make<BiquadFilterNode>(BiquadFilterOptions{
            types.at(t), float(number(o, "frequency", 350, id)), float(number(o, "detune", 0, id)),
            float(number(o, "Q", 1, id)), float(number(o, "gain", 0, id)), channels(o, {}, id)});
    }
    if (type == "Delay") {
        onlyKeys(o, {"maxDelayTime", "delayTime"}, id);
        const double maxT = number(o, "maxDelayTime", 1, id);
        // Written as !(a && b) so any value outside the open interval fails, including exactly 0
        // or 180.
        if (!(maxT > 0 && maxT < 180)) throw Bad{who(id) + "maxDelayTime must be in (0, 180)"};
        return ctx.make<DelayNode>(DelayOptions{maxT, float(number(o, "delayTime", 0, id)), channels(o, {}, id)});
    }
    if (type == "DynamicsCompressor") {
        onlyKeys(o, {"threshold", "knee", "ratio", "attack", "release"}, id);
        DynamicsCompressorOptions c;
        c.threshold = float(number(o, "threshold", -24, id));
        c.knee = float(number(o, "knee", 30, id));
        c.ratio = float(number(o, "ratio", 12, id));
        c.attack = float(number(o, "attack", 0.003, id));
        c.release = float(number(o, "release", 0.25, id));
        c.channels = channels(o, c.channels, id);
        // Max mode is refused here, after channels() has already held the count to 1 or 2.
        if (c.channels.channelCount > 2 || c.channels.mode == ChannelCountMode::Max)
            throw Bad{who(id) + "a compressor takes at most 2 channels, not in \"max\" mode"};
        return ctx.make<DynamicsCompressorNode>(c);
    }
    if (type == "Convolver") {
        onlyKeys(o, {"buffer", "disableNormalization"}, id);
        ConvolverOptions c;
        c.disableNormalization = boolean(o, "disableNormalization", false, id);
        c.channels = channels(o, c.channels, id);
        // The node is made before its buffer so setBuffer applies its own checks; a refusal is
        // reported with this node's id.
        auto node = ctx.make<ConvolverNode>(c);
        if (o.contains("buffer")) {
            auto r = node->setBuffer(buffer(o["buffer"], rate, baseDir, id));
            if (!r) throw Bad{who(id) + r.error()};
        }
        return node;
    }
    if (type == "WaveShaper") {
        onlyKeys(o, {"curve", "oversample"}, id);
        WaveShaperOptions w;
        if (o.contains("curve")) {
            // A curve is optional, but one that is given needs at least 2 points; oversample
            // accepts only none, 2x or 4x.
            w.curve = floats(o["curve"], id, "\"curve\"");
            if (w.curve.size() < 2) throw Bad{who(id) + "a curve needs 2 or more points"};
        }
        const std::string os = text(o, "oversample", "none", id);
        if (os == "2x") w.oversample = OverSampleType::X2;
        else if (os == "4x") w.oversample = OverSampleType::X4;
        else if (os != "none") throw Bad{who(id) + "bad oversample \"" + os + "\""};
        w.channels = channels(o, {}, id);
        return ctx.make<WaveShaperNode>(w);
    }
    if (type == "StereoPanner") {
        onlyKeys(o, {"pan"}, id);
        StereoPannerOptions p;
        p.pan = float(number(o, "pan", 0, id));
        p.channels = channels(o, p.channels, id);
        if (p.channels.channelCount > 2 || p.channels.mode == ChannelCountMode::Max)
            throw Bad{who(id) + "a panner takes at most 2 channels, not in \"max\" mode"};
        return ctx.make<StereoPannerNode>(p);
    }
    // Splitter and merger share one branch; only the option key differs. Both default to 6 and
    // take integers 1 to 32.
    if (type == "ChannelSplitter" || type == "ChannelMerger") {
        const bool split = type == "ChannelSplitter";
        const char* key = split ? "numberOfOutputs" : "numberOfInputs";
        onlyKeys(o, {key}, id);
        const double n = number(o, key, 6, id);
        if (n < 1 || n > 32 || n != std::floor(n)) throw Bad{who(id) + "bad " + key};
        if (split) return ctx.make<ChannelSplitterNode>(int(n));
        return ctx.make<ChannelMergerNode>(int(n));
    }
    if (type == "AudioBufferSource") {
        onlyKeys(o, {"buffer", "loop", "loopStart", "loopEnd", "playbackRate", "detune"}, id);
        AudioBufferSourceOptions b;
        // The buffer is optional. Loop points, playback rate and detune only need to be finite
        // here; no range is checked in this branch.
        if (o.contains("buffer")) b.buffer = buffer(o["buffer"], rate, baseDir, id);
        b.loop = boolean(o, "loop", false, id);
        b.loopStart = number(o, "loopStart", 0, id);
        b.loopEnd = number(o, "loopEnd", 0, id);
        b.playbackRate = float(number(o, "playbackRate", 1, id));
        b.detune = float(number(o, "detune", 0, id));
        return ctx.make<AudioBufferSourceNode>(b);
    }
    if (type == "ConstantSource") {
        onlyKeys(o, {"offset"}, id);
        return ctx.make<ConstantSourceNode>(float(number(o, "offset", 1, id)));
    }
    if (type == "Analyser") {
        onlyKeys(o, {"fftSize", "minDecibels", "maxDecibels", "smoothingTimeConstant"}, id);
        AnalyserOptions a;
        // int() truncates before the check. A power of two has a single set bit, so n & (n - 1) is
        // zero: 2048 & 2047 = 0 passes, while 1000 (or 1000.5, which becomes 1000) is rejected.
        a.fftSize = int(number(o, "fftSize", 2048, id));
        a.minDecibels = number(o, "minDecibels", -100, id);
        a.maxDecibels = number(o, "maxDecibels", -30, id);
        a.smoothingTimeConstant = number(o, "smoothingTimeConstant", 0.8, id);
        if (a.fftSize < 32 || a.fftSize > 32768 || (a.fftSize & (a.fftSize - 1)))
            throw Bad{who(id) + "fftSize must be a power of two in [32, 32768]"};
        // A strict comparison, so equal bounds are an error too.
        if (!(a.minDecibels < a.maxDecibels)) throw Bad{who(id) + "minDecibels must be below maxDecibels"};
        if (a.smoothingTimeConstant < 0 || a.smoothingTimeConstant > 1)
            throw Bad{who(id) + "smoothingTimeConstant must be in [0, 1]"};
        a.channels = channels(o, a.channels, id);
        return ctx.make<AnalyserNode>(a);
    }
    if (type == "Processor") {
        onlyKeys(o, {"numberOfInputs", "numberOfOutputs", "outputChannelCount", "parameterData",
                     "processorOptions"}, id);
        // The processor name is read from the node object, not from options, which is why "name"
        // is a permitted node field.
        const std::string name = text(n, "name", "", id);
        ProcessorOptions p;
        p.numberOfInputs = int(number(o, "numberOfInputs", 1, id));
        p.numberOfOutputs = int(number(o, "numberOfOutputs", 1, id));
        if (o.contains("outputChannelCount"))
            for (float c : floats(o["outputChannelCount"], id, "\"outputChannelCount\""))
                p.outputChannelCount.push_back(int(c));
        if (o.contains("parameterData")) {
            if (!o["parameterData"].is_object()) throw Bad{who(id) + "\"parameterData\" must be an object"};
            // Every parameterData value must be a finite number; the default 0 is never used
            // because each key is present.
            for (auto it = o["parameterData"].begin(); it != o["parameterData"].end(); ++it)
                p.parameterData[it.key()] = float(number(o["parameterData"], it.key().c_str(), 0, id));
        }
        // processorOptions is passed through as-is; its contents are not validated here.
        if (o.contains("processorOptions")) p.processorOptions = o["processorOptions"];
        p.channels = channels(o, {}, id);
        auto r = ProcessorNode::create(ctx, name, p);
        if (!r) throw Bad{who(id) + r.error()};
        return r.value();
    }
    throw Bad{who(id) + "unknown type \"" + type + "\""};
}

// Applies one W3C automation call to a parameter. arg(i) checks that position i of args is a
// number and reports it counting from 1. A false return from the parameter becomes an error naming
// the method and the parameter.
void automate(AudioParam& p, const std::string& method, const Json& args, const std::string& id) {
    auto arg = [&](size_t i) {
        if (!args.is_array() || i >= args.size() || !args[i].is_number())
            throw Bad{who(id) + method + ": argument " + std::to_string(i + 1) + " must be a number"};
        return args[i].get<double>();
    };
    // Left uninitialised on purpose: every branch below either sets it or throws.
    bool ok;
    if (method == "setValueAtTime") ok = p.setValueAtTime(float(arg(0)), arg(1));
    else if (method == "linearRampToValueAtTime") ok = p.linearRampToValueAtTime(float(arg(0)), arg(1));
    else if (method == "exponentialRampToValueAtTime") ok = p.exponentialRampToValueAtTime(float(arg(0)), arg(1));
    else if (method == "setTargetAtTime") ok = p.setTargetAtTime(float(arg(0)), arg(1), arg(2));
    else if (method == "setValueCurveAtTime") {
        // setValueCurveAtTime takes an array of values first, then the start time and the
        // duration.
        if (!args.is_array() || args.empty()) throw Bad{who(id) + method + ": missing curve"};
        const auto curve = floats(args[0], id, "the curve");
        ok = p.setValueCurveAtTime(curve, arg(1), arg(2));
    } else if (method == "cancelScheduledValues") ok = p.cancelScheduledValues(arg(0));
    else if (method == "cancelAndHoldAtTime") ok = p.cancelAndHoldAtTime(arg(0));
    else if (method == "value") {
        // A plain assignment; it cannot be refused, so ok is set by hand.
        p.setValue(float(arg(0)));
        ok = true;
    } else throw Bad{who(id) + "unknown automation method \"" + method + "\""};
    if (!ok) throw Bad{who(id) + method + " refused its arguments for \"" + p.name() + "\""};
}

} // namespace

// Maps a W3C parameter name to the member of the node's concrete type. Each type exposes only its
// own names; Processor nodes look the name up themselves. Node types not listed here have no
// parameters and give nullptr.
AudioParam* findParam(AudioNode& n, const std::string& name) {
    if (auto* g = dynamic_cast<GainNode*>(&n)) return name == "gain" ? &g->gain : nullptr;
    if (auto* o = dynamic_cast<OscillatorNode*>(&n))
        return name == "frequency" ? &o->frequency : name == "detune" ? &o->detune : nullptr;
    if (auto* b = dynamic_cast<BiquadFilterNode*>(&n)) {
        if (name == "frequency") return &b->frequency;
        if (name == "detune") return &b->detune;
        if (name == "Q") return &b->Q;
        if (name == "gain") return &b->gain;
        return nullptr;
    }
    if (auto* d = dynamic_cast<DelayNode*>(&n)) return name == "delayTime" ? &d->delayTime : nullptr;
    if (auto* c = dynamic_cast<DynamicsCompressorNode*>(&n)) {
        if (name == "threshold") return &c->threshold;
        if (name == "knee") return &c->knee;
        if (name == "ratio") return &c->ratio;
        if (name == "attack") return &c->attack;
        if (name == "release") return &c->release;
        return nullptr;
    }
    if (auto* p = dynamic_cast<StereoPannerNode*>(&n)) return name == "pan" ? &p->pan : nullptr;
    if (auto* s = dynamic_cast<AudioBufferSourceNode*>(&n))
        return name == "playbackRate" ? &s->playbackRate : name == "detune" ? &s->detune : nullptr;
    if (auto* c = dynamic_cast<ConstantSourceNode*>(&n)) return name == "offset" ? &c->offset : nullptr;
    if (auto* p = dynamic_cast<ProcessorNode*>(&n)) return p->parameter(name);
    return nullptr;
}

// Builds in a fixed order: top-level settings, context, nodes, start and stop times, connections,
// then automation. Connections and automation need every node to exist first, so any node may be
// referred to before it appears. On any throw the partly built graph is released along with out,
// so the caller gets either the whole graph or an error.
Result<std::shared_ptr<LoadedGraph>> loadGraph(const Json& doc, const std::string& baseDir) {
    try {
        if (!doc.is_object()) throw Bad{"the graph must be a JSON object"};
        const std::string g = "graph";
        // The pseudo-id "graph" only labels errors from these three reads.
        const double rate = number(doc, "sampleRate", 48000, g);
        const double ch = number(doc, "channels", 2, g);
        const double dur = number(doc, "duration", 1, g);
        if (rate < 3000 || rate > 768000) throw Bad{"sampleRate must be in [3000, 768000]"};
        if (ch < 1 || ch > 32 || ch != std::floor(ch)) throw Bad{"channels must be 1 to 32"};
        // Caps the frame count at an hour at the top rate, 3600 × 768000 frames; at 48000 Hz that
        // allows up to 57600 seconds. The !(dur > 0) form also rejects zero.
        if (!(dur > 0) || dur * rate > 3600 * 768000.0) throw Bad{"duration must be positive (at most an hour)"};
        auto out = std::make_shared<LoadedGraph>();
        // Frames are rounded up, e.g. 0.01 s at 44100 Hz gives 441 frames, and a fractional result
        // gets one extra frame.
        out->context = std::make_unique<OfflineContext>(int(ch), static_cast<int64_t>(std::ceil(dur * rate)), rate);
        OfflineContext& ctx = *out->context;
        // Absent nodes, connections or automation mean an empty list, not an error.
        const Json nodes = doc.contains("nodes") ? doc["nodes"] : Json::array();
        if (!nodes.is_array()) throw Bad{"\"nodes\" must be an array"};
        for (const auto& n : nodes) {
            if (!n.is_object() || !n.contains("id") || !n["id"].is_string())
                throw Bad{"every node needs a string \"id\""};
            const std::string id = n["id"].get<std::string>();
            // "destination" is reserved because connections use that name for the context's
            // destination; reusing an id would replace an earlier node.
            if (id == "destination" || out->nodes.count(id)) throw Bad{who(id) + "duplicate or reserved id"};
            // The node-level whitelist; "offset" and "duration" are accepted on any node but are
            // only read for buffer sources.
            for (auto it = n.begin(); it != n.end(); ++it)
                if (it.key() != "id" && it.key() != "type" && it.key() != "options" && it.key() != "start" &&
                    it.key() != "stop" && it.key() != "offset" && it.key() != "duration" && it.key() != "name")
                    throw Bad{who(id) + "unknown field \"" + it.key() + "\""};
            out->nodes[id] = makeNode(ctx, n, id, baseDir);
        }
        // Sources start and stop once the graph exists.
        for (const auto& n : nodes) {
            // Indexing is sound here because the first pass checked every entry and created every
            // node.
            const std::string id = n["id"].get<std::string>();
            AudioNode* node = out->nodes[id].get();
            auto* src = dynamic_cast<ScheduledSourceNode*>(node);
            if (!src) {
                if (n.contains("start") || n.contains("stop")) throw Bad{who(id) + "only sources take start/stop"};
                continue;
            }
            // A source without "start" stays unstarted, and its "stop", if any, is then skipped as
            // well.
            if (!n.contains("start")) continue;
            const double start = number(n, "start", 0, id);
            bool ok;
            // Buffer sources also take an offset and a duration; a duration of -1 is passed
            // through when none is given. Other sources use only the start time.
            if (auto* b = dynamic_cast<AudioBufferSourceNode*>(src))
                ok = b->start(start, number(n, "offset", 0, id), number(n, "duration", -1, id));
            else
                ok = src->start(start);
            if (!ok) throw Bad{who(id) + "bad start time"};
            // Stop is applied after a successful start, and the node judges whether that time is
            // acceptable.
            if (n.contains("stop") && !src->stop(number(n, "stop", 0, id))) throw Bad{who(id) + "bad stop time"};
        }
        const Json conns = doc.contains("connections") ? doc["connections"] : Json::array();
        if (!conns.is_array()) throw Bad{"\"connections\" must be an array"};
        // The source must be a named node, so "destination" can be a target but never a source.
        for (const auto& c : conns) {
            const std::string from = text(c, "from", "", "connection");
            const std::string to = text(c, "to", "", "connection");
            if (!out->nodes.count(from)) throw Bad{"connection from unknown node \"" + from + "\""};
            AudioNode& src = *out->nodes[from];
            AudioNode* dst = to == "destination" ? &ctx.destination()
                                                 : (out->nodes.count(to) ? out->nodes[to].get() : nullptr);
            if (!dst) throw Bad{"connection to unknown node \"" + to + "\""};
            // Output and input indices default to 0 and are truncated to int; the connect calls,
            // not this code, judge whether they exist.
            const int o = int(number(c, "output", 0, from));
            // With "param" the edge feeds a parameter of the target node, resolved through
            // findParam; otherwise it feeds an input of that node.
            if (c.contains("param")) {
                const std::string pn = text(c, "param", "", to);
                AudioParam* p = findParam(*dst, pn);
                if (!p) throw Bad{who(to) + "no parameter \"" + pn + "\""};
                if (!src.connect(*p, o)) throw Bad{who(from) + "bad output index"};
            } else {
                const int i = int(number(c, "input", 0, to));
                if (!src.connect(*dst, o, i)) throw Bad{who(from) + "bad output or input index"};
            }
        }
        const Json autos = doc.contains("automation") ? doc["automation"] : Json::array();
        if (!autos.is_array()) throw Bad{"\"automation\" must be an array"};
        // Entries are applied in array order. The node must be a named node, so the destination's
        // parameters cannot be automated here.
        for (const auto& a : autos) {
            const std::string id = text(a, "node", "", "automation");
            if (!out->nodes.count(id)) throw Bad{"automation of unknown node \"" + id + "\""};
            const std::string pn = text(a, "param", "", id);
            AudioParam* p = findParam(*out->nodes[id], pn);
            if (!p) throw Bad{who(id) + "no parameter \"" + pn + "\""};
            // Absent args become an empty array, so a method that needs numbers reports argument 1
            // as missing.
            automate(*p, text(a, "method", "", id), a.contains("args") ? a["args"] : Json::array(), id);
        }
        return out;
    } catch (const Bad& b) {
        return fail(b.message);
    } catch (const std::exception& e) {
        return fail(std::string("bad graph: ") + e.what());
    }
}

} // namespace sv
