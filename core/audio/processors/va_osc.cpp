// Band-limited virtual-analogue oscillator "cb-va".
#include "core/audio/processors/va_osc.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace sv {

namespace {

// The shapes before band-limiting, phase 0..1.
double naiveWave(int shape, double p, double pw) {
    switch (shape) {
    case VaOsc::PULSE:
        return p < pw ? 1.0 : -1.0;
    case VaOsc::TRIANGLE:
        return 1 - 4 * std::abs(p - 0.5);
    case VaOsc::SINE:
        return std::sin(2 * std::numbers::pi * p);
    default:
        return 2 * p - 1;
    }
}

// The shapes band-limited with polyBLEP where they step; `dt` is the phase step per sample.
double blepWave(int shape, double p, double dt, double pw) {
    switch (shape) {
    case VaOsc::PULSE: {
        double q = p + 1 - pw;
        q -= std::floor(q);
        return naiveWave(shape, p, pw) + blep(p, dt) - blep(q, dt);
    }
    case VaOsc::TRIANGLE:
    case VaOsc::SINE:
        return naiveWave(shape, p, pw);
    default:
        return naiveWave(shape, p, pw) - blep(p, dt);
    }
}

} // namespace

VaOsc::Options VaOsc::Options::fromJson(const Json& j) {
    Options o;
    if (!j.is_object()) return o;
    if (auto it = j.find("uni"); it != j.end() && it->is_number())
        o.uni = static_cast<int>(std::clamp(it->get<double>(), 1.0, double(MAX_UNI)));
    if (auto it = j.find("shape"); it != j.end() && it->is_number()) {
        const double s = it->get<double>();
        o.shape = (s >= 0 && s <= 3) ? static_cast<int>(s) : SAW;
    }
    if (auto it = j.find("seed"); it != j.end() && it->is_number_unsigned()) o.seed = it->get<uint64_t>();
    return o;
}

void VaOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    n_ = std::clamp(options.uni, 1, MAX_UNI);
    shape_ = std::clamp(options.shape, 0, 3);
    seed_ = options.seed;
    for (int j = 0; j < n_; ++j) {
        const double p = n_ == 1 ? 0.0 : (2.0 * j / (n_ - 1) - 1) * 0.7;
        panL_[j] = std::cos((p + 1) * std::numbers::pi / 4);
        panR_[j] = std::sin((p + 1) * std::numbers::pi / 4);
    }
    reset();
}

void VaOsc::reset() {
    rng_.reseed(seed_);
    for (int j = 0; j < MAX_UNI; ++j) {
        slave_[j] = rng_.next();
        master_[j] = rng_.next();
        driftOffset_[j] = driftVelocity_[j] = 0;
    }
    subPhase_ = 0;
    oversampled_ = false;
    held_.fill(0);
    for (Decimator& d : decimators_)
        d.reset();
    lastOut_.fill(0);
}

double VaOsc::nextSub(double dt) {
    const double sdt = dt * 0.5; // an octave below the first voice
    subPhase_ += sdt;
    if (subPhase_ >= 1) subPhase_ -= 1;
    return blepWave(PULSE, subPhase_, sdt, 0.5);
}

