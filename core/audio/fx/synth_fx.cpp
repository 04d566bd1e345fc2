// The effect chain of one synth.
#include "core/audio/fx/synth_fx.hpp"

#include "core/audio/engine/processor_node.hpp"
#include "core/audio/fx/dc_block.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// No reduction below 0.01. Otherwise 16 - 14 × crush is rounded, so crush 0.5 gives 9 bits and
// crush 1 gives 2 bits.
int crushBits(double crush) {
    return crush >= 0.01 ? static_cast<int>(roundHalfUp(16 - 14 * std::min(crush, 1.0))) : 0;
}

std::vector<float> crushCurve(double crush) {
    if (!(crush > SynthFx::IDLE)) return {};
    constexpr int N = 2048;
    std::vector<float> c(N);
    const int bits = crushBits(crush);
    const double half = std::exp2(bits) / 2;
    for (int i = 0; i < N; ++i) {
        const double x = i * 2.0 / (N - 1) - 1;
        c[i] = static_cast<float>(bits ? roundHalfUp(x * half) / half : x);
    }
    return c;
}

// Seconds per beat times beats, rounded to 4 decimals. For example, tempo 120 with 0.75 beats
// gives 0.375, and tempo 90 with 1 beat gives 0.6667.
double syncedDelayTime(double tempo, double beats) {
    return roundHalfUp(60 / tempo * beats * 10000) / 10000;
}

// The dry path is in, rack, drive, (DC block), cleaner, crush, chorus, post gain, out. The delay
// and reverb branches hang off the chorus output and are connected by route.
SynthFx::SynthFx(Context& ctx, Rng& rng, FxServices services)
    : ctx_(ctx), rng_(rng), services_(std::move(services)), rack_(ctx, rng, services_),
      impulse_(rng, ctx.sampleRate()) {
    impulse_.setLoop(services_.loop);
    in_ = ctx.make<GainNode>();
    out_ = ctx.make<GainNode>();
    post_ = ctx.make<GainNode>();
    drive_ = ctx.make<WaveShaperNode>();
    crush_ = ctx.make<WaveShaperNode>();
    driveDc_ = makeDcBlock(ctx);
    registerDspProcessors();
    auto clean = ProcessorNode::create(ctx, "cb-clean", dspProcessorOptions("cb-clean"));
    // If the cleaner processor cannot be created, a plain gain takes its place so the chain stays
    // connected.
    if (clean)
        clean_ = clean.value();
    else
        clean_ = ctx.make<GainNode>(); // without the cleaner the chain still sounds
    in_->connect(rack_.input());
    rack_.output().connect(*drive_);
    drive_->connect(*clean_);
    clean_->connect(*crush_);

    chorusDry_ = ctx.make<GainNode>();
    chorusWet_ = ctx.make<GainNode>(GainOptions{0});
    chorusOut_ = ctx.make<GainNode>();
    // The chorus uses two delay lines (12 ms and 19 ms, panned ±0.7) swept by one sine LFO. Their
    // modulation gains start at 0, so nothing moves until apply sets ±0.006 s. The opposite signs
    // sweep the two lines in opposite directions.
    chorusLfo_ = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 0.6f});
    crush_->connect(*chorusDry_);
    chorusDry_->connect(*chorusOut_);
    const float base[2] = {0.012f, 0.019f}, pan[2] = {-0.7f, 0.7f};
    for (int i = 0; i < 2; ++i) {
        chorusLine_[i] = ctx.make<DelayNode>(DelayOptions{0.05, base[i]});
        chorusMod_[i] = ctx.make<GainNode>(GainOptions{0});
        chorusPan_[i] = ctx.make<StereoPannerNode>(StereoPannerOptions{pan[i]});
        chorusLfo_->connect(*chorusMod_[i]);
        chorusMod_[i]->connect(chorusLine_[i]->delayTime);
        chorusLine_[i]->connect(*chorusPan_[i]);
        chorusPan_[i]->connect(*chorusWet_);
    }
    chorusLfo_->start(ctx.currentTime());
    chorusOut_->connect(*post_);
    post_->connect(*out_);

    // The sends, feedback and pans must exist before buildDelay and buildReverb, which connect
    // them.
    delaySend_ = ctx.make<GainNode>(GainOptions{0});
    delayFb_ = ctx.make<GainNode>(GainOptions{0.3f});
    delayWet_ = ctx.make<GainNode>(GainOptions{0});
    for (int i = 0; i < 2; ++i) {
        delayPan_[i] = ctx.make<StereoPannerNode>();
        delayPan_[i]->connect(*delayWet_);
    }
    reverbSend_ = ctx.make<GainNode>(GainOptions{0});
    reverbWet_ = ctx.make<GainNode>(GainOptions{0});
    buildDelay();
    buildReverb();
}

