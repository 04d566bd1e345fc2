// Additive oscillator "cb-add".
#include "core/audio/processors/additive.hpp"

#include "core/audio/processors/sine_table.hpp"
#include "core/util/random.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// Zeroing first leaves partials past a short list silent. Entries past 64 are dropped, and
// non-numbers, NaN, zero and negatives all become 0.
void readFrame(const Json& list, std::array<float, AddOsc::PARTIALS>& out) {
    out.fill(0);
    const size_t n = std::min<size_t>(list.size(), AddOsc::PARTIALS);
    for (size_t k = 0; k < n; ++k) {
        const Json& v = list[k];
        if (!v.is_number()) continue;
        const double a = v.get<double>();
        out[k] = std::isfinite(a) && a > 0 ? static_cast<float>(a) : 0.0f;
    }
}

} // namespace

AddOsc::Frames AddOsc::Frames::fromJson(const Json& j) {
    Frames f;
    // The default is the fundamental alone at 1 with count 1. Input that is not an array, or an
    // empty one, keeps it.
    f.a[0][0] = 1;
    if (!j.is_array() || j.empty()) return f;
    // One frame written as a plain list of numbers.
    if (!j[0].is_array()) {
        readFrame(j, f.a[0]);
        return f;
    }
    // Every element, up to 8, takes a frame; a non-array element still counts, as a silent frame.
    // readFrame's fill wipes the default fundamental from frame 0.
    f.count = 0;
    for (const Json& frame : j) {
        if (f.count == MAX_FRAMES) break;
        readFrame(frame.is_array() ? frame : Json::array(), f.a[f.count++]);
    }
    return f;
}

// Nothing is returned unless there is an object with a "frames" key. Any value there, even an
// invalid one, yields a payload: at worst the default one-fundamental frame.
std::unique_ptr<ProcessorPayload> AddOsc::parsePayload(const Json& message) {
    if (!message.is_object()) return nullptr;
    auto it = message.find("frames");
    if (it == message.end()) return nullptr;
    auto p = std::make_unique<FramesPayload>();
    p->frames = Frames::fromJson(*it);
    return p;
}

AddOsc::Options AddOsc::Options::fromJson(const Json& j) {
    Options o;
    o.frames = Frames::fromJson(j.is_object() && j.contains("frames") ? j["frames"] : Json());
    if (j.is_object())
        if (auto it = j.find("seed"); it != j.end() && it->is_number_unsigned()) o.seed = it->get<uint64_t>();
    return o;
}

// reset runs last because it draws the start phases from the seed just stored.
void AddOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    seed_ = options.seed;
    frames_ = options.frames;
    sine_ = sineTable();
    reset();
}

void AddOsc::reset() {
    // The same seed gives the same start phases on every reset, so renders repeat exactly.
    Rng rng(seed_);
    for (double& p : phase_)
        p = rng.next();
    amp_.fill(0);
    tgt_.fill(0);
    inc_.fill(0);
    time_ = 0;
}

Garbage* AddOsc::takePayload(ProcessorPayload* p) {
    // The frames are copied out, so the record holds nothing the oscillator still needs once it is
    // handed back.
    frames_ = static_cast<FramesPayload*>(p)->frames;
    return p;
}

