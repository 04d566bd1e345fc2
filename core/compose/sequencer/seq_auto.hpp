// The Sequencer mixer's numbers: the automatable parameters of a track and their normalising,
// lane values, lane shapes and drawing, recording knob moves into lanes, the delay times, and
// the strips' read-outs.
#pragma once

#include "core/audio/fx/fx_types.hpp"
#include "core/compose/sequencer/seq_model.hpp"
#include "core/util/random.hpp"

#include <optional>
#include <string>
#include <vector>

namespace sv {

struct SqAutoParam {
    std::string key, label;
    double min = 0, max = 1;
    bool log = false;
    std::string readoutOf(double v) const;
    // Where an effect parameter lives: "" for the strip, "eq", or the insert index.
    int fx = -1;
    std::string fxKey;
    std::optional<FxParam> fp; // the effect's own parameter, for its read-out
};

// vol, pan, sr, sd; "eq." + each EQ parameter; "fx." + i + "." + each numeric parameter.
std::vector<SqAutoParam> sqAutoParams(const SqTrack& t);
std::optional<SqAutoParam> sqAutoParam(const SqTrack& t, const std::string& key);
double sqNorm(const SqAutoParam& p, double v);
double sqDenorm(const SqAutoParam& p, double u);
// The knob setting of a parameter on a track.
double sqKnob(const SqTrack& t, const SqAutoParam& p);
// Writes a knob setting (the strip fields, the EQ or an insert entry).
void sqSetKnob(SqTrack& t, const SqAutoParam& p, double v);

// sqLaneAt: the step's value, else the nearest earlier one, else the last one (wrapping); none
// for an empty lane.
std::optional<double> sqLaneAt(const SqLane& l, int step);

struct SqShape {
    const char* label;
    bool smooth;
};
extern const std::vector<SqShape> SQ_SHAPES;
// A whole lane of n steps in a shape (values rounded to 4 decimals).
SqLane sqShapeLane(const std::string& label, int n, Rng& rng);
// A press or drag on the lane canvas: writes (or erases) the straight line between two points.
void sqDrawLane(SqPattern& p, const std::string& key, int fromStep, double fromVal, int toStep, double toVal,
                bool erase);

// sqAutoRec: while recording and playing with a playing step, writes the knob's normalised value
// at that step into the playing pattern's lane; answers whether it did.
bool sqAutoRec(SqDoc& d, int ti, const std::string& key, double value, bool recording, bool playing,
               int playingStep);

// The values the lanes of a pattern give at a step: key -> (parameter value, smooth).
struct SqAutoValue {
    std::string key;
    double value;
    bool smooth;
    SqAutoParam param;
};
std::vector<SqAutoValue> sqAutoValues(const SqTrack& t, const SqPattern& p, int step);

struct SqDelayTime {
    const char* key;
    const char* label;
    double beats;
};
extern const std::vector<SqDelayTime> SQ_DTIMES;
// 60 / tempo x the beats of the delay-time key (dotted 1/8 when unknown).
double sqDelaySec(const SqDoc& d);

// "-2.3 dB", "4.8 dB", "−∞" (at 0.001 or below).
std::string sqVolText(double vol);
// "C" within 0.02 of centre, else "L"/"R" + percent.
std::string sqPanText(double pan);
std::string sqPctText(double v);
// Fader gain: vol^2 x 1.2.
inline double sqGain(double vol) {
    return vol * vol * 1.2;
}

} // namespace sv
