// The FM Lab's model: the patch being edited with its store keys, the link to a synth
// oscillator, morph slots, the breeding amount, the XY axes and the imported DX7 bank. Sound and
// the synth are reached through hooks, so the model runs the same in tests.
#pragma once

#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/util/json.hpp"
#include "core/util/loop.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sv {

class Store;

inline constexpr const char* KEY_FMLAB = "fmlab";
inline constexpr const char* KEY_FML_XY = "fmlXY";
inline constexpr const char* KEY_FML_MORPH = "fmlMorph";
inline constexpr const char* KEY_FML_MUT = "fmlMut";
inline constexpr const char* KEY_DX7_BANK = "dx7bank";
// Banks are stored only below this size; larger ones stay usable until the program closes.
inline constexpr size_t DX7_STORE_MAX = 70000;

// The Lab's current patch as stored (the default preset when nothing usable is stored), so other
// tabs can play "the FM Lab sound" without the Lab open.
Json fmlStoredPatch(const Store& store);

struct FmlLabHooks {
    // The Lab synth follows the patch (structural: rebuild the voices' structure).
    std::function<void(const Json& fml, bool structural)> sound;
    // Stops the Lab's notes and flushes its tails before the whole patch is replaced.
    std::function<void()> flush;
    // Copies the patch into synth oscillator `slot`; answers false when that oscillator is no
    // longer an FM Lab oscillator. `changed` asks the synth to rebuild (after the copies settle).
    std::function<bool(int slot, const Json& fml)> copyToSynth;
    std::function<void()> synthChanged;
    // The status line.
    std::function<void(const std::string&)> say;
};

class FmlLab {
  public:
    FmlLab(Store& store, Loop& loop, FmlLabHooks hooks = {});
    ~FmlLab();
    FmlLab(const FmlLab&) = delete;
    FmlLab& operator=(const FmlLab&) = delete;
    void setHooks(FmlLabHooks h) { hooks_ = std::move(h); }

    const Json& patch() const { return patch_; }
    // Edit in place, then call apply().
    Json& edit() { return patch_; }
    const std::string& name() const { return name_; }
    // Stores the patch, copies it into the linked oscillator, updates the Lab synth.
    void apply(bool structural);
    // Replaces the whole patch (preset, random, child, DX7 voice): notes stop first.
    void replace(const Json& fml, const std::string& name);

    // The link to a synth oscillator.
    std::optional<int> link() const { return link_; }
    void setLink(std::optional<int> slot) { link_ = slot; }
    void unlink();
    // The main synth patch was replaced: the oscillator the link pointed at is gone.
    void mainPatchReplaced();
    // The main synth patch changed: answers whether the link survived (the oscillator is still
    // of type "fmx").
    bool checkLink(bool oscIsFmx);

    // Morph slots.
    bool morphReady() const { return morphA_.has_value() && morphB_.has_value(); }
    double morphX() const { return morphX_; }
    std::string setMorphSlot(bool b);
    void swapMorph();
    // Sets the patch x of the way from A to B (does nothing unless both are set).
    void morphTo(double x);
    void storeMorph();
    const std::optional<Json>& morphA() const { return morphA_; }
    const std::optional<Json>& morphB() const { return morphB_; }

    double mutation() const { return mut_; }
    void setMutation(double mu);

    std::string xAxis() const { return xAxis_; }
    std::string yAxis() const { return yAxis_; }
    void setAxes(const std::string& x, const std::string& y);

    // The DX7 bank: parsed from bytes (stored when small), the voices and their file name.
    // Answers the message of the import; no voices gives the not-a-DX7 text and changes nothing.
    std::string importDx7(const std::string& fileName, const std::string& bytes);
    const std::vector<Dx7Voice>& dx7Voices() const { return voices_; }
    const std::string& dx7BankName() const { return bankName_; }
    // Makes voice i (0-based) the Lab patch; answers the message.
    std::string loadDx7Voice(int i);
    int dx7Selected() const { return selected_; }

  private:
    void loadStored();

    Store& store_;
    Loop& loop_;
    FmlLabHooks hooks_;
    Json patch_;
    std::string name_ = "Lab sound";
    std::optional<int> link_;
    Loop::TimerId linkTimer_ = 0;
    std::optional<Json> morphA_, morphB_;
    double morphX_ = 0;
    double mut_ = 0.35;
    std::string xAxis_ = "index", yAxis_ = "warp";
    std::vector<Dx7Voice> voices_;
    std::string bankName_;
    int selected_ = -1;
};

} // namespace sv
