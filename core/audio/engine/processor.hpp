// Custom sample-level processors: the interface they implement and the registry that names
// them ("cb-va", "cb-clean", ...), with parameter descriptors and construction options.
#pragma once

#include "core/audio/engine/audio_bus.hpp"
#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/processor_command.hpp"
#include "core/util/json.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sv {

struct ParamDescriptor {
    std::string name;
    float defaultValue = 0;
    float minValue = -3.4028235e38f;
    float maxValue = 3.4028235e38f;
    AutomationRate automationRate = AutomationRate::ARate;
};

struct ProcessorOptions {
    int numberOfInputs = 1;
    int numberOfOutputs = 1;
    std::vector<int> outputChannelCount;           // per output; empty = follow the input
    std::map<std::string, float> parameterData;    // initial parameter values
    Json processorOptions = Json::object();        // free-form, read by the processor's factory
    ChannelConfig channels{};
};

// A message from a processor to the control thread: a short tag and a few numbers, fixed size
// so that posting never allocates.
struct PortMessage {
    char tag[32] = {};
    float values[16] = {};
    int count = 0;
};

// What a processor sees each quantum.
struct ProcessorIO {
    double sampleRate = 48000;
    int64_t currentFrame = 0;
    double currentTime = 0;
    std::span<const AudioBus* const> inputs; // a silent input holds no meaningful samples
    std::span<AudioBus* const> outputs;      // zeroed before process(), channel counts set
    std::span<AudioParam* const> params;     // in descriptor order; values() or first()
    // Posts a message to the node's onmessage on the control thread; false when the queue is full.
    std::function<bool(const PortMessage&)>* post = nullptr;
    // Value of parameter p at frame i of this quantum.
    float param(size_t p, int i) const {
        const AudioParam* a = params[p];
        return a->constant() ? a->first() : a->values()[i];
    }
};

class Processor {
public:
    virtual ~Processor() = default;
    // Runs on the render thread: no allocation, lock or I/O. Answers whether to stay alive
    // when no input feeds it.
    virtual bool process(ProcessorIO& io) = 0;
    // A message from the control thread, parsed there by the descriptor's parseMessage and
    // applied at the start of a quantum (render thread).
    virtual void onCommand(const ProcessorCommand& command) { (void)command; }
};

struct ProcessorDescriptor {
    std::string name;
    std::vector<ParamDescriptor> parameterDescriptors;
    // Runs on the control thread; may allocate and build tables.
    std::function<std::unique_ptr<Processor>(const ProcessorOptions&, double sampleRate)> create;
    // Runs on the control thread: the command a message becomes, or nullopt for a message the
    // processor does not take (it is dropped). "stop" is the node's own and never arrives here.
    // Empty for a processor that takes no messages.
    std::function<std::optional<ProcessorCommand>(const Json&)> parseMessage;
};

// Registers (or replaces) a processor by name; processors are built in, registered at start-up.
// Safe from any thread; a descriptor found earlier stays valid (and unchanged) after a replace.
void registerProcessor(ProcessorDescriptor d);
const ProcessorDescriptor* findProcessor(const std::string& name);
std::vector<std::string> processorNames();

} // namespace sv
