// Each operation goes through loadPatch or patchChanged, so the synth, the store and the view
// follow every change the same way an edit does.
#include "core/instruments/workbench/workbench.hpp"

#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/instruments/presets.hpp"
#include "core/instruments/workbench/macros.hpp"
#include "core/instruments/workbench/morph.hpp"
#include "core/instruments/workbench/mutate.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "core/util/number.hpp"

namespace sv {

// The history snapshots the controller's patch as JSON text; restoring one parses, normalises and
// loads it with noHist, so an undo step does not push a new step. The current name is kept, so
// undo does not restore names.
Workbench::Workbench(PatchController& pc, Loop& loop, WorkbenchHooks hooks)
    : pc_(pc), hooks_(std::move(hooks)),
      history_(
          loop, [&pc] { return writePatchText(pc.patch()); },
          [this](const std::string& snap) {
              pc_.loadPatch(normalizePatch(parseJson(snap)), nameOrPatch(), {.noHist = true});
          }) {
    // These hooks capture this, so the destructor clears them.
    pc_.hooks().pushHistory = [this](bool now) { history_.push(now); };
    pc_.hooks().resetMorph = [this] { morphReset(); };
    start();
}

Workbench::~Workbench() {
    pc_.hooks().pushHistory = nullptr;
    pc_.hooks().resetMorph = nullptr;
}

void Workbench::start() {
    // Also clears slot B, any morph in progress and any assignment; the chosen morph target stays.
    history_.reset();
    slot_ = 'A';
    a_ = Slot{pc_.patch(), pc_.name()};
    b_.reset();
    base_.reset();
    target_.reset();
    fraction_ = 0;
    assigning_ = -1;
}

std::string Workbench::nameOrPatch() const {
    return pc_.name().empty() ? "Patch" : pc_.name();
}

bool Workbench::histGo(int step) {
    const bool moved = history_.go(step);
    // The changed hook runs even when the step could not move.
    call(hooks_.changed);
    return moved;
}

// The current patch is first saved into the current slot. Switching to an empty slot reloads the
// current patch; that slot is filled by the next switch away from it. From A with B empty,
// switching to B loads the same patch again and the next switch to A saves it as B.
void Workbench::abSwitch(char to) {
    std::optional<Slot>& here = slot_ == 'A' ? a_ : b_;
    here = Slot{pc_.patch(), pc_.name()};
    const std::optional<Slot>& there = to == 'A' ? a_ : b_;
    const Slot load = there ? *there : *here;
    slot_ = to;
    pc_.loadPatch(load.patch, load.name);
    call(hooks_.changed);
}

// The current slot itself is not updated; the text reads e.g. "Copied A → B.".
std::string Workbench::abCopy() {
    const char other = slot_ == 'A' ? 'B' : 'A';
    (other == 'A' ? a_ : b_) = Slot{pc_.patch(), pc_.name()};
    call(hooks_.changed);
    return std::string("Copied ") + slot_ + " \u2192 " + other + ".";
}

void Workbench::mutate(double amount, bool keepTypes, const std::vector<SliderDesc>& sliders, Rng& rng) {
    amount = clamp(amount, MUTATE_MIN, MUTATE_MAX);
    // Pushed before and after, so the mutation stands as one undo step on its own.
    history_.push(true);
    pc_.edit() = sv::mutate(pc_.patch(), sliders, amount, keepTypes, rng);
    pc_.patchChanged();
    pc_.flushStore();
    pc_.rename(mutateName(pc_.name(), amount));
    call(hooks_.rebuild);
    history_.push(true);
    call(hooks_.changed);
}

// The same target again is ignored, so a morph in progress goes on; a new one ends it.
void Workbench::setMorphTarget(const std::string& target) {
    if (target == morphTarget_) return;
    morphTarget_ = target;
    morphReset();
}

// Tried in this order: the other A/B slot, a factory preset, then the fetcher; slot and fetched
// patches go through a JSON round trip to be normalised.
std::optional<Patch> Workbench::fetchTarget() {
    if (morphTarget_ == MORPH_OTHER_SLOT) {
        const std::optional<Slot>& other = slot_ == 'A' ? b_ : a_;
        if (!other) return std::nullopt;
        return normalizePatch(toJson(other->patch));
    }
    if (const Patch* p = PRESETS().find(morphTarget_)) return *p;
    if (fetch_)
        if (auto p = fetch_(morphTarget_)) return normalizePatch(toJson(*p));
    return std::nullopt;
}

std::string Workbench::morphApply(double f) {
    // The first move captures target and base; later moves interpolate from that same base, so
    // moving the slider back and forth does not add up. With no target nothing changes.
    if (!base_) {
        target_ = fetchTarget();
        if (!target_) return "no target";
        base_ = pc_.patch();
    }
    fraction_ = clamp(f, 0, 1);
    const std::string before = structureSignature(pc_.patch());
    // Only the sound follows while the slider moves; Keep stores the result and makes it a step.
    pc_.edit() = lerpPatch(*base_, *target_, fraction_);
    // Sent to the synth directly, without patchChanged, so nothing is stored and no step is
    // pushed.
    if (pc_.hooks().liveUpdate) pc_.hooks().liveUpdate(pc_.patch());
    if (structureSignature(pc_.patch()) != before)
        call(hooks_.rebuild);
    else
        call(hooks_.refresh);
    // 0.456 gives roundHalfUp(45.6) = 46, "46%"; a fraction above 1 was clamped, so "100%".
    return numText(roundHalfUp(fraction_ * 100)) + "%";
}

bool Workbench::morphKeep() {
    if (!base_) return false;
    pc_.patchChanged();
    pc_.flushStore();
    base_.reset();
    target_.reset();
    fraction_ = 0;
    history_.push(true);
    call(hooks_.changed);
    return true;
}

// Only ends the morph; the controller's patch stays as it was last set.
void Workbench::morphReset() {
    base_.reset();
    target_.reset();
    fraction_ = 0;
    call(hooks_.changed);
}

void Workbench::setMacro(int k, double value, bool fromMidi) {
    if (k < 0 || k >= NMACROS) return;
    pc_.edit().macros[k].val = clamp(value, 0, 1);
    applyMacro(k, fromMidi);
}

void Workbench::applyMacro(int k, bool fromMidi) {
    if (k < 0 || k >= NMACROS) return;
    sv::applyMacro(pc_.edit(), k);
    // patchChanged follows the synth live, stores and pushes after the quiet period; from MIDI
    // the panel's slider follows instead.
    pc_.patchChanged();
    call(hooks_.refresh);
    if (fromMidi) call(hooks_.changed);
}

void Workbench::assignToggle(int k) {
    // Toggling the macro being assigned ends it; another macro starts afresh with a new copy.
    if (assigning_ == k) {
        assignEnd();
        return;
    }
    assigning_ = k;
    // The copy taken at the start is what assignTarget compares later slider changes against.
    assignCopy_ = pc_.patch();
    call(hooks_.changed);
}

void Workbench::assignEnd() {
    assigning_ = -1;
    call(hooks_.changed);
}

void Workbench::sliderCommitted(const std::string& path) {
    // Acts only while assigning and when assignTarget takes the path; the change is then stored
    // and pushed at once.
    if (assigning_ < 0 || !assignTarget(pc_.edit(), assigning_, assignCopy_, path)) return;
    pc_.patchChanged();
    pc_.flushStore();
    history_.push(true);
    call(hooks_.changed);
}

void Workbench::removeTarget(int k, size_t index) {
    if (k < 0 || k >= NMACROS) return;
    auto& targets = pc_.edit().macros[k].targets;
    if (index >= targets.size()) return;
    // No immediate store or push here; patchChanged handles both after its quiet period.
    targets.erase(targets.begin() + static_cast<long>(index));
    pc_.patchChanged();
    call(hooks_.changed);
}

void Workbench::renameMacro(int k, const std::string& name) {
    if (k < 0 || k >= NMACROS) return;
    std::string n = cutCodePoints(name, MACRO_NAME_MAX);
    // An empty name becomes "Macro" and the 1-based number, e.g. k = 0 gives "Macro 1".
    pc_.edit().macros[k].name = n.empty() ? "Macro " + std::to_string(k + 1) : n;
    pc_.patchChanged();
    call(hooks_.changed);
}

std::string Workbench::code(bool compress) const {
    return patchCode(pc_.patch(), nameOrPatch(), compress);
}

Result<std::string> Workbench::loadCode(std::string_view text) {
    auto read = patchFromCode(text);
    // A refusal without text is reported as CODE_UNREADABLE; the controller is touched only on
    // success.
    if (!read) return fail(read.error().empty() ? CODE_UNREADABLE : read.error());
    pc_.loadPatch(read->patch, read->name);
    return "Loaded " + read->name + ".";
}

} // namespace sv
