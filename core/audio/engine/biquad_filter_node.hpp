// Second-order filter with the W3C coefficient formulas for its eight types.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"

#include <limits>
#include <span>

namespace sv {

enum class BiquadType { Lowpass, Highpass, Bandpass, Lowshelf, Highshelf, Peaking, Notch, Allpass };

// Normalised coefficients (a0 divided out).
struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// frequency in Hz (already detuned), Q and gain (dB) as the parameters give them.
BiquadCoefficients biquadCoefficients(BiquadType type, double sampleRate, double frequency,
                                      double Q, double gain);

struct BiquadFilterOptions {
    BiquadType type = BiquadType::Lowpass;
    float frequency = 350;
    float detune = 0;
    float Q = 1;
    float gain = 0;
    ChannelConfig channels{};
};

class BiquadFilterNode final : public AudioNode {
public:
    explicit BiquadFilterNode(Context& ctx, const BiquadFilterOptions& o = {});
    const char* typeName() const override { return "BiquadFilter"; }
    BiquadType type() const { return type_; }
    void setType(BiquadType t);
    // Magnitude and phase (radians) at the given frequencies for the parameter values at the
    // current time; frequencies outside [0, Nyquist] give NaN.
    void getFrequencyResponse(std::span<const float> frequencyHz, std::span<float> magResponse,
                              std::span<float> phaseResponse) const;
    AudioParam frequency;
    AudioParam detune;
    AudioParam Q;
    AudioParam gain;

protected:
    void process(RenderState& rs) override;
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;
    bool hasTail() const override { return ringing_; }

private:
    enum { OP_TYPE = 1 };
    BiquadType type_;
    BiquadType renderType_;
    double z1_[MAX_BUS_CHANNELS > 2 ? 2 : 2] = {}; // per channel state (transposed direct form II)
    double z2_[2] = {};
    bool ringing_ = false;
    BiquadCoefficients last_;
    double lastF_ = -1, lastQ_ = -1, lastG_ = -1e300;
    // 1 / 10^(Q/20) of the swept lowpass/highpass, for the Q it was computed for.
    float sweptQ_ = std::numeric_limits<float>::quiet_NaN();
    double sweptQdBInv_ = 1;
};

} // namespace sv