SynthFx::~SynthFx() {
    chorusLfo_->stop(0);
    for (AudioNode* n : std::initializer_list<AudioNode*>{
             in_.get(),        post_.get(),      drive_.get(),      driveDc_.get(),   clean_.get(),
             crush_.get(),     chorusDry_.get(), chorusWet_.get(),  chorusOut_.get(), chorusLfo_.get(),
             delaySend_.get(), delayFb_.get(),   delayWet_.get(),   line_[0].get(),   line_[1].get(),
             tone_[0].get(),   tone_[1].get(),   reverbSend_.get(), reverbWet_.get(), pre_.get(),
             conv_.get(),      out_.get()})
        n->disconnect();
    for (int i = 0; i < 2; ++i) {
        chorusLine_[i]->disconnect();
        chorusMod_[i]->disconnect();
        chorusPan_[i]->disconnect();
        delayPan_[i]->disconnect();
    }
    if (auto* p = dynamic_cast<ProcessorNode*>(clean_.get())) p->postMessage("stop");
}

void SynthFx::setServices(FxServices services) {
    services_ = std::move(services);
    rack_.setServices(services_);
    impulse_.setLoop(services_.loop);
}

// Two lines (each followed by its tone filter) and the feedback; mono or ping-pong by routeDelayLoop.
// The filters are new too: their state is memory of the old echoes.
void SynthFx::buildDelay() {
    // Before the first apply there is no fx_ to follow, so the lines start at 0.3 s with the tone
    // at 5000 Hz.
    const auto t = static_cast<float>(std::clamp(applied_ ? fx_.dtime : 0.3, 0.0, MAX_DELAY));
    const auto tone = static_cast<float>(applied_ ? std::clamp(fx_.dtone, 400.0, 16000.0) : 5000);
    for (int i = 0; i < 2; ++i) {
        if (line_[i]) {
            line_[i]->disconnect();
            // Dropping the old params from last_ lets glide treat the new nodes' params as new, so
            // they jump to their values instead of gliding.
            last_.erase(&line_[i]->delayTime);
            tone_[i]->disconnect();
            last_.erase(&tone_[i]->frequency);
        }
        line_[i] = ctx_.make<DelayNode>(DelayOptions{MAX_DELAY, t});
        tone_[i] = ctx_.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowpass, tone});
        line_[i]->connect(*tone_[i]);
    }
    // The send and the feedback are re-pointed at the new first line. The old line is no longer
    // connected.
    delaySend_->disconnect();
    delaySend_->connect(*line_[0]);
    delayFb_->disconnect();
    delayFb_->connect(*line_[0]);
    routeDelayLoop(ping_);
}

// The tube curve is asymmetric, so a driven signal carries an offset; without drive the chain
// stays bit-exact.
void SynthFx::routeDriveDc(bool on) {
    if (on == driveDcOn_) return;
    driveDcOn_ = on;
    drive_->disconnect();
    driveDc_->disconnect();
    if (on) {
        drive_->connect(*driveDc_);
        driveDc_->connect(*clean_);
    } else {
        drive_->connect(*clean_);
    }
}

void SynthFx::routeDelayLoop(bool ping) {
    ping_ = ping;
    for (int i = 0; i < 2; ++i) {
        // Clearing each tone filter's outputs removes the previous loop before one of the two
        // routings below is wired.
        tone_[i]->disconnect();
        tone_[i]->connect(*delayPan_[i]);
    }
    const double now = ctx_.currentTime();
    if (ping) { // left, then right, then back into the left line
        tone_[0]->connect(*line_[1]);
        tone_[1]->connect(*delayFb_);
        delayPan_[0]->pan.setValueAtTime(-0.75f, now);
        delayPan_[1]->pan.setValueAtTime(0.75f, now);
    } else {
        tone_[0]->connect(*delayFb_);
        delayPan_[0]->pan.setValueAtTime(0, now);
    }
}

