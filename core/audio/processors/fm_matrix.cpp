// Six-operator FM-matrix oscillator "cb-fmx".
#include "core/audio/processors/fm_matrix.hpp"

#include "core/audio/processors/sine_table.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

// This converts semitones to an exponent, so exp(s * LN2_12) equals 2^(s/12).
constexpr double LN2_12 = std::numbers::ln2 / 12;
// Envelope levels at or below this many dB count as silent.
constexpr double SILENT_DB = -95;

// Operator waves at phase p (0 <= p < 1).
inline double wave(const float* sine, int w, double p) {
    switch (w) {
    case 1:
        // Triangle wave: -1 at phase 0, +1 at 0.5, -1 again at 1.
        return 1 - 4 * std::abs(p - 0.5);
    case 2:
        return 2 * p - 1;
    case 3:
        return p < 0.5 ? 1.0 : -1.0;
    case 4: {
        const double s = tableSine(sine, p);
        // Multiplying the sine by its own magnitude keeps the sign but sharpens the peaks.
        return s * std::abs(s);
    }
    case 5:
        // The sine table is read at half the phase, its magnitude is taken, and the result is
        // mapped from 0..1 to -1..1.
        return 2 * std::abs(tableSine(sine, p * 0.5)) - 1;
    default:
        return tableSine(sine, p);
    }
}

inline double wrap(double p) {
    p -= std::floor(p);
    // For tiny negative p, p - floor(p) can round to exactly 1.0; that case is mapped to 0 so the
    // phase stays below 1.
    return p >= 1 ? 0 : p;
}

} // namespace

FmxOsc::Options FmxOsc::Options::fromJson(const Json& j) {
    Options o;
    o.patch = FmxPatch::fromJson(j);
    // The seed is read only when it is an unsigned integer; otherwise the default is kept.
    if (j.is_object())
        if (auto it = j.find("seed"); it != j.end() && it->is_number_unsigned()) o.seed = it->get<uint64_t>();
    return o;
}

std::unique_ptr<ProcessorPayload> FmxOsc::parsePayload(const Json& message) {
    // Messages without "ops" give no payload.
    if (!message.is_object() || !message.contains("ops")) return nullptr;
    auto p = std::make_unique<FmxPayload>();
    p->patch = FmxPatch::fromJson(message);
    return p;
}

void FmxOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    patch_ = std::make_unique<FmxPayload>();
    patch_->patch = options.patch;
    rng_.reseed(options.seed);
    sineTable();
    // RBJ low-pass, Q 0.707, cutoff 0.42 of the output rate, designed at twice that rate.
    const double w0 = 2 * std::numbers::pi * 0.42 / 2;
    const double alpha = std::sin(w0) / (2 * 0.707);
    const double c = std::cos(w0), a0 = 1 + alpha;
    // Normalised coefficients are stored as b0, b1, b2, a1, a2, in the order process reads them.
    bq_[0] = (1 - c) / 2 / a0;
    bq_[1] = (1 - c) / a0;
    bq_[2] = bq_[0];
    bq_[3] = -2 * c / a0;
    bq_[4] = (1 - alpha) / a0;
    reset();
}

void FmxOsc::reset() {
    // Operators restart from default state, and loadTargets(false) sets every current value equal
    // to its target.
    op_ = {};
    loadTargets(false);
    laneAt_.fill(0);
    indexLane_ = warpLane_ = false;
    pegValue_ = pegStart_ = pegTime_ = 0;
    // Segment 3 is a hold, so the pitch envelope stays at 0 until a note starts it.
    pegSeg_ = 3;
    lfoTime_ = lfoPhase_ = lfoHold_ = 0;
    bz_.fill(0);
    dcX_ = dcY_ = 0;
    gate_ = played_ = false;
    idle_ = 0;
    vel_ = patch_->patch.vel;
}

void FmxOsc::loadTargets(bool glide) {
    const FmxPatch& p = patch_->patch;
    for (int k = 0; k < FMX_OPS; ++k) {
        const FmxOp& o = p.ops[k];
        rT_[k] = o.r;
        lT_[k] = o.l;
        // Detune in cents becomes a frequency factor; for example, 1200 gives 2.
        detFT_[k] = std::exp2(o.det / 1200);
        fxT_[k] = o.fx;
        mT_[k] = p.m[k];
    }
    gliding_ = glide;
    // Without glide the current values jump to the targets; with glide, glideStep moves them
    // toward the targets.
    if (!glide) {
        r_ = rT_;
        l_ = lT_;
        detF_ = detFT_;
        fx_ = fxT_;
        m_ = mT_;
    }
}

