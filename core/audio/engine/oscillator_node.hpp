// Band-limited oscillator: standard waveforms or a PeriodicWave, a-rate frequency and detune.
#pragma once

#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/periodic_wave.hpp"
#include "core/audio/engine/scheduled_source.hpp"

namespace sv {

struct OscillatorOptions {
    OscillatorType type = OscillatorType::Sine;
    float frequency = 440;
    float detune = 0;
    std::shared_ptr<const PeriodicWave> periodicWave{}; // makes the type Custom
};

class OscillatorNode final : public ScheduledSourceNode {
public:
    explicit OscillatorNode(Context& ctx, const OscillatorOptions& o = {});
    ~OscillatorNode() override { delete wave_; }
    const char* typeName() const override { return "Oscillator"; }
    OscillatorType type() const { return type_; }
    // Custom cannot be set directly (use setPeriodicWave); answers false then.
    bool setType(OscillatorType t);
    void setPeriodicWave(std::shared_ptr<const PeriodicWave> w);
    AudioParam frequency;
    AudioParam detune;

protected:
    void process(RenderState& rs) override;
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;

private:
    struct WaveHolder : Garbage {
        std::shared_ptr<const PeriodicWave> wave;
    };
    enum { OP_WAVE = 1 };
    OscillatorType type_;
    WaveHolder* wave_ = nullptr; // render side
    double phase_ = 0;           // in table samples
    bool begun_ = false;         // the first frame has been played
    float detuneCents_ = 0;      // the detune detuneMul_ = 2^(cents/1200) was computed for
    double detuneMul_ = 1;
    float tableFreq_ = 0;        // the frequency table_ was chosen for (wave_'s table)
    const float* table_ = nullptr;
};

} // namespace sv
