// The synth's undo history: whole-patch snapshots, pushes from drags debounced into one step.
#pragma once

#include "core/util/loop.hpp"

#include <functional>
#include <string>
#include <vector>

namespace sv {

class PatchHistory {
  public:
    static constexpr size_t MAX_SNAPSHOTS = 80;
    static constexpr double QUIET_MS = 450;

    // `snapshot` answers the current patch as JSON text; `apply` loads a snapshot without a new
    // history entry.
    PatchHistory(Loop& loop, std::function<std::string()> snapshot,
                 std::function<void(const std::string&)> apply);
    ~PatchHistory();
    PatchHistory(const PatchHistory&) = delete;
    PatchHistory& operator=(const PatchHistory&) = delete;

    // The history holds the current patch alone.
    void reset();
    // histPush: a snapshot now, or QUIET_MS after the last call (each call restarts the wait).
    // Ignored while a snapshot is being applied.
    void push(bool now);
    // histGo: -1 undo, +1 redo. Unsaved edits become a snapshot first. False when there is no
    // step in that direction.
    bool go(int step);

    size_t size() const { return snaps_.size(); }
    size_t index() const { return index_; }
    bool canUndo() const { return index_ > 0; }
    bool canRedo() const { return index_ + 1 < snaps_.size(); }
    bool pending() const { return timer_ != 0; }
    // "step {i} of {n}" while there is more than one snapshot, else "".
    std::string status() const;

  private:
    void take();
    void cancelPending();

    Loop& loop_;
    std::function<std::string()> snapshot_;
    std::function<void(const std::string&)> apply_;
    std::vector<std::string> snaps_;
    size_t index_ = 0;
    Loop::TimerId timer_ = 0;
    bool applying_ = false;
};

} // namespace sv
