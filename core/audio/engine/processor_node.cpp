// ProcessorNode: the registry and the per-quantum call into a processor.
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/engine/context.hpp"

#include <cstring>
#include <mutex>

namespace sv {

namespace {
// One mutex guards both the processor registry and the payload parser map.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Descriptors never change once registered: a node being made from one reads it without the
// lock, so a replaced descriptor is retired, not freed.
std::map<std::string, std::unique_ptr<const ProcessorDescriptor>>& registry() {
    static std::map<std::string, std::unique_ptr<const ProcessorDescriptor>> r;
    return r;
}
std::vector<std::unique_ptr<const ProcessorDescriptor>>& retired() {
    static std::vector<std::unique_ptr<const ProcessorDescriptor>> r;
    return r;
}
// Parsers are kept for the life of the process, so a pointer handed out stays valid.
std::map<std::string, std::unique_ptr<PayloadParser>>& payloadParsers() {
    static std::map<std::string, std::unique_ptr<PayloadParser>> r;
    return r;
}
constexpr int OP_PAYLOAD = 0x504c; // applyCommand number of a payload hand-over
} // namespace

// A replacement is assigned into the existing slot, not into a new unique_ptr. A pointer handed
// out earlier therefore keeps pointing at a live parser, which is now the new one.
void registerPayloadParser(const std::string& processor, PayloadParser parser) {
    std::lock_guard lock(registryMutex());
    auto& slot = payloadParsers()[processor];
    if (slot)
        *slot = std::move(parser);
    else
        slot = std::make_unique<PayloadParser>(std::move(parser));
}

const PayloadParser* findPayloadParser(const std::string& processor) {
    std::lock_guard lock(registryMutex());
    auto it = payloadParsers().find(processor);
    return it == payloadParsers().end() ? nullptr : it->second.get();
}

// The descriptor is built before the lock is taken. A replaced entry moves to retired(), so nodes
// still holding descriptor_ keep a valid one.
void registerProcessor(ProcessorDescriptor d) {
    auto entry = std::make_unique<const ProcessorDescriptor>(std::move(d));
    std::lock_guard lock(registryMutex());
    auto& slot = registry()[entry->name];
    if (slot) retired().push_back(std::move(slot));
    slot = std::move(entry);
}

const ProcessorDescriptor* findProcessor(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second.get();
}

// Names come back in the map's sorted order.
std::vector<std::string> processorNames() {
    std::lock_guard lock(registryMutex());
    std::vector<std::string> out;
    for (const auto& [k, v] : registry())
        out.push_back(k);
    return out;
}

// Inputs and outputs must each be 0 to 16 and not both zero. outputChannelCount must be empty or
// hold one entry per output, each from 1 to MAX_BUS_CHANNELS. A missing factory, or one that
// returns null, also fails.
Result<std::shared_ptr<ProcessorNode>> ProcessorNode::create(Context& ctx, const std::string& name,
                                                             const ProcessorOptions& o) {
    const ProcessorDescriptor* d = findProcessor(name);
    if (!d) return fail("unknown processor \"" + name + "\"");
    if (o.numberOfInputs < 0 || o.numberOfOutputs < 0 || o.numberOfInputs > 16 || o.numberOfOutputs > 16 ||
        (o.numberOfInputs == 0 && o.numberOfOutputs == 0))
        return fail("bad numberOfInputs/numberOfOutputs for \"" + name + "\"");
    if (!o.outputChannelCount.empty() &&
        o.outputChannelCount.size() != static_cast<size_t>(o.numberOfOutputs))
        return fail("outputChannelCount must have one entry per output for \"" + name + "\"");
    for (int c : o.outputChannelCount)
        if (c < 1 || c > MAX_BUS_CHANNELS) return fail("bad outputChannelCount for \"" + name + "\"");
    auto p = d->create ? d->create(o, ctx.sampleRate()) : nullptr;
    if (!p) return fail("processor \"" + name + "\" could not be made");
    return ctx.make<ProcessorNode>(*d, o, std::move(p));
}

// The bus capacity is the largest of 2, channelCount and any outputChannelCount entry, capped at
// MAX_BUS_CHANNELS. For example, channelCount 1 with outputChannelCount {6} gives 6.
static int capacityFor(const ProcessorOptions& o) {
    int cap = std::max(2, o.channels.channelCount);
    for (int c : o.outputChannelCount)
        cap = std::max(cap, c);
    return std::min(cap, MAX_BUS_CHANNELS);
}

ProcessorNode::ProcessorNode(Context& ctx, const ProcessorDescriptor& d, const ProcessorOptions& o,
                             std::unique_ptr<Processor> p)
    : AudioNode(ctx, o.numberOfInputs, o.numberOfOutputs, o.channels, capacityFor(o)), name_(d.name),
      descriptor_(&d), proc_(std::move(p)), outChannels_(o.outputChannelCount) {
    // Parameters are made in descriptor order, which is the order io.params keeps. parameterData
    // entries whose names match no descriptor are ignored.
    for (const auto& pd : d.parameterDescriptors) {
        auto ap = std::make_unique<AudioParam>(*this, pd.name, pd.defaultValue, pd.minValue, pd.maxValue,
                                               pd.automationRate);
        auto it = o.parameterData.find(pd.name);
        if (it != o.parameterData.end()) ap->setValue(it->second);
        paramPtrs_.push_back(ap.get());
        paramsOwned_.push_back(std::move(ap));
    }
    taker_ = dynamic_cast<PayloadTaker*>(proc_.get());
    // The pointer arrays are sized once here, so process() only refills them.
    inPtrs_.resize(inputs_.size());
    outPtrs_.resize(outputs_.size());
    // The message goes into the single-producer ring first. An event is posted only while
    // process() runs and rs_ is set; otherwise the message waits in the ring for the next drain in
    // deliver().
    post_ = [this](const PortMessage& m) {
        if (!outbox_.push(m)) return false;
        if (rs_) rs_->context->postEvent(RenderEvent{RenderEvent::PortMessage, this, 0});
        return true;
    };
    // A processor without inputs is a generator: it runs whether or not anything pulls it.
    if (o.numberOfInputs == 0 || o.numberOfOutputs == 0) requestAutoPull();
}

ProcessorNode::~ProcessorNode() = default;

AudioParam* ProcessorNode::parameter(const std::string& name) {
    for (auto& p : paramsOwned_)
        if (p->name() == name) return p.get();
    return nullptr;
}

// "stop" is checked first, then a payload parser, then the descriptor's parser. A message that is
// not an object is itself tested as the "stop" string.
void ProcessorNode::postMessage(const Json& message) {
    const Json* type = &message;
    if (message.is_object()) {
        auto it = message.find("type");
        type = it == message.end() ? nullptr : &*it;
    }
    if (type && type->is_string() && type->get_ref<const std::string&>() == "stop") {
        ProcessorCommand stop;
        stop.op = ProcessorCommand::STOP;
        postCommand(stop);
        return;
    }
    if (const PayloadParser* pp = findPayloadParser(name_); pp && *pp) {
        if (auto payload = (*pp)(message)) {
            postPayload(std::move(payload));
            return;
        }
    }
    if (!descriptor_->parseMessage) return;
    // A parser cannot produce STOP, so only the node's own stop path ends the processor.
    if (auto c = descriptor_->parseMessage(message); c && c->op != ProcessorCommand::STOP) postCommand(*c);
}

void ProcessorNode::postCommand(const ProcessorCommand& command) {
    if (Context* c = context()) c->post(msg::ToProcessor{this, command});
}

void ProcessorNode::postPayload(std::unique_ptr<ProcessorPayload> payload) {
    if (!payload) return;
    // Returning here lets the unique_ptr free the payload on the control thread.
    if (!taker_) return; // freed here, on the control thread
    sendCommand(OP_PAYLOAD, 0, 0, payload.release());
}

Garbage* ProcessorNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_PAYLOAD) {
        // After a stop, or with no taker, the payload is handed back unchanged, to be freed with
        // the rest of the garbage.
        if (stopped_ || !taker_) return ptr;
        return taker_->takePayload(static_cast<ProcessorPayload*>(ptr));
    }
    return AudioNode::applyCommand(op, a, b, ptr);
}

