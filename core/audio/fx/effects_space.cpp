// Shimmer reverb: a generated-impulse reverb whose tail is pitch-shifted and fed back.
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/fx/effect_cores.hpp"
#include "core/audio/fx/impulse.hpp"

namespace sv::fxcore {

namespace {

// The signal runs pre-delay → sum → convolver, and the convolver's output is the wet signal. When
// the shift processor exists, a loop runs convolver → shift → 300 Hz high-pass → feedback gain →
// one-quantum delay → back into the sum.
class Shimmer final : public RackEffect {
public:
    Shimmer(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s), impulse_(r, c.sampleRate()) {
        // The pre-delay allows up to 0.5 s and starts at 20 ms.
        pre_ = make<DelayNode>(DelayOptions{0.5, 0.02f});
        sum_ = make<GainNode>();
        conv_ = make<ConvolverNode>();
        pre_->connect(*sum_);
        sum_->connect(*conv_);
        // The keeper writes its generated impulse into this convolver and uses the services loop,
        // if any, to debounce rebuilds.
        impulse_.setTarget(conv_.get());
        impulse_.setLoop(s.loop);
        shift_ = makeProcessor("cb-shift");
        if (shift_) {
            // Each pass through the reverb is shifted again. The return waits one quantum: a
            // loop without a delay would be muted.
            hp_ = make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Highpass, 300});
            // The feedback gain starts at 0, so the loop is silent until the first set().
            fb_ = make<GainNode>(GainOptions{0});
            // The delay is one render quantum in seconds: RENDER_QUANTUM frames divided by the
            // sample rate, within a maximum of 10 ms.
            ret_ = make<DelayNode>(DelayOptions{0.01, static_cast<float>(RENDER_QUANTUM / c.sampleRate())});
            conv_->connect(*shift_);
            shift_->connect(*hp_);
            hp_->connect(*fb_);
            fb_->connect(*ret_);
            ret_->connect(*sum_);
        }
        // There is no dry delay. The wet signal is taken straight from the convolver.
        wrap(*pre_, *conv_);
    }
    void set(const Json& e, double time) override {
        // Passes the wanted size and damping to the keeper, which decides when to rebuild the
        // impulse.
        impulse_.want(param(e, "size"), param(e, "damp"));
        glide(pre_->delayTime, param(e, "pre"), time);
        if (shift_) {
            if (AudioParam* p = shift_->parameter("shift")) glide(*p, param(e, "shift"), time);
            // Shimmer 1 gives a feedback gain of 0.7. It glides with a 50 ms time constant rather
            // than the usual GLIDE.
            glide(fb_->gain, param(e, "shimmer") * 0.7, time, 0.05);
        }
        setMix(e, time);
        settle();
    }

private:
    ImpulseKeeper impulse_;
    std::shared_ptr<DelayNode> pre_, ret_;
    std::shared_ptr<GainNode> sum_, fb_;
    std::shared_ptr<ConvolverNode> conv_;
    std::shared_ptr<ProcessorNode> shift_;
    std::shared_ptr<BiquadFilterNode> hp_;
};

} // namespace

std::unique_ptr<RackEffect> shimmer(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Shimmer>(c, r, s);
}

} // namespace sv::fxcore
