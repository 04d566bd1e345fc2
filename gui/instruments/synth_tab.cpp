// The Synthesis tab's frame: engine line, patch panel and browser, keyboard and computer keys.
#include "gui/instruments/synth_tab.hpp"
#include "gui/fx/fx_panels.hpp"
#include "gui/fx/fx_slider.hpp"
#include "gui/instruments/workbench_panels.hpp"

#include "core/audio/engine_load.hpp"
#include "core/audio/level/level_tools.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/sound.hpp"
#include "core/instruments/presets.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "gui/instruments/audition_bar.hpp"
#include "gui/instruments/module_grid.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/wheel_strip.hpp"
#include "gui/level/level_chip.hpp"
#include "gui/level/patch_level_slider.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/inst_select.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

// One function-local static holds the main synth port, shared by mainSynthPort and
// setMainSynthPort; it starts as nullptr and the slot does not own what it points to.
SynthPort*& portSlot() {
    static SynthPort* p = nullptr;
    return p;
}

// The tab's own look, from the theme's tokens.
QString tabStyle() {
    // The nine theme tokens fill %1 to %9 in the order of the arg call, so reusing a placeholder
    // repeats that colour; the constructor calls this again whenever the theme changes.
    const Theme& t = Theme::instance();
    return QStringLiteral(
               "#svSynthTab { background: %1; }"
               "#svModule { background: %2; border: 1px solid %3; border-radius: 10px; }"
               "#svModuleTitle { font-weight: 700; font-size: 13px; }"
               "#svModuleSub { color: %4; }"
               "#svLoadLine { color: %4; font-size: 11px; }"
               "#svReadOut { color: %5; font-family: monospace; }"
               "#svNote { color: %4; font-size: 11px; }"
               "#svWarning { color: %6; font-weight: 600; }"
               "#svGroupHead { color: %4; font-weight: 600; font-size: 11px; text-transform: uppercase; }"
               "#svPatchName { font-size: 20px; font-weight: 700; color: %5; }"
               "#svEngine { color: %4; }"
               "QPushButton#svChip { padding: 4px 10px; border-radius: 12px; }"
               "QPushButton#svStar { padding: 2px 4px; border: none; background: transparent; color: %6; }"
               "QPushButton#svOscChip { padding: 5px 2px; border-radius: 8px; min-width: 50px; }"
               "QPushButton[seg=\"true\"] { padding: 3px 8px; border-radius: 5px; }"
               "QLabel#svLed { border-radius: 5px; min-width: 10px; max-width: 10px; min-height: 10px; "
               "max-height: 10px;"
               " background: %3; }"
               "QLabel#svLed[on=\"true\"] { background: %7; }"
               "QFrame#svOpBox { background: %8; border: 1px solid %3; border-radius: 8px; }"
               "QFrame#svOpBox[carrier=\"true\"] { border: 2px solid %9; }"
               "#svOpHead { font-weight: 700; }"
               "#svOpRole { color: %4; font-size: 11px; }"
               "#svFm4Signal { color: %5; font-family: monospace; }")
        .arg(t.hex(Tok::bg), t.hex(Tok::panel), t.hex(Tok::line), t.hex(Tok::muted), t.hex(Tok::ink),
             t.hex(Tok::warn), t.hex(Tok::good), t.hex(Tok::panel2), t.hex(Tok::accent));
}

} // namespace

SynthPort* mainSynthPort() {
    return portSlot();
}
// A tab reads the port once, when buildSynthTab constructs it, so setting a new port later does
// not reach a tab that already exists.
void setMainSynthPort(SynthPort* port) {
    portSlot() = port;
}

