// Oscillator: wavetable lookup with linear interpolation, table chosen by frequency.
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/context.hpp"

#include <algorithm>
#include <cstdint>
#include <cmath>

namespace sv {

// The node has no inputs and one output, and frequency is bounded to plus or minus half the sample
// rate. A wave given in the options overrides the type and makes it Custom. Asking for Custom with
// no wave falls back to Sine, because standard() gives Custom no partials.
OscillatorNode::OscillatorNode(Context& ctx, const OscillatorOptions& o)
    : ScheduledSourceNode(ctx, 0, 1, {2, ChannelCountMode::Max, ChannelInterpretation::Speakers}, 1),
      frequency(*this, "frequency", 440, static_cast<float>(-ctx.sampleRate() / 2),
                static_cast<float>(ctx.sampleRate() / 2)),
      detune(*this, "detune", 0, -153600, 153600), type_(o.type) {
    frequency.setValue(o.frequency);
    detune.setValue(o.detune);
    wave_ = new WaveHolder;
    if (o.periodicWave) {
        type_ = OscillatorType::Custom;
        wave_->wave = o.periodicWave;
    } else {
        if (type_ == OscillatorType::Custom) type_ = OscillatorType::Sine;
        wave_->wave = PeriodicWave::standard(type_, ctx.sampleRate());
    }
}

// type_ changes at once on the calling side. The new tables reach the render side only through an
// OP_WAVE command that applyCommand installs. Without a context there is nowhere to send it, so
// the call answers false.
bool OscillatorNode::setType(OscillatorType t) {
    if (t == OscillatorType::Custom || !ctx_) return false;
    type_ = t;
    auto* h = new WaveHolder;
    h->wave = PeriodicWave::standard(t, ctx_->sampleRate());
    sendCommand(OP_WAVE, 0, 0, h);
    return true;
}

void OscillatorNode::setPeriodicWave(std::shared_ptr<const PeriodicWave> w) {
    if (!w || !ctx_) return;
    type_ = OscillatorType::Custom;
    auto* h = new WaveHolder;
    h->wave = std::move(w);
    sendCommand(OP_WAVE, 0, 0, h);
}

// The old holder is returned as Garbage rather than deleted on this side. table_ is cleared
// because it points into the old wave's tables, so the next constant-rate quantum must look its
// table up again.
Garbage* OscillatorNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_WAVE) {
        Garbage* old = wave_;
        wave_ = static_cast<WaveHolder*>(ptr);
        table_ = nullptr;
        return old;
    }
    return ScheduledSourceNode::applyCommand(op, a, b, ptr);
}

void OscillatorNode::process(RenderState& rs) {
    AudioBus& out = output(0);
    out.setChannels(1);
    int b = 0, e = 0;
    if (!activeRange(rs, b, e)) {
        out.setSilent();
        return;
    }
    frequency.compute(rs);
    detune.compute(rs);
    const PeriodicWave& w = *wave_->wave;
    // toInc turns hertz into table samples per frame. For example, 440 Hz at 48000 Hz steps 4096 /
    // 48000 * 440 ≈ 37.55 table samples per frame.
    constexpr double N = PeriodicWave::TABLE_SIZE;
    const double nyq = rs.rate * 0.5;
    const double toInc = N / rs.rate;
    float* d = out.channel(0);
    // Only frames b to e are played, so the frames before the start and after the stop are written
    // as silence.
    std::fill(d, d + b, 0.0f);
    std::fill(d + e, d + RENDER_QUANTUM, 0.0f);
    double ph = phase_;
    // The phase the signal reached between the start time and the first frame.
    double lead = 0;
    // The start-time lead is taken only on the first quantum the node plays, so it shifts the
    // phase just once.
    if (!begun_) {
        begun_ = true;
        lead = startLead(rs.rate);
    }
    if (frequency.constant() && detune.constant()) {
        double f = frequency.first();
        if (detune.first() != 0) {
            // exp2 runs again only when the detune value changes between quanta.
            if (detune.first() != detuneCents_) {
                detuneCents_ = detune.first();
                detuneMul_ = std::exp2(detuneCents_ / 1200.0);
            }
            f *= detuneMul_;
        }
        // Negative frequencies are kept and run the phase backwards through the table.
        f = std::clamp(f, -nyq, nyq);
        if (lead > 0) {
            ph += lead * f * toInc;
            ph -= N * std::floor(ph / N);
        }
        // A new table is looked up only when the clamped frequency differs, as a float, from the
        // one table_ was chosen for.
        if (!table_ || static_cast<float>(f) != tableFreq_) {
            tableFreq_ = static_cast<float>(f);
            table_ = w.tableFor(tableFreq_);
        }
        const float* t = table_;
        // A 32-bit phase wraps by itself: 12 bits of table index, 20 of fraction.
        constexpr double SCALE = 4294967296.0 / N;
        uint32_t p = static_cast<uint32_t>(static_cast<int64_t>(ph * SCALE));
        // Going through int64_t lets a negative increment wrap modulo 2^32, so adding it steps the
        // phase backwards. For example, -440 Hz gives about -37.55 * 2^20.
        const uint32_t inc = static_cast<uint32_t>(static_cast<int64_t>(std::llround(f * toInc * SCALE)));
        constexpr float FRAC = 1.0f / 1048576.0f;
        // Indices and fractions in one pass the compiler vectorises, then the table reads.
        alignas(32) uint32_t idx[RENDER_QUANTUM];
        alignas(32) float frac[RENDER_QUANTUM];
        for (int i = b; i < e; ++i) {
            idx[i] = p >> 20;
            // The low 20 bits, times 2^-20, give the interpolation fraction in the range 0 to 1.
            frac[i] = static_cast<float>(static_cast<int32_t>(p & 0xFFFFFu)) * FRAC;
            p += inc;
        }
        for (int i = b; i < e; ++i) {
            const uint32_t k = idx[i];
            d[i] = t[k] + frac[i] * (t[k + 1] - t[k]);
        }
        // The fixed-point phase is converted back to table samples, so the next quantum can take
        // either path.
        ph = static_cast<double>(p) / SCALE;
    } else {
        const float* fv = frequency.values();
        const float* dv = detune.values();
        const bool fk = frequency.constant(), dk = detune.constant();
        // The sentinel lies outside the clamped frequency range, so the first played frame always
        // looks up a table.
        float lastF = -1e30f;
        const float* t = nullptr;
        for (int i = b; i < e; ++i) {
            const float dt = dk ? dv[0] : dv[i];
            double f = fk ? fv[0] : fv[i];
            if (dt != 0) f *= std::exp2(dt / 1200.0);
            f = std::clamp(f, -nyq, nyq);
            if (static_cast<float>(f) != lastF) {
                lastF = static_cast<float>(f);
                t = w.tableFor(lastF);
            }
            // The lead is added once, at the first played frame, using that frame's frequency.
            if (lead > 0) {
                ph += lead * f * toInc;
                ph -= N * std::floor(ph / N);
                lead = 0;
            }
            const int k = static_cast<int>(ph);
            const float fr = static_cast<float>(ph - k);
            d[i] = t[k] + fr * (t[k + 1] - t[k]);
            ph += f * toInc;
            // Wrapping keeps ph in the range 0 to N, so k + 1 never passes the guard sample at N.
            if (ph >= N) ph -= N * std::floor(ph / N);
            else if (ph < 0) ph += N * std::ceil(-ph / N);
        }
    }
    phase_ = ph;
    out.setAudible();
}

} // namespace sv
