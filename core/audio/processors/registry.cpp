// Engine adapters for the DSP kernels: buses and parameters in, reports out as port messages.
#include "core/audio/processors/registry.hpp"

#include "core/audio/processors/additive.hpp"
#include "core/audio/processors/brickwall_limiter.hpp"
#include "core/audio/processors/chip.hpp"
#include "core/audio/processors/comb.hpp"
#include "core/audio/processors/flanger.hpp"
#include "core/audio/processors/fm_matrix.hpp"
#include "core/audio/processors/granular_delay.hpp"
#include "core/audio/processors/invalid_cleaner.hpp"
#include "core/audio/processors/ladder.hpp"
#include "core/audio/processors/loudness_meter.hpp"
#include "core/audio/processors/phaser.hpp"
#include "core/audio/processors/physical.hpp"
#include "core/audio/processors/pitch_shifter.hpp"
#include "core/audio/processors/safety_cap.hpp"
#include "core/audio/processors/upoly.hpp"
#include "core/audio/processors/va_osc.hpp"
#include "core/audio/processors/vcf.hpp"
#include "core/audio/processors/wavetable_osc.hpp"
#include "core/audio/processors/west_coast.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <optional>

namespace sv {
namespace {

// Wraps each DSP kernel in a generic processor and registers it with the engine under the kernel's
// name. add<K> builds the descriptor from the kernel's parameter table and a factory that parses
// options, giving listed kernels a fresh seed when none is given. Where the kernel declares them,
// it also adds a message parser and a payload parser. At run time KernelProcessor gathers up to
// two input buses, one output bus and the parameter arrays into a Block, then turns any pending
// report into a fixed-size tagged port message. dspProcessorOptions supplies port counts from
// PORTS, and dspReport turns those messages back into named JSON fields.
constexpr int MAX_PORTS = 2;
constexpr int MAX_CH = 2;
// One render quantum of zeros, read in place of any silent input channel.
constexpr float ZEROS[RENDER_QUANTUM] = {};

void setTag(PortMessage& m, const char* tag) {
    // Copies at most one byte less than the tag field holds, so a longer tag is cut short.
    std::strncpy(m.tag, tag, sizeof m.tag - 1);
}

// Report -> fixed-size port message; the field names are restored by dspReport().
PortMessage oneValue(const char* tag, double v) {
    PortMessage m;
    setTag(m, tag);
    m.values[0] = static_cast<float>(v);
    m.count = 1;
    return m;
}
PortMessage toMessage(const Clean::Report& r) {
    return oneValue("bad", r.bad);
}
PortMessage toMessage(const Lim::Report& r) {
    return oneValue("gr", r.gr);
}
PortMessage toMessage(const Cap::Report& r) {
    return oneValue("g", r.g);
}
PortMessage toMessage(const Loud::Report& r) {
    PortMessage m;
    setTag(m, "loud");
    // The five values go out in the order m, s, i, tp, pk, which dspReport maps back by position.
    const double v[5] = {r.m, r.s, r.i, r.tp, r.pk};
    for (int i = 0; i < 5; ++i)
        m.values[i] = static_cast<float>(v[i]);
    m.count = 5;
    return m;
}

template <class K>
concept TakesPayload = requires(K k, ProcessorPayload* p) {
    k.takePayload(p);
};

// A concept rather than an inline requires-expression: clang 14 fails hard on the missing type.
template <class K>
concept PostsReports = requires(K k, typename K::Report r) {
    k.reports.take(r);
};

template <class K> struct KernelHolder { K k_; };
// Kernels that take large messages also answer as payload takers.
template <class K> struct KernelBase : KernelHolder<K> {};
// Chosen when the kernel has takePayload, so the processor is also a PayloadTaker and forwards to
// it.
template <TakesPayload K> struct KernelBase<K> : KernelHolder<K>, PayloadTaker {
    Garbage* takePayload(ProcessorPayload* p) override { return this->k_.takePayload(p); }
};

template <class K> class KernelProcessor final : public Processor, public KernelBase<K> {
    using KernelHolder<K>::k_;

  public:
    KernelProcessor(double sampleRate, const typename K::Options& o) { k_.prepare(sampleRate, o); }

    bool process(ProcessorIO& io) override {
        std::array<AudioIn, MAX_PORTS> ins{};
        // Ports beyond the kernel's INPUTS are ignored, and a null bus leaves its AudioIn empty.
        const int nIn = std::min<int>(K::INPUTS, static_cast<int>(io.inputs.size()));
        for (int i = 0; i < nIn; ++i) {
            const AudioBus* bus = io.inputs[i];
            if (!bus) continue;
            // The engine marks a bus silent both when nothing feeds it and when its source is
            // quiet for the moment (a gain at 0); reading it as zeros never cuts a tail short.
            const int ch = std::min(bus->channels(), MAX_CH);
            for (int c = 0; c < ch; ++c)
                inPtrs_[i][c] = bus->silent() ? ZEROS : bus->channel(c);
            ins[i] = {ch, inPtrs_[i].data()};
        }
        AudioOut out{};
        const bool hasOut = !io.outputs.empty() && io.outputs[0];
        if (hasOut) {
            AudioBus* bus = io.outputs[0];
            const int ch = std::min(bus->channels(), MAX_CH);
            for (int c = 0; c < ch; ++c)
                outPtrs_[c] = bus->channel(c);
            out = {ch, outPtrs_.data()};
        }
        const size_t nParams = std::min(params_.size(), io.params.size());
        for (size_t p = 0; p < nParams; ++p) {
            const AudioParam* a = io.params[p];
            // A constant parameter is passed with length 1 instead of a full render quantum.
            params_[p] = {a->values(), a->constant() ? 1 : RENDER_QUANTUM};
        }
        const Block b{RENDER_QUANTUM, std::span(ins.data(), nIn), std::span(&out, hasOut ? 1 : 0),
                      std::span(params_.data(), nParams)};
        // Only kernels that declare setTime receive the context time.
        if constexpr (requires { k_.setTime(io.currentTime); }) k_.setTime(io.currentTime);
        const bool alive = k_.process(b);
        if constexpr (PostsReports<K>) {
            typename K::Report r;
            // At most one report goes out per block, and only when a post callback exists and the
            // kernel has a report pending.
            if (io.post && k_.reports.take(r)) (*io.post)(toMessage(r));
        }
        return alive;
    }

    void onCommand(const ProcessorCommand& c) override {
        // Commands to kernels without command() are dropped.
        if constexpr (requires { k_.command(c.op); }) k_.command(c.op);
    }

  private:
    std::array<std::array<const float*, MAX_CH>, MAX_PORTS> inPtrs_{};
    std::array<float*, MAX_CH> outPtrs_{};
    // Eight slots, matching the static_assert in add().
    std::array<ParamIn, 8> params_{};
};

template <class K> std::vector<ParamDescriptor> descriptors() {
    std::vector<ParamDescriptor> out;
    for (const ParamDesc& d : K::PARAMS)
        out.push_back({std::string(d.name), static_cast<float>(d.def), static_cast<float>(d.min),
                       static_cast<float>(d.max), d.aRate ? AutomationRate::ARate : AutomationRate::KRate});
    return out;
}

// Each oscillator (and granular delay) gets its own random draws unless the options fix a seed.
uint64_t nextVaSeed() {
    // The counter is atomic, so each factory call gets a different seed even when called
    // concurrently.
    static std::atomic<uint64_t> counter{0x5eed};
    return counter.fetch_add(0x9E3779B97F4A7C15ull);
}

// Control side: a message ("reset" or {"type": "reset"}) becomes the kernel's command number.
template <class K> std::optional<ProcessorCommand> parseByName(const Json& m) {
    // A bare string or an object's "type" is matched against K::MESSAGES; anything else yields no
    // command.
    const Json* type = &m;
    if (m.is_object()) {
        auto it = m.find("type");
        if (it == m.end()) return std::nullopt;
        type = &*it;
    }
    if (!type->is_string()) return std::nullopt;
    for (const MessageName& e : K::MESSAGES)
        if (e.type == type->get_ref<const std::string&>()) {
            ProcessorCommand c;
            c.op = e.op;
            return c;
        }
    return std::nullopt;
}

template <class K> void add() {
    static_assert(std::size(K::PARAMS) <= 8);
    ProcessorDescriptor d{std::string(K::NAME), descriptors<K>(),
                          [](const ProcessorOptions& o, double sr) -> std::unique_ptr<Processor> {
                              auto opts = K::Options::fromJson(o.processorOptions);
                              if constexpr (std::is_same_v<K, VaOsc> || std::is_same_v<K, Gdly> ||
                                            std::is_same_v<K, AddOsc> || std::is_same_v<K, PhysOsc> ||
                                            std::is_same_v<K, FmxOsc>) {
                                  // Only the listed kernels are reseeded, and only when the
                                  // options have no "seed" key at all.
                                  if (!o.processorOptions.contains("seed")) opts.seed = nextVaSeed();
                              }
                              return std::make_unique<KernelProcessor<K>>(sr, opts);
                          },
                          {}};
    // The message parser is added only for kernels with MESSAGES, and the payload parser only for
    // those with parsePayload.
    if constexpr (requires { K::MESSAGES; }) d.parseMessage = parseByName<K>;
    if constexpr (requires(const Json& j) { K::parsePayload(j); })
        registerPayloadParser(std::string(K::NAME), [](const Json& j) { return K::parsePayload(j); });
    registerProcessor(std::move(d));
}

struct Ports {
    std::string_view name;
    int inputs, outputs, outputChannels;
};
// Input count, output count and channels per output for each kernel; the meter has no output.
constexpr Ports PORTS[] = {
    {VaOsc::NAME, VaOsc::INPUTS, 1, 2},   {Vcf::NAME, Vcf::INPUTS, 1, 2},
    {Ladder::NAME, Ladder::INPUTS, 1, 2}, {Comb::NAME, Comb::INPUTS, 1, 2},
    {Clean::NAME, Clean::INPUTS, 1, 2},   {Lim::NAME, Lim::INPUTS, 1, 2},
    {Loud::NAME, Loud::INPUTS, 0, 0},     {Cap::NAME, Cap::INPUTS, 1, 2},
    {Shift::NAME, Shift::INPUTS, 1, 2},   {Gdly::NAME, Gdly::INPUTS, 1, 2},
    {Phaser::NAME, Phaser::INPUTS, 1, 2}, {Flanger::NAME, Flanger::INPUTS, 1, 2},
    {AddOsc::NAME, AddOsc::INPUTS, 1, 2}, {PhysOsc::NAME, PhysOsc::INPUTS, 1, 2},
    {FmxOsc::NAME, FmxOsc::INPUTS, 1, 2}, {WtOsc::NAME, WtOsc::INPUTS, 1, 2},
    {WcOsc::NAME, WcOsc::INPUTS, 1, 2},   {ChipOsc::NAME, ChipOsc::INPUTS, 1, 2},
};

} // namespace

void registerDspProcessors() {
    add<VaOsc>();
    add<Vcf>();
    add<Ladder>();
    add<Comb>();
    add<Clean>();
    add<Lim>();
    add<Loud>();
    add<Cap>();
    add<Shift>();
    add<Gdly>();
    add<Phaser>();
    add<Flanger>();
    add<AddOsc>();
    add<PhysOsc>();
    add<FmxOsc>();
    add<WtOsc>();
    add<WcOsc>();
    add<ChipOsc>();
    registerUpoly();
}

ProcessorOptions dspProcessorOptions(std::string_view name, Json processorOptions) {
    // UPoly starts from its own options. Any name found in PORTS then has its port counts set from
    // the table.
    ProcessorOptions o = name == UPoly::NAME ? upolyOptions() : ProcessorOptions{};
    for (const Ports& p : PORTS)
        if (p.name == name) {
            o.numberOfInputs = p.inputs;
            o.numberOfOutputs = p.outputs;
            if (p.outputs > 0) o.outputChannelCount.assign(p.outputs, p.outputChannels);
        }
    // Options that are not a JSON object are replaced by an empty object.
    o.processorOptions = processorOptions.is_object() ? std::move(processorOptions) : Json::object();
    return o;
}

Json dspReport(const Json& message) {
    // Anything not shaped like a port message is returned unchanged.
    if (!message.is_object() || !message.contains("type") || !message.contains("values")) return message;
    const Json& v = message["values"];
    const std::string type = message["type"].is_string() ? message["type"].get<std::string>() : "";
    auto at = [&](size_t i) { return i < v.size() ? v[i] : Json(nullptr); };
    // {"type": "gr", "values": [-3]} becomes {"gr": -3}; a missing value becomes null.
    if (type == "bad" || type == "gr" || type == "g") return Json{{type, at(0)}};
    if (type == "loud") return Json{{"m", at(0)}, {"s", at(1)}, {"i", at(2)}, {"tp", at(3)}, {"pk", at(4)}};
    return message;
}

} // namespace sv