// The order matters: pc_ must exist before the PatchCtls, which take a reference to it, and before
// wireHooks hands it the tab's hooks.
SynthTab::SynthTab(Shell& shell, SynthPort* port, QWidget* parent)
    : QWidget(parent), shell_(shell), port_(port) {
    setObjectName("svSynthTab");
    setStyleSheet(tabStyle());
    connect(&Theme::instance(), &Theme::changed, this, [this] { setStyleSheet(tabStyle()); });

    pc_ = std::make_unique<PatchController>(shell.store(), shell.loop());
    ctls_ = new PatchCtls(
        *pc_, [this](const std::string& path) { structuralEdit(path); }, this);
    // The synth gets the controller's current patch at once, so the first note sounds right even
    // before any patch is loaded.
    if (port_) port_->setPatch(pc_->patch());
    // Octave and Hold are restored from the controller, which also stores them again in setOctave
    // and setHold.
    kbStart_ = pc_->keyboardStart();
    holdOn_ = pc_->hold();
    strokes_ = std::make_unique<HeldKeys>(shell.loop());
    // HeldKeys reports only the final release of a stroke; keyUp turns that key back into the note
    // it started.
    strokes_->onUp = [this](int key) { keyUp(key); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PageScroll(this);
    scroll->setFrameShape(QFrame::StyledPanel); // this tab keeps the scroll area's own frame
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setPage(page);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(14, 10, 14, 14);
    col->setSpacing(12);

    engine_ = label("", page);
    engine_->setObjectName("svEngine");
    engine_->setWordWrap(true);
    col->addWidget(engine_);

    // The panel builders create name_, levelSlider_ and wb_, which the hooks and the wb_->setHooks
    // call below use, so they must run first.
    buildPatchPanel(col);
    // The keys come before the long preset browser, so a new user sees something to play at once.
    buildKeyboardPanel(col);
    buildWorkbench(col);
    {
        QVBoxLayout* body = nullptr;
        // card hands back the frame's inner layout through the body out-parameter.
        auto* frame = card(nullptr, body, 14, 12);
        body->setSpacing(8);
        buildBrowser(body);
        col->addWidget(frame);
    }

    // mods_ is filled by buildMods; the ModuleGrid lays its children out in columns of
    // MODULE_WIDTH.
    mods_ = new QWidget(page);
    auto* grid = new ModuleGrid(mods_, MODULE_WIDTH, 12);
    grid->setContentsMargins(0, 0, 0, 0);
    col->addWidget(mods_);
    col->addStretch(1);

    // Hooks are wired only after every widget they touch exists.
    wireHooks();
    // The first hook rebuilds the modules and restarts latched notes on the new voice; the second
    // refreshes control values, every FxPanel and the redraw; the third refreshes the workbench
    // panel and the macro values.
    wb_->setHooks({[this] {
                       buildMods();
                       restartLatched();
                   },
                   [this] {
                       ctls_->refreshCtls();
                       if (fxSlot_)
                           for (auto* fx : fxSlot_->findChildren<FxPanel*>())
                               fx->refresh();
                       if (pc_->hooks().redraw) pc_->hooks().redraw();
                   },
                   [this] {
                       if (wbPanel_) wbPanel_->refresh();
                       if (macros_) macros_->refreshValues();
                   }});
    // A committed slider is passed on only when wb_->assigning() is zero or more; the macro
    // rebuild waits for a zero-delay timer, so it runs after the current call returns.
    ctls_->committed = [this](const std::string& path) {
        if (wb_->assigning() < 0) return;
        wb_->sliderCommitted(path);
        QTimer::singleShot(0, this, [this] {
            if (macros_) macros_->rebuild();
        });
    };
    refreshEngine();
    buildMods();
    // An application-wide filter lets computer keys reach the tab whichever widget inside the
    // window has focus; the destructor removes it.
    qApp->installEventFilter(this);
}

SynthTab::~SynthTab() {
    qApp->removeEventFilter(this);
    // The library listener is removed so the library no longer calls back into a destroyed tab.
    if (libListener_) shell_.lib().removeListener(libListener_);
    // Notes still in held_ get their noteOff from the port before the tab goes.
    if (port_)
        for (auto& [m, h] : held_)
            port_->noteOff(h);
}

void SynthTab::wireHooks() {
    PatchHooks h;
    // Every hook captures this and checks port_, so a tab without a synth still edits patches
    // silently.
    h.setPatch = [this](const Patch& p) {
        if (port_) port_->setPatch(p);
    };
    h.showName = [this](const std::string& n) { name_->setText(q(n)); };
    h.allOff = [this] {
        if (port_) port_->allOff();
        // Once every voice is off, the handles in held_ are worthless, so the map is emptied as
        // well.
        held_.clear();
    };
    h.rebuild = [this] { buildMods(); };
    h.pushHistory = [this](bool now) {
        if (wb_) wb_->histPush(now);
    };
    h.resetMorph = [this] {
        if (wb_) wb_->morphReset();
    };
    h.retrigger = [this] { restartLatched(); };
    h.liveUpdate = [this](const Patch& p) {
        if (port_) port_->liveUpdate(p);
    };
    // The port, not the tab: the last fade-in may run while the tab is being destroyed.
    if (SynthPort* port = port_) {
        // The port pointer is copied into the lambda, so these hooks never read from the tab.
        h.flush = [port] { port->flush(); };
        h.fadeIn = [port] { port->fadeIn(); };
    }
    // The level hooks exist only when the shell has level tools; both act on the tool named
    // "synth".
    if (LevelTools* levels = shell_.levels()) {
        AutoLevel* al = &levels->tool("synth");
        h.dropBoost = [al] { al->dropBoost(); };
        h.remeasure = [al](double ms) { al->normSoon(ms); };
    }
    // Redraw syncs the trim slider, repaints mods_ and every "svDrawing" child, updates the
    // oscillator heading, the add view and the load line, and shows or hides the heavy-patch
    // warning.
    h.redraw = [this] {
        if (levelSlider_) levelSlider_->setTrim(pc_->patch().trim);
        if (mods_) mods_->update();
        for (auto* w : mods_->findChildren<QWidget*>(QStringLiteral("svDrawing")))
            w->update();
        if (oscHeading_) oscHeading_->setText(q(oscillatorsHeading(pc_->patch())));
        drawAdd();
        refreshLoad();
        // The warning label is shown only when heavyPatchWarning returns a value, and is emptied
        // otherwise.
        if (warning_) {
            const auto w = heavyPatchWarning(pc_->patch());
            warning_->setText(w ? q(*w) : QString());
            warning_->setVisible(w.has_value());
        }
    };
    pc_->setHooks(std::move(h));
}

// All the tab-side effects of a load come back through the hooks set in wireHooks.
void SynthTab::loadPatch(const Patch& p, const std::string& name, LoadOptions opts) {
    pc_->loadPatch(p, name, opts);
}

void SynthTab::buildWorkbench(QVBoxLayout* col) {
    wb_ = std::make_unique<Workbench>(*pc_, shell_.loop());
    // Only targets prefixed "u:" resolve, as user patches: "u:Bass" reads library entry "Bass" of
    // kind "synth"; any other target, or an entry that is no longer an object, gives nullopt.
    wb_->setTargetFetcher([this](const std::string& target) -> std::optional<Patch> {
        if (!target.starts_with("u:")) return std::nullopt;
        const Json data = shell_.lib().get("synth", target.substr(2));
        if (!data.is_object()) return std::nullopt; // deleted since it was offered
        return fromJson(data);
    });
    // Each call wraps content in a card with a wrapping title and subtitle row, reparents the
    // content into that card and appends the card to col.
    const auto titled = [&](const QString& title, const QString& sub, QWidget* content) {
        QVBoxLayout* body = nullptr;
        auto* frame = card(nullptr, body, 14, 12);
        body->setSpacing(8);
        auto* head = new QWidget(frame);
        auto* hl = new FlowLayout(head, 10, 2);
        hl->setContentsMargins(0, 0, 0, 0);
        auto* t = label(title, head);
        t->setObjectName("svModuleTitle");
        auto* s = label(sub, head);
        s->setObjectName("svModuleSub");
        hl->addWidget(t);
        hl->addWidget(s);
        body->addWidget(head);
        content->setParent(frame);
        body->addWidget(content);
        col->addWidget(frame);
    };
    // The panel reads the shown sliders through a callback, so it always sees the current controls
    // and fx sliders.
    wbPanel_ = new WorkbenchPanel(
        *wb_, *pc_, shell_.lib(), [this] { return shownSliders(); }, rng_);
    titled("Workbench", QStringLiteral("undo · compare · mutate · morph · share"), wbPanel_);
    // The macro formatter for a path is the fmt of the first control spec with that path and a
    // non-empty fmt; otherwise an empty function is returned.
    macros_ =
        new MacrosPanel(*wb_, *pc_, [this](const std::string& path) -> std::function<std::string(double)> {
            for (const CtlSpec& s : ctls_->specs())
                if (s.path == path && s.fmt) return s.fmt;
            return {};
        });
    titled("Macros", QStringLiteral("one knob, several parameters"), macros_);
}

// Patch controls come first in spec order, then every FxSlider found under fxSlot_, but only when
// fxSlot_ is set.
std::vector<SliderDesc> SynthTab::shownSliders() const {
    std::vector<SliderDesc> out;
    for (const CtlSpec& s : ctls_->specs())
        out.push_back({s.path, s.min, s.max, s.step, s.log});
    if (fxSlot_)
        for (auto* fx : fxSlot_->findChildren<FxSlider*>()) {
            const FxParam& p = fx->param();
            out.push_back({fx->path().toStdString(), p.min, p.max, p.step, p.log});
        }
    return out;
}

void SynthTab::refreshEngine() {
    // The engine counts as running only when a port exists and reports ready.
    const bool ready = port_ && port_->ready();
    setText(engine_,
            ready ? QStringLiteral("Engine: built-in sound engine active (VA, ladder, smooth wavetables).")
                  : QStringLiteral("Engine: starts when you play the first note."));
}

QString SynthTab::engineText() const {
    return english(engine_);
}

// Nothing happens until load_ exists; without a port the estimate is a default LoadEstimate, and a
// measured render load is asked for only once Sound has started.
void SynthTab::refreshLoad() {
    if (!load_) return;
    const LoadEstimate est = port_ ? port_->loadEstimate() : LoadEstimate{};
    Sound* sound = shell_.sound();
    const auto measured = sound && sound->started() ? sound->device().renderLoad() : std::nullopt;
    load_->setText(q(engineLoadLine(est, measured, dspPatchCost(pc_->patch()))));
}

QString SynthTab::loadText() const {
    return load_ ? load_->text() : QString();
}

// ---- Patch panel and browser ----

void SynthTab::buildPatchPanel(QVBoxLayout* col) {
    QVBoxLayout* body = nullptr;
    auto* frame = card(nullptr, body, 14, 12);
    body->setSpacing(8);

    auto* top = new QWidget(frame);
    auto* topRow = new FlowLayout(top, 10, 6);
    topRow->setContentsMargins(0, 0, 0, 0);
    auto* title = label("Patch", top);
    title->setObjectName("svModuleTitle");
    name_ = plainLabel(q(pc_->name()), top);
    name_->setObjectName("svPatchName");
    levelSlot_ = new QWidget(top);
    levelSlot_->setObjectName("svLevelSlot");
    // The chip and the "Patch level" row wrap apart on narrow windows.
    new FlowLayout(levelSlot_, 10, 6);
    auto* init = button("Init patch", top);
    // Init loads INIT_PATCH under the name "Init" through the same path as any other load.
    connect(init, &QPushButton::clicked, this, [this] { loadPatch(INIT_PATCH, "Init"); });
    topRow->addWidget(title);
    topRow->addWidget(name_);
    topRow->addWidget(levelSlot_);
    if (LevelTools* levels = shell_.levels())
        levelSlot_->layout()->addWidget(new LevelChip(*levels, "synth", shell_.store(), levelSlot_));
    levelSlider_ = new PatchLevelSlider(levelSlot_);
    levelSlider_->setTrim(pc_->patch().trim);
    levelSlot_->layout()->addWidget(levelSlider_);
    // While dragging, only the live voices follow the new trim; the controller's change path runs
    // just once, on release.
    connect(levelSlider_, &PatchLevelSlider::moved, this, [this](double db) {
        pc_->edit().trim = db;
        if (port_) port_->liveUpdate(pc_->patch());
    });
    connect(levelSlider_, &PatchLevelSlider::released, this, [this](double db) {
        pc_->edit().trim = db;
        pc_->patchChanged();
    });
    topRow->addWidget(init);
    body->addWidget(top);

    PresetBarOptions o;
    o.noun = QStringLiteral("patch");
    o.placeholder = QStringLiteral("Name this patch");
    // The bar saves the current patch as JSON and loads a chosen entry through loadPatch, with the
    // entry's name.
    o.get = [this] { return toJson(pc_->patch()); };
    o.apply = [this](const Json& data, const std::string& name) { loadPatch(fromJson(data), name); };
    // A saved name is also stored under KEY_PATCH_NAME and shown as the patch name.
    o.onSave = [this](const std::string& name) {
        shell_.store().set(KEY_PATCH_NAME, name);
        name_->setText(q(name));
    };
    bar_ = new PresetBar(shell_.lib(), "synth", o, shell_.overlayHost(), frame);
    body->addWidget(bar_);
    col->addWidget(frame);
}

void SynthTab::buildBrowser(QVBoxLayout* body) {
    auto* tools = new QWidget;
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 4, 0, 0);
    search_ = new QLineEdit(tools);
    setPlaceholder(search_, "Search patches");
    search_->setClearButtonEnabled(true);
    favOnly_ = button(QStringLiteral("\u2605 only"), tools);
    favOnly_->setCheckable(true);
    count_ = label("", tools);
    count_->setProperty("muted", true);
    row->addWidget(search_, 1);
    row->addWidget(favOnly_);
    row->addWidget(count_);
    body->addWidget(tools);

    auto* cats = new QWidget;
    auto* catRow = new FlowLayout(cats, 4, 4);
    catRow->setContentsMargins(0, 0, 0, 0);
    // "All" and "Mine" always lead the row, followed by each preset category that has presets.
    std::vector<std::string> names{"All", "Mine"};
    for (const auto& c : PRESET_CATS())
        // A category waiting for its oscillators would only ever show "No patches match.".
        if (!c.presets.empty()) names.push_back(c.name);
    for (const auto& n : names) {
        auto* b = button(q(n), cats);
        b->setCheckable(true);
        b->setProperty("seg", true);
        // Only the button whose name equals category_ starts checked.
        b->setChecked(n == category_);
        // Selection is kept exclusive by hand: each click sets category_, re-checks every button
        // against it and refilters.
        connect(b, &QPushButton::clicked, this, [this, n] {
            category_ = n;
            for (auto* x : catButtons_)
                x->setChecked(english(x).toStdString() == category_);
            rebuildBrowser();
        });
        catButtons_.push_back(b);
        catRow->addWidget(b);
    }
    body->addWidget(cats);

    empty_ = label("", nullptr);
    empty_->setProperty("muted", true);
    body->addWidget(empty_);
    chipsHost_ = new QWidget;
    chipsLayout_ = new QVBoxLayout(chipsHost_);
    chipsLayout_->setContentsMargins(0, 0, 0, 0);
    chipsLayout_->setSpacing(6);
    body->addWidget(chipsHost_);

    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildBrowser(); });
    connect(favOnly_, &QPushButton::toggled, this, [this] { rebuildBrowser(); });
    // Any change to the "synth" kind, or one without a kind, refreshes both the browser and the
    // workbench's target list.
    libListener_ = shell_.lib().onChange([this](const LibEvent& ev) {
        if (ev.kind.empty() || ev.kind == "synth") {
            rebuildBrowser();
            if (wbPanel_) wbPanel_->fillTargets();
        }
    });
    rebuildBrowser();
}