// Takes ownership of p and returns the previous payload for the caller to dispose of. Lanes
// restart from their first point, and lane overrides are cleared until applyLanes sets them again.
Garbage* FmxOsc::takePayload(ProcessorPayload* p) {
    FmxPayload* old = patch_.release();
    patch_.reset(static_cast<FmxPayload*>(p));
    loadTargets(patch_->patch.glide);
    vel_ = patch_->patch.vel;
    laneAt_.fill(0);
    indexLane_ = warpLane_ = false;
    return old;
}

// Each call moves the current values a fraction frac of the way to their targets. For example,
// with frac 0.0016, the gap closes to 1/e in about 625 calls.
void FmxOsc::glideStep(double frac) {
    for (int k = 0; k < FMX_OPS; ++k) {
        for (int j = 0; j < FMX_OPS; ++j)
            m_[k][j] += (mT_[k][j] - m_[k][j]) * frac;
        r_[k] += (rT_[k] - r_[k]) * frac;
        l_[k] += (lT_[k] - l_[k]) * frac;
        detF_[k] += (detFT_[k] - detF_[k]) * frac;
        // A fixed frequency glides by equal ratios when both ends are positive. Otherwise, it
        // switches straight to the target, since a ratio from or to zero is undefined.
        if (fx_[k] > 0 && fxT_[k] > 0)
            fx_[k] *= std::pow(fxT_[k] / fx_[k], frac);
        else
            fx_[k] = fxT_[k];
    }
}

void FmxOsc::noteOn(double f0) {
    const FmxPatch& p = patch_->patch;
    // The MIDI note number of f0, with f0 floored at 1 Hz; 440 Hz gives 69.
    const double note = 69 + 12 * std::log2(std::max(1.0, f0) / 440);
    for (int k = 0; k < FMX_OPS; ++k) {
        const FmxOp& o = p.ops[k];
        OpState& s = op_[k];
        s.ksGain = 1;
        s.rateF = 1;
        if (o.ks) {
            const double d = note - o.bp;
            const double oct = std::abs(d) / 12;
            const double depth = d < 0 ? o.ld : o.rd;
            const int curve = d < 0 ? o.lc : o.rc;
            if (depth > 0) {
                // Curves 0 and 3 scale linearly, up to 24 dB per octave at depth 99. Curves 1 and
                // 2 scale exponentially. For example, depth 99 with curve 0 one octave below the
                // break point gives 24 dB.
                const double mag = curve == 0 || curve == 3 ? depth / 99 * 24 * oct
                                                            : depth / 99 * 6 * (std::exp2(1.4 * oct) - 1);
                double dB = std::min(96.0, mag);
                // Curves 0 and 1 attenuate and curves 2 and 3 boost, so the example above becomes
                // -24 dB, a gain of about 0.063.
                if (curve <= 1) dB = -dB;
                s.ksGain = std::pow(10.0, std::clamp(dB, -96.0, 24.0) / 20);
            }
            const double x = std::clamp(std::floor(note / 3) - 7, 0.0, 31.0);
            // Rate scaling takes steps of three notes from note 21, in the range 0..31. For note
            // 69 that is 16; with rs 7 the factor is 2^-3.5, about 0.088. This divides segment
            // times, so the envelope runs about 11 times faster.
            s.rateF = std::exp2(-(o.rs * x / 8) / 4);
        }
        s.stage = 1;
        s.seg = 1;
        // A stepped envelope that must rise starts from no lower than -56 dB.
        if (o.eg && o.egL[0] > s.db && s.db < -56) s.db = -56;
    }
    if (p.peg.on) {
        // The pitch envelope starts at its last level and moves through segments 0..2.
        pegValue_ = pegStart_ = p.peg.L[3];
        pegSeg_ = 0;
        pegTime_ = 0;
    }
    if (p.lfo.on) {
        lfoTime_ = 0;
        // A synced LFO restarts its cycle. A free LFO takes its phase from absolute time, so it
        // stays continuous across notes.
        lfoPhase_ = p.lfo.sync ? 0 : wrap(time_ * p.lfo.rate);
        lfoHold_ = rng_.range(-1, 1);
    }
}

