// The drum step sequencer's playback and its offline render.
#include "core/instruments/drums/drum_seq_player.hpp"

#include "core/audio/engine/offline_context.hpp"
#include "core/util/manual_loop.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sv {

// Each hit from dsqStepHits sounds at the step time plus its offset as a fraction of the step, so
// with dur 0.125 s a hit at 0.5 lands 0.0625 s after `time`.
std::vector<DsqPlayed> dsqPlayStep(Drums& d, DrumEngine* e, const DsqPattern& p, int index, double time,
                                   double dur, int cycle, bool fill, Rng& rng) {
    std::vector<DsqPlayed> out;
    for (const DsqHit& h : dsqStepHits(p, index, cycle, fill, rng)) {
        const double t = time + h.at * dur;
        {
            // The guard lives for one hit only, so a hit's lock never carries over to the next hit
            // or back to the caller. A missing or empty lock installs empty params, so an outer
            // lock does not reach this hit either.
            DrumScopeGuard g(d);
            g.plock(h.pl && !h.pl->empty() ? *h.pl : DrumParams{});
            if (e)
                d.trigger(*e, h.key, t, h.v);
            else
                d.play(h.key, t, h.v);
        }
        // The hit is recorded whether or not a sound was made; with no explicit engine and no live
        // one, d.play schedules nothing but the hit is still reported.
        out.push_back({h.key, t, h.v});
    }
    return out;
}

DrumSeqPlayer::DrumSeqPlayer(DsqState& state, Drums& drums, Loop& loop, Options o)
    : state_(state), drums_(drums), loop_(loop), o_(std::move(o)), rng_(o_.seed) {
    ClockOptions c;
    // The step is a sixteenth: 60 / bpm / 4 seconds, with the tempo clamped to 1..1000 and 120
    // used when no tempo function is set, so 120 BPM gives 0.125 s.
    c.stepDur = [this] { return 60 / clamp(o_.bpm ? o_.bpm() : 120, 1, 1000) / 4; };
    c.onStep = [this](int s, double t, double d) { step(s, t, d); };
    // The swing is set here as well as in step() so the very first steps already use the set's
    // value; the column and late count start fresh on every start.
    c.onStart = [this] {
        column_ = -1;
        late_ = 0;
        clock_->swing = 0.5 * state_.swing;
        if (onStart) onStart();
    };
    // Pending column marks are cancelled so no column lights up after a stop, then observers are
    // told that no column plays.
    c.onStop = [this] {
        for (auto id : marks_)
            loop_.cancel(id);
        marks_.clear();
        column_ = -1;
        if (onColumn) onColumn(-1);
        if (onStop) onStop();
    };
    // The clock is built last because its callbacks capture `this` and onStart writes to
    // clock_->swing.
    clock_ = std::make_unique<Clock>(loop_, o_.audioNow, c, o_.clocks);
}

// The owner's callbacks are cleared before stopping so that the stop handler, if the clock runs it
// here, calls nothing in an owner that may already be going away.
DrumSeqPlayer::~DrumSeqPlayer() {
    onStop = nullptr;
    onColumn = nullptr;
    clock_->stop();
}

void DrumSeqPlayer::start() {
    clock_->start();
}

void DrumSeqPlayer::stop() {
    clock_->stop();
}

void DrumSeqPlayer::step(int s, double t, double d) {
    // Swing is re-read every step: the next odd step takes the new value.
    clock_->swing = 0.5 * state_.swing;
    // With lastStep set, step numbers at or beyond it are dropped; the render sets it to cycles ×
    // length, so steps 0 .. steps-1 play.
    if (lastStep >= 0 && s >= lastStep) return;
    const DsqPattern& p = state_.current();
    const int len = std::max(1, p.len);
    // mod keeps the index in 0..len-1 and the division counts whole passes: with len 16, step 35
    // is index 3 of cycle 2.
    const int index = mod(s, len);
    const int cycle = s / len;
    const double now = o_.audioNow ? o_.audioNow() : 0;
    // A step already more than the look-ahead behind the audio clock is counted and dropped
    // instead of being played late.
    if (t < now - Clock::LOOK_AHEAD) {
        ++late_;
        return;
    }
    for (const auto& h : dsqPlayStep(drums_, o_.target, p, index, t, d, cycle, fill, rng_))
        if (onHit) onHit(h);
    // The column lights when the step sounds.
    const double ms = std::max(0.0, (t - now) * 1000);
    // The callback needs its own id to take itself out of marks_, but the id exists only once
    // after() returns, so it is shared through a pointer that is filled in afterwards.
    auto id = std::make_shared<uint64_t>(0);
    *id = loop_.after(ms, [this, index, id] {
        std::erase(marks_, *id);
        column_ = index;
        if (onColumn) onColumn(index);
    });
    marks_.push_back(*id);
}