bool VaOsc::process(const Block& b) {
    if (b.outputs.empty()) return true;
    const AudioOut& out = b.outputs[0];
    const ParamIn& freq = b.params[FREQUENCY];
    const ParamIn& detune = b.params[DETUNE];
    const ParamIn& pw = b.params[PW];
    const ParamIn& sync = b.params[SYNC];
    const ParamIn& fold = b.params[FOLD];
    const double drift = b.params[DRIFT].first();
    const double sub = b.params[SUB].first();
    const double spread = b.params[SPREAD].first();
    const int n = n_;
    const double norm = 1 / std::sqrt(double(n));

    for (int j = 0; j < n; ++j) {
        if (drift > 0) {
            driftVelocity_[j] += rng_.range(-1, 1) * 0.002;
            driftVelocity_[j] *= 0.995;
            driftOffset_[j] += driftVelocity_[j];
            driftOffset_[j] *= 0.999;
        }
        const double spreadCents = n == 1 ? 0.0 : (2.0 * j / (n - 1) - 1) * spread;
        ratio_[j] = std::exp2((spreadCents + driftOffset_[j] * drift * 40) / 1200);
    }

    if (!oversampled_) {
        for (int i = 0; i < b.frames && !oversampled_; ++i)
            oversampled_ = sync[i] > 1.001 || fold[i] > 0;
        if (oversampled_) {
            for (int c = 0; c < 2; ++c)
                decimators_[static_cast<size_t>(c)].reset(lastOut_[static_cast<size_t>(c)] /
                                                          static_cast<float>(norm));
            held_.fill(0);
        }
    }
    if (oversampled_) {
        processOversampled(b, n, norm);
        return true;
    }

    // A fixed detune costs one exponential per block, not one per frame.
    const double detuneMul = detune.constant() ? std::exp2(detune.first() / 1200) : 0.0;
    const bool f0Constant = freq.constant() && detune.constant();
    const double f0Block = f0Constant ? freq.first() * detuneMul : 0.0;
    const double invSr = 1 / sr_;

    float* outL = out.data[0];
    float* outR = out.channels > 1 ? out.data[1] : nullptr;
    // Copy by copy over the block, so each copy's phases stay in registers; every frame still adds
    // the copies in order, so the values are those of a frame-by-frame loop. Here no frame syncs
    // (above 1) or folds: those blocks take the oversampled path.
    for (int start = 0; start < b.frames; start += QUANTUM) {
        const int len = std::min(QUANTUM, b.frames - start);
        double f0[QUANTUM], dt[QUANTUM], sdt[QUANTUM], left[QUANTUM], right[QUANTUM];
        for (int i = 0; i < len; ++i) {
            const int fi = start + i;
            f0[i] = f0Constant ? f0Block
                               : freq[fi] * (detune.constant() ? detuneMul : std::exp2(detune[fi] / 1200));
            left[i] = right[i] = 0;
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < len; ++i) {
                dt[i] = std::min(0.49, f0[i] * ratio_[j] * invSr);
                sdt[i] = std::min(0.49, dt[i] * sync[start + i]);
            }
            // The shape is fixed for the run: each shape gets its own loop without the switch.
            auto run = [&](auto shape) {
                double m = master_[j], p = slave_[j];
                const double pl = panL_[j], pr = panR_[j];
                const bool withSub = j == 0 && sub > 0;
                for (int i = 0; i < len; ++i) {
                    m += dt[i];
                    if (m >= 1) m -= 1;
                    p += sdt[i];
                    if (p >= 1) p -= 1;
                    double y = blepWave(shape(), p, sdt[i], pw[start + i]);
                    if (withSub) y += sub * 0.8 * nextSub(dt[i]);
                    left[i] += y * pl;
                    right[i] += y * pr;
                }
                master_[j] = m;
                slave_[j] = p;
            };
            switch (shape_) {
            case PULSE:
                run(std::integral_constant<int, PULSE>{});
                break;
            case TRIANGLE:
                run(std::integral_constant<int, TRIANGLE>{});
                break;
            case SINE:
                run(std::integral_constant<int, SINE>{});
                break;
            default:
                run(std::integral_constant<int, SAW>{});
                break;
            }
        }
        for (int i = 0; i < len; ++i) {
            outL[start + i] = static_cast<float>(left[i] * norm);
            if (outR) outR[start + i] = static_cast<float>(right[i] * norm);
        }
    }
    lastOut_ = {outL[b.frames - 1], outR ? outR[b.frames - 1] : outL[b.frames - 1]};
    return true;
}

