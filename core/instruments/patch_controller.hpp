// The one owner of the current synth patch: loadPatch replaces it, patchChanged follows an edit.
// The synth, the level safety, the history and the view are reached through hooks so that the
// steps and their order live here once.
#pragma once

#include "core/audio/level/patch_change.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/util/loop.hpp"

#include <functional>
#include <set>
#include <string>

namespace sv {

class Store;

struct LoadOptions {
    bool noHist = false; // undo and redo load without a new history entry
};

// Every hook may be left empty.
struct PatchHooks {
    // Level safety around a load: silence the old patch's tails, drop a stale loudness boost,
    // then (FX_RESET_AFTER_MS later) fresh effect memory and a fade-in.
    std::function<void()> flush;
    std::function<void()> dropBoost;
    std::function<void()> fadeIn;
    // loadPatch, in order.
    std::function<void()> resetMorph;
    std::function<void(const Patch&)> setPatch;
    std::function<void(bool now)> pushHistory;
    std::function<void(const std::string& name)> showName;
    std::function<void()> allOff;
    std::function<void()> rebuild;
    std::function<void()> checkLessons;
    std::function<void()> retrigger;
    // patchChanged, in order (after checkLessons).
    std::function<void(const Patch&)> liveUpdate;
    std::function<void()> redraw;
    std::function<void()> refreshRings;
    std::function<void()> recheckRecipe;
    // Auto level measures the patch this many ms from now (sooner after a load than an edit).
    std::function<void(double ms)> remeasure;
};

// Store keys of the synth editor.
inline constexpr const char* KEY_PATCH = "patch";
inline constexpr const char* KEY_PATCH_NAME = "patchName";
inline constexpr const char* KEY_PATCH_FAVS = "patchFavs";
inline constexpr const char* KEY_SY_OCT = "syOct";
inline constexpr const char* KEY_HOLD = "hold";

class PatchController {
  public:
    // Starts from the stored patch and name (Init when there is none).
    PatchController(Store& store, Loop& loop, PatchHooks hooks = {});
    ~PatchController();
    PatchController(const PatchController&) = delete;
    PatchController& operator=(const PatchController&) = delete;

    void setHooks(PatchHooks hooks) { hooks_ = std::move(hooks); }
    PatchHooks& hooks() { return hooks_; }

    const Patch& patch() const { return patch_; }
    // The patch controls edit in place; call patchChanged() after every edit.
    Patch& edit() { return patch_; }
    const std::string& name() const { return name_; }

    void loadPatch(const Patch& p, const std::string& name, LoadOptions opts = {});
    void patchChanged();
    // A new name for the current patch (Mutate's suffix): stored and shown.
    void rename(const std::string& name);

    // `patch` is written on every change, but at most once per this many ms; a pending write is
    // made at once by flushStore(), by loadPatch and on destruction.
    static constexpr double STORE_COALESCE_MS = 250;
    void flushStore();
    bool storePending() const { return storeTimer_ != 0; }

    // Favourites (`patchFavs`: name -> 1).
    std::set<std::string> favourites() const;
    void toggleFavourite(const std::string& name);

    // Keyboard state.
    int keyboardStart() const;
    void setKeyboardStart(int start);
    bool hold() const;
    void setHold(bool on);

  private:
    void writePatch();

    Store& store_;
    Loop& loop_;
    PatchHooks hooks_;
    Patch patch_;
    std::string name_;
    Loop::TimerId storeTimer_ = 0;
    PatchChanger changer_; // after hooks_: its last fade-in may still reach them
};

} // namespace sv
