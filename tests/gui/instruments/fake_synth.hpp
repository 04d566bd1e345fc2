// A synth port for the Synthesis tab's tests: records what the tab asks of the synth; its audio
// clock moves only when the test moves it.
#pragma once

#include "gui/instruments/synth_port.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sv::gui::test {

struct Played {
    int note;
    double t, dur, vel;
};

struct FakeSynth final : SynthPort {
    std::vector<std::string> calls; // "on 60 0.8", "off 60", "allOff", "setPatch", "liveUpdate", ...
    std::map<int, int> on;          // handle -> note
    int next = 1;
    bool started = false; // ready() once a note has started audio
    Patch patch;
    int updates = 0; // liveUpdate calls
    std::vector<Played> played;
    std::vector<double> bends, mws;
    double time = 10; // audio seconds

    int noteOn(int note, double vel) override {
        started = true;
        calls.push_back("on " + std::to_string(note) + " " + std::to_string(vel).substr(0, 3));
        on[next] = note;
        return next++;
    }
    void noteOff(int h) override {
        calls.push_back("off " + std::to_string(on[h]));
        on.erase(h);
    }
    void allOff() override {
        calls.push_back("allOff");
        on.clear();
    }
    void setPatch(const Patch& p) override {
        calls.push_back("setPatch");
        patch = p;
    }
    void liveUpdate(const Patch& p) override {
        calls.push_back("liveUpdate");
        patch = p;
        ++updates;
    }
    void flush() override {
        calls.push_back("flush");
        on.clear();
    }
    void fadeIn() override { calls.push_back("fadeIn"); }
    bool ready() const override { return started; }
    void playNote(int note, double t, double d, double v) override {
        calls.push_back("play " + std::to_string(note));
        played.push_back({note, t, d, v});
    }
    double now() override { return time; }
    void setBend(double v) override {
        calls.push_back("bend");
        bends.push_back(v);
    }
    void setMW(double v) override {
        calls.push_back("mw");
        mws.push_back(v);
    }
    std::set<int> sounding() const {
        std::set<int> s;
        for (const auto& [h, n] : on) s.insert(n);
        return s;
    }
};

} // namespace sv::gui::test