// The same oscillator at FACTOR times the rate, for the two stages whose edges no per-shape
// polynomial step removes: the slave's restart at every master cycle, and the folder, which
// changes the height of every edge it is given. So each sub-sample is built from the naive wave
// after the fold, and every edge that fell inside it (the slave's wrap, the pulse's fall, the
// restart, the sub's two edges) is corrected with a two-point polynomial step of its folded
// height, spread over the sub-samples either side; hence every copy runs one sub-sample behind.
// The decimator then takes away what lies above the output band.
void VaOsc::processOversampled(const Block& b, int n, double norm) {
    constexpr int F = Decimator::FACTOR;
    const AudioOut& out = b.outputs[0];
    const ParamIn& freq = b.params[FREQUENCY];
    const ParamIn& detune = b.params[DETUNE];
    const ParamIn& pw = b.params[PW];
    const ParamIn& sync = b.params[SYNC];
    const ParamIn& fold = b.params[FOLD];
    const double sub = b.params[SUB].first() * 0.8;
    const double invSr = 1 / sr_;
    float* outL = out.data[0];
    float* outR = out.channels > 1 ? out.data[1] : nullptr;
    const double detuneMul = detune.constant() ? std::exp2(detune.first() / 1200) : 0.0;
    for (int i = 0; i < b.frames; ++i) {
        const double f0 = freq[i] * (detune.constant() ? detuneMul : std::exp2(detune[i] / 1200));
        const double syncR = sync[i];
        const double pwI = pw[i];
        const double foldGain = fold[i] > 0 ? std::numbers::pi / 2 * (1 + 6 * fold[i]) : 0;
        auto shaped = [&](double v) { return foldGain > 0 ? std::sin(v * foldGain) : v; };
        for (int k = 0; k < F; ++k) {
            double left = 0, right = 0;
            for (int j = 0; j < n; ++j) {
                const double dt = std::min(0.49, f0 * ratio_[j] * invSr) / F;
                const double sdt = std::min(0.49, dt * syncR);
                double m = master_[j] + dt;
                const bool restart = m >= 1 && syncR > 1.001;
                if (m >= 1) m -= 1;
                master_[j] = m;

                // The sub square (copy 0) at the end of the sub-sample, and its edge if it had one.
                double subNow = 0, subJump = 0, subD = 0;
                if (j == 0 && sub > 0) {
                    const double sdt2 = dt * 0.5;
                    double sp = subPhase_ + sdt2;
                    if (sp >= 1) {
                        sp -= 1;
                        subJump = 2 * sub, subD = sp / sdt2;
                    } else if (subPhase_ < 0.5 && sp >= 0.5) {
                        subJump = -2 * sub, subD = (sp - 0.5) / sdt2;
                    }
                    subPhase_ = sp;
                    subNow = sp < 0.5 ? sub : -sub;
                }

                double now = 0, before = 0; // corrections to this sub-sample and the held one
                auto edge = [&](double from, double to, double d) {
                    const double jump = shaped(to + subNow) - shaped(from + subNow);
                    now -= 0.5 * jump * (1 - d) * (1 - d);
                    before += 0.5 * jump * d * d;
                };
                // The slave's own edges while its phase runs from `ps` by `adv`, ending `dEnd`
                // sub-samples before this one.
                auto run = [&](double ps, double adv, double dEnd) {
                    const double pe = ps + adv;
                    if (shape_ == PULSE) {
                        const double fall = pwI > ps ? pwI : pwI + 1;
                        if (fall <= pe) edge(1, -1, dEnd + (pe - fall) / sdt);
                    }
                    if (pe >= 1 && (shape_ == SAW || shape_ == PULSE))
                        edge(naiveWave(shape_, 1 - 1e-12, pwI), naiveWave(shape_, 0, pwI),
                             dEnd + (pe - 1) / sdt);
                    return pe >= 1 ? pe - 1 : pe;
                };
                double p;
                if (restart) {
                    const double d = m / dt; // how long ago the master wrapped
                    const double at = run(slave_[j], (1 - d) * sdt, d);
                    edge(naiveWave(shape_, at, pwI), naiveWave(shape_, 0, pwI), d);
                    p = run(0, d * sdt, 0);
                } else {
                    p = run(slave_[j], sdt, 0);
                }
                slave_[j] = p;
                if (subJump != 0) {
                    const double main = naiveWave(shape_, p, pwI);
                    const double jump = shaped(main + subNow) - shaped(main + subNow - subJump);
                    now -= 0.5 * jump * (1 - subD) * (1 - subD);
                    before += 0.5 * jump * subD * subD;
                }
                const double v = held_[j] + before;
                held_[j] = shaped(naiveWave(shape_, p, pwI) + subNow) + now;
                left += v * panL_[j];
                right += v * panR_[j];
            }
            decimators_[0].push(static_cast<float>(left));
            decimators_[1].push(static_cast<float>(right));
        }
        outL[i] = static_cast<float>(decimators_[0].output() * norm);
        if (outR) outR[i] = static_cast<float>(decimators_[1].output() * norm);
    }
    lastOut_ = {outL[b.frames - 1], outR ? outR[b.frames - 1] : outL[b.frames - 1]};
}

} // namespace sv
