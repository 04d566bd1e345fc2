// The hand-off at the end of an offline render: edits made while the worker finishes keep their
// order and are applied by one thread only.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/processor_node.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace sv {
namespace handoff_test {

// Counts the numbered messages it receives and how many arrived out of order.
class SequenceProbe final : public Processor {
  public:
    bool process(ProcessorIO&) override { return true; }
    // Each command carries its number in values[0]. A number that is not exactly one more than the
    // previous one counts as out of order. Because last_ starts at 0, the first message must be 1,
    // which matches the ++sent in the edit lambda.
    void onCommand(const ProcessorCommand& c) override {
        const long n = static_cast<long>(c.values[0]);
        if (n != last_ + 1) ++outOfOrder_;
        last_ = n;
        ++received_;
    }
    long last_ = 0;
    long received_ = 0;
    long outOfOrder_ = 0;
};

// The factory stores the probe it builds here so the test can reach an object that
// ProcessorNode::create otherwise keeps to itself. Each new probe overwrites it.
SequenceProbe* lastProbe = nullptr;

void registerProbe() {
    registerProcessor({"test-sequence",
                       {},
                       [](const ProcessorOptions&, double) {
                           auto p = std::make_unique<SequenceProbe>();
                           lastProbe = p.get();
                           return p;
                       },
                       [](const Json& m) -> std::optional<ProcessorCommand> {
                           if (!m.is_number()) return std::nullopt;
                           ProcessorCommand c;
                           c.values[0] = m.get<double>();
                           c.count = 1;
                           return c;
                       }});
}

TEST(OfflineHandOff, EditsKeepTheirOrderWhileARenderEnds) {
    registerProbe();
    long outOfOrder = 0, lost = 0;
    // The race at the end of a render is narrow, so the round is repeated 150 times and the counts
    // are summed over all rounds.
    for (int round = 0; round < 150; ++round) {
        // The render is short, only 16 quanta, so edits made in the busy-wait below overlap the
        // worker finishing.
        OfflineContext ctx(1, 16 * RENDER_QUANTUM, 48000);
        ProcessorOptions o;
        o.outputChannelCount = {1};
        auto probe = ProcessorNode::create(ctx, "test-sequence", o).value();
        // This must be read right after create, before another probe can be built, so that it
        // names this round's probe.
        SequenceProbe* p = lastProbe;
        probe->connect(ctx.destination());
        auto src = ctx.make<ConstantSourceNode>(1.0f);
        auto g = ctx.make<GainNode>();
        g->connect(ctx.destination());
        src->start(0);
        long sent = 0;
        // Each edit posts the next number and pairs a connect with a disconnect. Edits run in
        // three phases: while the render is running, after it is ready but before get, and after
        // pump.
        auto edit = [&] {
            probe->postMessage(++sent);
            // A disconnect must never overtake the connect before it.
            src->connect(*g);
            src->disconnect(*g);
        };
        auto fut = ctx.startRendering();
        while (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            edit();
        for (int i = 0; i < 200; ++i)
            edit();
        fut.get();
        ctx.pump();
        for (int i = 0; i < 10; ++i)
            edit();
        // A message that was posted but never reached onCommand shows up as sent minus received. A
        // message that arrived in the wrong order shows up in outOfOrder_.
        outOfOrder += p->outOfOrder_;
        lost += sent - p->received_;
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(lost, 0);
}

} // namespace handoff_test
} // namespace sv
