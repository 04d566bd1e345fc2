// Knob recording.
#include "core/instruments/fmlab/fml_record.hpp"

#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// `values` becomes the baseline that later samples are compared against; lanes from an earlier
// recording are discarded.
void FmlRecorder::start(const std::map<std::string, double>& values) {
    on_ = true;
    last_ = values;
    lanes_.clear();
    order_.clear();
}

// Times are rounded to milliseconds. A key missing from the baseline is adopted silently, so its
// first value never counts as a move.
void FmlRecorder::sample(double t, const std::map<std::string, double>& values) {
    if (!on_) return;
    t = fmlRound(t, 3);
    for (const auto& [key, v] : values) {
        auto it = last_.find(key);
        if (it == last_.end()) {
            last_[key] = v;
            continue;
        }
        const double old = it->second;
        // A change must exceed 1e-6 × max(1, |old|): for an old value of 1000 it must move by more
        // than 0.001.
        if (std::abs(v - old) <= 1e-6 * std::max(1.0, std::abs(old))) continue;
        FmlLane& lane = lanes_[key];
        // On a key's first move the lane gets two hold points at the old value, at 0 and at t −
        // 0.04 (not below 0). Playback then holds the old value instead of ramping from the start:
        // a move at 2.5 s gives (0, old), (2.46, old), (2.5, new).
        if (lane.empty()) {
            order_.push_back(key);
            lane.emplace_back(0, fmlRound(old, 5));
            lane.emplace_back(fmlRound(std::max(0.0, t - 0.04), 3), fmlRound(old, 5));
        }
        lane.emplace_back(t, fmlRound(v, 5));
        it->second = v;
    }
}

// The first and last points are always kept. Each inner point is compared with the line from the
// last kept point to the next raw point; a zero span predicts the kept point's value.
FmlLane fmlThin(const FmlLane& lane) {
    if (lane.size() < 3) return lane;
    double lo = lane[0].second, hi = lo;
    for (const auto& p : lane) {
        lo = std::min(lo, p.second);
        hi = std::max(hi, p.second);
    }
    const double tol = std::max(1e-6, 0.004 * (hi - lo));
    FmlLane out{lane.front()};
    for (size_t i = 1; i + 1 < lane.size(); ++i) {
        const auto& a = out.back();
        const auto& b = lane[i + 1];
        const double span = b.first - a.first;
        const double predicted =
            span > 0 ? a.second + (b.second - a.second) * (lane[i].first - a.first) / span : a.second;
        if (std::abs(predicted - lane[i].second) > tol) out.push_back(lane[i]);
    }
    out.push_back(lane.back());
    return out;
}

// A stop with no lanes answers FML_NOTHING_MOVED. The message names at most six keys, in
// first-move order, then an ellipsis. Lanes and order are cleared, while the baseline waits for
// the next start().
FmlRecording FmlRecorder::stop(double t) {
    FmlRecording r;
    r.seconds = fmlRound(t, 3);
    on_ = false;
    if (lanes_.empty()) {
        r.message = FML_NOTHING_MOVED;
        return r;
    }
    for (auto& [key, lane] : lanes_) {
        // The last value is held to the stop time so each lane spans the whole recording.
        lane.emplace_back(r.seconds, lane.back().second);
        r.lanes[key] = fmlThin(lane);
    }
    const size_t n = order_.size();
    std::string names;
    for (size_t i = 0; i < n && i < 6; ++i)
        names += (i ? ", " : "") + order_[i];
    if (n > 6) names += ", \u2026";
    r.message = "Recorded " + numText(fmlRound(t, 1)) + " s: " + std::to_string(n) +
                (n == 1 ? " parameter became curve lanes (" : " parameters became curve lanes (") + names +
                "). Start the program to play the moves back, or render it offline.";
    lanes_.clear();
    order_.clear();
    return r;
}

} // namespace sv
