// What the Synthesis tab needs from the main synth: play, release, silence and follow the patch.
// The program supplies the live synth; tests supply a recorder.
#pragma once

#include "core/audio/engine_load.hpp"
#include "core/audio/patch/patch.hpp"

namespace sv::gui {

class SynthPort {
public:
    virtual ~SynthPort() = default;
    // Starts a note now (starting audio first if needed); answers a handle for noteOff.
    virtual int noteOn(int note, double velocity) = 0;
    virtual void noteOff(int handle) = 0;
    // Every voice off at once (patch loads, Stop all).
    virtual void allOff() = 0;
    virtual void setPatch(const Patch& p) = 0;
    // Held notes follow an edited patch.
    virtual void liveUpdate(const Patch& p) = 0;
    // Around a patch load: flush() shuts the gate on the old patch's tails and kills every
    // voice; fadeIn() gives the effects fresh memory and opens the gate again.
    virtual void flush() = 0;
    virtual void fadeIn() = 0;
    // Whether the engine runs (audio has started).
    virtual bool ready() const = 0;
    // The sounding voices of every live synth and their estimated load.
    virtual LoadEstimate loadEstimate() { return {}; }
    // Plays a note at audio time t for duration seconds (audition loops).
    virtual void playNote(int note, double time, double duration, double velocity) = 0;
    // The audio clock in seconds, starting audio first if needed.
    virtual double now() = 0;
    // The wheels: bend -1..1 of the patch's bend range, modulation wheel 0..1.
    virtual void setBend(double v) = 0;
    virtual void setMW(double v) = 0;
};

// The main synth of the running program (nullptr until one is attached).
SynthPort* mainSynthPort();
void setMainSynthPort(SynthPort* port);

} // namespace sv::gui
