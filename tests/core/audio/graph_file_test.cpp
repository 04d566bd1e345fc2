// JSON graph files: building with W3C names, automation, and errors that name the node.
#include "core/audio/engine/graph_file.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace graph_file_test {

TEST(GraphFile, RendersTheDescribedGraph) {
    // One second is 8000 frames at 8000 Hz. The gain starts at 0 and ramps to 0.5 by 0.1 s, the
    // lfo drives the filter's frequency parameter, and the looped two-sample buffer starts at 0.75
    // s.
    const Json doc = parseJson(R"({ "sampleRate": 8000, "channels": 2, "duration": 1.0,
      "nodes": [
        { "id": "o", "type": "Oscillator", "options": { "type": "sawtooth", "frequency": 220 }, "start": 0, "stop": 0.5 },
        { "id": "f", "type": "BiquadFilter", "options": { "type": "lowpass", "Q": 4 } },
        { "id": "g", "type": "Gain", "options": { "gain": 0 } },
        { "id": "lfo", "type": "Oscillator", "options": { "type": "sine", "frequency": 3 }, "start": 0 },
        { "id": "w", "type": "Oscillator", "options": { "periodicWave": { "real": [0, 0], "imag": [0, 1] }, "frequency": 100 } },
        { "id": "b", "type": "AudioBufferSource", "options": { "buffer": { "channels": [[0.25, 0.25]], "sampleRate": 8000 }, "loop": true }, "start": 0.75 } ],
      "connections": [ { "from": "o", "to": "f" }, { "from": "f", "to": "g" },
                       { "from": "g", "to": "destination" }, { "from": "lfo", "to": "f", "param": "frequency" },
                       { "from": "b", "to": "destination", "output": 0, "input": 0 } ],
      "automation": [ { "node": "g", "param": "gain", "method": "linearRampToValueAtTime", "args": [0.5, 0.1] } ] })");
    // loadGraph returns a result that holds either the built graph with its context or an error
    // text, so ok() is checked before the value is used.
    auto g = loadGraph(doc);
    ASSERT_TRUE(g.ok()) << g.error();
    const AudioBuffer out = g.value()->context->render();
    EXPECT_EQ(out.length(), 8000);
    EXPECT_EQ(out.numberOfChannels(), 2);
    // Samples 0 to 399 cover the first 0.05 s, while the gain is still low; samples 2000 to 2399
    // cover 0.25 to 0.3 s, after the ramp has reached 0.5.
    double early = 0, mid = 0;
    for (int i = 0; i < 400; ++i) early += std::abs(out.channel(0)[i]);
    for (int i = 2000; i < 2400; ++i) mid += std::abs(out.channel(0)[i]);
    EXPECT_GT(mid, early); // the gain ramps up over the first 0.1 s
    // Sample 5000 is 0.625 s, which falls after the oscillator's stop at 0.5 s (sample 4000) and
    // before the buffer's start at 0.75 s (sample 6000).
    EXPECT_EQ(out.channel(0)[5000], 0); // oscillator stopped, buffer not yet started
    // Sample 7000 is 0.875 s, inside the looped buffer whose every sample is 0.25, so its single
    // channel reaches the second output channel at that level.
    EXPECT_FLOAT_EQ(out.channel(1)[7000], 0.25f);
}

// Each bad document must fail with a message naming the offending node's id; the sampleRate case
// belongs to no node and so has no prefix.
TEST(GraphFile, ProblemsAreReportedWithTheNodeId) {
    struct Case { const char* json; const char* expect; };
    const Case cases[] = {
        {R"({"nodes":[{"id":"x","type":"Flanger"}]})", "node \"x\": unknown type \"Flanger\""},
        {R"({"nodes":[{"id":"g","type":"Gain","options":{"gain":"loud"}}]})", "node \"g\": \"gain\" must be a number"},
        {R"({"nodes":[{"id":"g","type":"Gain","options":{"gian":1}}]})", "node \"g\": unknown option \"gian\""},
        {R"({"nodes":[{"id":"f","type":"BiquadFilter","options":{"type":"lowpas"}}]})", "node \"f\": bad filter type \"lowpas\""},
        {R"({"nodes":[{"id":"d","type":"Delay","options":{"maxDelayTime":0}}]})", "node \"d\": maxDelayTime must be in (0, 180)"},
        {R"({"nodes":[{"id":"g","type":"Gain"}],"automation":[{"node":"g","param":"gain","method":"rampTo","args":[1]}]})",
         "node \"g\": unknown automation method \"rampTo\""},
        {R"({"nodes":[{"id":"g","type":"Gain"}],"automation":[{"node":"g","param":"gain","method":"setValueAtTime","args":[1,-1]}]})",
         "node \"g\": setValueAtTime refused its arguments for \"gain\""},
        {R"({"nodes":[{"id":"g","type":"Gain"}],"connections":[{"from":"g","to":"g","param":"Q"}]})", "node \"g\": no parameter \"Q\""},
        {R"({"nodes":[{"id":"p","type":"Processor","name":"cb-nothing"}]})", "node \"p\": unknown processor \"cb-nothing\""},
        {R"({"nodes":[{"id":"g","type":"Gain","start":0}]})", "node \"g\": only sources take start/stop"},
        {R"({"sampleRate": 10})", "sampleRate must be in [3000, 768000]"},
    };
    // The match is exact, so any change to an error text must be made here too.
    for (const auto& c : cases) {
        auto g = loadGraph(parseJson(c.json));
        ASSERT_FALSE(g.ok()) << c.json;
        EXPECT_EQ(g.error(), c.expect);
    }
}

} // namespace graph_file_test
} // namespace sv
