// Snapshots are compared as text, so an edit that ends where it started adds nothing.
#include "core/instruments/workbench/history.hpp"

namespace sv {

PatchHistory::PatchHistory(Loop& loop, std::function<std::string()> snapshot,
                           std::function<void(const std::string&)> apply)
    : loop_(loop), snapshot_(std::move(snapshot)), apply_(std::move(apply)) {
    // Seeds the history with the current patch. This keeps snaps_ non-empty, which take() needs in
    // order to read snaps_[index_].
    reset();
}

PatchHistory::~PatchHistory() {
    // The pending timer's callback captures `this`, so it must not outlive the object.
    cancelPending();
}

void PatchHistory::reset() {
    cancelPending();
    snaps_ = {snapshot_()};
    index_ = 0;
}

void PatchHistory::cancelPending() {
    if (timer_) loop_.cancel(timer_);
    timer_ = 0;
}

void PatchHistory::push(bool now) {
    // While go() applies a snapshot, the apply callback's own edits must not become new steps.
    if (applying_) return;
    cancelPending();
    if (now) {
        take();
        return;
    }
    timer_ = loop_.after(QUIET_MS, [this] {
        timer_ = 0;
        take();
    });
}

void PatchHistory::take() {
    std::string snap = snapshot_();
    // Text equal to the current step adds nothing, so dragging a value back to where it started
    // leaves no step.
    if (snap == snaps_[index_]) return;
    // A new snapshot after undo drops the redo branch.
    snaps_.resize(index_ + 1);
    snaps_.push_back(std::move(snap));
    // Beyond MAX_SNAPSHOTS the oldest is dropped, and index_ then points at the new last entry.
    if (snaps_.size() > MAX_SNAPSHOTS) snaps_.erase(snaps_.begin());
    index_ = snaps_.size() - 1;
}

bool PatchHistory::go(int step) {
    cancelPending();
    // Edits still waiting for the debounce become a step first, so that undo returns to them.
    take();
    const long to = static_cast<long>(index_) + step;
    if (to < 0 || to >= static_cast<long>(snaps_.size())) return false;
    index_ = static_cast<size_t>(to);
    applying_ = true;
    apply_(snaps_[index_]);
    applying_ = false;
    return true;
}

std::string PatchHistory::status() const {
    if (snaps_.size() <= 1) return {};
    return "step " + std::to_string(index_ + 1) + " of " + std::to_string(snaps_.size());
}

} // namespace sv
