// Generated reverb impulses (noise that darkens and decays) and the keeper that rebuilds one
// for a convolver at most once per pause in knob movement.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/util/loop.hpp"
#include "core/util/random.hpp"

#include <memory>

namespace sv {

class ConvolverNode;

// Stereo impulse of max(1, floor(sampleRate * seconds)) frames; each channel drawn on its own.
std::shared_ptr<AudioBuffer> makeImpulse(double seconds, double damping, double sampleRate, Rng& rng);

// Gives a convolver the impulse for (seconds, damping), compared to 2 decimals: the first one at
// once, later ones 150 ms after the last change (at once when there is no loop).
class ImpulseKeeper {
public:
    static constexpr double DEBOUNCE_MS = 150;

    ImpulseKeeper(Rng& rng, double sampleRate) : rng_(rng), rate_(sampleRate) {}
    ~ImpulseKeeper();
    ImpulseKeeper(const ImpulseKeeper&) = delete;
    ImpulseKeeper& operator=(const ImpulseKeeper&) = delete;

    void setLoop(Loop* loop) { loop_ = loop; }
    // The convolver that receives the impulses (the owner keeps it alive); a new one gets the
    // current impulse at once.
    void setTarget(ConvolverNode* target);
    void want(double seconds, double damping);
    bool built() const { return impulse_ != nullptr; }
    int builds() const { return builds_; }
    const std::shared_ptr<AudioBuffer>& impulse() const { return impulse_; }

private:
    void build();

    Rng& rng_;
    double rate_;
    Loop* loop_ = nullptr;
    ConvolverNode* target_ = nullptr;
    Loop::TimerId timer_ = 0;
    long long seconds_ = -1, damping_ = -1; // hundredths, of what was last asked for
    std::shared_ptr<AudioBuffer> impulse_;
    int builds_ = 0;
};

} // namespace sv
