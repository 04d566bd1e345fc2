// Vocoder.
#include "core/audio/fx/vocoder.hpp"

#include "core/audio/fx/effect_cores.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

// Full-wave rectifier for the envelope followers: point i stands for input 2i/1024 − 1 and holds
// its absolute value, so i = 0 and i = 1024 give 1 and i = 512 gives 0.
std::vector<float> rectifierCurve() {
    constexpr int N = 1025;
    std::vector<float> c(N);
    for (int i = 0; i < N; ++i)
        c[i] = static_cast<float>(std::abs(i * 2.0 / (N - 1) - 1));
    return c;
}

// Corner frequency of a smoother with time constant release, f = 1 / (2π·release); a release of
// 0.01 s gives about 15.9 Hz.
double envelopeCutoff(double release) {
    return 1 / (2 * std::numbers::pi * release);
}

} // namespace

// Geometric spacing: for n = 16 each centre is about 1.325 times the one below, from k = 0 at 110
// Hz to k = 15 at 7500 Hz; a single band (n ≤ 1) sits at 110 Hz and avoids dividing by zero.
double vocoderBandCentre(int k, int n) {
    return n <= 1 ? 110 : 110 * std::pow(7500.0 / 110, static_cast<double>(k) / (n - 1));
}

Vocoder::Vocoder(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s) {
    // mod_ gathers the modulator, carrier_ the incoming sound, and sum_ collects every band's
    // output plus the noise; carrier_ and sum_ are the pair handed to wrap at the end.
    mod_ = make<GainNode>();
    carrier_ = make<GainNode>();
    sum_ = make<GainNode>();
    // Unvoiced sounds: bright noise let through while the modulator itself is bright.
    auto noise = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(c.sampleRate() * 2), c.sampleRate());
    for (float& x : noise->channelData(0))
        x = static_cast<float>(rng_.next() * 2 - 1);
    noise_ = make<AudioBufferSourceNode>(AudioBufferSourceOptions{noise, true});
    auto noiseHp = make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Highpass, 5000});
    // noiseVca_ starts at gain 0, so the noise is silent except when the side chain below pushes
    // its gain parameter.
    noiseVca_ = make<GainNode>(GainOptions{0});
    noise_->connect(*noiseHp);
    noiseHp->connect(*noiseVca_);
    noiseVca_->connect(*sum_);
    // Side chain: the modulator's content above 4 kHz is rectified and smoothed at 25 Hz into an
    // envelope, scaled by noiseEnv_ (6 × "unvoiced" in set) and fed into the noise gain, so noise
    // follows the modulator's sibilants.
    auto sideHp = make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Highpass, 4000});
    auto sideRect = make<WaveShaperNode>(WaveShaperOptions{rectifierCurve()});
    auto sideLp = make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowpass, 25});
    noiseEnv_ = make<GainNode>(GainOptions{0});
    mod_->connect(*sideHp);
    sideHp->connect(*sideRect);
    sideRect->connect(*sideLp);
    sideLp->connect(*noiseEnv_);
    noiseEnv_->connect(noiseVca_->gain);
    // The noise runs from construction on; the bands only exist after the first set.
    noise_->start(c.currentTime());
    wrap(*carrier_, *sum_);
}

// Calls this class's kill explicitly, so the source and the bands are unhooked before the base
// part is torn down.
Vocoder::~Vocoder() {
    Vocoder::kill();
}

void Vocoder::kill() {
    // Order: the source first, then the bands, then the base part.
    dropSource();
    dropBands();
    RackEffect::kill();
}

double Vocoder::modulatorCentre(int k) const {
    // Reads the filter's current frequency value; k is not checked and must be below bands().
    return bands_[static_cast<size_t>(k)].modBp->frequency.value();
}
double Vocoder::carrierCentre(int k) const {
    return bands_[static_cast<size_t>(k)].carBp->frequency.value();
}

void Vocoder::dropBands() {
    for (Band& b : bands_) {
        // mod_ and carrier_ are cut only from this band's entry filters, so their other links (the
        // side chain, the wrap) stay; each band node then loses all its outputs.
        mod_->disconnect(*b.modBp);
        carrier_->disconnect(*b.carBp);
        for (AudioNode* n : std::initializer_list<AudioNode*>{b.modBp.get(), b.rect.get(), b.lp.get(), b.env.get(),
                                                             b.carBp.get(), b.vca.get()})
            n->disconnect();
    }
    bands_.clear();
}