void FmxOsc::noteOff() {
    for (OpState& s : op_) {
        // Operators already idle stay idle; all others enter release, which is stage 3 for the
        // simple envelope and segment 5 for the stepped one.
        if (s.stage != 0) s.stage = 3;
        if (s.seg != 0) s.seg = 5;
    }
    if (patch_->patch.peg.on) {
        // The pitch envelope releases from its current value toward its last level.
        pegStart_ = pegValue_;
        pegSeg_ = 5;
        pegTime_ = 0;
    }
}

void FmxOsc::applyLanes() {
    const FmxPatch& p = patch_->patch;
    // Lane times are measured from the patch's t0.
    const double tau = time_ - p.t0;
    const int nl = std::min<int>(FMX_MAX_LANES, static_cast<int>(p.lanes.size()));
    for (int li = 0; li < nl; ++li) {
        const FmxLane& lane = p.lanes[li];
        const auto& pts = lane.points;
        const int n = static_cast<int>(pts.size());
        int& at = laneAt_[li];
        // The cursor only moves forward, so the search costs little per block; takePayload puts it
        // back at the start.
        while (at + 1 < n && pts[at + 1].first <= tau)
            ++at;
        double v;
        // Before the first point the value is the first point's, and past the last point it is the
        // last point's. Between points it is linear. This reads pts[0], so each lane needs at
        // least one point.
        if (tau < pts[0].first)
            v = pts[0].second;
        else if (at + 1 >= n)
            v = pts[n - 1].second;
        else {
            const auto& [t0, v0] = pts[at];
            const auto& [t1, v1] = pts[at + 1];
            // Two points at the same time give a step to the later value.
            v = t1 > t0 ? v0 + (v1 - v0) * (tau - t0) / (t1 - t0) : v1;
        }
        const int a = lane.a, b = lane.b;
        // A lane always sets the target. It sets the current value only when no glide is running,
        // so an active glide carries the change smoothly.
        auto both = [this](double& cur, double& target, double value) {
            target = value;
            if (!gliding_) cur = value;
        };
        switch (lane.kind) {
        case FmxLane::INDEX:
            indexLane_ = true;
            // The index and warp lanes override the per-sample parameters of the same name for as
            // long as the patch stays loaded.
            indexOver_ = std::clamp(v, 0.0, 64.0);
            break;
        case FmxLane::WARP:
            warpLane_ = true;
            warpOver_ = std::clamp(v, 0.25, 4.0);
            break;
        case FmxLane::MATRIX:
            both(m_[a][b], mT_[a][b], std::clamp(v, -64.0, 64.0));
            break;
        case FmxLane::FIXED:
            both(fx_[a], fxT_[a], std::clamp(v, 0.0, 20000.0));
            break;
        case FmxLane::RATIO:
            // Ratios that are zero or negative fall back to 1.
            both(r_[a], rT_[a], v > 0 ? std::min(v, 64.0) : 1.0);
            break;
        case FmxLane::LEVEL:
            both(l_[a], lT_[a], std::clamp(v, 0.0, 1.0));
            break;
        case FmxLane::DETUNE:
            both(detF_[a], detFT_[a], std::exp2(std::clamp(v, -2400.0, 2400.0) / 1200));
            break;
        }
    }
}

bool FmxOsc::opActive(int k) const {
    return patch_->patch.ops[k].eg ? op_[k].seg != 0 : op_[k].stage != 0;
}

