// Recording knob moves: every 40 ms each parameter is compared with its last value and changes
// become points of a curve lane, thinned when recording stops.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sv {

inline constexpr const char* FML_RECORDING_TEXT =
    "Recording: play notes and move anything (XY pad, matrix, operator table, index, morph). Every "
    "change becomes a curve lane.";
inline constexpr const char* FML_NOTHING_MOVED = "Nothing moved while recording.";

using FmlLane = std::vector<std::pair<double, double>>; // [seconds, value]

struct FmlRecording {
    std::map<std::string, FmlLane> lanes; // by parameter key
    double seconds = 0;
    std::string message;
};

class FmlRecorder {
  public:
    // values: every recordable key with its value at the start.
    void start(const std::map<std::string, double>& values);
    // t: seconds since the start.
    void sample(double t, const std::map<std::string, double>& values);
    FmlRecording stop(double t);
    bool recording() const { return on_; }

  private:
    bool on_ = false;
    std::map<std::string, double> last_;
    std::map<std::string, FmlLane> lanes_;
    std::vector<std::string> order_; // keys in the order they first moved
};

// Drops points that the straight line between the kept neighbour and the next point predicts
// within 0.4 % of the lane's value range (at least 1e-6).
FmlLane fmlThin(const FmlLane& lane);

} // namespace sv
