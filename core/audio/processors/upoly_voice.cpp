// One voice of "cb-upoly" over a run of frames: envelopes and modulation per frame, then the
// oscillators, the filters, the AC coupling, the gain and the pan.
#include "core/audio/processors/upoly.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {
namespace {

// One row of sums per modulation destination; Level's row stays unused because level routes go to
// the per-oscillator `levels` table instead.
constexpr int NDST = static_cast<int>(UDst::COUNT);
// With the next constant this shapes a released voice's tail: at 48 kHz the gain falls linearly to
// zero over 240 frames and then holds zero for the last 48 frames before endAge.
constexpr double END_FADE = 0.005;    // s, a released voice's last linear fade
constexpr double END_SILENCE = 0.001; // s, silence before its end

// Maps x from -1..1 onto the table's 1025 points with linear interpolation, holding the end values
// outside that range; x = 0 lands on pos 512, x = 0.5 on pos 768, and x just under 1 keeps i + 1
// at most 1024.
double curveAt(const float* c, double x) {
    if (x <= -1) return c[0];
    if (x >= 1) return c[UCURVE_POINTS - 1];
    const double pos = (x + 1) * 0.5 * (UCURVE_POINTS - 1);
    const int i = static_cast<int>(pos);
    return c[i] + (c[i + 1] - c[i]) * (pos - i);
}

// True when v[a..b) holds a single value; a run of zero or one frame counts as constant.
bool constantRun(const float* v, int a, int b) {
    for (int i = a + 1; i < b; ++i)
        if (v[i] != v[a]) return false;
    return true;
}

} // namespace

