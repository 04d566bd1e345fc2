// Loudness of a patch from rendered notes.
#include "core/audio/level/norm_measure.hpp"

#include "core/audio/patch/patch_json.hpp"
#include "core/audio/processors/loudness.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace sv {

namespace {
// Measures how loud a patch plays one note. measure turns the patch's stored form into a cache key
// and answers a cached value at once; otherwise it starts a Run that renders two notes through the
// asynchronous renderer. Each finished render adds its momentary maximum to the Run, and when the
// batch is complete settle either renders four more or power-averages the maxima, caches a finite
// result and calls done. Callbacks hold only a weak copy of alive_, so those arriving after the
// measurer is gone return without touching it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Drops every object member whose name begins with "_", at any depth: those fields are the
// program's own bookkeeping and never change the sound.
Json withoutPrivate(const Json& j) {
    // Example: {"_id":1,"a":{"_x":2,"b":3}} becomes {"a":{"b":3}}; a member with an empty name is
    // kept, since the empty check guards the first-character test.
    if (j.is_object()) {
        Json out = Json::object();
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key().empty() || it.key()[0] != '_') out[it.key()] = withoutPrivate(it.value());
        return out;
    }
    // Arrays are walked so objects inside lists such as the rack lose their "_" members too;
    // numbers, strings and other scalars come back unchanged.
    if (j.is_array()) {
        Json out = Json::array();
        for (const auto& v : j)
            out.push_back(withoutPrivate(v));
        return out;
    }
    return j;
}
} // namespace

RenderResult renderResultOf(AudioBuffer buffer) {
    RenderResult r{std::move(buffer)};
    double peak = 0;
    bool finite = true;
    // The peak scans every channel, while the loudness below reads only the first two.
    for (int c = 0; c < r.buffer.numberOfChannels(); ++c)
        for (float v : r.buffer.channelData(c)) {
            if (!std::isfinite(v)) finite = false;
            peak = std::max(peak, static_cast<double>(std::abs(v)));
        }
    if (!finite) return r; // both stay not-a-number
    std::vector<std::span<const float>> chans;
    // A mono buffer gives one span; channels past the second are left out of the loudness.
    for (int c = 0; c < std::min(2, r.buffer.numberOfChannels()); ++c)
        chans.emplace_back(r.buffer.channelData(c));
    r.momMax = lufsMomMax(chans, r.buffer.sampleRate());
    r.peak = peak;
    return r;
}

double noteDuration(const Patch& p) {
    // Example: a = 0.01, d = 0.25 gives 0.01 + 0.15 + 0.9 = 1.06 s; a = 2, d = 1 gives 3.5,
    // clamped to 3; a zero envelope gives 0.9, raised to 1.
    return clamp(p.aenv.a + 0.6 * p.aenv.d + 0.9, 1, 3);
}

std::string normKey(const Json& patch, int note) {
    // Two patches that differ only in "_" members share an entry, and the note after "#" keeps
    // notes of one patch apart.
    return withoutPrivate(patch).dump() + "#" + std::to_string(note);
}

const double* NormCache::find(const std::string& key) const {
    auto it = values_.find(key);
    // The pointer stays valid until put evicts that entry or clear runs.
    return it == values_.end() ? nullptr : &it->second;
}

void NormCache::put(const std::string& key, double loudness) {
    auto [it, added] = values_.insert_or_assign(key, loudness);
    if (!added) return; // an update keeps the entry's age
    order_.push_back(key);
    // Eviction follows insertion order and find does not refresh an entry, so the 41st new key
    // evicts the first one stored even if it was just read.
    while (order_.size() > NORM_CACHE_SIZE) {
        values_.erase(order_.front());
        order_.pop_front();
    }
}

void NormCache::clear() {
    values_.clear();
    order_.clear();
}

double powerAverageDb(const std::vector<double>& values) {
    double sum = 0;
    int n = 0;
    for (double v : values)
        if (std::isfinite(v)) sum += std::pow(10.0, v / 10), ++n;
    return n ? 10 * std::log10(sum / n) : NaN;
}

// The wrapped renderer calls done before returning, so with this constructor measure finishes
// inside the call.
NormMeasurer::NormMeasurer(PatchRenderer render, uint64_t seed)
    : NormMeasurer(AsyncPatchRenderer([render = std::move(render)](const Patch& p, int note, Rng& rng,
                                                                   std::function<void(RenderResult)> done) {
                       done(render(p, note, rng));
                   }),
                   seed) {}

// One measurement in progress, shared by its render callbacks; maxima holds 2 values after the
// first batch and 6 after the second.
struct NormMeasurer::Run {
    Patch patch;
    int note = 60;
    std::string key;
    std::vector<double> maxima;
    int pending = 0;
    std::function<void(double)> done;
};

void NormMeasurer::measure(const Patch& patch, int note, std::function<void(double)> done) {
    std::string key = normKey(toJson(patch), note);
    if (const double* hit = cache_.find(key)) {
        done(*hit);
        return;
    }
    auto run = std::make_shared<Run>(Run{patch, note, std::move(key), {}, 0, std::move(done)});
    renderBatch(run, 2);
}

void NormMeasurer::renderBatch(const std::shared_ptr<Run>& run, int count) {
    // pending is set before any render starts, so a renderer that answers at once cannot bring it
    // to zero before the batch has been started.
    run->pending = count;
    std::weak_ptr<bool> alive = alive_;
    for (int i = 0; i < count; ++i) {
        ++renders_;
        // All renders draw from the one rng_, so the order of calls decides what each render
        // receives.
        render_(run->patch, run->note, rng_, [this, alive, run](RenderResult r) {
            if (alive.expired()) return;
            run->maxima.push_back(r.momMax);
            if (--run->pending == 0) settle(run);
        });
    }
}

void NormMeasurer::settle(const std::shared_ptr<Run>& run) {
    const auto& m = run->maxima;
    // Only the first batch leaves exactly two maxima; after the second there are six and the code
    // goes straight to averaging, so a measurement starts at most six renders.
    if (m.size() == 2) {
        if (!std::isfinite(m[0]) || !std::isfinite(m[1])) return run->done(NaN);
        // Patches with per-note randomness: four more notes.
        if (std::abs(m[0] - m[1]) > NORM_SPREAD_DB) return renderBatch(run, 4);
    }
    const double loudness = powerAverageDb(m);
    if (std::isfinite(loudness)) cache_.put(run->key, loudness);
    run->done(loudness);
}

double NormMeasurer::normMeasure(const Patch& patch, int note) {
    double out = NaN;
    // out changes only if done runs before measure returns, that is on a cache hit or with a
    // renderer that answers at once.
    measure(patch, note, [&out](double v) { out = v; });
    return out;
}

void NormMeasurer::remember(const Patch& patch, int note, double loudness) {
    // Uses the same key as measure, so a later measure of this patch and note is a cache hit.
    if (std::isfinite(loudness)) cache_.put(normKey(toJson(patch), note), loudness);
}

} // namespace sv
