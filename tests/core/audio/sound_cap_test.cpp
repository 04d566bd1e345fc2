// The live context carries the output safety cap from its start, on by default, and a new context
// (a device or buffer change) gets a new one with the same settings.
#include "core/audio/processors/registry.hpp"
#include "core/audio/sound.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace sound_cap_test {

TEST(Sound, TheLiveChainEndsInTheOutputCap) {
    registerDspProcessors();
    ManualLoop loop;
    SoundSettings s;
    s.forceNullDevice = true;
    Sound sound(loop, s);
    EXPECT_EQ(sound.outputCap().statusLine(), "Waiting for the audio engine.");
    EXPECT_EQ(sound.ocapLatency(), 0);

    sound.audio();
    EXPECT_EQ(sound.outputCap().diagnostics()["mode"], "look-ahead");
    EXPECT_EQ(sound.outputCap().diagnostics()["route"], "cap");
    EXPECT_DOUBLE_EQ(sound.ocapLatency(), 480 / 48000.0);
    EXPECT_EQ(sound.outputCap().statusLine(), "Not turning anything down now.");

    // Off takes the cap and its delay out of the chain once the dip is over.
    sound.setOutCap({false, -12});
    loop.advance(15);
    EXPECT_EQ(sound.outputCap().diagnostics()["route"], "direct");
    EXPECT_EQ(sound.ocapLatency(), 0);
    EXPECT_EQ(sound.outputCap().statusLine(), "Off.");

    // A restart builds the cap again for the new context, with the settings of the moment.
    sound.setOutCap({true, -8});
    EXPECT_EQ(sound.setLatency("balanced"), "Audio buffer set to Balanced.");
    EXPECT_EQ(sound.outputCap().diagnostics()["route"], "cap");
    EXPECT_EQ(sound.outputCap().diagnostics()["lufs"], -8);
    EXPECT_EQ(sound.settings().outCap.lufs, -8);
    loop.advance(200); // the old context closes
    EXPECT_DOUBLE_EQ(sound.ocapLatency(), 480 / 48000.0);
}

} // namespace sound_cap_test
} // namespace sv