// The user's patch names and the presets are merged into items_; browse then filters them by
// category, the favourites-only toggle and the search text, and returns them grouped.
void SynthTab::rebuildBrowser() {
    std::vector<std::string> mine;
    for (const auto& it : shell_.lib().list("synth"))
        mine.push_back(it.name);
    items_ = browserItems(mine);
    const auto favs = pc_->favourites();
    const auto groups =
        browse(items_, {category_, favOnly_->isChecked(), search_->text().toStdString()}, favs);

    // Every row is taken out of the layout and its widget deleted, so chips_ and stars_ must be
    // cleared before they are filled again.
    while (auto* item = chipsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    chips_.clear();
    stars_.clear();
    groups_.clear();
    // n counts chips across all groups: two groups of 3 and 2 give 5, which feeds the count text
    // and the empty message.
    size_t n = 0;
    for (const auto& g : groups) {
        groups_.push_back(g.category);
        auto* head = label(q(g.category), chipsHost_);
        head->setObjectName("svGroupHead");
        chipsLayout_->addWidget(head);
        auto* box = new QWidget(chipsHost_);
        auto* flow = new FlowLayout(box, 6, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const BrowserItem* it : g.items) {
            ++n;
            auto* pair = new QWidget(box);
            auto* pl = new QHBoxLayout(pair);
            pl->setContentsMargins(0, 0, 0, 0);
            pl->setSpacing(0);
            auto* chip = it->mine ? new QPushButton(q(it->name), pair) : button(q(it->name), pair);
            chip->setObjectName("svChip");
            // The "selected" property marks the chip whose name matches the current patch.
            chip->setProperty("selected", it->name == pc_->name());
            auto* star = new QPushButton(
                favs.contains(it->name) ? QStringLiteral("\u2605") : QStringLiteral("\u2606"), pair);
            star->setObjectName("svStar");
            setTip(star, favs.contains(it->name) ? "Remove from favourites" : "Add to favourites");
            pl->addWidget(chip);
            pl->addWidget(star);
            flow->addWidget(pair);
            // Name and flag are copied into the lambdas because items_ is replaced on the next
            // rebuild.
            const std::string name = it->name;
            const bool userPatch = it->mine;
            connect(chip, &QPushButton::clicked, this, [this, name, userPatch] {
                // A user patch deleted since the rebuild reads back as null and is skipped; a
                // preset is looked up by name, and a missing one is skipped.
                if (userPatch) {
                    const Json data = shell_.lib().get("synth", name);
                    if (!data.is_null()) loadPatch(fromJson(data), name);
                } else if (const Patch* p = PRESETS().find(name)) {
                    loadPatch(*p, name);
                }
                rebuildBrowser();
            });
            connect(star, &QPushButton::clicked, this, [this, name] {
                pc_->toggleFavourite(name);
                // The rebuild waits for a zero-delay timer, so it deletes this star only after its
                // click handler has returned.
                QTimer::singleShot(0, this, [this] { rebuildBrowser(); });
            });
            // Both maps are keyed by name, so a name shown in two groups keeps the widgets of its
            // last group.
            chips_[name] = chip;
            stars_[name] = star;
        }
        chipsLayout_->addWidget(box);
    }
    setText(count_, q(shownText(n)));
    setText(empty_, n == 0 ? q(emptyBrowserText(favOnly_->isChecked())) : QString());
    empty_->setVisible(n == 0);
}

QPushButton* SynthTab::categoryButton(const QString& e) const {
    for (auto* b : catButtons_)
        if (english(b) == e) return b;
    return nullptr;
}
QString SynthTab::countText() const {
    return english(count_);
}
QString SynthTab::emptyText() const {
    return english(empty_);
}
std::vector<std::string> SynthTab::shownGroups() const {
    return groups_;
}
std::vector<std::string> SynthTab::shownNames() const {
    std::vector<std::string> out;
    for (auto* w : chipsHost_->findChildren<QPushButton*>(QStringLiteral("svChip")))
        out.push_back(w->text().toStdString());
    return out;
}
// Gives nullptr for a name with no chip in the current filter.
QPushButton* SynthTab::chip(const std::string& n) const {
    auto it = chips_.find(n);
    return it == chips_.end() ? nullptr : it->second;
}
QPushButton* SynthTab::star(const std::string& n) const {
    auto it = stars_.find(n);
    return it == stars_.end() ? nullptr : it->second;
}

// ---- Keyboard ----

void SynthTab::buildKeyboardPanel(QVBoxLayout* col) {
    QVBoxLayout* body = nullptr;
    auto* frame = card(nullptr, body, 14, 12);
    body->setSpacing(8);
    auto* top = new QWidget(frame);
    auto* row = new FlowLayout(top, 8, 6);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = label("Keyboard", top);
    title->setObjectName("svModuleTitle");
    octLabel_ = label("", top);
    octLabel_->setObjectName("svReadOut");
    octDown_ = button(QStringLiteral("Oct \u2212"), top);
    octUp_ = button("Oct +", top);
    hold_ = button("Hold: off", top);
    hold_->setCheckable(true);
    releaseAll_ = button("Release all", top);
    auto* keysHint = label(
        "Computer keys: A W S E D F T G Y H U J K O L P ;  \u00b7  Z / X octave  \u00b7  Q hold", frame);
    keysHint->setObjectName("svNote");
    // On a line of its own under the keys, wrapping on narrow windows instead of widening the panel.
    keysHint->setWordWrap(true);
    row->addWidget(title);
    row->addWidget(octLabel_);
    row->addWidget(octDown_);
    row->addWidget(octUp_);
    row->addWidget(hold_);
    row->addWidget(releaseAll_);
    // The audition bar's root is one octave above the keyboard start, for example 48 gives 60; it
    // reads kb_ through a lambda because rebuildKeyboard replaces the widget.
    AuditionDeps ad;
    ad.loop = &shell_.loop();
    // Without Sound the audition bar gets no clocks.
    ad.clocks = shell_.sound() ? &shell_.sound()->clocks() : nullptr;
    ad.port = port_;
    ad.root = [this] { return kbStart_ + 12; };
    ad.keyboard = [this] { return kb_; };
    body->addWidget(top);
    // Its own row: the loop controls stay whole however narrow the window.
    audition_ = new AuditionBar(std::move(ad), frame);
    body->addWidget(audition_);
    // Starting a loop starts audio.
    connect(audition_->loopButton(), &QPushButton::clicked, this, [this] { refreshEngine(); });
    kbHost_ = new QWidget(frame);
    auto* kbRow = new QHBoxLayout(kbHost_);
    kbRow->setContentsMargins(0, 0, 0, 0);
    kbRow->setSpacing(6);
    bend_ = new WheelStrip(WheelStrip::Kind::Bend, kbHost_);
    mw_ = new WheelStrip(WheelStrip::Kind::MW, kbHost_);
    kbRow->addWidget(bend_);
    kbRow->addWidget(mw_);
    // Both wheels share one handler and tell themselves apart by the pointer captured as w;
    // without a port, wheel moves do nothing.
    for (auto* w : {bend_, mw_})
        connect(w, &WheelStrip::moved, this, [this, w](double v) {
            if (!port_) return;
            if (w == bend_)
                port_->setBend(v);
            else
                port_->setMW(v);
            refreshEngine();
        });
    body->addWidget(kbHost_);
    body->addWidget(keysHint);
    holdLine_ = label("", frame);
    holdLine_->setObjectName("svNote");
    body->addWidget(holdLine_);
    col->addWidget(frame);

    connect(octDown_, &QPushButton::clicked, this, [this] { setOctave(kbStart_ - 12); });
    connect(octUp_, &QPushButton::clicked, this, [this] { setOctave(kbStart_ + 12); });
    connect(hold_, &QPushButton::clicked, this, [this](bool on) { setHold(on); });
    connect(releaseAll_, &QPushButton::clicked, this, [this] { releaseAll(); });
    // The first call creates kb_; refreshHold then sets the Hold button and the hold line.
    rebuildKeyboard();
    refreshHold();
}

void SynthTab::rebuildKeyboard() {
    // Deleting nullptr on the first call does nothing; later calls replace the old keyboard.
    delete kb_;
    kb_ = new Keyboard({kbStart_, 2, true}, &shell_.loop(), kbHost_);
    kb_->setAudioClock(audioClock(port_, shell_.loop()));
    kbHost_->layout()->addWidget(kb_);
    connect(kb_, &Keyboard::noteDown, this, [this](int m) { noteDown(m); });
    connect(kb_, &Keyboard::noteUp, this, [this](int m) { noteUp(m); });
    // Latched notes are pressed again on the new keyboard, so held keys stay lit after an octave
    // change.
    for (const auto& [m, h] : latched_)
        kb_->press(m, true);
    setText(octLabel_, q(keyboardLabel(kbStart_)));
    // The octave buttons turn off at KB_LOW and KB_HIGH.
    octDown_->setEnabled(kbStart_ > KB_LOW);
    octUp_->setEnabled(kbStart_ < KB_HIGH);
}

// Only the kinds "bend" and "mw" are shown; any other kind is ignored.
void SynthTab::wheelShow(const std::string& kind, double v) {
    if (kind == "bend")
        bend_->wheelShow(v);
    else if (kind == "mw")
        mw_->wheelShow(v);
}

QString SynthTab::octaveText() const {
    return english(octLabel_);
}

void SynthTab::setOctave(int s) {
    // The start is clamped first, so Oct + at the top leaves s unchanged and returns early.
    s = clampKeyboardStart(s);
    if (s == kbStart_) return;
    // Without Hold, notes still down would lose their key: release them first.
    if (!holdOn_)
        for (auto it = held_.begin(); it != held_.end();)
            stop((it++)->first);
    kbStart_ = s;
    pc_->setKeyboardStart(s);
    rebuildKeyboard();
}

// Without a port the handle is 0; a second start of the same note overwrites its map entry.
void SynthTab::start(int midi, bool latch) {
    const int h = port_ ? port_->noteOn(midi, 0.8) : 0;
    (latch ? latched_ : held_)[midi] = h;
    if (kb_) kb_->press(midi, true);
    refreshEngine();
}

// A note is looked up in both maps, and it is released and unpressed in each one that has it.
void SynthTab::stop(int midi) {
    for (auto* m : {&held_, &latched_}) {
        auto it = m->find(midi);
        if (it == m->end()) continue;
        if (port_) port_->noteOff(it->second);
        m->erase(it);
        if (kb_) kb_->press(midi, false);
    }
}

void SynthTab::noteDown(int midi) {
    // With Hold on, a key toggles: the first press latches the note, the next press releases it.
    if (holdOn_) {
        if (latched_.contains(midi))
            stop(midi);
        else
            start(midi, true);
        refreshHold();
        return;
    }
    // A note already sounding is not started twice.
    if (!held_.contains(midi)) start(midi, false);
}

void SynthTab::noteUp(int midi) {
    // With Hold on, a key-up does nothing; latched notes end only by a toggle, Release all, space
    // or turning Hold off.
    if (holdOn_) return;
    if (held_.contains(midi)) stop(midi);
}

void SynthTab::setHold(bool on) {
    holdOn_ = on;
    pc_->setHold(on);
    // Turning Hold off releases the held notes as well as the latched ones.
    if (!on) releaseAll();
    refreshHold();
}

void SynthTab::releaseAll() {
    // Each pass takes begin() anew, because stop erases the entry.
    while (!latched_.empty())
        stop(latched_.begin()->first);
    while (!held_.empty())
        stop(held_.begin()->first);
    refreshHold();
}

void SynthTab::refreshHold() {
    hold_->setChecked(holdOn_);
    setText(hold_, holdOn_ ? QStringLiteral("Hold: on") : QStringLiteral("Hold: off"));
    std::set<int> l;
    for (const auto& [m, h] : latched_)
        l.insert(m);
    const std::string line = holdLine(holdOn_, l);
    // Note names are built text: shown as they are.
    if (line.rfind("Holding", 0) == 0)
        holdLine_->setText(tx("Holding") + q(line.substr(7)));
    else
        setText(holdLine_, q(line));
}

QString SynthTab::holdText() const {
    return holdLine_->text();
}

std::set<int> SynthTab::latched() const {
    std::set<int> s;
    for (const auto& [m, h] : latched_)
        s.insert(m);
    return s;
}
std::set<int> SynthTab::sounding() const {
    std::set<int> s;
    for (const auto& [m, h] : held_)
        s.insert(m);
    return s;
}

// The notes are copied first because stop and start change latched_.
void SynthTab::restartLatched() {
    // A new set of oscillators: latched notes start again on the new voice.
    std::vector<int> notes;
    for (const auto& [m, h] : latched_)
        notes.push_back(m);
    for (int m : notes) {
        stop(m);
        start(m, true);
    }
}

bool SynthTab::handleKey(QKeyEvent* e, bool down) {
    // Undo and redo of the patch, except where a text field has its own.
    if (e->key() == Qt::Key_Z && (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
        !(e->modifiers() & Qt::AltModifier)) {
        // Inside a text field the undo key is left to the field; elsewhere it is swallowed on
        // release too, and Shift makes it redo.
        if (isTextField(QApplication::focusWidget())) return false;
        if (down && wbPanel_) (e->modifiers() & Qt::ShiftModifier) ? wbPanel_->redo() : wbPanel_->undo();
        return true;
    }
    // Any other key with Ctrl, Alt or Meta passes through.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (isTextField(QApplication::focusWidget())) return false;
    // The key becomes one character: space, else single ASCII text lowercased, else the key code
    // for A to Z (for when the text is empty), else a semicolon.
    const QString t = e->text();
    const int key = e->key();
    char c = 0;
    if (key == Qt::Key_Space)
        c = ' ';
    else if (t.size() == 1 && t[0].unicode() < 128)
        c = static_cast<char>(t[0].toLower().unicode());
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        c = static_cast<char>('a' + (key - Qt::Key_A));
    else if (key == Qt::Key_Semicolon)
        c = ';';
    if (!c) return false;
    const auto off = computerKeyOffset(c);
    // Only note keys, z, x and q act; space acts while Hold is on, or while a space stroke is
    // already down, so its release is still swallowed.
    if (!off && c != 'z' && c != 'x' && c != 'q' && !(c == ' ' && (holdOn_ || strokes_->isDown(key))))
        return false;
    // Only the first press and the last release of a stroke act; repeats are swallowed.
    if (!down) {
        // The release goes to strokes_, which calls keyUp through onUp only on a stroke's final
        // release.
        strokes_->release(key, e->isAutoRepeat(), e->timestamp());
        return true;
    }
    // Repeats and presses already under way return false, so they are swallowed without acting.
    if (!strokes_->press(key, e->isAutoRepeat(), e->timestamp())) return true;
    if (off) {
        // The note is kbStart_ plus the key's offset, for example 48 + 2 = 50; the start at the
        // press is kept so keyUp can tell whether the octave moved since.
        const int midi = kbStart_ + *off;
        keysDown_[key] = {midi, kbStart_};
        noteDown(midi);
    } else if (c == 'z') {
        setOctave(kbStart_ - 12);
    } else if (c == 'x') {
        setOctave(kbStart_ + 12);
    } else if (c == 'q') {
        setHold(!holdOn_);
    } else {
        // Space releases only the latched notes.
        while (!latched_.empty())
            stop(latched_.begin()->first);
        refreshHold();
    }
    return true;
}

void SynthTab::keyUp(int key) {
    auto it = keysDown_.find(key);
    if (it == keysDown_.end()) return;
    // The pair is copied out before erase invalidates the iterator.
    const auto [midi, startThen] = it->second;
    keysDown_.erase(it);
    if (startThen == kbStart_) {
        noteUp(midi);
    } else if (!holdOn_) {
        // The octave moved under the key: every held note of its pitch class goes.
        std::vector<int> same;
        for (const auto& [m, h] : held_)
            if ((m - midi) % 12 == 0) same.push_back(m);
        for (int m : same)
            stop(m);
    }
}

bool SynthTab::eventFilter(QObject* o, QEvent* e) {
    // Only key events on widgets, and only while the tab is visible.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && isVisible() &&
        o->isWidgetType()) {
        // The application sees a key once per widget it travels through: take it at the first.
        QWidget* focus = QApplication::focusWidget();
        auto* w = static_cast<QWidget*>(o);
        // The event is taken at the focus widget, or at the window when nothing has focus;
        // handleKey returning true swallows it.
        if (w->window() == window() && (w == focus || (!focus && w == window())))
            return handleKey(static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress);
    }
    return QWidget::eventFilter(o, e);
}

void SynthTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refreshEngine();
    refreshLoad();
    // The timer is made on the first show and restarted on each later one.
    if (!loadTimer_) {
        loadTimer_ = new QTimer(this);
        loadTimer_->setInterval(LOAD_REFRESH_MS);
        connect(loadTimer_, &QTimer::timeout, this, [this] { refreshLoad(); });
    }
    loadTimer_->start();
}