void SynthFx::buildReverb() {
    if (pre_) {
        pre_->disconnect();
        last_.erase(&pre_->delayTime);
    }
    if (conv_) conv_->disconnect();
    reverbSend_->disconnect();
    // A new pre-delay and convolver hold no old reverb tail. The keeper hands the new convolver
    // its current impulse at once.
    pre_ = ctx_.make<DelayNode>(DelayOptions{0.5, static_cast<float>(std::clamp(fx_.rpre, 0.0, 0.5))});
    conv_ = ctx_.make<ConvolverNode>();
    reverbSend_->connect(*pre_);
    pre_->connect(*conv_);
    conv_->connect(*reverbWet_);
    impulse_.setTarget(conv_.get());
}

// A param seen for the first time, or any param before the first apply, jumps to its value. Later
// it glides only when the value actually changes, so repeated applies schedule nothing. last_ is
// keyed by the param's address, which is why rebuilt nodes erase their old entries.
void SynthFx::glide(AudioParam& p, double v, double tc) {
    const double now = ctx_.currentTime();
    auto [it, added] = last_.try_emplace(&p, v);
    if (!applied_ || added) {
        it->second = v;
        p.setValueAtTime(static_cast<float>(v), now);
    } else if (it->second != v) {
        it->second = v;
        p.setTargetAtTime(static_cast<float>(v), now, tc);
    }
}

// Connections change only when a section crosses IDLE, or on the forced first pass. This way
// unchanged sections are not reconnected on every apply.
void SynthFx::route(const Fx& fx, bool force) {
    const bool chorus = fx.chorus > IDLE, delay = fx.dmix > IDLE, reverb = fx.rmix > IDLE;
    if (force || chorus != chorusOn_) {
        chorusOn_ = chorus;
        for (auto& line : chorusLine_)
            chorus ? (void)crush_->connect(*line) : (void)crush_->disconnect(*line);
        chorus ? (void)chorusWet_->connect(*chorusOut_) : (void)chorusWet_->disconnect(*chorusOut_);
    }
    if (force || delay != delayOn_) {
        delayOn_ = delay;
        if (delay) {
            chorusOut_->connect(*delaySend_);
            delayWet_->connect(*post_);
            delayWet_->connect(*reverbSend_); // echoes are reverberated
        } else {
            chorusOut_->disconnect(*delaySend_);
            delayWet_->disconnect();
        }
    }
    if (force || reverb != reverbOn_) {
        reverbOn_ = reverb;
        if (reverb) {
            chorusOut_->connect(*reverbSend_);
            reverbWet_->connect(*post_);
        } else {
            chorusOut_->disconnect(*reverbSend_);
            reverbWet_->disconnect();
        }
    }
}

void SynthFx::apply(const Patch& patch) {
    rack_.apply(patch.rack);
    const Fx& f = patch.fx;
    const bool fresh = !applied_;

    // Curves are rebuilt only when drive or crush changed. The DC block is inserted only while
    // drive is active.
    if (fresh || f.drive != driveKey_) { // curves only when their setting changed
        driveKey_ = f.drive;
        drive_->setCurve(f.drive > IDLE ? driveCurve(f.drive) : std::vector<float>{});
        drive_->setOversample(f.drive > IDLE ? OverSampleType::X4 : OverSampleType::None);
        routeDriveDc(f.drive > IDLE);
    }
    if (fresh || f.crush != crushKey_) {
        crushKey_ = f.crush;
        crush_->setCurve(crushCurve(f.crush));
    }

    glide(chorusDry_->gain, 1 - 0.35 * std::clamp(f.chorus, 0.0, 1.0));
    glide(chorusWet_->gain, std::clamp(f.chorus, 0.0, 1.0));
    glide(chorusLfo_->frequency, std::clamp(f.crate, 0.05, 8.0), RATE_GLIDE);
    glide(chorusMod_[0]->gain, 0.006 * std::clamp(f.cdepth, 0.0, 1.0));
    glide(chorusMod_[1]->gain, -0.006 * std::clamp(f.cdepth, 0.0, 1.0));

    // ping is a number, and 0.5 or above selects ping-pong.
    const bool ping = f.ping >= 0.5;
    if (ping != ping_) routeDelayLoop(ping);
    const double dtime = std::clamp(f.dtime, 0.02, 1.5);
    for (int i = 0; i < 2; ++i) {
        glide(line_[i]->delayTime, dtime);
        glide(tone_[i]->frequency, std::clamp(f.dtone, 400.0, 16000.0));
    }
    glide(delayFb_->gain, std::clamp(std::min(f.fb, 0.92), 0.0, 0.92));
    // The sends switch fully on for any positive mix, while route connects a branch only once its
    // mix exceeds IDLE.
    glide(delaySend_->gain, f.dmix > 0 ? 1 : 0);
    glide(delayWet_->gain, std::clamp(f.dmix, 0.0, 0.9));

    glide(reverbSend_->gain, f.rmix > 0 ? 1 : 0);
    glide(reverbWet_->gain, std::clamp(f.rmix, 0.0, 0.9));
    glide(pre_->delayTime, std::clamp(f.rpre, 0.0, 0.2));
    // A new impulse is asked for only while the reverb is audible, so size moves on a silent
    // reverb cost no rebuild.
    if (f.rmix > IDLE) impulse_.want(std::clamp(f.rsize, 0.3, 9.0), std::clamp(f.rdamp, 0.0, 1.0));

    route(f, fresh);
    fx_ = f;
    trim_ = std::clamp(patch.trim, TRIM_MIN, TRIM_MAX);
    // The first apply sets the post gain at once; later ones glide.
    setPost(!fresh);
    applied_ = true;
}

