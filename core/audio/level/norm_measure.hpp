// The averaged loudness of a patch, measured from offline renders of one note, with a cache.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/util/random.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace sv {

inline constexpr double NORM_RENDER_RATE = 44100;
inline constexpr double NORM_NOTE_ON = 0.02; // s into the render
inline constexpr double NORM_VELOCITY = 0.8;
inline constexpr double NORM_SYNTH_LEVEL = 0.6;
inline constexpr double NORM_TAIL = 0.3; // s rendered after the note's end
inline constexpr size_t NORM_CACHE_SIZE = 40;
inline constexpr double NORM_SPREAD_DB = 1.5; // two renders further apart than this: render four more

// One rendered note: the buffer, its momentary maximum (LUFS) and absolute peak. A sample that
// is not finite makes both not-a-number.
struct RenderResult {
    AudioBuffer buffer;
    double momMax = std::numeric_limits<double>::quiet_NaN();
    double peak = std::numeric_limits<double>::quiet_NaN();
};
// Measures a rendered buffer into a result.
RenderResult renderResultOf(AudioBuffer buffer);

// Renders one note of the (normalised) patch as described by noteDuration and the constants above.
using PatchRenderer = std::function<RenderResult(const Patch&, int note, Rng&)>;
// The same, answering through done now or later (renders that wait in the render queue).
using AsyncPatchRenderer =
    std::function<void(const Patch&, int note, Rng&, std::function<void(RenderResult)> done)>;

// The note lasts clamp(a + 0.6 d + 0.9, 1, 3) s from the amplitude envelope; the render adds NORM_TAIL.
double noteDuration(const Patch& p);

// The cache key: the stored form without fields whose names begin with "_", and the note.
std::string normKey(const Json& patch, int note);

// At most NORM_CACHE_SIZE measurements; the oldest entry leaves first.
class NormCache {
  public:
    const double* find(const std::string& key) const;
    void put(const std::string& key, double loudness);
    size_t size() const { return order_.size(); }
    void clear();

  private:
    std::map<std::string, double> values_;
    std::deque<std::string> order_;
};

// normMeasure: renders two notes; when their momentary maxima differ by more than
// NORM_SPREAD_DB renders four more; answers the power average of the finite maxima, or
// not-a-number when either of the first two is not finite. Only finite answers are cached, so a
// patch whose samples were still loading is measured again next time.
class NormMeasurer {
  public:
    explicit NormMeasurer(PatchRenderer render, uint64_t seed = 0x10d5eed);
    explicit NormMeasurer(AsyncPatchRenderer render, uint64_t seed = 0x10d5eed)
        : render_(std::move(render)), rng_(seed) {}
    ~NormMeasurer() { *alive_ = false; }
    NormMeasurer(const NormMeasurer&) = delete;
    NormMeasurer& operator=(const NormMeasurer&) = delete;

    // Answers through done once the renders are in (at once for a cached patch or a renderer
    // that answers at once).
    void measure(const Patch& patch, int note, std::function<void(double)> done);
    // measure() for a renderer that answers at once; not-a-number otherwise.
    double normMeasure(const Patch& patch, int note);
    // The randomiser stores a measurement it made itself.
    void remember(const Patch& patch, int note, double loudness);
    NormCache& cache() { return cache_; }
    // Renders started so far (for checks of the 2-then-4 rule).
    int renders() const { return renders_; }

  private:
    struct Run;
    void renderBatch(const std::shared_ptr<Run>& run, int count);
    void settle(const std::shared_ptr<Run>& run);

    AsyncPatchRenderer render_;
    Rng rng_;
    NormCache cache_;
    int renders_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// 10 log10(mean of 10^(L/10)) over the finite values; not-a-number when there are none.
double powerAverageDb(const std::vector<double>& values);

} // namespace sv
