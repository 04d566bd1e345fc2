// The WAV writer's bytes, scaling and refusals, and the decimation filter measured.
#include "core/compose/wav_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace sv {
namespace wav_writer_test {

// Reads one little-endian signed 16-bit sample from the data chunk. The offset is 44 header bytes,
// plus 4 bytes per stereo frame, plus 2 for the right channel; for example, frame 1 on channel 1
// starts at byte 50.
int16_t sampleAt(const Bytes& b, size_t frame, int ch) {
    const size_t at = 44 + frame * 4 + size_t(ch) * 2;
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}
// Assembles a little-endian 32-bit field. The top byte is widened to uint32_t before the 24-bit
// shift, so a byte of 0x80 or more cannot shift into the sign bit of int.
uint32_t u32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// The buffer length comes from L alone, so R must have no more elements than L or the second copy
// runs past the channel.
AudioBuffer stereo(std::vector<float> L, std::vector<float> R, double rate = 44100) {
    AudioBuffer b(2, int64_t(L.size()), rate);
    std::copy(L.begin(), L.end(), b.channel(0));
    std::copy(R.begin(), R.end(), b.channel(1));
    return b;
}

TEST(Wav, HeaderBytes) {
    // Three stereo frames at 2 bytes per sample give 12 data bytes after the 44-byte header.
    const WavResult r = encodeWav(stereo({0, 0.5f, -0.5f}, {0.97f, -0.97f, 0.25f}));
    ASSERT_TRUE(r.ok);
    const Bytes& b = r.data;
    ASSERT_EQ(b.size(), 44u + 12);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size covers everything after its own 8 bytes: 36 header bytes plus 12 data bytes,
    // which is 48.
    EXPECT_EQ(u32(b, 4), 36u + 12);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(b[20] | (b[21] << 8), 1); // PCM
    EXPECT_EQ(b[22] | (b[23] << 8), 2); // channels
    EXPECT_EQ(u32(b, 24), 44100u);
    // Byte rate is the sample rate times the 4-byte block align.
    EXPECT_EQ(u32(b, 28), 44100u * 4);
    EXPECT_EQ(b[32] | (b[33] << 8), 4);  // block align
    EXPECT_EQ(b[34] | (b[35] << 8), 16); // bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32(b, 40), 12u);
    // Truncated toward zero, interleaved left then right.
    EXPECT_EQ(sampleAt(b, 0, 0), 0);
    // 0.97 × 32767 = 31783.99, written as 31783. Likewise 0.5 gives 16383.5, written as 16383, so
    // samples are truncated, not rounded.
    EXPECT_EQ(sampleAt(b, 0, 1), 31783);
    EXPECT_EQ(sampleAt(b, 1, 0), 16383);
    EXPECT_EQ(sampleAt(b, 1, 1), -31783);
    EXPECT_EQ(sampleAt(b, 2, 0), -16383);
    EXPECT_EQ(sampleAt(b, 2, 1), 8191);
    // The peak is the largest absolute sample over both channels. It is compared with the float
    // 0.97f because the float's value is what gets widened.
    EXPECT_DOUBLE_EQ(r.peak, 0.97f);
    EXPECT_DOUBLE_EQ(r.gain, 1);
}

TEST(Wav, PeakAbove098IsScaledAndReported) {
    // The peak of 1.5 exceeds 0.98, so every sample is scaled by 0.98 / 1.5 ≈ 0.6533.
    const WavResult r = encodeWav(stereo({1.5f, 0.75f}, {-1.5f, 0}));
    EXPECT_DOUBLE_EQ(r.peak, 1.5);
    EXPECT_NEAR(r.gain, 0.98 / 1.5, 1e-12);
    EXPECT_EQ(sampleAt(r.data, 0, 0), 32111); // 0.98 x 32767 = 32111.66
    EXPECT_EQ(sampleAt(r.data, 0, 1), -32111);
    EXPECT_EQ(sampleAt(r.data, 1, 0), 16055); // 0.49 x 32767 = 16055.83
    // A gain of 0.6533 is 20·log10 ≈ −3.70 dB. 1,153,434 bytes reads "1.1 MB" only when divided by
    // 1,048,576; a million would give 1.2. The render time of 2.26 s is shown to one decimal, and
    // a gain of 1 drops the clipping clause.
    EXPECT_EQ(wavSavedMessage("x-loop.wav", 1153434, 2.26, r.gain),
              "Saved x-loop.wav (1.1 MB, 44.1 kHz 16-bit stereo, rendered in 2.3 s, peak reduced -3.7 dB to "
              "avoid clipping).");
    EXPECT_EQ(wavSavedMessage("a.wav", 0, 0, 1),
              "Saved a.wav (0.0 MB, 44.1 kHz 16-bit stereo, rendered in 0.0 s).");
    // A peak of 0.99 still triggers scaling, so the threshold is 0.98, not full scale.
    EXPECT_LT(encodeWav(stereo({0.99f}, {0})).gain, 1);
}

TEST(Wav, NonFiniteSamplesWrittenAsZeroAndCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN, +inf and −inf are counted as three non-finite samples. They are left out of the peak,
    // which stays 0.5, so no gain is applied.
    const WavResult r = encodeWav(stereo({nan, 0.5f, inf}, {-inf, 0.25f, 0}));
    EXPECT_EQ(r.nonFinite, 3);
    EXPECT_DOUBLE_EQ(r.peak, 0.5);
    EXPECT_DOUBLE_EQ(r.gain, 1);
    EXPECT_EQ(sampleAt(r.data, 0, 0), 0);
    EXPECT_EQ(sampleAt(r.data, 0, 1), 0);
    EXPECT_EQ(sampleAt(r.data, 2, 0), 0);
    EXPECT_EQ(sampleAt(r.data, 1, 0), 16383);
}

TEST(Wav, MonoWrittenOnBothChannels) {
    // A one-channel buffer of two frames still produces stereo output: 2 frames × 4 bytes = 8 data
    // bytes.
    AudioBuffer m(1, 2, 44100);
    m.channel(0)[0] = 0.5f;
    m.channel(0)[1] = -0.25f;
    const WavResult r = encodeWav(m);
    EXPECT_EQ(u32(r.data, 40), 8u);
    EXPECT_EQ(sampleAt(r.data, 0, 0), sampleAt(r.data, 0, 1));
    // −0.25 × 32767 = −8191.75 truncates toward zero to −8191, on both channels.
    EXPECT_EQ(sampleAt(r.data, 1, 0), -8191);
    EXPECT_EQ(sampleAt(r.data, 1, 1), -8191);
}

TEST(Wav, DataBeyondTheHeaderLimitIsRefused) {
    // 36 + 4n must fit in 32 bits: n = 1,073,741,814 is the last that does.
    EXPECT_TRUE(wavFits(1073741814));
    // 36 + 4 × 1,073,741,815 = 4,294,967,296, one past the largest 32-bit value.
    EXPECT_FALSE(wavFits(1073741815));
    EXPECT_FALSE(wavFits(1ull << 40));
    // WAV_MAX_DATA is the largest data size whose RIFF size, data plus 36, still fits in 32 bits.
    EXPECT_EQ(WAV_MAX_DATA + 36, 0xFFFFFFFFull);
}

TEST(HqExport, RateByFactor) {
    // Factors 1, 2 and 4 multiply 44100. Any other factor, such as 3 or 0, falls back to 44100.
    EXPECT_EQ(hqRate(1), 44100);
    EXPECT_EQ(hqRate(2), 88200);
    EXPECT_EQ(hqRate(4), 176400);
    EXPECT_EQ(hqRate(3), 44100);
    EXPECT_EQ(hqRate(0), 44100);
}

TEST(HqExport, TapsOddSymmetricAndSummingToOne) {
    // The tap counts are odd, and the count for factor 4 is twice the count for factor 2 plus one.
    for (auto [M, n] : {std::pair{2, 349u}, std::pair{4, 699u}}) {
        const auto& h = hqTaps(M);
        ASSERT_EQ(h.size(), n) << M;
        double sum = 0;
        for (double v : h)
            sum += v;
        // Taps summing to 1 give a DC gain of exactly one. Symmetric taps give linear phase.
        EXPECT_NEAR(sum, 1, 1e-12);
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(h[i], h[h.size() - 1 - i], 1e-15);
        // A second call returns the same object, so the taps are built once per factor and cached.
        EXPECT_EQ(&hqTaps(M), &h); // computed once
    }
}

// Writes the same sine to both channels; the default amplitude is 0.5.
AudioBuffer sine(double f, double rate, int64_t n, double amp = 0.5) {
    AudioBuffer b(2, n, rate);
    for (int64_t i = 0; i < n; ++i)
        b.channel(0)[i] = b.channel(1)[i] =
            float(amp * std::sin(2 * std::numbers::pi * f * double(i) / rate));
    return b;
}

// RMS in dB of the middle, away from the filter's edges.
double midRmsDb(const AudioBuffer& b, int ch = 0) {
    // Measures only the middle half, from n/4 to 3n/4.
    const int64_t from = b.length() / 4, to = 3 * b.length() / 4;
    double s = 0;
    for (int64_t i = from; i < to; ++i)
        s += double(b.channel(ch)[i]) * b.channel(ch)[i];
    // The 1e-300 keeps log10 finite for silent output, giving a very low dB value instead of
    // −infinity.
    return 10 * std::log10(s / double(to - from) + 1e-300);
}

TEST(HqExport, LengthAtTwiceTheRate) {
    // 88201 frames at 88200 Hz yield 44100 frames, so the odd trailing frame is dropped rather
    // than rounded up.
    auto r = hqDown(sine(1000, 88200, 88201));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->length(), 44100);
    EXPECT_EQ(r->sampleRate(), 44100);
    EXPECT_EQ(r->numberOfChannels(), 2);
}