// A non-finite or negative norm gain counts as 1. Smoothing is used only after the first apply.
void SynthFx::setNormGain(double normGain, bool smooth) {
    normG_ = std::isfinite(normGain) && normGain >= 0 ? normGain : 1;
    setPost(smooth && applied_);
}

// The gain is 10^(trim/20) × norm. For example, trim -6 dB with norm 1 gives about 0.501. A smooth
// call with an unchanged target schedules nothing. A target above 1.12 times the current value
// rises with the slow 0.35 s constant; any other change uses 0.05 s.
void SynthFx::setPost(bool smooth) {
    const double g = dbToGain(trim_) * normG_;
    const double now = ctx_.currentTime();
    AudioParam& p = post_->gain;
    if (smooth && g == postTarget_) return;
    postTarget_ = g;
    if (!smooth) {
        p.cancelScheduledValues(now);
        p.setValueAtTime(static_cast<float>(g), now);
    } else {
        // Holding first makes a rise start from where the gain is, not where a glide was heading.
        p.cancelAndHoldAtTime(now);
        p.setTargetAtTime(static_cast<float>(g), now,
                          g > POST_RISE_RATIO * p.value() ? POST_RISE_TAU : POST_TAU);
    }
}

// Ramps from the held current value to 0 within 15 ms, which avoids a click.
void SynthFx::gateClose() {
    AudioParam& p = out_->gain;
    const double now = ctx_.currentTime();
    p.cancelAndHoldAtTime(now);
    p.linearRampToValueAtTime(0, now + FLUSH_TIME);
}

// Holds at 0 until now + delay, then rises linearly to 1. With a delay of 0.005, it is fully open
// 0.125 s after the call.
void SynthFx::gateOpen(double delay) {
    AudioParam& p = out_->gain;
    const double now = ctx_.currentTime();
    // Normally the gate is shut already; an open one dips to 0 instead of jumping there.
    p.cancelAndHoldAtTime(now);
    p.linearRampToValueAtTime(0, now + delay);
    p.linearRampToValueAtTime(1, now + delay + FADE_TIME);
}

// The rack, the delay lines and the reverb are all replaced, so no echo or reverb tail survives.
void SynthFx::resetMemory() {
    rack_.clear();
    buildDelay();
    buildReverb();
    // The new lines start at the settings in force, not gliding from their defaults.
    const double now = ctx_.currentTime();
    const double dtime = std::clamp(fx_.dtime, 0.02, 1.5), rpre = std::clamp(fx_.rpre, 0.0, 0.2);
    // Recording the values in last_ makes the next apply see no change for these params, so it
    // schedules no glide from a default.
    for (auto& line : line_) {
        line->delayTime.setValueAtTime(static_cast<float>(dtime), now);
        last_[&line->delayTime] = dtime;
    }
    for (auto& tone : tone_)
        last_[&tone->frequency] = std::clamp(fx_.dtone, 400.0, 16000.0);
    pre_->delayTime.setValueAtTime(static_cast<float>(rpre), now);
    last_[&pre_->delayTime] = rpre;
}

} // namespace sv
