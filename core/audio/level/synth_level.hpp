// The two gains after a synth's effect chain: the post gain (patch trim × auto level) and the
// flush gate that silences the old patch's tails while a new patch comes in.
#pragma once

#include "core/audio/engine/context.hpp"
#include "core/audio/engine/gain_node.hpp"

#include <memory>

namespace sv {

inline constexpr double TRIM_MIN = -30, TRIM_MAX = 18, TRIM_STEP = 0.5; // dB
inline constexpr double POST_RISE_RATIO = 1.12; // wanted gain above this × current rises slowly
inline constexpr double POST_RISE_TAU = 0.35;   // s, so a rise takes about a second
inline constexpr double POST_TAU = 0.05;        // s, smooth changes otherwise
inline constexpr double FLUSH_TIME = 0.015;     // s, the gate closes within this
inline constexpr double FADE_DELAY = 0.005;     // s
inline constexpr double FADE_TIME = 0.12;       // s

// 10^(db/20).
double dbToGain(double db);

class SynthLevel {
  public:
    // Builds post -> gate in ctx; the synth's chain feeds input(), output() feeds the bus.
    explicit SynthLevel(Context& ctx, double trimDb = 0, double normG = 1);
    GainNode& input() { return *post_; }
    GainNode& output() { return *gate_; }

    double trim() const { return trim_; }
    double normG() const { return normG_; }
    // The gain the post gain heads for: 10^(trim/20) × normG.
    double wanted() const { return dbToGain(trim_) * normG_; }

    // Each sets its value and then the post gain (_postSet), smoothly or at once.
    void setTrim(double db, bool smooth = true);
    void setNormG(double g, bool smooth = true);
    // _postSet: a rise of more than POST_RISE_RATIO starts from the present value and takes
    // about a second; anything else follows within about POST_TAU (or at once).
    void postSet(bool smooth);

    // synthFlush's gain part: the gate falls linearly to 0 within FLUSH_TIME.
    void gateClose();
    // synthFadeIn: the gate is 0 at now + delay and rises linearly to 1 over FADE_TIME.
    void gateOpen(double delay = FADE_DELAY);

  private:
    Context& ctx_;
    std::shared_ptr<GainNode> post_;
    std::shared_ptr<GainNode> gate_;
    double trim_ = 0;
    double normG_ = 1;
};

} // namespace sv