void Vocoder::buildBands(int n, double shift, double release) {
    dropBands();
    ++bandBuilds_;
    // Narrower bands as the count rises: Q is 2.5 for 8 bands, 5 for 16 and 7.5 for 24.
    const auto q = static_cast<float>(n / 3.2);
    // One curve is made and copied into every band's shaper.
    const std::vector<float> rect = rectifierCurve();
    for (int k = 0; k < n; ++k) {
        const double f = vocoderBandCentre(k, n);
        Band b;
        b.modBp = ctx_.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Bandpass, static_cast<float>(f), 0, q});
        b.rect = ctx_.make<WaveShaperNode>(WaveShaperOptions{rect});
        b.lp = ctx_.make<BiquadFilterNode>(
            BiquadFilterOptions{BiquadType::Lowpass, static_cast<float>(envelopeCutoff(release)), 0, 0.5f});
        // Starts at sens_, which set assigns before calling buildBands, so new bands need no
        // glide.
        b.env = ctx_.make<GainNode>(GainOptions{static_cast<float>(sens_)});
        // Gain 0 plus the envelope signal on its gain parameter: the carrier band's level follows
        // the modulator band's envelope.
        b.vca = ctx_.make<GainNode>(GainOptions{0});
        b.carBp = ctx_.make<BiquadFilterNode>(BiquadFilterOptions{
            BiquadType::Bandpass, static_cast<float>(std::clamp(f * shift, 40.0, 18000.0)), 0, q});
        mod_->connect(*b.modBp);
        b.modBp->connect(*b.rect);
        b.rect->connect(*b.lp);
        b.lp->connect(*b.env);
        b.env->connect(b.vca->gain);
        carrier_->connect(*b.carBp);
        b.carBp->connect(*b.vca);
        b.vca->connect(*sum_);
        bands_.push_back(std::move(b));
    }
}

void Vocoder::dropSource() {
    // The microphone is shared, so only its link to mod_ is cut; the player belongs to this effect
    // and is fully disconnected and stopped.
    if (mic_) mic_->disconnect(*mod_);
    if (player_) {
        player_->disconnect();
        if (player_->started()) player_->stop(0);
    }
    mic_.reset();
    player_.reset();
    sourceKind_.clear();
    sourceName_.clear();
}

void Vocoder::connectSource(const Json& e) {
    // Any choice other than "smp" means the microphone.
    const std::string src = fxcore::choiceText(e, "src") == "smp" ? "smp" : "mic";
    if (src == "mic") {
        auto mic = sharedMicrophone(ctx_);
        // Same microphone already connected: nothing to redo.
        if (sourceKind_ == "mic" && mic == mic_) return;
        dropSource();
        if (!mic) return; // refused or not asked for yet: no modulator, silence while fully wet
        mic_ = mic;
        mic_->connect(*mod_);
        sourceKind_ = "mic";
        return;
    }
    std::string name = fxcore::choiceText(e, "smp");
    // No sample chosen: the openSample service may supply a name, possibly still empty.
    if (name.empty() && services_.openSample) name = services_.openSample();
    // The same sample is already playing, so the loop is not restarted.
    if (sourceKind_ == "smp" && name == sourceName_) return;
    dropSource();
    auto buffer = !name.empty() && services_.sample ? services_.sample(name) : nullptr;
    // With no buffer the source stays as dropSource left it, with source() answering "".
    if (!buffer || buffer->length() == 0) return; // stays empty until a sample exists
    player_ = ctx_.make<AudioBufferSourceNode>(AudioBufferSourceOptions{buffer, true});
    player_->connect(*mod_);
    player_->start(ctx_.currentTime());
    sourceKind_ = "smp";
    sourceName_ = name;
}

void Vocoder::set(const Json& e, double time) {
    const double count = fxcore::choiceNumber(e, "bands", 16);
    // Only 8, 16 or 24 bands; any other count gives 16.
    const int n = count == 8 || count == 24 ? static_cast<int>(count) : 16;
    const double shift = fxcore::param(e, "shift"), release = fxcore::param(e, "release");
    // The key rounds shift and release to thousandths, so shift 1.0004 and 1.0 both give 1000 and
    // cause no rebuild.
    const long long key[3] = {n, static_cast<long long>(roundHalfUp(shift * 1000)),
                              static_cast<long long>(roundHalfUp(release * 1000))};
    if (!std::equal(key, key + 3, key_)) {
        std::copy(key, key + 3, key_);
        // sens_ is set before the rebuild so the new envelope gains start at it; the check below
        // then sees no change.
        sens_ = 1.5 + 20 * fxcore::param(e, "sens");
        buildBands(n, shift, release);
    }
    // Envelope gain 1.5 + 20 × "sens": a sens of 0.5 gives 11.5.
    const double sens = 1.5 + 20 * fxcore::param(e, "sens");
    if (sens != sens_) {
        sens_ = sens;
        for (Band& b : bands_)
            b.env->gain.setTargetAtTime(static_cast<float>(sens), time, GLIDE);
    }
    // Noise envelope gain is 6 × "unvoiced".
    glide(noiseEnv_->gain, 6 * fxcore::param(e, "unvoiced"), time);
    // Source and mix are handled after the bands so they apply to the bands now in place.
    connectSource(e);
    setMix(e, time);
    settle();
}

namespace fxcore {
// Factory returning the vocoder as a RackEffect.
std::unique_ptr<RackEffect> vocoder(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Vocoder>(c, r, s);
}
} // namespace fxcore

} // namespace sv