void SynthTab::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (loadTimer_) loadTimer_->stop();
    // Notes held down when the tab goes away would never get their key-up.
    while (!held_.empty())
        stop(held_.begin()->first);
    // Key records and strokes are dropped, so a key-up that arrives after the tab returns cannot
    // end a note it never started.
    keysDown_.clear();
    strokes_->clear();
    // Leaving the tab stops its loop.
    audition_->stop();
}

// ---- Registration ----

namespace {
QWidget* buildSynthTab(Shell& shell) {
    // The tab gets whatever port is set at the moment it is built, possibly nullptr.
    return new SynthTab(shell, mainSynthPort());
}

const RegisterTab synthTab{{"synth", buildSynthTab}};
const RegisterStart initSynthTabStart{{"initSynthTab", [](Shell& s) {
                                           // Stored state is read through the normaliser; a broken entry
                                           // fails here, not in the tab.
                                           const Json p = s.store().get(KEY_PATCH, nullptr);
                                           // A missing patch is fine; any stored value other than
                                           // an object stops startup here.
                                           if (!p.is_null() && !p.is_object())
                                               throw std::runtime_error("stored patch is not an object");
                                           // The browser's category source is the PRESET_CATS
                                           // function.
                                           setPresetCategories([] { return PRESET_CATS(); });
                                       }}};
} // namespace

} // namespace sv::gui
