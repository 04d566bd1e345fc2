// Compressor: static curve from a soft exponential knee; envelope on the gain.
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/context.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {
double dbToLin(double db) { return std::pow(10.0, db / 20); }
// Zero or negative amplitudes map to -1000 dB, so log10 never sees zero.
double linToDb(double x) { return x > 0 ? 20 * std::log10(x) : -1000; }
} // namespace

double CompressorCurve::kneeCurve(double x, double k) const {
    if (x < linThreshold_) return x;
    // Above the threshold, the curve starts with slope 1 and flattens towards linThreshold_ + 1/k.
    // A larger k bends sooner.
    return linThreshold_ + (1 - std::exp(-k * (x - linThreshold_))) / k;
}

// The slope is in dB per dB, taken by finite difference over a 0.1% step in amplitude.
double CompressorCurve::slopeAt(double x, double k) const {
    if (x < linThreshold_) return 1;
    const double x2 = x * 1.001;
    const double xDb = linToDb(x), x2Db = linToDb(x2);
    const double yDb = linToDb(kneeCurve(x, k)), y2Db = linToDb(kneeCurve(x2, k));
    return (y2Db - yDb) / (x2Db - xDb);
}

// A geometric bisection over k in [0.1, 10000] runs for 15 steps, seeking a knee slope at
// threshold+knee equal to the target. A slope below the target means k is too large.
double CompressorCurve::kAtSlope(double desired) const {
    const double x = dbToLin(thresholdDb_ + kneeDb_);
    double minK = 0.1, maxK = 10000, k = 5;
    for (int i = 0; i < 15; ++i) {
        const double s = slopeAt(x, k);
        if (s < desired)
            maxK = k;
        else
            minK = k;
        k = std::sqrt(minK * maxK);
    }
    return k;
}

void CompressorCurve::prepare(double thresholdDb, double kneeDb, double ratio) {
    thresholdDb_ = thresholdDb;
    kneeDb_ = kneeDb;
    ratio_ = std::max(ratio, 1.0);
    linThreshold_ = dbToLin(thresholdDb);
    slope_ = 1 / ratio_;
    kneeThresholdDb_ = thresholdDb + kneeDb;
    kneeThreshold_ = dbToLin(kneeThresholdDb_);
    // With no knee, k stays 1 and kneeCurve is never reached, because kneeThreshold_ then equals
    // linThreshold_ and saturate returns x below it.
    k_ = kneeDb > 0 ? kAtSlope(slope_) : 1;
    // This is the output level, in dB, where the ratio line begins, so the line joins the knee
    // without a step.
    yKneeThresholdDb_ = linToDb(kneeDb > 0 ? kneeCurve(kneeThreshold_, k_) : linThreshold_);
    const double full = saturate(1);
    // Example: threshold -24, knee 0, ratio 12 gives saturate(1) = -24 + 24/12 = -22 dB, about
    // 0.0794. The make-up is 12.59^0.6, about 4.57 (+13.2 dB).
    makeup_ = std::pow(full > 0 ? 1 / full : 1, 0.6);
}

double CompressorCurve::saturate(double x) const {
    if (x < kneeThreshold_) return kneeDb_ > 0 ? kneeCurve(x, k_) : x;
    // Above the knee, output dB rises by 1/ratio for each input dB.
    const double yDb = yKneeThresholdDb_ + slope_ * (linToDb(x) - kneeThresholdDb_);
    return dbToLin(yDb);
}

DynamicsCompressorNode::DynamicsCompressorNode(Context& ctx, const DynamicsCompressorOptions& o)
    : AudioNode(ctx, 1, 1, o.channels),
      threshold(*this, "threshold", -24, -100, 0, AutomationRate::KRate),
      knee(*this, "knee", 30, 0, 40, AutomationRate::KRate),
      ratio(*this, "ratio", 12, 1, 20, AutomationRate::KRate),
      attack(*this, "attack", 0.003f, 0, 1, AutomationRate::KRate),
      release(*this, "release", 0.25f, 0, 1, AutomationRate::KRate) {
    for (AudioParam* p : {&threshold, &knee, &ratio, &attack, &release}) p->fixRate();
    threshold.setValue(o.threshold);
    knee.setValue(o.knee);
    ratio.setValue(o.ratio);
    attack.setValue(o.attack);
    release.setValue(o.release);
    // Example: 48000 Hz gives 288 frames. With a ring of delayFrames_+1, the slot read just before
    // writing was written delayFrames_ samples earlier.
    delayFrames_ = static_cast<int>(std::lround(LOOKAHEAD * ctx.sampleRate()));
    delayLen_ = delayFrames_ + 1;
    delay_ = std::make_unique<float[]>(static_cast<size_t>(delayLen_) * 2);
}