double FmxOsc::envStep(int k, double fs) {
    const FmxOp& o = patch_->patch.ops[k];
    OpState& s = op_[k];
    if (!o.eg) {
        switch (s.stage) {
        case 1:
            // Linear attack lasting o.a seconds at the processing rate.
            s.env += 1 / (o.a * fs);
            if (s.env >= 1) {
                s.env = 1;
                s.stage = 2;
            }
            break;
        case 2:
            // Exponential decay toward the sustain level o.s at the block's decayK.
            s.env = o.s + (s.env - o.s) * s.decayK;
            break;
        case 3:
            s.env *= s.relK;
            // The release ends once the level falls below 1e-5, and the operator becomes idle.
            if (s.env < 1e-5) {
                s.env = 0;
                s.stage = 0;
            }
            break;
        default:
            return 0;
        }
        return s.env;
    }
    if (s.seg == 0) return 0;
    // Segments 4 and 6 are holds, so they are not stepped. Segment 4 holds the sustain level, and
    // segment 6 holds the level after release.
    if (s.seg != 4 && s.seg != 6) {
        const double target = s.seg == 5 ? o.egL[3] : o.egL[s.seg - 1];
        const double rate = s.dxRate[s.seg];
        bool reached;
        if (target > s.db) {
            // Rising steps grow with depth below 0 dB: at -60 dB the step is about 11 times the
            // rate, and at 0 dB it is the rate itself. Falling steps are linear in dB.
            s.db += rate * (1 - 0.1661 * s.db);
            reached = s.db >= target;
        } else {
            s.db -= rate;
            reached = s.db <= target;
        }
        if (reached) {
            s.db = target;
            if (s.seg == 5) {
                // A release that ends at or below -95 dB leaves the operator idle at -96 dB; any
                // other end level is held.
                s.seg = o.egL[3] <= SILENT_DB ? 0 : 6;
                if (s.seg == 0) s.db = -96;
            } else if (s.seg == 3) {
                // After the third segment the envelope either loops back to the first or holds at
                // sustain.
                s.seg = o.egLoop ? 1 : 4;
            } else {
                ++s.seg;
            }
        }
    }
    if (s.seg == 0 || s.db <= SILENT_DB) return 0;
    // The level in dB becomes a linear gain, times key scaling; for example, -6 dB is about 0.501.
    // The simple envelope gets its key scaling through vs instead.
    return std::pow(10.0, s.db / 20) * s.ksGain;
}

double FmxOsc::pitchEnvStep() {
    const FmxPitchEnv& e = patch_->patch.peg;
    if (!e.on) return 0;
    // Segments 3 and 6 hold, which are the sustain and the end of release.
    if (pegSeg_ == 3 || pegSeg_ == 6) return pegValue_;
    pegTime_ += 1 / sr_;
    const int idx = pegSeg_ == 5 ? 3 : pegSeg_;
    const double target = e.L[idx], dur = e.T[idx];
    // The value moves linearly from the segment's start to its level over T seconds. Time advances
    // once per output sample. The result is in semitones.
    pegValue_ = pegStart_ + (target - pegStart_) * std::min(1.0, pegTime_ / dur);
    if (pegTime_ >= dur) {
        pegValue_ = pegStart_ = target;
        pegTime_ = 0;
        pegSeg_ = pegSeg_ == 5 ? 6 : pegSeg_ + 1;
    }
    return pegValue_;
}

double FmxOsc::lfoStep(double& am) {
    const FmxLfo& l = patch_->patch.lfo;
    am = 0;
    if (!l.on) return 1;
    lfoTime_ += 1 / sr_;
    // A delayed LFO is silent for the first half of its delay, then fades in linearly. For
    // example, with a 1 s delay it starts at 0.5 s and is full at 1 s.
    const double z = l.delay > 0 ? std::clamp((lfoTime_ - l.delay / 2) / (l.delay / 2), 0.0, 1.0) : 1.0;
    lfoPhase_ += l.rate / sr_;
    if (lfoPhase_ >= 1) {
        lfoPhase_ -= std::floor(lfoPhase_);
        // Each new cycle draws a new sample-and-hold value.
        lfoHold_ = rng_.range(-1, 1);
    }
    const double ph = lfoPhase_;
    double w;
    switch (l.wave) {
    case 0:
        // Wave 0 is a triangle from -1, wave 1 a falling saw, wave 2 a rising saw, wave 3 a
        // square, wave 4 a sine, and any other value is sample-and-hold.
        w = ph < 0.5 ? 4 * ph - 1 : 3 - 4 * ph;
        break;
    case 1:
        w = 1 - 2 * ph;
        break;
    case 2:
        w = 2 * ph - 1;
        break;
    case 3:
        w = ph < 0.5 ? 1 : -1;
        break;
    case 4:
        w = tableSine(sineTable(), ph);
        break;
    default:
        w = lfoHold_;
        break;
    }
    // Amplitude modulation depth is 0..amp. The pitch factor is 2^(pitch * w * z / 12); for
    // example, pitch 12 at w = 1 doubles the frequency.
    am = l.amp * z * (0.5 + 0.5 * w);
    return l.pitch != 0 ? std::exp(l.pitch * w * z * LN2_12) : 1.0;
}