// Advances voice state frame by frame for output frames a..b, then runs oscillators, filters, AC
// coupling, gain and pan over the frames that still sound. patch_ must be set, and b - a must not
// exceed QUANTUM, the size of every scratch array.
void UPoly::renderVoice(Voice& v, const float* const* in, float* outL, float* outR, int a, int b) {
    const int n = b - a;
    if (n <= 0 || v.done) return;
    const CompactPatch& P = *patch_;

    // Which sums the slots feed; only those are cleared and read.
    bool used[NDST] = {};
    // Bit o is set when some slot modulates oscillator o's level.
    unsigned levelUsed = 0;
    for (int m = 0; m < P.modCount; ++m) {
        const UMod& mod = P.mods[static_cast<size_t>(m)];
        if (mod.dst == UDst::Level)
            levelUsed |= 1u << mod.osc;
        else
            used[static_cast<int>(mod.dst)] = true;
    }
    double sums[NDST][QUANTUM];
    double levels[UNOSC][QUANTUM];
    // Rows of unused destinations stay uninitialised; each is read only through a pointer that is
    // null unless its `used` flag is set.
    for (int d = 0; d < NDST; ++d)
        if (used[d]) std::fill_n(sums[d], n, 0.0);
    for (int o = 0; o < UNOSC; ++o)
        if (levelUsed & (1u << o)) std::fill_n(levels[o], n, 0.0);

    // gain holds amplitude times the release and kill fades, fmul the note frequency per frame,
    // and ff each filter's envelope cutoff per frame.
    double gain[QUANTUM], fmul[QUANTUM], ff[2][QUANTUM];
    const double invSr = 1 / sr_;
    // A kill fades out linearly over 0.02 s, which is 960 frames at 48 kHz.
    const double killStep = 1 / (0.02 * sr_);
    // Key follow spans two octaves each way: MIDI 72 gives 0.5, 84 gives 1, and notes beyond are
    // clamped.
    const double key = std::clamp((v.midi - 60) / 24.0, -1.0, 1.0);
    const double fadeFrames = END_FADE * sr_, silentFrames = END_SILENCE * sr_;
    const bool f2 = v.filt[1].on;
    // Cut short when the voice finishes inside the run, so every later stage touches only frames
    // the voice actually produced.
    int end = n; // frames the voice still sounds in this run

    for (int i = 0; i < n; ++i) {
        const int fi = a + i;
        // The voice's age in seconds; age advances only at the end of the frame, so the first
        // frame uses 0.
        const double tv = v.age * invSr;
        double g = 1;
        if (!v.released) {
            // Linear attack to peak, one frame that lands exactly on peak, then a per-frame
            // exponential approach toward peak * aSus with coefficient aDecay.
            if (tv < v.aAttack) {
                v.amp = v.peak * tv / v.aAttack;
            } else if (!v.aDone) {
                v.amp = v.peak;
                v.aDone = true;
            } else {
                const double s = v.peak * v.aSus;
                v.amp = s + (v.amp - s) * v.aDecay;
            }
            // The modulation envelope follows the same three phases, normalised to 1.
            if (tv < v.mAttack) {
                v.menv = tv / v.mAttack;
            } else if (!v.mDone) {
                v.menv = 1;
                v.mDone = true;
            } else {
                v.menv = v.mSus + (v.menv - v.mSus) * v.mDecay;
            }
            // Filter envelopes run from cut0 to peak, then settle toward sus. Filter 2 is only
            // advanced while it is on.
            for (int k = 0; k < (f2 ? 2 : 1); ++k) {
                Filter& F = v.filt[static_cast<size_t>(k)];
                if (tv < F.attack)
                    F.freq = F.cut0 + (F.peak - F.cut0) * tv / F.attack;
                else if (!F.attackDone) {
                    F.freq = F.peak;
                    F.attackDone = true;
                } else {
                    F.freq = F.sus + (F.freq - F.sus) * F.decay;
                }
            }
        } else {
            // Release multiplies amplitude and mod envelope by their per-frame coefficients, and
            // each filter envelope approaches relTarget.
            v.amp *= v.aRel;
            v.menv *= v.mRel;
            for (int k = 0; k < (f2 ? 2 : 1); ++k) {
                Filter& F = v.filt[static_cast<size_t>(k)];
                F.freq = F.relTarget + (F.freq - F.relTarget) * F.relCoef;
            }
            // Frames left before endAge. The voice is done once this reaches zero, and g applies
            // the end fade described at END_FADE.
            const double left = static_cast<double>(v.endAge - v.age);
            if (left <= 0) v.done = true;
            g = std::clamp((left - silentFrames) / fadeFrames, 0.0, 1.0);
        }
        // A kill multiplies with any release fade and ends the voice when its own fade reaches
        // zero.
        if (v.killed) {
            v.fade -= killStep;
            if (v.fade <= 0) {
                v.fade = 0;
                v.done = true;
            }
            g *= v.fade;
        }
        ff[0][i] = v.filt[0].freq;
        ff[1][i] = v.filt[1].freq;

        // Slots that share a destination add up. Per-voice sources come from voice state; the
        // other sources read the input of the same index at this frame.
        for (int m = 0; m < P.modCount; ++m) {
            const UMod& mod = P.mods[static_cast<size_t>(m)];
            double x;
            switch (mod.src) {
            case USrc::Menv:
                x = v.menv;
                break;
            case USrc::Vel:
                x = v.velE;
                break;
            case USrc::Key:
                x = key;
                break;
            case USrc::Rand:
                x = v.rnd;
                break;
            default:
                x = in[static_cast<int>(mod.src)][fi];
                break;
            }
            if (mod.curve) x = curveAt(mod.curve, x);
            // Each slot contributes amount * scale * (optionally curved) source.
            const double add = mod.amount * mod.scale * x;
            if (mod.dst == UDst::Level)
                levels[mod.osc][i] += add;
            else
                sums[static_cast<int>(mod.dst)][i] += add;
        }

        // A retune glides f toward target exponentially, by retuneCoef each frame.
        if (v.retuning) v.f = v.target + (v.f - v.target) * v.retuneCoef;
        double fr = v.f;
        // Glide scales the note by r0 at onset, easing to 1 at glideT; with r0 = 0.5 the frequency
        // is 0.707 of the note halfway through.
        if (tv < v.glideT) fr *= std::pow(v.r0, 1 - tv / v.glideT);
        fmul[i] = fr;
        gain[i] = v.amp * g;
        ++v.age;
        // The frame on which the voice ends is still rendered, at zero gain, before the loop
        // stops.
        if (v.done) {
            end = i + 1;
            break;
        }
    }

    // Pitch: bend and the pitch sum, in cents, on every oscillator.
    const bool pitchMod = used[static_cast<int>(UDst::Pitch)];
    // Per-frame exponentials run only when pitch is modulated or the bend input varies; otherwise
    // a single ratio serves the whole run. For example, 1200 cents doubles the frequency.
    if (pitchMod || !constantRun(in[BEND], a, a + end)) {
        for (int i = 0; i < end; ++i)
            fmul[i] *=
                centsRatio(in[BEND][a + i] + (pitchMod ? sums[static_cast<int>(UDst::Pitch)][i] : 0.0));
    } else if (in[BEND][a] != 0) {
        const double c = centsRatio(in[BEND][a]);
        for (int i = 0; i < end; ++i)
            fmul[i] *= c;
    }

    // Oscillators into the voice mix.
    double mixL[QUANTUM], mixR[QUANTUM];
    std::fill_n(mixL, end, 0.0);
    std::fill_n(mixR, end, 0.0);
    float freq[QUANTUM], oscL[QUANTUM], oscR[QUANTUM], pwA[QUANTUM], syncA[QUANTUM], foldA[QUANTUM];
    const double* pwSum = used[static_cast<int>(UDst::Pw)] ? sums[static_cast<int>(UDst::Pw)] : nullptr;
    const double* syncSum = used[static_cast<int>(UDst::Sync)] ? sums[static_cast<int>(UDst::Sync)] : nullptr;
    const double* foldSum = used[static_cast<int>(UDst::Fold)] ? sums[static_cast<int>(UDst::Fold)] : nullptr;
    // Only the first nosc entries of osc are played. A level is its base plus modulation, floored
    // at zero.
    for (int k = 0; k < v.nosc; ++k) {
        Osc& s = v.osc[static_cast<size_t>(k)];
        const double* lvl = levelUsed & (1u << s.index) ? levels[s.index] : nullptr;
        auto levelAt = [&](int i) { return lvl ? std::max(0.0, s.level + lvl[i]) : std::max(0.0, s.level); };
        const double fo = s.octF * s.detuneF;
        // VA frequency is clamped to 0.1..22000 Hz. Each parameter is a single value when
        // unmodulated and a per-frame clamped array otherwise.
        if (s.wave == UWave::Va) {
            for (int i = 0; i < end; ++i)
                freq[i] = static_cast<float>(std::clamp(fmul[i] * fo, 0.1, 22000.0));
            auto perFrame = [&](const double* sum, float base, float lo, float hi, float* arr, float& one) {
                if (!sum) {
                    one = std::clamp(base, lo, hi);
                    return ParamIn{&one, 1};
                }
                for (int i = 0; i < end; ++i)
                    arr[i] = static_cast<float>(std::clamp(base + sum[i], double(lo), double(hi)));
                return ParamIn{arr, end};
            };
            float pw1, sync1, fold1;
            const float zero = 0;
            // Order must follow VaOsc's parameter order: frequency, a constant zero, pulse width,
            // sync, fold, drift, sub and spread.
            const ParamIn params[VaOsc::PARAM_COUNT] = {
                {freq, end},
                {&zero, 1},
                perFrame(pwSum, s.pw, 0.02f, 0.98f, pwA, pw1),
                perFrame(syncSum, s.sync, 1, 16, syncA, sync1),
                perFrame(foldSum, s.fold, 0, 1, foldA, fold1),
                {&s.drift, 1},
                {&s.sub, 1},
                {&s.spread, 1},
            };
            float* chans[2] = {oscL, oscR};
            const AudioOut out{2, chans};
            Block blk;
            blk.frames = end;
            blk.outputs = std::span(&out, 1);
            blk.params = std::span(params, VaOsc::PARAM_COUNT);
            v.va[static_cast<size_t>(k)].process(blk);
            // VA output enters the mix already stereo; the panL and panR gains are not applied to
            // it.
            for (int i = 0; i < end; ++i) {
                const double l = levelAt(i);
                mixL[i] += oscL[i] * l;
                mixR[i] += oscR[i] * l;
            }
        } else if (s.wave == UWave::Noise) {
            // Noise draws one value per frame from the shared generator and uses only the first
            // unison slot's pan.
            for (int i = 0; i < end; ++i) {
                const double y = rng_.range(-1, 1) * levelAt(i);
                mixL[i] += y * s.panL[0];
                mixR[i] += y * s.panR[0];
            }
        } else {
            // Each unison copy keeps its own phase, frequency ratio and pan.
            for (int j = 0; j < s.n; ++j) {
                double p = s.phase[static_cast<size_t>(j)];
                const double r = s.ratio[static_cast<size_t>(j)] * fo * invSr;
                const double pl = s.panL[static_cast<size_t>(j)], pr = s.panR[static_cast<size_t>(j)];
                for (int i = 0; i < end; ++i) {
                    // The increment is capped below half a cycle, so a single subtraction wraps
                    // the phase; 440 Hz at 48 kHz gives about 0.0092.
                    const double dt = std::min(0.49, fmul[i] * r);
                    p += dt;
                    if (p >= 1) p -= 1;
                    double y;
                    switch (s.wave) {
                    case UWave::Sine:
                        y = std::sin(2 * std::numbers::pi * p);
                        break;
                    case UWave::Triangle: {
                        // A quarter-cycle shift makes the triangle start at 0 and peak at p =
                        // 0.25.
                        double q = p + 0.25;
                        if (q >= 1) q -= 1;
                        y = 1 - 4 * std::abs(q - 0.5);
                        break;
                    }
                    case UWave::Square: {
                        double q = p + 0.5;
                        if (q >= 1) q -= 1;
                        // The square is built from two saw edges, with a blep correction at the
                        // wrap (p) and at the half-cycle edge (where q wraps).
                        y = 0.85 * ((p < 0.5 ? 1.0 : -1.0) + blep(p, dt) - blep(q, dt));
                        break;
                    }
                    default:
                        // Saw, and any other wave value: a ramp from -1 to 1 with a blep
                        // correction at the wrap.
                        y = 0.85 * (2 * p - 1 - blep(p, dt));
                        break;
                    }
                    const double l = y * levelAt(i);
                    mixL[i] += l * pl;
                    mixR[i] += l * pr;
                }
                s.phase[static_cast<size_t>(j)] = p;
            }
        }
    }

    // Filters, AC coupling, gain and pan.
    const double* cut1 =
        used[static_cast<int>(UDst::Cutoff)] ? sums[static_cast<int>(UDst::Cutoff)] : nullptr;
    const double* cut2 = used[static_cast<int>(UDst::Cut2)] ? sums[static_cast<int>(UDst::Cut2)] : nullptr;
    const double* reso = used[static_cast<int>(UDst::Reso)] ? sums[static_cast<int>(UDst::Reso)] : nullptr;
    const double* morphS =
        used[static_cast<int>(UDst::Morph)] ? sums[static_cast<int>(UDst::Morph)] : nullptr;
    const double* ampS = used[static_cast<int>(UDst::Amp)] ? sums[static_cast<int>(UDst::Amp)] : nullptr;
    const double* panS = used[static_cast<int>(UDst::Pan)] ? sums[static_cast<int>(UDst::Pan)] : nullptr;
    // Mono voices filter and AC-couple the left mix only; ys[1] then aliases mixL, so both outputs
    // receive it.
    const int chans = v.stereo ? 2 : 1;
    const double mixG = P.mixG;

    struct Drive {
        double dg = 1, scale = 1;
    };
    // Ladder input is always saturated: drive 0 gives dg 1 and scale 1, while drive 0.2 gives dg 2
    // and scale about 1.03. Character filters saturate only when drive > 0.
    auto driveOf = [](const Filter& F) {
        Drive d;
        if (F.kind == UFilterKind::Ladder) {
            d.dg = 1 + 5 * F.drive;
            d.scale = 1 / (F.drive > 0 ? 0.9 * std::tanh(d.dg) + 0.1 : 1.0);
        } else if (F.kind == UFilterKind::Character && F.drive > 0) {
            d.dg = 1 + 4 * F.drive;
            d.scale = 1 / fth(d.dg);
        }
        return d;
    };
    const Drive d1 = driveOf(v.filt[0]);
    const Drive d2 = driveOf(v.filt[1]);
    // Coefficients update once per frame and serve both channels, so this must run before `run`
    // for that frame.
    auto prepare = [&](Filter& F, double fc, double q) {
        switch (F.kind) {
        case UFilterKind::Biquad:
            F.bq.update(fc, q, sr_);
            break;
        case UFilterKind::Ladder:
            F.ladder.update(fc, sr_);
            break;
        case UFilterKind::Character:
            F.chr.update(fc, q, sr_);
            break;
        }
    };
    auto run = [&](Filter& F, const Drive& d, int ch, double x, double q, double morph) {
        switch (F.kind) {
        case UFilterKind::Biquad:
            return F.bq.tick(ch, x);
        case UFilterKind::Ladder:
            return F.ladder.tick(ch, utanh(x * d.dg) * d.scale, 4.1 * q);
        default:
            return F.chr.tick(ch, F.drive > 0 ? fth(x * d.dg) * d.scale : x, q, morph, F.drive);
        }
    };
    // Resonance modulation is scaled per filter; ladder and character q is clamped to 0..1.2,
    // while biquad q is not clamped.
    auto qOf = [&](const Filter& F, int i) {
        double q = F.baseQ + (reso ? reso[i] * F.qScale : 0.0);
        if (F.kind != UFilterKind::Biquad) q = std::clamp(q, 0.0, 1.2);
        return q;
    };

    Filter& F1 = v.filt[0];
    Filter& F2 = v.filt[1];
    // Routes from velocity, key or the random value hold still: one exponential for the run.
    auto steady = [&](const double* sum) {
        if (!sum) return 1.0;
        for (int i = 1; i < end; ++i)
            if (sum[i] != sum[0]) return 0.0;
        return centsRatio(sum[0]);
    };
    const double cut1Once = steady(cut1), cut2Once = steady(cut2);
    if (cut1Once > 0) cut1 = nullptr;
    if (cut2Once > 0) cut2 = nullptr;
    // Cutoff is envelope times detune times modulation ratio: 1000 Hz with +1200 cents becomes
    // 2000 Hz.
    for (int i = 0; i < end; ++i) {
        const double fc1 = ff[0][i] * F1.detuneF * (cut1 ? centsRatio(cut1[i]) : cut1Once);
        const double q1 = qOf(F1, i);
        const double morph1 = std::clamp(F1.morph + (morphS ? morphS[i] : 0.0), 0.0, 1.0);
        prepare(F1, fc1, q1);
        double fc2 = 0, q2 = 0, morph2 = 0;
        if (f2) {
            fc2 = ff[1][i] * F2.detuneF * (cut2 ? centsRatio(cut2[i]) : cut2Once);
            q2 = qOf(F2, i);
            morph2 = std::clamp(F2.morph + (morphS ? morphS[i] : 0.0), 0.0, 1.0);
            prepare(F2, fc2, q2);
        }
        for (int c = 0; c < chans; ++c) {
            // mixG scales the mix before the filters, so it also sets how hard the drive stages
            // are pushed.
            const double x = (c == 0 ? mixL[i] : mixR[i]) * mixG;
            double o = run(F1, d1, c, x, q1, morph1);
            if (f2) {
                // Parallel feeds both filters the same input and scales their sum by 0.7; serial
                // feeds Filter 2 the output of Filter 1.
                if (F2.parallel)
                    o = (o + run(F2, d2, c, x, q2, morph2)) * 0.7;
                else
                    o = run(F2, d2, c, o, q2, morph2);
            }
            // The filtered frame goes back into the mix buffer, which is not read again.
            (c == 0 ? mixL : mixR)[i] = o;
        }
    }

    // The AC coupling, channel by channel, with its state in registers.
    double* ys[2] = {mixL, chans > 1 ? mixR : mixL};
    // Coefficients are shared by all voices, while state is kept per voice and channel; it is
    // copied to locals and stored back afterwards.
    for (int c = 0; c < chans; ++c) {
        double* y = ys[c];
        const double b0 = dcB0_, b1 = dcB1_, b2 = dcB2_, a1 = dcA1_, a2 = dcA2_;
        double x1 = v.dc[c][0], x2 = v.dc[c][1], y1 = v.dc[c][2], y2 = v.dc[c][3];
        for (int i = 0; i < end; ++i) {
            const double o = y[i];
            const double h = b0 * o + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = o, y2 = y1, y1 = h;
            y[i] = h;
        }
        v.dc[c][0] = x1, v.dc[c][1] = x2, v.dc[c][2] = y1, v.dc[c][3] = y2;
    }

    // Gain and pan into the output.
    for (int i = 0; i < end; ++i) {
        // Amp modulation adds to a factor of 1, so +0.5 gives 1.5 times the gain.
        const double g = gain[i] * (ampS ? 1 + ampS[i] : 1.0);
        double l = ys[0][i] * g, r = ys[1][i] * g;
        if (panS) {
            const double pan = std::clamp(panS[i], -1.0, 1.0);
            if (pan != 0) {
                // At pan -1 the right channel folds fully into the left; at -0.5 both gains are
                // about 0.707. Positive pan mirrors this.
                const double xp = pan <= 0 ? pan + 1 : pan;
                const double gl = std::cos(xp * std::numbers::pi / 2),
                             gr = std::sin(xp * std::numbers::pi / 2);
                if (pan <= 0) {
                    l = l + r * gl;
                    r = r * gr;
                } else {
                    r = r + l * gr;
                    l = l * gl;
                }
            }
        }
        // Adds into the outputs, so every voice's contribution sums there.
        outL[a + i] += static_cast<float>(l);
        outR[a + i] += static_cast<float>(r);
    }
}

} // namespace sv
