// loadPatch and patchChanged: step order, what is stored and when, favourites and keyboard state.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/instruments/presets.hpp"
#include "core/store/store.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_controller_test {

// Each hook appends its own label. The labels are string literals, so keeping the pointer in the
// closure is valid.
struct Recorder {
    std::vector<std::string> steps;
    PatchHooks hooks() {
        auto rec = [this](const char* s) { return [this, s] { steps.emplace_back(s); }; };
        PatchHooks h;
        h.flush = rec("flush");
        h.dropBoost = rec("dropBoost");
        h.fadeIn = rec("fadeIn");
        h.resetMorph = rec("resetMorph");
        h.setPatch = [this](const Patch&) { steps.emplace_back("setPatch"); };
        h.pushHistory = [this](bool now) { steps.emplace_back(now ? "pushHistory(now)" : "pushHistory"); };
        h.showName = [this](const std::string& n) { steps.push_back("showName " + n); };
        h.allOff = rec("allOff");
        h.rebuild = rec("rebuild");
        h.checkLessons = rec("checkLessons");
        h.retrigger = rec("retrigger");
        h.liveUpdate = [this](const Patch&) { steps.emplace_back("liveUpdate"); };
        h.redraw = rec("redraw");
        h.refreshRings = rec("refreshRings");
        h.recheckRecipe = rec("recheckRecipe");
        h.remeasure = [this](double ms) { steps.push_back("remeasure " + std::to_string(int(ms))); };
        return h;
    }
};

struct Fixture {
    std::unique_ptr<Store> store = Store::inMemory();
    ManualLoop loop;
    Recorder rec;
};

// The first controller is closed before the store is filled, so it cannot write over the patch
// that is set next. The stored keys are "patch" and "patchName".
TEST(PatchController, StartsFromStoredPatchOrInit) {
    Fixture f;
    {
        PatchController c(*f.store, f.loop);
        EXPECT_EQ(c.patch(), INIT_PATCH);
        EXPECT_EQ(c.name(), "Init");
    }
    Patch p = INIT_PATCH;
    p.glide = 0.2;
    f.store->set("patch", toJson(p));
    f.store->set("patchName", "Mine");
    PatchController c(*f.store, f.loop);
    EXPECT_EQ(c.patch().glide, 0.2);
    EXPECT_EQ(c.name(), "Mine");
}

TEST(PatchController, LoadPatchRunsItsStepsInOrder) {
    Fixture f;
    PatchController c(*f.store, f.loop, f.rec.hooks());
    c.loadPatch(*PRESETS().find("Supersaw"), "Supersaw");
    const std::vector<std::string> want{"flush",         "dropBoost", "resetMorph",   "setPatch",
                                        "pushHistory(now)", "showName Supersaw", "allOff", "rebuild",
                                        "checkLessons",  "retrigger", "remeasure 60"};
    // The history entry is pushed at once ("now"), and the patch is saved before showName.
    EXPECT_EQ(f.rec.steps, want);
    // The patch and name are stored before the view shows them.
    EXPECT_EQ(fromJson(f.store->get("patch")), *PRESETS().find("Supersaw"));
    EXPECT_EQ(f.store->get("patchName"), "Supersaw");
    // Fresh effects and the fade-in follow 25 ms later, once.
    f.rec.steps.clear();
    f.loop.advance(24);
    EXPECT_TRUE(f.rec.steps.empty());
    f.loop.advance(1);
    // The fade-in runs 25 ms after the load: nothing at 24 ms and one call at 25 ms.
    EXPECT_EQ(f.rec.steps, std::vector<std::string>{"fadeIn"});
}

// Loads in quick succession (a held undo key, browsing chips) fade in once, after the last, and
// a controller that ends while settling leaves no synth behind a shut gate.
TEST(PatchController, QuickLoadsFadeInOnceAndEndingSettles) {
    Fixture f;
    {
        PatchController c(*f.store, f.loop, f.rec.hooks());
        c.loadPatch(*PRESETS().find("Supersaw"), "Supersaw");
        f.loop.advance(20);
        c.loadPatch(*PRESETS().find("Pluck"), "Pluck");
        f.loop.advance(24);
        // The second load at 20 ms restarts the 25 ms wait, so at 44 ms there has been no fade-in
        // yet.
        EXPECT_EQ(std::count(f.rec.steps.begin(), f.rec.steps.end(), "flush"), 2);
        EXPECT_EQ(std::count(f.rec.steps.begin(), f.rec.steps.end(), "fadeIn"), 0);
        f.loop.advance(1);
        EXPECT_EQ(std::count(f.rec.steps.begin(), f.rec.steps.end(), "fadeIn"), 1);
        c.loadPatch(INIT_PATCH, "Init");
        f.rec.steps.clear();
    }
    // Destroying the controller runs the pending fade-in at once and cancels the timer, so nothing
    // more fires later.
    EXPECT_EQ(f.rec.steps, std::vector<std::string>{"fadeIn"});
    f.loop.advance(100);
    EXPECT_EQ(f.rec.steps.size(), 1u);
}