void AddOsc::computeTargets(double f, double pos, double tilt, double oddEven, double stretch, double damp) {
    // Clamping the frame count keeps pos on real frames even if the count was never set sensibly.
    const int nf = std::clamp(frames_.count, 1, MAX_FRAMES);
    // For example, with 3 frames and pos 0.75, x = 1.5, so i0 = 1, i1 = 2 and w = 0.5. With one
    // frame both indices are 0.
    const double x = clampNum(pos, 0, 1) * (nf - 1);
    const int i0 = std::min(nf - 1, static_cast<int>(std::floor(x)));
    const int i1 = std::min(nf - 1, i0 + 1);
    const double w = x - i0;
    // Partials at or above 0.45 × rate are muted, and those between 0.4 and 0.45 × rate fade
    // linearly. At 48000, a partial at 20400 Hz gets (21600 − 20400) / 2400 = 0.5.
    const double nyq = 0.45 * sr_, edge = 0.4 * sr_;
    // A 6.02 dB step is a factor of 2, so partial n is scaled by n^(tilt/6.02). A tilt of -6.02
    // gives amplitudes falling as 1/n.
    const double tiltExp = tilt / 6.02;
    double sum = 0;
    for (int k = 0; k < PARTIALS; ++k) {
        const int n = k + 1;
        double a = frames_.a[i0][k] * (1 - w) + frames_.a[i1][k] * w;
        // Stretch bends the series: at 0.1, partial 4 sits at 4^1.1 ≈ 4.59 × f; at 0 the series is
        // harmonic.
        const double fn = f * std::pow(static_cast<double>(n), 1 + stretch);
        inc_[k] = fn / sr_;
        // The negated test also mutes a NaN amplitude.
        if (!(a > 0) || fn >= nyq) {
            tgt_[k] = 0;
            continue;
        }
        if (tiltExp != 0) a *= std::pow(static_cast<double>(n), tiltExp);
        // Negative odd/even thins the even partials (-1 removes them). Positive thins the odd ones
        // but always spares the fundamental.
        if (oddEven < 0 && n % 2 == 0) a *= 1 + oddEven;
        if (oddEven > 0 && n % 2 == 1 && n > 1) a *= 1 - oddEven;
        // Damping grows with time since the last reset and is faster for higher partials: the
        // exponent is time × damp × n × 0.8.
        if (damp > 0) a *= std::exp(-time_ * damp * n * 0.8);
        if (fn > edge) a *= (nyq - fn) / (0.05 * sr_);
        tgt_[k] = a;
        sum += a * a;
    }
    // The partial sum has an RMS of 0.35 unless that needs more than 4x gain; silence stays 0.
    const double gain = sum > 1e-9 ? std::min(MAX_GAIN, TARGET_RMS / std::sqrt(sum / 2)) : 0;
    for (double& t : tgt_)
        t *= gain;
}

bool AddOsc::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    // Detune is in cents and the frequency never drops below 1 Hz: 220 Hz with +1200 gives 440 Hz.
    const double f = std::max(1.0, b.params[FREQUENCY].first() *
                                       std::exp2(clampNum(b.params[DETUNE].first(), -24000, 24000) / 1200));
    computeTargets(f, b.params[POS].first(), clampNum(b.params[TILT].first(), -24, 24),
                   clampNum(b.params[ODDEVEN].first(), -1, 1), clampNum(b.params[STRETCH].first(), -0.2, 0.2),
                   clampNum(b.params[DAMP].first(), 0, 1));
    float* left = out.channels > 0 ? out.data[0] : nullptr;
    // With no output channels, the block returns before the amplitudes, phases and time move.
    if (!left) return true;
    std::fill_n(left, n, 0.0f);
    const double invN = 1.0 / n;
    for (int k = 0; k < PARTIALS; ++k) {
        const double from = amp_[k], to = tgt_[k];
        if (from == 0 && to == 0) continue; // silent at both ends: its phase stays
        // The amplitude ramps linearly from the last block's end value and reaches the target on
        // the block's last sample.
        const double step = (to - from) * invN;
        const double inc = inc_[k];
        double ph = phase_[k];
        double a = from;
        for (int i = 0; i < n; ++i) {
            a += step;
            ph += inc;
            // floor wraps the phase back into 0..1 even when the step is larger than a whole
            // cycle.
            if (ph >= 1) ph -= std::floor(ph);
            left[i] += static_cast<float>(a * tableSine(sine_, ph));
        }
        phase_[k] = ph;
        amp_[k] = to;
    }
    // The partials are summed once into the first channel and copied to the others.
    for (int c = 1; c < out.channels; ++c)
        std::copy_n(left, n, out.data[c]);
    // The clock advances only here, so damping follows rendered blocks.
    time_ += n / sr_;
    return true;
}

} // namespace sv
