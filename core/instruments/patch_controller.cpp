// loadPatch and patchChanged: the order of their steps is what keeps the view, the sound and the
// store in step.
#include "core/instruments/patch_controller.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/controls.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"

namespace sv {

namespace {
template <class F, class... A> void call(const F& f, A&&... a) {
    // An empty hook is skipped, which lets every PatchHooks member stay unset.
    if (f) f(std::forward<A>(a)...);
}
} // namespace

PatchController::PatchController(Store& store, Loop& loop, PatchHooks hooks)
    : store_(store), loop_(loop), hooks_(std::move(hooks)), changer_(loop) {
    // The steps read hooks_ when they run, so setHooks() takes effect at once.
    PatchChangeSteps steps;
    // Each step captures this and reads hooks_ only when it runs.
    steps.flush = [this] { call(hooks_.flush); };
    steps.dropBoost = [this] { call(hooks_.dropBoost); };
    steps.fadeIn = [this] { call(hooks_.fadeIn); };
    steps.remeasure = [this] { call(hooks_.remeasure, NORM_AFTER_LOAD_MS); };
    changer_.setSteps(std::move(steps));
    // Anything stored that is not an object falls back to INIT_PATCH.
    const Json stored = store_.get(KEY_PATCH, nullptr);
    patch_ = stored.is_object() ? fromJson(stored) : INIT_PATCH;
    const Json n = store_.get(KEY_PATCH_NAME, "Init");
    // A missing, non-string or empty stored name becomes "Init".
    name_ = n.is_string() && !n.get<std::string>().empty() ? n.get<std::string>() : "Init";
}

PatchController::~PatchController() {
    // A write still waiting on the coalescing timer is made before the controller goes away.
    flushStore();
}

void PatchController::loadPatch(const Patch& p, const std::string& name, LoadOptions opts) {
    changer_.load([&] {
        call(hooks_.resetMorph);
        // Normalised on the way in: a patch from anywhere comes out complete and in range.
        patch_ = fromJson(toJson(p));
        name_ = name;
        call(hooks_.setPatch, patch_);
        if (!opts.noHist) call(hooks_.pushHistory, true);
        // A pending coalesced write is cancelled because writePatch follows at once with the new
        // patch.
        if (storeTimer_) loop_.cancel(storeTimer_), storeTimer_ = 0;
        writePatch();
        store_.set(KEY_PATCH_NAME, name_);
        call(hooks_.showName, name_);
        call(hooks_.allOff);
        // rebuild runs after allOff, and retrigger comes last, after the name, store and lessons
        // are up to date.
        call(hooks_.rebuild);
        call(hooks_.checkLessons);
        call(hooks_.retrigger);
    });
}

void PatchController::patchChanged() {
    call(hooks_.liveUpdate, patch_);
    // Only one timer exists at a time. The first edit arms it, edits within STORE_COALESCE_MS ride
    // on it, and it writes patch_ as it stands when it fires.
    if (!storeTimer_)
        storeTimer_ = loop_.after(STORE_COALESCE_MS, [this] {
            // The id is cleared before writing so the next edit can arm a new timer.
            storeTimer_ = 0;
            writePatch();
        });
    call(hooks_.checkLessons);
    call(hooks_.redraw);
    call(hooks_.refreshRings);
    // false marks an edit entry, where loadPatch passes true.
    call(hooks_.pushHistory, false);
    call(hooks_.recheckRecipe);
    call(hooks_.remeasure, NORM_SOON_MS);
}

void PatchController::rename(const std::string& name) {
    name_ = name;
    store_.set(KEY_PATCH_NAME, name_);
    call(hooks_.showName, name_);
}

void PatchController::flushStore() {
    if (!storeTimer_) return;
    loop_.cancel(storeTimer_);
    storeTimer_ = 0;
    writePatch();
}

void PatchController::writePatch() {
    store_.set(KEY_PATCH, toJson(patch_));
}

std::set<std::string> PatchController::favourites() const {
    std::set<std::string> out;
    const Json f = store_.get(KEY_PATCH_FAVS, Json::object());
    if (f.is_object())
        for (const auto& [k, v] : f.items())
            if (!v.is_null() && v != 0 && v != false) out.insert(k);
    return out;
}

void PatchController::toggleFavourite(const std::string& name) {
    Json f = store_.get(KEY_PATCH_FAVS, Json::object());
    if (!f.is_object()) f = Json::object();
    // Toggling off erases the key rather than storing 0.
    if (f.contains(name))
        f.erase(name);
    else
        f[name] = 1;
    store_.set(KEY_PATCH_FAVS, f);
}

int PatchController::keyboardStart() const {
    const Json v = store_.get(KEY_SY_OCT, KB_DEFAULT);
    if (!v.is_number()) return KB_DEFAULT;
    // A stored start off the C grid or out of range is mended, never trusted.
    const int s = static_cast<int>(clamp(v.get<double>(), 0, 127));
    return clampKeyboardStart(s - ((s % 12) + 12) % 12);
}

void PatchController::setKeyboardStart(int start) {
    store_.set(KEY_SY_OCT, clampKeyboardStart(start));
}

bool PatchController::hold() const {
    const Json v = store_.get(KEY_HOLD, false);
    // A stored value that is not a boolean reads as off.
    return v.is_boolean() && v.get<bool>();
}

void PatchController::setHold(bool on) {
    store_.set(KEY_HOLD, on);
}

} // namespace sv
