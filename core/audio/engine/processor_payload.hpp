// Messages too large for a ProcessorCommand (a whole spectrum or FM patch): parsed on the control
// thread into a heap record that travels to the render thread by pointer and comes back to the
// control thread to be freed, so the render side never allocates or frees.
#pragma once

#include "core/audio/engine/lockfree.hpp"
#include "core/util/json.hpp"

#include <functional>
#include <memory>
#include <string>

namespace sv {

// A parsed large message; processors derive their own records from it.
struct ProcessorPayload : Garbage {};

// Implemented by processors that take payloads. Render thread: adopt `p` (or copy from it) and
// answer what the control thread should free (the old record, or `p` itself).
class PayloadTaker {
  public:
    virtual ~PayloadTaker() = default;
    virtual Garbage* takePayload(ProcessorPayload* p) = 0;
};

// Control thread: turns a message into a payload, or nullptr when the message is not one.
using PayloadParser = std::function<std::unique_ptr<ProcessorPayload>(const Json&)>;

// Registers the payload parser of a processor by name (replacing any earlier one).
void registerPayloadParser(const std::string& processor, PayloadParser parser);
// The parser of that processor, or nullptr.
const PayloadParser* findPayloadParser(const std::string& processor);

} // namespace sv
