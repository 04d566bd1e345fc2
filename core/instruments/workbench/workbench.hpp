// The workbench of the main synth: undo history, A/B compare, Mutate, Morph, macros and patch
// codes over the one patch the PatchController owns. Nothing here is stored.
#pragma once

#include "core/instruments/patch_controller.hpp"
#include "core/instruments/workbench/history.hpp"
#include "core/instruments/workbench/schema.hpp"
#include "core/util/random.hpp"
#include "core/util/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sv {

struct WorkbenchHooks {
    std::function<void()> rebuild; // the module column is rebuilt and latched notes restart
    std::function<void()> refresh; // controls, curves and envelopes show the patch again
    std::function<void()> changed; // the workbench's own texts and buttons may have changed
};

// The morph target that means the other A/B slot.
inline constexpr const char* MORPH_OTHER_SLOT = "Other A/B slot";

class Workbench {
  public:
    // Takes over the controller's pushHistory and resetMorph hooks.
    Workbench(PatchController& pc, Loop& loop, WorkbenchHooks hooks = {});
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    void setHooks(WorkbenchHooks hooks) { hooks_ = std::move(hooks); }
    // At tab start: the history holds the current patch alone, slot A the current patch and name.
    void start();

    // Undo history.
    void histPush(bool now) { history_.push(now); }
    bool histGo(int step);
    const PatchHistory& history() const { return history_; }

    // A/B compare.
    char slot() const { return slot_; }
    bool slotFilled(char s) const { return (s == 'A' ? a_ : b_).has_value(); }
    void abSwitch(char to);
    // "Copied A → B."
    std::string abCopy();

    // Mutate over the given sliders (the shown controls, or schemaSliders headless).
    void mutate(double amount, bool keepTypes, const std::vector<SliderDesc>& sliders, Rng& rng);

    // Morph. A target is MORPH_OTHER_SLOT, a factory patch name, or what the fetcher answers.
    using TargetFetcher = std::function<std::optional<Patch>(const std::string& target)>;
    void setTargetFetcher(TargetFetcher fn) { fetch_ = std::move(fn); }
    void setMorphTarget(const std::string& target);
    const std::string& morphTarget() const { return morphTarget_; }
    // The read-out: "{n}%", or "no target" with nothing changed.
    std::string morphApply(double fraction);
    bool morphing() const { return base_.has_value(); }
    double morphFraction() const { return fraction_; }
    // Stores the morphed patch as the new start; false when no morph is in progress.
    bool morphKeep();
    void morphReset();

    // Macros.
    // Moves macro k to `value` and writes its targets; from the panel the history follows after
    // the quiet period.
    void setMacro(int k, double value, bool fromMidi = false);
    void applyMacro(int k, bool fromMidi);
    // Assigning: begin (again on the same macro ends it), end, and a committed slider change.
    void assignToggle(int k);
    void assignEnd();
    int assigning() const { return assigning_; }
    void sliderCommitted(const std::string& path);
    void removeTarget(int k, size_t index);
    void renameMacro(int k, const std::string& name);

    // Patch codes. loadCode answers "Loaded {name}." or the refusal text; a refused code
    // changes nothing.
    std::string code(bool compress = true) const;
    Result<std::string> loadCode(std::string_view text);

  private:
    void call(const std::function<void()>& fn) const {
        if (fn) fn();
    }
    std::string nameOrPatch() const;
    std::optional<Patch> fetchTarget();

    PatchController& pc_;
    WorkbenchHooks hooks_;
    PatchHistory history_;
    struct Slot {
        Patch patch;
        std::string name;
    };
    char slot_ = 'A';
    std::optional<Slot> a_, b_;
    std::string morphTarget_ = MORPH_OTHER_SLOT;
    std::optional<Patch> base_, target_;
    double fraction_ = 0;
    TargetFetcher fetch_;
    int assigning_ = -1;
    Patch assignCopy_;
};

} // namespace sv