bool FmxOsc::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    float* left = out.channels > 0 ? out.data[0] : nullptr;
    const FmxPatch& p = patch_->patch;
    const bool gate = b.params[GATE].first() > 0.5;
    const ParamIn& freq = b.params[FREQUENCY];
    const ParamIn& det = b.params[DETUNE];
    // The gate is read once per block, at its first frame, and only its edges start or release a
    // note.
    if (gate && !gate_) {
        gate_ = played_ = true;
        idle_ = 0;
        noteOn(freq.first() * std::exp2(clampNum(det.first(), -24000, 24000) / 1200));
    } else if (!gate && gate_) {
        gate_ = false;
        noteOff();
    }
    if (!p.lanes.empty()) applyLanes();
    // High quality runs the operators at twice the rate and filters before keeping one sub-sample
    // per output frame.
    const int os = p.hq ? 2 : 1;
    const double fs = os * sr_;
    // Per-block envelope and level coefficients.
    for (int k = 0; k < FMX_OPS; ++k) {
        const FmxOp& o = p.ops[k];
        OpState& s = op_[k];
        // The decay and release time constants are a quarter of d and rl seconds. For example, d =
        // 1 falls to 1/e of the way in 0.25 s.
        s.decayK = std::exp(-1 / (o.d * fs / 4));
        s.relK = std::exp(-1 / (o.rl * fs / 4));
        if (o.eg)
            for (int seg = 1; seg <= 5; ++seg) {
                const double t = seg == 5 ? o.egT[3] : (seg <= 3 ? o.egT[seg - 1] : 1);
                // Each segment covers 96 dB in its time, divided by the rate-scaling factor. For
                // example, 0.5 s at 48 kHz with factor 1 gives 0.004 dB per sample.
                s.dxRate[seg] = 96 / (t * s.rateF * fs);
            }
        // Velocity sensitivity o.v blends between full level and velocity: 0 ignores velocity and
        // 1 follows it fully.
        s.vs = (1 - o.v + o.v * vel_) * (o.eg ? 1 : s.ksGain);
    }
    // An operator that is not heard and modulates nothing is neither computed nor waited for.
    for (int k = 0; k < FMX_OPS; ++k) {
        bool used = l_[k] != 0 || lT_[k] != 0;
        for (int j = 0; j < FMX_OPS && !used; ++j)
            used = m_[j][k] != 0 || mT_[j][k] != 0;
        matters_[k] = used;
    }
    bool anyActive = false;
    for (int k = 0; k < FMX_OPS; ++k)
        anyActive = anyActive || (matters_[k] && opActive(k));
    const bool silentNow = !gate_ && !anyActive;
    // With no gate and no audible or modulating operator still sounding, the block is written as
    // silence.
    if (!left || silentNow) {
        for (int c = 0; c < out.channels; ++c)
            std::fill_n(out.data[c], n, 0.0f);
    } else {
        const float* sine = sineTable();
        const bool constPitch = freq.constant() && det.constant();
        const double fBlock = freq.first() * std::exp2(clampNum(det.first(), -24000, 24000) / 1200);
        const ParamIn& idx = b.params[INDEX];
        const ParamIn& warp = b.params[WARP];
        std::array<double, FMX_OPS> rw{};
        double lastW = -1;
        const double glideFrac = 0.0016 / os;
        const double twoPiInv = 1 / (2 * std::numbers::pi);
        for (int i = 0; i < n; ++i) {
            const double pe = pitchEnvStep();
            double am = 0;
            double pm = lfoStep(am);
            if (pe != 0) pm *= std::exp(pe * LN2_12);
            const double f0 =
                (constPitch ? fBlock : freq[i] * std::exp2(clampNum(det[i], -24000, 24000) / 1200)) * pm;
            const double I = indexLane_ ? indexOver_ : clampNum(idx[i], 0, 64);
            const double W = warpLane_ ? warpOver_ : clampNum(warp[i], 0.25, 4);
            // Warped ratios r^W are recomputed only when W changes or a glide is moving the
            // ratios. For example, ratio 2 with W 2 gives 4.
            if (W != lastW || gliding_) {
                for (int k = 0; k < FMX_OPS; ++k)
                    rw[k] = W == 1 ? r_[k] : std::pow(r_[k], W);
                lastW = W;
            }
            double mix = 0;
            for (int s = 0; s < os; ++s) {
                // The glide fraction is halved at double rate, so the glide keeps the same
                // duration per output sample.
                if (gliding_) glideStep(glideFrac);
                std::array<double, FMX_OPS> ynew{};
                double sub = 0;
                for (int k = 0; k < FMX_OPS; ++k) {
                    if (!matters_[k]) continue;
                    const double env = envStep(k, fs);
                    // A skipped operator leaves ynew at 0, so it modulates nothing on the next
                    // step.
                    if (env == 0) continue; // idle or silent: no output, nothing to modulate with
                    OpState& st = op_[k];
                    const FmxOp& o = p.ops[k];
                    double vs = st.vs;
                    if (o.ams != 0 && am != 0) vs *= 1 - o.ams * am;
                    const double fk = (fx_[k] > 0 ? fx_[k] : f0 * rw[k]) * detF_[k];
                    double mu = 0;
                    for (int j = 0; j < FMX_OPS; ++j)
                        if (m_[k][j] != 0) mu += m_[k][j] * op_[j].y;
                    mu *= I;
                    double v;
                    if (p.mode == 0) {
                        // Mode 0 is phase modulation: the scaled modulation, in radians, offsets
                        // the phase by mu / 2pi cycles.
                        st.phase = wrap(st.phase + fk / fs);
                        v = wave(sine, o.w, wrap(st.phase + mu * twoPiInv));
                    } else {
                        // Other modes scale the frequency by 1 + mu. Mode 1 never lets the phase
                        // run backwards, while the remaining modes allow it.
                        double inc = fk * (1 + mu) / fs;
                        if (p.mode == 1 && inc < 0) inc = 0;
                        st.phase = wrap(st.phase + inc);
                        v = wave(sine, o.w, st.phase);
                    }
                    ynew[k] = v * env * vs;
                    sub += ynew[k] * l_[k];
                }
                for (int k = 0; k < FMX_OPS; ++k)
                    op_[k].y = ynew[k];
                if (os == 2) {
                    // Two cascaded biquads (transposed direct form II).
                    for (int q = 0; q < 2; ++q) {
                        double& z1 = bz_[q * 2];
                        double& z2 = bz_[q * 2 + 1];
                        const double y = bq_[0] * sub + z1;
                        z1 = bq_[1] * sub - bq_[3] * y + z2;
                        z2 = bq_[2] * sub - bq_[4] * y;
                        sub = y;
                    }
                }
                // At double rate only the last filtered sub-sample is kept, which decimates by
                // two.
                mix = sub;
            }
            const double y = mix - dcX_ + 0.995 * dcY_;
            dcX_ = mix;
            // Very small feedback values are flushed to zero so the blocker does not keep working
            // on a decaying tail.
            dcY_ = std::abs(y) < 1e-20 ? 0.0 : y;
            const double ay = std::abs(y);
            // Above 0.8 the signal is bent through tanh, so its magnitude stays below 1; for
            // example, 1.0 becomes about 0.952.
            const double lim = ay <= 0.8 ? y : std::copysign(0.8 + 0.2 * std::tanh((ay - 0.8) / 0.2), y);
            left[i] = static_cast<float>(lim);
        }
        for (int c = 1; c < out.channels; ++c)
            std::copy_n(left, n, out.data[c]);
    }
    if (gliding_) {
        double diff = 0;
        for (int k = 0; k < FMX_OPS; ++k) {
            diff = std::max({diff, std::abs(r_[k] - rT_[k]), std::abs(l_[k] - lT_[k]),
                             std::abs(detF_[k] - detFT_[k]), std::abs(fx_[k] - fxT_[k])});
            for (int j = 0; j < FMX_OPS; ++j)
                diff = std::max(diff, std::abs(m_[k][j] - mT_[k][j]));
        }
        // Once every current value is within 1e-6 of its target, the values snap to the targets
        // and the glide ends.
        if (diff < 1e-6) loadTargets(false);
    }
    // Time advances by the block length; lanes and the free-running LFO phase read it.
    time_ += n / sr_;
    // Only after a note has played: a node made ahead of its note waits for its gate.
    if (played_ && !gate_) {
        bool any = false;
        for (int k = 0; k < FMX_OPS; ++k)
            any = any || (matters_[k] && opActive(k));
        if (!any) {
            idle_ += n / sr_;
            // Once nothing relevant has sounded for END_AFTER seconds after release, process
            // returns false; any activity resets the count.
            if (idle_ > END_AFTER) return false;
        } else {
            idle_ = 0;
        }
    }
    return true;
}

} // namespace sv
