// Vocoder: the carrier (the sound entering the effect) shaped band by band by the level of a
// modulator (the shared microphone or a looped Sampler sample), plus noise for unvoiced sounds.
#pragma once

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/audio/fx/effect.hpp"

namespace sv {

// Centre of band k of n: 110 Hz to 7.5 kHz in equal ratios.
double vocoderBandCentre(int k, int n);

class Vocoder final : public RackEffect {
public:
    Vocoder(Context& ctx, Rng& rng, const FxServices& services);
    ~Vocoder() override;
    void set(const Json& entry, double time) override;
    void kill() override;

    // Where the modulator enters; a test may feed it directly.
    AudioNode& modulatorInput() { return *mod_; }
    int bands() const { return static_cast<int>(bands_.size()); }
    // Frequencies of band k's modulator and carrier filters.
    double modulatorCentre(int k) const;
    double carrierCentre(int k) const;
    int bandBuilds() const { return bandBuilds_; }
    // The modulator source now connected: "mic", "smp" or "" (none).
    const std::string& source() const { return sourceKind_; }

private:
    struct Band {
        std::shared_ptr<BiquadFilterNode> modBp, lp, carBp;
        std::shared_ptr<WaveShaperNode> rect;
        std::shared_ptr<GainNode> env, vca;
    };
    void buildBands(int n, double shift, double release);
    void dropBands();
    void connectSource(const Json& entry);
    void dropSource();

    std::shared_ptr<GainNode> mod_, carrier_, sum_, noiseEnv_, noiseVca_;
    std::shared_ptr<AudioBufferSourceNode> noise_;
    std::vector<Band> bands_;
    int bandBuilds_ = 0;
    long long key_[3] = {-1, -1, -1}; // bands, shift and release (thousandths) of the built bands
    double sens_ = 0;                 // envelope gain of the bands
    // The connected source: the shared microphone or a looped sample player.
    std::string sourceKind_;
    std::string sourceName_;
    std::shared_ptr<AudioNode> mic_;
    std::shared_ptr<AudioBufferSourceNode> player_;
};

} // namespace sv
