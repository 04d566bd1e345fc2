// A node that runs a registered Processor, with its parameters and a two-way message port.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/processor.hpp"
#include "core/audio/engine/processor_payload.hpp"
#include "core/util/result.hpp"

namespace sv {

class ProcessorNode final : public AudioNode {
  public:
    // Fails for an unknown name or bad counts.
    static Result<std::shared_ptr<ProcessorNode>> create(Context& ctx, const std::string& name,
                                                         const ProcessorOptions& o = {});
    ProcessorNode(Context& ctx, const ProcessorDescriptor& d, const ProcessorOptions& o,
                  std::unique_ptr<Processor> p);
    ~ProcessorNode() override;
    const char* typeName() const override { return "Processor"; }
    const std::string& name() const { return name_; }

    // The parameter of that name, or nullptr.
    AudioParam* parameter(const std::string& name);
    const std::vector<std::unique_ptr<AudioParam>>& parameters() const { return paramsOwned_; }
    // Sends a message to the processor (applied at the next quantum). The string "stop" (or
    // {"type":"stop"}) ends the processor at its next quantum; other messages are parsed here,
    // on the control thread, by the processor's descriptor, and those it does not take are
    // dropped.
    void postMessage(const Json& message);
    // Sends a command already parsed (ProcessorCommand::STOP ends the processor).
    void postCommand(const ProcessorCommand& command);
    // Sends a large message already parsed; dropped (and freed) when the processor takes none.
    void postPayload(std::unique_ptr<ProcessorPayload> payload);
    // Render thread: a command at the start of a quantum.
    void applyMessage(const ProcessorCommand& command);
    // Control thread: messages the processor posted.
    std::function<void(const Json&)> onmessage;
    void deliver(const RenderEvent& e) override;

  protected:
    void process(RenderState& rs) override;
    bool hasTail() const override { return alive_ && !stopped_; }
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;

  private:
    std::string name_;
    // Registered descriptors are never freed, so this stays valid for the node's life.
    const ProcessorDescriptor* descriptor_;
    std::vector<std::unique_ptr<AudioParam>> paramsOwned_;
    std::vector<AudioParam*> paramPtrs_;
    std::unique_ptr<Processor> proc_;
    PayloadTaker* taker_ = nullptr; // proc_ as a payload taker, when it is one
    std::vector<int> outChannels_;
    std::vector<const AudioBus*> inPtrs_;
    std::vector<AudioBus*> outPtrs_;
    SpscRing<PortMessage> outbox_{256};
    std::function<bool(const PortMessage&)> post_;
    RenderState* rs_ = nullptr;
    bool alive_ = true;
    bool stopped_ = false;
};

} // namespace sv