namespace {
// Each offline render gets a distinct engine id from one atomic counter, also when renders run on
// several threads.
uint64_t nextSeqRenderId() {
    static std::atomic<uint64_t> n{(1ull << 62) + (1ull << 40)};
    return n++;
}
} // namespace

DsqRender dsqRender(Drums& d, const DsqState& state, int pat, double bpm, int cycles, uint64_t seed) {
    // The state is copied, so picking the pattern here never changes the caller's selection.
    DsqState s = state;
    s.pat = std::clamp(pat, 0, DSQ_PATTERNS - 1);
    const DsqPattern& p = s.current();
    cycles = std::max(1, cycles);
    // The render tempo is held to 50..200 BPM; at 120 each step lasts 0.125 s.
    bpm = clamp(bpm, 50, 200);
    const double dur = 60 / bpm / 4;
    const int steps = cycles * p.len;
    // Long enough for the last hit's tail: the longest voice in use, at most 4 s.
    double tail = 0.5;
    const DrumKit kit = d.currentKit();
    for (const auto& [key, row] : p.rows)
        if (kit.voices)
            if (auto it = kit.voices->find(key); it != kit.voices->end())
                if (auto len = dsVoiceLength(it->second)) tail = std::max(tail, *len + 0.2);
    tail = std::min(tail, 4.0);
    // Example: one 16-step pass at 120 BPM with a 1.3 s voice gives FIRST_STEP + 17 × 0.125 + 1.5
    // = FIRST_STEP + 3.625 s. The extra step leaves room for swing and hit offsets inside the last
    // step.
    const double seconds = Clock::FIRST_STEP + (steps + 1) * dur + tail;

    DsqRender out;
    out.audio.sr = DS_RENDER_RATE;
    OfflineContext ctx(2, static_cast<int64_t>(std::ceil(seconds * DS_RENDER_RATE)), DS_RENDER_RATE);
    DrumEngine e = makeDrumEngine(ctx, nextSeqRenderId(), d.rng(), 0.9f);
    DrumScopeGuard g(d);
    // A bus left in the caller's scope would send the hits away from this render's engine, so it
    // is cleared for the render.
    g.bus(nullptr);
    // The clock runs on a loop of its own whose time is the audio time, so every step is
    // scheduled exactly as playback schedules it.
    ManualLoop loop;
    DrumSeqPlayer::Options o;
    o.audioNow = [&loop] { return loop.nowMs() / 1000; };
    o.bpm = [bpm] { return bpm; };
    o.target = &e;
    o.seed = seed;
    DrumSeqPlayer player(s, d, loop, o);
    player.lastStep = steps;
    player.onHit = [&out](const DsqPlayed& h) { out.hits.push_back(h); };
    player.start();
    const double endMs = (Clock::FIRST_STEP + (steps + 1) * dur) * 1000;
    // The manual loop moves in the clock's own tick size until one step past the last, so steps
    // fire just as the live timer would fire them.
    while (loop.nowMs() < endMs)
        loop.advance(Clock::TICK_MS);
    player.stop();
    for (const auto& h : out.hits)
        out.audio.starts.push_back(static_cast<int64_t>(std::ceil(h.t * DS_RENDER_RATE - 1e-9)));
    AudioBuffer b = ctx.render();
    out.audio.L.assign(b.channel(0), b.channel(0) + b.length());
    out.audio.R.assign(b.channel(1), b.channel(1) + b.length());
    return out;
}

} // namespace sv
