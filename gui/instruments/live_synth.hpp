// The program's main synth on the live context, and the instruments the header's "Instrument"
// picks (built from factory and library patches, cached by id).
#pragma once

#include "core/audio/synth/synth.hpp"
#include "core/store/instruments.hpp"
#include "core/util/loop.hpp"
#include "gui/instruments/synth_port.hpp"

#include <map>
#include <set>
#include <memory>
#include <string>

namespace sv {
class Sound;
class Store;
} // namespace sv

namespace sv::gui {

class LiveSynth final : public SynthPort {
public:
    LiveSynth(Sound& sound, Store& store, Library& lib);
    ~LiveSynth() override;

    int noteOn(int note, double velocity) override;
    void noteOff(int handle) override;
    void allOff() override;
    void setPatch(const Patch& p) override;
    void liveUpdate(const Patch& p) override;
    bool ready() const override;
    LoadEstimate loadEstimate() override;
    void playNote(int note, double time, double duration, double velocity) override;
    double now() override;
    void setBend(double v) override;
    void setMW(double v) override;
    void flush() override;
    void fadeIn() override;

    // Plays a timed note on an instrument id ("" means the header's choice, `inst`).
    void play(int midi, double t, double dur, double vel, const std::string& instrument);
    // Releases the main synth and every built instrument.
    void stopAll();
    Synth& synth() { return main_; }

private:
    Context& context();
    Synth& instrument(const std::string& id);

    Sound& sound_;
    Store& store_;
    Library& lib_;
    Synth main_;
    std::map<int, NoteHandle> handles_;
    int next_ = 1;
    InstCache<std::unique_ptr<Synth>> cache_;
    std::set<std::string> built_; // ids ever built, for Stop all

    // Finished voices leave the graph even while no new note comes.
    static constexpr double SWEEP_MS = 500;
    void sweep();
    Loop::TimerId sweep_ = 0;

    // The "Synth engine (live playing)" choice, applied to every live synth.
    void applyEngineChoice();
    bool unified_ = false;
    uint64_t storeListener_ = 0;
};

} // namespace sv::gui