void DynamicsCompressorNode::process(RenderState& rs) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    const int ch = std::min(in.channels(), 2);
    out.setChannels(ch);
    threshold.compute(rs);
    knee.compute(rs);
    ratio.compute(rs);
    attack.compute(rs);
    release.compute(rs);
    // This shortcut applies only once the look-ahead line is drained and the gain has fully
    // recovered; env_ is then snapped to exactly 1.
    if (in.silent() && pendingFrames_ == 0 && env_ >= 0.9999) {
        env_ = 1;
        reduction_.store(0, std::memory_order_relaxed);
        out.setSilent();
        return;
    }
    // The initial lastT_ of 1 is above threshold's maximum of 0, so the curve is prepared on the
    // first audible quantum.
    if (threshold.first() != lastT_ || knee.first() != lastK_ || ratio.first() != lastR_) {
        lastT_ = threshold.first();
        lastK_ = knee.first();
        lastR_ = ratio.first();
        curve_.prepare(lastT_, lastK_, lastR_);
    }
    const double aT = attack.first(), rT = release.first();
    // This is a one-pole coefficient, exp(-1/(T*rate)). A time of 0 gives a coefficient of 0, so
    // the gain jumps straight to its target.
    const double aCoef = aT > 0 ? std::exp(-1 / (aT * rs.rate)) : 0;
    const double rCoef = rT > 0 ? std::exp(-1 / (rT * rs.rate)) : 0;
    const float makeup = static_cast<float>(curve_.makeupGain());
    const bool silentIn = in.silent();
    const float* x0 = silentIn ? nullptr : in.channel(0);
    // Mono input drives both sides of the detector and the delay line.
    const float* x1 = silentIn ? nullptr : (in.channels() > 1 ? in.channel(1) : in.channel(0));
    float* d0 = delay_.get();
    float* d1 = delay_.get() + delayLen_;
    float* y0 = out.channel(0);
    float* y1 = ch > 1 ? out.channel(1) : nullptr;
    double env = env_;
    int pos = delayPos_;
    double lastX = -1, lastTarget = 1;
    for (int i = 0; i < RENDER_QUANTUM; ++i) {
        const float a = x0 ? x0[i] : 0.0f;
        const float b = x1 ? x1[i] : 0.0f;
        // Both channels share one gain, taken from the louder sample.
        const double level = std::max(std::abs(a), std::abs(b));
        double target = 1;
        if (level > 1e-6) {
            // Equal consecutive levels reuse the last curve result instead of recomputing
            // saturate.
            if (level != lastX) {
                lastX = level;
                lastTarget = curve_.saturate(level) / level;
            }
            target = lastTarget;
        }
        // A target below the current gain means more reduction, so the attack time applies;
        // otherwise the release time does.
        const double coef = target < env ? aCoef : rCoef;
        env = target + (env - target) * coef;
        // The signal leaves the look-ahead line as its gain arrives.
        int rd = pos + 1;
        if (rd == delayLen_) rd = 0;
        const float g = static_cast<float>(env) * makeup;
        const float o0 = d0[rd], o1 = d1[rd];
        d0[pos] = a;
        d1[pos] = b;
        y0[i] = o0 * g;
        if (y1) y1[i] = o1 * g;
        pos = rd;
    }
    delayPos_ = pos;
    env_ = env;
    // Audible input refills the count to a full look-ahead; each silent quantum drains it by one
    // quantum. hasTail reads this count.
    pendingFrames_ = silentIn ? std::max(0, pendingFrames_ - RENDER_QUANTUM) : delayFrames_;
    // Stored relaxed for readers on other threads; a gain of 1 reads as 0 dB.
    reduction_.store(static_cast<float>(linToDb(env)), std::memory_order_relaxed);
    out.setAudible();
}

} // namespace sv