TEST(PatchController, NoHistSkipsTheHistoryEntryAndLoadsNormalise) {
    Fixture f;
    PatchController c(*f.store, f.loop, f.rec.hooks());
    Patch wild = INIT_PATCH;
    wild.filter.slope = 24;
    wild.osc[0].uni = 99; // out of range: the load mends it
    c.loadPatch(wild, "Wild", {.noHist = true});
    EXPECT_EQ(std::count(f.rec.steps.begin(), f.rec.steps.end(), "pushHistory(now)"), 0);
    // The load skips the history entry and clamps the unison of 99 to MAX_UNISON.
    EXPECT_EQ(c.patch().osc[0].uni, MAX_UNISON);
}

TEST(PatchController, PatchChangedUpdatesLiveAndCoalescesStoreWrites) {
    Fixture f;
    PatchController c(*f.store, f.loop, f.rec.hooks());
    int writes = 0;
    // Counts store change notices for the "patch" key only.
    f.store->onChange([&](const std::string& k) { writes += k == "patch"; });
    for (int i = 0; i < 10; ++i) {
        c.edit().filter.cutoff = 500 + i;
        c.patchChanged();
        f.loop.advance(10);
    }
    EXPECT_EQ(f.rec.steps[0], "liveUpdate");
    EXPECT_EQ(std::count(f.rec.steps.begin(), f.rec.steps.end(), "liveUpdate"), 10);
    // The first seven steps come from the first edit. Its history entry is not forced, unlike the
    // one from a load.
    const std::vector<std::string> oneEdit(f.rec.steps.begin(), f.rec.steps.begin() + 7);
    EXPECT_EQ(oneEdit, (std::vector<std::string>{"liveUpdate", "checkLessons", "redraw", "refreshRings",
                                                 "pushHistory", "recheckRecipe", "remeasure 350"}));
    EXPECT_EQ(writes, 0);
    f.loop.advance(PatchController::STORE_COALESCE_MS);
    // Ten edits 10 ms apart lead to a single store write, holding the last cutoff.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(fromJson(f.store->get("patch")).filter.cutoff, 509);
}

// The destructor writes a patch edit that is still waiting, so the edit is not lost.
TEST(PatchController, PendingWriteIsNotLostOnDestruction) {
    Fixture f;
    {
        PatchController c(*f.store, f.loop);
        c.edit().glide = 0.33;
        c.patchChanged();
    }
    EXPECT_EQ(fromJson(f.store->get("patch")).glide, 0.33);
}

TEST(PatchController, FavouritesAndKeyboardState) {
    Fixture f;
    PatchController c(*f.store, f.loop);
    c.toggleFavourite("Supersaw");
    c.toggleFavourite("Pluck");
    c.toggleFavourite("Pluck");
    EXPECT_EQ(c.favourites(), std::set<std::string>{"Supersaw"});
    // A second toggle removes the name. Favourites are saved as an object mapping each name to 1.
    EXPECT_EQ(f.store->get("patchFavs"), Json::parse(R"({"Supersaw":1})"));

    // Starts at 48, and any value is clamped to the range 24 to 84.
    EXPECT_EQ(c.keyboardStart(), 48);
    c.setKeyboardStart(12);
    EXPECT_EQ(c.keyboardStart(), 24);
    c.setKeyboardStart(108);
    EXPECT_EQ(c.keyboardStart(), 84);
    // A damaged stored value never puts the keyboard off the C grid or out of range.
    f.store->set("syOct", 61.7);
    // The stored "syOct" is read again on every call, and 61.7 comes back as the multiple of 12 at
    // 60.
    EXPECT_EQ(c.keyboardStart(), 60);
    f.store->set("syOct", -5e20);
    EXPECT_EQ(c.keyboardStart(), 24);

    EXPECT_FALSE(c.hold());
    c.setHold(true);
    EXPECT_TRUE(c.hold());
}

} // namespace patch_controller_test
} // namespace sv