TEST(HqExport, PassBandWithinOneHundredthDb) {
    for (int M : {2, 4}) {
        const AudioBuffer in = sine(1000, 44100.0 * M, 44100 * M);
        int betweens = 0;
        // The callback passed to hqDown runs exactly once per call, as the counter shows.
        auto out = hqDown(in, [&] { ++betweens; });
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(betweens, 1);
        // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, which is about −9.03 dB.
        const double ref = 20 * std::log10(0.5 / std::sqrt(2.0));
        EXPECT_NEAR(midRmsDb(*out), ref, 0.01) << M;
        EXPECT_NEAR(midRmsDb(*out, 1), ref, 0.01) << M;
    }
}

TEST(HqExport, ContentAbove22050AtLeast90DbDown) {
    const double ref = 20 * std::log10(0.5 / std::sqrt(2.0));
    for (auto [M, f] :
         {std::pair{2, 22100.0}, std::pair{2, 25000.0}, std::pair{2, 30000.0}, std::pair{2, 43000.0},
          std::pair{4, 22100.0}, std::pair{4, 40000.0}, std::pair{4, 66150.0}, std::pair{4, 85000.0}}) {
        // Half a second of input, at frequencies between 22050 Hz and the input's Nyquist (44100
        // for 2×, 88200 for 4×).
        auto out = hqDown(sine(f, 44100.0 * M, 44100 * M / 2));
        ASSERT_TRUE(out.ok());
        EXPECT_LT(midRmsDb(*out) - ref, -90) << M << "x, " << f << " Hz";
    }
}

TEST(HqExport, RatesAtOrNearStandardUnchangedOthersResampled) {
    // 44541 Hz, 1% above 44100, passes unchanged, as does 22050 Hz; only the length and rate are
    // checked.
    for (double rate : {44100.0, 44541.0, 22050.0}) {
        auto r = hqDown(sine(1000, rate, 1000));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->sampleRate(), rate);
        EXPECT_EQ(r->length(), 1000);
    }
    // 96 kHz is no whole multiple: resampled, not decimated by 2.
    auto r = hqDown(sine(1000, 96000, 96000));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->sampleRate(), 44100);
    // 96000 to 44100 is not a whole ratio, so the length may land one frame off 44100.
    EXPECT_NEAR(double(r->length()), 44100, 1);
    // The tolerance is 0.05 dB, looser than the 0.01 dB allowed for whole-number decimation.
    EXPECT_NEAR(midRmsDb(*r), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
}

} // namespace wav_writer_test
} // namespace sv
