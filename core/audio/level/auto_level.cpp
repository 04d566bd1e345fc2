// Auto level: measuring, the gain within its limits, and the chip's texts.
#include "core/audio/level/auto_level.hpp"

#include "core/util/number.hpp"

#include <cmath>
#include <cstdio>
#include <exception>

namespace sv {

// Target −20 and loudness −32 give +12 dB; loudness −45 would ask +25 and is held to up = 18;
// loudness 0 gives −20, inside down = 24.
double autoLevelGainDb(const NormCfg& cfg, double loudness) {
    return clamp(cfg.target - loudness, -cfg.down, cfg.up);
}

MeasureFn measureWith(NormMeasurer& m, std::function<void(const std::string&)> log) {
    // m is captured by reference and must outlive the returned function. Only exceptions thrown
    // while the call to measure runs are caught; they answer done with nothing.
    return [&m, log](const Patch& p, int note, std::function<void(std::optional<double>)> done) {
        try {
            m.measure(p, note, [done](double loudness) { done(loudness); });
        } catch (const std::exception& e) {
            const std::string line = std::string("[norm] ") + e.what();
            if (log)
                log(line);
            else
                std::fprintf(stderr, "%s\n", line.c_str());
            done(std::nullopt);
        }
    };
}

AutoLevel::AutoLevel(Loop& loop, std::string tool, MeasureFn measure)
    : loop_(loop), tool_(std::move(tool)), measure_(std::move(measure)) {}

AutoLevel::~AutoLevel() {
    *alive_ = false;
    // Pending timers capture this, so they are cancelled before it goes.
    if (soon_) loop_.cancel(soon_);
    if (wait_) loop_.cancel(wait_);
}

void AutoLevel::setCfg(const NormCfg& c) {
    cfg_ = c;
    notify();
}

double AutoLevel::normG() const {
    // Gain 6 dB gives about 1.995; when off, 1 whatever gainDb_ holds.
    return cfg_.on ? std::pow(10.0, gainDb_ / 20) : 1.0;
}

void AutoLevel::normApplyGain(bool smooth) {
    if (apply) apply(normG(), smooth);
}

void AutoLevel::normSoon(double ms) {
    if (soon_) loop_.cancel(soon_);
    soon_ = loop_.after(ms, [this] {
        // Cleared before normRun so a later normSoon does not cancel a timer that already fired.
        soon_ = 0;
        normRun();
    });
}

void AutoLevel::normRun() {
    // Off: the gain returns to 0 dB, and the last loudness is kept for the chip.
    if (!cfg_.on) {
        gainDb_ = 0;
        normApplyGain();
        notify();
        return;
    }
    // Each run takes a new number, and a sample wait left from an older run is cancelled. The
    // patch is copied now, so edits during the wait do not change what is measured.
    const int run = ++run_;
    busy_ = true;
    if (wait_) loop_.cancel(wait_), wait_ = 0;
    notify();
    measureWhenReady(run, patch ? patch() : Patch{}, 0);
}

void AutoLevel::measureWhenReady(int run, Patch p, int tries) {
    if (run != run_) return;
    // Polls every 100 ms up to 30 times, about 3 s, then measures anyway.
    if (samplesReady && !samplesReady(p) && tries < NORM_SAMPLE_WAIT_TRIES) {
        wait_ = loop_.after(NORM_SAMPLE_WAIT_MS, [this, run, p = std::move(p), tries]() mutable {
            wait_ = 0;
            measureWhenReady(run, std::move(p), tries + 1);
        });
        return;
    }
    // The answer may come after this object is gone or after a newer run started.
    std::weak_ptr<bool> alive = alive_;
    measure_(p, note(), [this, alive, run](std::optional<double> loudness) {
        if (alive.expired()) return;
        finish(run, loudness);
    });
}

void AutoLevel::finish(int run, std::optional<double> loudness) {
    // Answers from older runs are ignored. Nothing keeps the previous gain and loudness; a
    // non-finite loudness clears the loudness but keeps the gain.
    if (run != run_) return;
    busy_ = false;
    if (!loudness) { // the measurement threw: everything stays
        notify();
        return;
    }
    if (!std::isfinite(*loudness)) {
        loudness_.reset();
        notify();
        return;
    }
    loudness_ = *loudness;
    // While off, the loudness is recorded but the gain is left alone.
    if (cfg_.on) {
        gainDb_ = autoLevelGainDb(cfg_, *loudness);
        normApplyGain();
    }
    notify();
}

void AutoLevel::dropBoost() {
    // Only a boost is dropped, at once without smoothing; a cut stays.
    if (!cfg_.on || gainDb_ <= 0) return;
    gainDb_ = 0;
    normApplyGain(false);
    notify();
}

void AutoLevel::toggle() {
    cfg_.on = !cfg_.on;
    // Switching off bumps run_ so an answer still due is ignored, and normRun then sets 0 dB;
    // switching on starts a measurement.
    if (!cfg_.on) { // a measurement under way no longer counts
        ++run_;
        busy_ = false;
    }
    normRun();
}

void AutoLevel::restore(double loudness) {
    if (!std::isfinite(loudness)) return;
    ++run_; // a measurement under way would answer for an older state
    busy_ = false;
    loudness_ = loudness;
    // The same clamp as autoLevelGainDb.
    gainDb_ = cfg_.on ? clamp(cfg_.target - loudness, -cfg_.down, cfg_.up) : 0;
    normApplyGain(false);
    notify();
}

std::string AutoLevel::chipText() const {
    if (!cfg_.on) return "level: as designed";
    if (!loudness_) return busy_ ? "level: measuring\u2026" : "level: auto";
    std::string t = "auto level " + std::string(gainDb_ >= 0 ? "+" : "") + fixedText(gainDb_, 1) + " dB";
    // Within 0.05 dB of a limit: with up = 18, a gain of 17.97 reads "+18.0 dB (limit)".
    const bool atLimit = (gainDb_ > 0 && std::abs(gainDb_ - cfg_.up) < NORM_LIMIT_EPS) ||
                         (gainDb_ < 0 && std::abs(gainDb_ + cfg_.down) < NORM_LIMIT_EPS);
    return atLimit ? t + " (limit)" : t;
}

std::string AutoLevel::chipTip() const {
    return "This patch measured " + (loudness_ ? fixedText(*loudness_, 1) + " LUFS" : std::string("\u2026")) +
           "; target " + numText(cfg_.target) +
           " LUFS. Click to switch auto level on or off. Target and limits: Options \u2192 Audio & display.";
}

uint64_t AutoLevel::listen(std::function<void()> fn) {
    listeners_[nextListener_] = std::move(fn);
    return nextListener_++;
}

void AutoLevel::unlisten(uint64_t id) {
    listeners_.erase(id);
}

void AutoLevel::notify() {
    // A listener may remove itself while it runs.
    const auto copy = listeners_;
    for (const auto& [id, fn] : copy)
        if (fn) fn();
}

} // namespace sv