// A stop is permanent: commands that come after it never reach the processor.
void ProcessorNode::applyMessage(const ProcessorCommand& command) {
    if (command.op == ProcessorCommand::STOP)
        stopped_ = true;
    else if (!stopped_)
        proc_->onCommand(command);
}

void ProcessorNode::deliver(const RenderEvent& e) {
    if (e.kind != RenderEvent::PortMessage) return;
    PortMessage m;
    // One event per message, but drain everything queued so none is left behind.
    while (outbox_.pop(m)) {
        if (!onmessage) continue;
        Json j = Json::object();
        j["type"] = std::string(m.tag, strnlen(m.tag, sizeof m.tag));
        Json vals = Json::array();
        for (int i = 0; i < m.count && i < 16; ++i)
            vals.push_back(m.values[i]);
        j["values"] = std::move(vals);
        onmessage(j);
    }
}

void ProcessorNode::process(RenderState& rs) {
    const int nout = numberOfOutputs();
    // A stopped node outputs silence and is marked exhausted instead of calling the processor.
    if (stopped_) {
        for (int o = 0; o < nout; ++o)
            output(o).setSilent();
        markExhausted();
        return;
    }
    const bool silentIn = inputsSilent();
    // When the processor answered false last quantum and every input is silent, it is not called.
    // Once input returns, it runs again.
    if (!alive_ && silentIn) {
        for (int o = 0; o < nout; ++o)
            output(o).setSilent();
        return;
    }
    for (size_t i = 0; i < inputs_.size(); ++i)
        inPtrs_[i] = inputs_[i].bus;
    for (int o = 0; o < nout; ++o) {
        AudioBus& out = output(o);
        // The channel count comes from outputChannelCount when given. Otherwise it follows the
        // first input, or is 1 when the node has no inputs.
        int ch;
        if (!outChannels_.empty())
            ch = outChannels_[static_cast<size_t>(o)];
        else
            ch = numberOfInputs() > 0 ? input(0).channels() : 1;
        out.setChannels(ch);
        out.zero();
        outPtrs_[static_cast<size_t>(o)] = &out;
    }
    // Parameters are computed for this quantum before the processor reads them through io.param.
    for (AudioParam* p : paramPtrs_)
        p->compute(rs);
    ProcessorIO io;
    io.sampleRate = rs.rate;
    io.currentFrame = rs.frame;
    io.currentTime = rs.time();
    io.inputs = inPtrs_;
    io.outputs = outPtrs_;
    io.params = paramPtrs_;
    io.post = &post_;
    // rs_ is set only for the duration of the call, so post_ posts events solely from the render
    // thread.
    rs_ = &rs;
    alive_ = proc_->process(io);
    rs_ = nullptr;
}

} // namespace sv
