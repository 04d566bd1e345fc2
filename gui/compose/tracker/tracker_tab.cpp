// The Tracker tab: layout, playback, saving and the exports.
#include "gui/compose/tracker/tracker_tab.hpp"

#include "core/audio/sound.hpp"
#include "core/compose/compose_store.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/instruments/presets.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"
#include "gui/compose/scene_sound.hpp"
#include "gui/compose/tracker/tracker_screen.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace sv::gui {
namespace {

constexpr double SAVE_MS = 300;
constexpr double ARM_MS = 4000;

QString trackerStyle() {
    const Theme& t = Theme::instance();
    QString s = QStringLiteral(R"(
#svTrackerTab { background: %bg; }
#svTrackerCard { background: %panel; border: 1px solid %line; border-radius: 12px; }
#svCardTitle { color: %ink; font-size: 15px; font-weight: 700; }
#svCardSub, #svTrackerHint, #svTrackerInfo { color: %muted; font-size: 11px; }
#svIntroTitle { color: %ink; font-size: 22px; font-weight: 700; }
#svIntro { color: %muted; }
#svTrackerMessage, #svExportMessage { color: %good; }
#svGroupLabel { color: %muted; font-size: 10px; font-weight: 700; }
#svTrackerGroup { background: %panel2; border: 1px solid %line; border-radius: 8px; }
QPushButton#svTk { padding: 3px 8px; }
QPushButton#svTk:checked { background: %accent; color: %onAccent; border-color: %accent; }
QPushButton[armed="true"] { background: %bad; color: %onBad; border-color: %bad; }
#svPractice { color: %ink; }
#svPracticeDone { color: %good; }
)");
    // Builds the style sheet from the current Theme by replacing %-placeholders. The two
    // on-colours are worked out with inkOn from the accent and bad colours. They are replaced
    // before the token loop so those longer placeholders are gone before the shorter token names
    // run.
    s.replace(QLatin1String("%onAccent"), inkOn(t.hex(Tok::accent)));
    s.replace(QLatin1String("%onBad"), inkOn(t.hex(Tok::bad)));
    // panel2 must come before panel because "%panel" is a prefix of "%panel2". Replacing panel
    // first would turn "%panel2" into the panel colour followed by a stray "2".
    static const Tok order[] = {Tok::panel2, Tok::panel,  Tok::bg,   Tok::line, Tok::ink,
                                Tok::muted,  Tok::accent, Tok::good, Tok::bad};
    for (Tok tok : order)
        s.replace(QLatin1Char('%') + QLatin1String(COLOR_TOKENS[int(tok)].key), t.hex(tok));
    return s;
}

// Drives the QPushButton[armed="true"] rule in trackerStyle. Qt does not re-evaluate property
// selectors when a dynamic property changes, so the unpolish/polish pair is what makes the new
// colour show.
void setArmed(QPushButton* b, bool on) {
    b->setProperty("armed", on);
    b->style()->unpolish(b);
    b->style()->polish(b);
}

} // namespace

// Counts what the engine asks for and passes it to the live sink when there is one.
class TrackerTab::Sink final : public TkSink {
  public:
    explicit Sink(TrackerTab& tab) : tab_(tab) {}
    // Every call adds to the tab's note count. When a live sink exists, the request is also
    // forwarded to it. The engine always gets this object's own handle from next_, mapped to the
    // inner handle. The inner handle is 0 when there was no live sink. Example: the first note
    // with no sound gets handle 1, mapped to 0.
    uint64_t noteOn(const TkVoiceReq& r) override {
        ++tab_.notes_;
        TkSink* s = tab_.liveSink();
        const uint64_t inner = s ? s->noteOn(r) : 0;
        const uint64_t h = next_++;
        map_[h] = inner;
        return h;
    }
    // An unknown handle is ignored. An inner handle of 0 is not forwarded. The entry is erased in
    // both cases, so the map only holds notes that have not yet been released.
    void noteOff(uint64_t h, double time) override {
        auto it = map_.find(h);
        if (it == map_.end()) return;
        if (it->second && tab_.live_) tab_.live_->noteOff(it->second, time);
        map_.erase(it);
    }
    // Retune and level follow the same lookup as noteOff. They forward only for a known handle
    // with a nonzero inner handle while live_ exists, and they keep the mapping.
    void retune(uint64_t h, double note, double time, double glide, bool discrete) override {
        auto it = map_.find(h);
        if (it != map_.end() && it->second && tab_.live_)
            tab_.live_->retune(it->second, note, time, glide, discrete);
    }
    void level(uint64_t h, double f, double time, double tc) override {
        auto it = map_.find(h);
        if (it != map_.end() && it->second && tab_.live_) tab_.live_->level(it->second, f, time, tc);
    }
    // Called from the clock's onStop after the engine and live sink are silenced. After it runs,
    // any later call with a handle from before the stop finds nothing.
    void clear() { map_.clear(); }

  private:
    TrackerTab& tab_;
    // Maps this sink's handles to the live sink's handles, with 0 meaning nothing was forwarded.
    std::map<uint64_t, uint64_t> map_;
    uint64_t next_ = 1;
};

// The sink is installed on the engine right away, so every note the engine starts passes through
// Sink and is counted.
TrackerTab::TrackerTab(Shell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell), sound_(&sharedSceneSound(shell)), engine_(ed_.doc, nullptr) {
    setObjectName("svTrackerTab");
    sink_ = std::make_unique<Sink>(*this);
    engine_.setSink(sink_.get());
    Store& store = shell_.store();
    {
        const auto t = store.text(TK_KEY);
        // The stored song text is parsed and normalised by tkFix. With no stored text, tkFix gets
        // a null Json.
        ed_.doc = tkFix(t ? parseJson(*t) : Json(nullptr));
        const Json rec = store.get(TK_REC_KEY);
        // Recording defaults to on unless a boolean was stored. The step is applied only when an
        // integer was stored.
        ed_.rec = rec.is_boolean() ? rec.get<bool>() : true;
        const Json step = store.get(TK_STEP_KEY);
        if (step.is_number_integer()) ed_.setStep(step.get<int>());
    }
    Loop& loop = shell_.loop();
    // The editor reaches the tab, the loop and the sound only through these hooks.
    ed_.hooks.nowMs = [&loop] { return loop.nowMs(); };
    ed_.hooks.audition = [this](int t, int n, double v) { audition(t, n, v); };
    ed_.hooks.playing = [this] { return playing(); };
    // The editor's play hook passes a mode string. "song" plays the song from the cursor row, and
    // any other string plays what the current screen shows.
    ed_.hooks.play = [this](const std::string& mode) { togglePlay(mode == "song"); };
    ed_.hooks.stop = [this] { stop(); };
    // Every editor change schedules a debounced save rather than writing the store at once.
    ed_.hooks.changed = [this] { saveSoon(); };
    // Cuts off the sounding voices of the "tracker" part, when part players exist.
    ed_.hooks.dropVoices = [this] {
        if (PartPlayers* p = sound_->parts()) p->dropPart("tracker");
    };
    // The sound list starts with "current". Then come factory presets prefixed "f:", skipping
    // "Init", and then user synth entries from the library prefixed "u:".
    ed_.hooks.sounds = [this] {
        std::vector<std::string> list = {"current"};
        for (const auto& p : PRESETS().all())
            if (p.name != "Init") list.push_back("f:" + p.name);
        for (const auto& e : shell_.lib().list("synth"))
            list.push_back("u:" + e.name);
        return list;
    };
    // Built-in kit names come first, then user kits from the drum players when those exist.
    ed_.hooks.kits = [] {
        std::vector<std::string> list;
        for (const auto& k : dsKits())
            list.push_back(k.name);
        if (DrumPlayers* dp = drumPlayers())
            for (const auto& [name, kit] : dp->drums().userKits())
                list.push_back(name);
        return list;
    };

    applyStyle();
    // The tab is restyled and repainted whenever the theme changes, because trackerStyle bakes the
    // colours in.
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        applyStyle();
        update();
    });

    const auto [scroll, page, col] = scrolledPage(this, {16, 12, 16, 16}, 10);
    auto* title = label("Tracker", page);
    title->setObjectName("svIntroTitle");
    auto* intro =
        label("A tracker with 8 or 16 tracks (switch above the screen): the song lists chains, chains list "
              "patterns, and patterns hold the notes, volumes, instruments and effect commands. It works "
              "like a spreadsheet for music: arrows move the cursor, you type notes and hex numbers, Enter "
              "opens what is under the cursor, Ctrl+\u2190 goes back, Space plays. The toolbar above the "
              "screen does the same with a mouse or touch.",
              page);
    intro->setObjectName("svIntro");
    intro->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(intro);

    auto* card = new QWidget(page);
    card->setObjectName("svTrackerCard");
    card->setAttribute(Qt::WA_StyledBackground);
    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(14, 12, 14, 14);
    body->setSpacing(8);
    auto* head = label(
        "8 or 16 tracks \u00b7 256 chains \u00b7 256 patterns \u00b7 256 tables \u00b7 16 grooves", card);
    head->setObjectName("svCardTitle");
    head->setWordWrap(true);
    body->addWidget(head);
    body->addWidget(buildControls());
    body->addWidget(buildToolbar());
    grooveRow_ = buildGrooveFill();
    body->addWidget(grooveRow_);

    screen_ = new TrackerScreen(ed_);
    auto* sx = new QScrollArea(card);
    sx->setFrameShape(QFrame::NoFrame);
    // With resizing off, the screen keeps its own sizeHint size and the scroll area only pans it
    // sideways. Vertical scrolling is off, and the minimum height is the screen's height plus 18
    // pixels so the whole grid stays visible.
    sx->setWidgetResizable(false);
    sx->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sx->setWidget(screen_);
    // Focusing the scroll area hands focus to the screen, so keys reach the grid.
    sx->setFocusProxy(screen_);
    screen_->resize(screen_->sizeHint());
    sx->setMinimumHeight(screen_->sizeHint().height() + 18);
    body->addWidget(sx);
    // After an edit the screen may change width, for example when switching between 8 and 16
    // tracks. It is resized first, then the view pans so the cursor cell's centre is visible with
    // a 40-pixel horizontal margin.
    connect(screen_, &TrackerScreen::edited, this, [this, sx] {
        screen_->resize(screen_->sizeHint());
        sx->ensureVisible(screen_->cellRect(ed_.here().row, ed_.here().col).center().x(),
                          screen_->cellRect(ed_.here().row, ed_.here().col).center().y(), 40, 0);
        redraw();
    });

    msg_ = plainLabel("", card);
    msg_->setObjectName("svTrackerMessage");
    msg_->setWordWrap(true);
    hint_ = plainLabel("", card);
    hint_->setObjectName("svTrackerHint");
    hint_->setWordWrap(true);
    info_ = plainLabel("", card);
    info_->setObjectName("svTrackerInfo");
    info_->setWordWrap(true);
    body->addWidget(msg_);
    body->addWidget(hint_);
    body->addWidget(info_);
    body->addWidget(buildExport());
    col->addWidget(card);
    col->addWidget(buildPractice());
    col->addStretch(1);
    scroll->setPage(page);

    // The clock asks the engine for each step's length and drives one engine tick per step.
    ClockOptions o;
    o.stepDur = [this] { return engine_.tickDur(); };
    o.onStep = [this](int, double t, double d) { engine_.tkTick(t, d); };
    // On stop, engine voices and the live sink are silenced at the sound clock's current time, or
    // 0 without sound. The handle map is then cleared and the Play button and marks are reset.
    o.onStop = [this] {
        engine_.stopAll(shell_.sound() ? shell_.sound()->now() : 0);
        if (live_) live_->allOff(shell_.sound() ? shell_.sound()->now() : 0);
        sink_->clear();
        setText(control("\u25b6 Play"), "\u25b6 Play");
        updateMarks();
    };
    // The QPointer makes the clock's stop callback do nothing once the tab is gone.
    QPointer<TrackerTab> self(this);
    clock_ = makeComposeClock(shell_, std::move(o), [self] {
        if (self) self->stop();
    });
    // Play marks are polled from the engine every 50 ms while playing. Lessons are rechecked every
    // 1.5 s while the tab is shown. pollRender runs every 100 ms once renderPoll_ is started.
    markTimer_ = new QTimer(this);
    markTimer_->setInterval(50);
    connect(markTimer_, &QTimer::timeout, this, [this] { updateMarks(); });
    practiceTimer_ = new QTimer(this);
    practiceTimer_->setInterval(1500);
    connect(practiceTimer_, &QTimer::timeout, this, [this] { updatePractice(); });
    renderPoll_ = new QTimer(this);
    renderPoll_->setInterval(100);
    connect(renderPoll_, &QTimer::timeout, this, [this] { pollRender(); });
    redraw();
    updatePractice();
}

// The clock is stopped first so no tick reaches the engine during teardown. Then the worker thread
// is joined and pending loop timers are cancelled.
TrackerTab::~TrackerTab() {
    if (clock_) clock_->stop();
    if (worker_ && worker_->joinable()) worker_->join();
    for (Loop::TimerId id : {saveTimer_, newTimer_})
        if (id) shell_.loop().cancel(id);
    // A pending debounced save is written at once so the last edits are not lost.
    if (saveTimer_) saveNow();
    // The engine is detached from the sink before live_ is released.
    engine_.setSink(nullptr);
    live_.reset();
}

void TrackerTab::applyStyle() {
    setStyleSheet(trackerStyle());
}

QString TrackerTab::message() const {
    return msg_->text();
}

// Buttons are found by the key used in addButton: the English text, or the explicit key such as
// "tool:…". An unknown key gives null.
QPushButton* TrackerTab::control(const QString& english) const {
    auto it = controls_.find(english);
    return it == controls_.end() ? nullptr : it->second;
}

// Bounds-checked: any index outside the lesson list gives null.
QLabel* TrackerTab::practiceLine(int i) const {
    return i >= 0 && size_t(i) < practice_.size() ? practice_[size_t(i)] : nullptr;
}

// Buttons never take focus, so keys keep going to the tracker screen. Registering a second button
// under the same key replaces the first in controls_.
QPushButton* TrackerTab::addButton(QWidget* row, const QString& english, const QString& tip,
                                   const QString& key) {
    auto* b = button(english, row);
    b->setObjectName("svTk");
    b->setFocusPolicy(Qt::NoFocus);
    if (!tip.isEmpty()) setTip(b, tip);
    controls_[key.isEmpty() ? english : key] = b;
    // The button is added to the row only when the row has a layout. The button is still parented
    // to the row either way.
    if (row->layout()) row->layout()->addWidget(b);
    return b;
}

// The shared tail of every control action. It refreshes the screen and resizes it, because the
// grid's size can change. It then updates labels and buttons and gives focus back to the grid so
// typing keeps working.
void TrackerTab::afterAction() {
    screen_->refresh();
    screen_->resize(screen_->sizeHint());
    redraw();
    screen_->setFocus(Qt::OtherFocusReason);
}

QWidget* TrackerTab::buildControls() {
    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(row, 6, 6);
    // Plays the current screen, or stops when already playing.
    connect(addButton(row, "\u25b6 Play"), &QPushButton::clicked, this, [this] {
        togglePlay(false);
        afterAction();
    });
    connect(addButton(row, "Play song from row"), &QPushButton::clicked, this, [this] {
        // togglePlay(true) never stops on its own. Stopping first lets onStop silence the old
        // voices before the engine is reset to the song row.
        if (playing()) stop();
        togglePlay(true);
        afterAction();
    });
    // These names must match the keys redraw looks up when it checks the current screen's button.
    static const std::pair<const char*, TkScreen> screens[] = {
        {"Song", TkScreen::Song},       {"Chain", TkScreen::Chain}, {"Pattern", TkScreen::Phrase},
        {"Instrument", TkScreen::Inst}, {"Table", TkScreen::Table}, {"Groove", TkScreen::Groove},
        {"Mixer", TkScreen::Mixer}};
    for (const auto& [name, s] : screens) {
        auto* b = addButton(row, name);
        b->setCheckable(true);
        const TkScreen target = s;
        connect(b, &QPushButton::clicked, this, [this, target] {
            ed_.screenButton(target);
            afterAction();
        });
    }
    for (int n : {8, 16}) {
        auto* b = addButton(row, n == 8 ? "8 tracks" : "16 tracks");
        b->setCheckable(true);
        connect(b, &QPushButton::clicked, this, [this, n] {
            ed_.setCh(n);
            afterAction();
        });
    }
    auto* bl = label("BPM", row);
    flow->addWidget(bl);
    bpm_ = new QSpinBox(row);
    // The spin box only accepts 30–255, and the stored tempo is clamped into that range for
    // display.
    bpm_->setRange(30, 255);
    bpm_->setValue(std::clamp(ed_.doc.bpm, 30, 255));
    flow->addWidget(bpm_);
    // Applied only when editing finishes, not on each change, and passed as text for the editor to
    // parse.
    connect(bpm_, &QSpinBox::editingFinished, this, [this] {
        ed_.setBpm(bpm_->text().toStdString());
        afterAction();
    });
    rename_ = new QLineEdit(row);
    setPlaceholder(rename_, "Rename instrument");
    rename_->setMaxLength(40);
    flow->addWidget(rename_);
    connect(rename_, &QLineEdit::returnPressed, this, [this] {
        ed_.renameInst(rename_->text().toStdString());
        rename_->clear();
        afterAction();
    });
    connect(addButton(row, "Undo"), &QPushButton::clicked, this, [this] {
        ed_.undo();
        afterAction();
    });
    connect(addButton(row, "Load demo"), &QPushButton::clicked, this, [this] {
        ed_.loadDemo();
        afterAction();
    });
    connect(addButton(row, "Import Producer Helper loop"), &QPushButton::clicked, this, [this] {
        // Imports the loop held in the stored compose data.
        ed_.importHelper(readStoredCompose(shell_.store()).hp);
        afterAction();
    });
    connect(addButton(row, "Clear"), &QPushButton::clicked, this, [this] {
        ed_.clearSong();
        afterAction();
    });
    connect(addButton(row, "New", "Start an empty tracker song (Undo brings the old one back)"),
            &QPushButton::clicked, this, [this] { pressNew(); });
    return row;
}

// A two-step confirm. The first click arms the button for ARM_MS with a warning text and colour. A
// second click within that time cancels the timer, disarms and starts the new song. Without a
// second click, the guarded timer disarms on its own.
void TrackerTab::pressNew() {
    QPushButton* b = control("New");
    if (!newArmed_) {
        newArmed_ = true;
        setText(b, "Click again to clear");
        setArmed(b, true);
        QPointer<TrackerTab> self(this);
        newTimer_ = shell_.loop().after(ARM_MS, [self] {
            if (!self) return;
            self->newTimer_ = 0;
            self->newArmed_ = false;
            setText(self->control("New"), "New");
            setArmed(self->control("New"), false);
        });
        return;
    }
    if (newTimer_) shell_.loop().cancel(newTimer_);
    newTimer_ = 0;
    newArmed_ = false;
    setText(b, "New");
    setArmed(b, false);
    ed_.newSong();
    afterAction();
}

QWidget* TrackerTab::buildToolbar() {
    auto* bar = new QWidget(this);
    auto* flow = new FlowLayout(bar, 8, 6);
    // Each group is a styled box with its own flow layout and a small caption, placed in the
    // toolbar's flow.
    auto group = [&](const QString& name) {
        auto* g = new QWidget(bar);
        g->setObjectName("svTrackerGroup");
        g->setAttribute(Qt::WA_StyledBackground);
        auto* gl = new FlowLayout(g, 4, 4);
        gl->setContentsMargins(6, 4, 6, 4);
        auto* l = label(name, g);
        l->setObjectName("svGroupLabel");
        gl->addWidget(l);
        flow->addWidget(g);
        return g;
    };
    // Toolbar buttons are keyed "tool:" plus their text, so the toolbar "Clear" does not replace
    // the "Clear" button in the controls row.
    auto act = [this](QWidget* g, const QString& text, const QString& tip, std::function<void()> fn) {
        auto* b = addButton(g, text, tip, "tool:" + text);
        connect(b, &QPushButton::clicked, this, [this, fn = std::move(fn)] {
            fn();
            afterAction();
        });
        return b;
    };
    QWidget* nav = group("Navigate");
    act(nav, "\u25c0 Back", "Back to the previous screen (Ctrl+\u2190)", [this] { ed_.back(); });
    act(nav, "Open \u25b6", "Open the chain, pattern or table under the cursor (Enter or Ctrl+\u2192)",
        [this] { ed_.open(); });
    QWidget* move = group("Move");
    // With a selection the arrows extend it, as Shift+arrows do.
    auto mv = [this](int dr, int dc) {
        // While a selection exists the arrows extend it. Otherwise they move the cursor.
        return [this, dr, dc] {
            if (ed_.rect())
                ed_.select(dr, dc);
            else
                ed_.nav(dr, dc);
        };
    };
    act(move, "\u2191", "Move up", mv(-1, 0));
    act(move, "\u2193", "Move down", mv(1, 0));
    act(move, "\u2190", "Move left", mv(0, -1));
    act(move, "\u2192", "Move right", mv(0, 1));
    QWidget* values = group("Values");
    act(values, "\u221216", "Value \u221216 / octave down (Alt+\u2193)", [this] { ed_.change(-1, true); });
    act(values, "\u22121", "Value \u22121 (Alt+\u2190)", [this] { ed_.change(-1, false); });
    act(values, "+1", "Value +1 (Alt+\u2192)", [this] { ed_.change(1, false); });
    act(values, "+16", "Value +16 / octave up (Alt+\u2191)", [this] { ed_.change(1, true); });
    QWidget* block = group("Block");
    act(block, "Insert", "Insert the last value used (Insert)", [this] { ed_.insert(); });
    act(block, "Clear", "Clear the cell or the selection (Delete)", [this] { ed_.del(); });
    act(block, "Off", "Note off (1)", [this] { ed_.enterOff(); });
    act(block, "New block", "New unused chain or pattern here (Ctrl+Enter)", [this] { ed_.newBlock(); });
    QWidget* sel = group("Selection");
    act(sel, "Select", "Start or cancel a selection (Shift+arrows)", [this] { ed_.toggleSelect(); });
    act(sel, "Copy", "Copy (Ctrl+C)", [this] { ed_.copy(); });
    act(sel, "Cut", "Cut (Ctrl+X)", [this] { ed_.cut(); });
    act(sel, "Paste", "Paste at the cursor (Ctrl+V)", [this] { ed_.paste(); });
    // Cloning needs a selection. Without one, only a message is set, and afterAction shows it.
    act(sel, "Clone", "Clone the selected chains or patterns to new numbers (Ctrl+D)", [this] {
        if (!ed_.rect())
            ed_.message = "Select first.";
        else
            ed_.clone();
    });
    act(sel, "Fill", "Interpolate values across the selection (Ctrl+I)", [this] { ed_.interpolate(); });
    QWidget* hist = group("History");
    act(hist, "\u21b6", "Undo (Ctrl+Z)", [this] { ed_.undo(); });
    act(hist, "\u21b7", "Redo (Ctrl+Y)", [this] { ed_.redo(); });
    QWidget* rec = group("Record");
    // Recording is saved to the store straight away under its own key, apart from the debounced
    // song save.
    auto* recB = act(rec, "\u25cf Rec", "Record: note keys write into the pattern (Esc)", [this] {
        ed_.setRec(!ed_.rec);
        shell_.store().set(TK_REC_KEY, ed_.rec);
    });
    recB->setCheckable(true);
    auto* step = new QComboBox(rec);
    for (int s : TK_STEPS)
        addItem(step, "Step " + QString::number(s), s);
    setTip(step, "Edit step: rows the cursor moves after each note");
    step->setFocusPolicy(Qt::NoFocus);
    // The item whose data equals the current step is selected. If the step is not among TK_STEPS,
    // findData gives -1 and the box shows no item.
    step->setCurrentIndex(step->findData(ed_.step));
    rec->layout()->addWidget(step);
    connect(step, &QComboBox::activated, this, [this, step](int) {
        ed_.setStep(step->currentData().toInt());
        shell_.store().set(TK_STEP_KEY, ed_.step);
        afterAction();
    });
    auto* oct = new QComboBox(rec);
    for (int o = 0; o <= 8; ++o)
        addItem(oct, "Oct " + QString::number(o), o);
    setTip(oct, "Octave for note keys ([ and ])");
    oct->setFocusPolicy(Qt::NoFocus);
    // The octave can be used as an index because the items are octaves 0 to 8 in order.
    oct->setCurrentIndex(ed_.octave);
    rec->layout()->addWidget(oct);
    connect(oct, &QComboBox::activated, this, [this, oct](int) {
        ed_.setOctave(oct->currentData().toInt());
        afterAction();
    });
    stepBox_ = step;
    octBox_ = oct;
    return bar;
}

QWidget* TrackerTab::buildGrooveFill() {
    auto* row = new QWidget(this);
    new FlowLayout(row, 6, 6);
    // Each entry is two numbers passed to grooveFill and a name. The button text shows both
    // numbers and then the name.
    static const std::tuple<int, int, const char*> fills[] = {
        {6, 6, "straight"},     {7, 5, "light swing"},     {8, 4, "shuffle"},     {5, 7, "pushed"},
        {12, 12, "half speed"}, {6, 0, "every other row"}, {3, 3, "double speed"}};
    for (const auto& [a, b, name] : fills) {
        const QString text = QString::number(a) + " " + QString::number(b) + " " + name;
        auto* btn = addButton(row, text);
        const int x = a, y = b;
        connect(btn, &QPushButton::clicked, this, [this, x, y] {
            ed_.grooveFill(x, y);
            afterAction();
        });
    }
    return row;
}

QWidget* TrackerTab::buildExport() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(6);
    auto* row = new QWidget(box);
    auto* flow = new FlowLayout(row, 6, 6);
    flow->addWidget(label("Export", row));
    bars_ = new QComboBox(row);
    for (int b : TK_BAR_CHOICES)
        addItem(bars_, QString::number(b) + " bars", b);
    // The second entry of TK_BAR_CHOICES is the default export length.
    bars_->setCurrentIndex(1);
    flow->addWidget(bars_);
    connect(addButton(row, "WAV"), &QPushButton::clicked, this, [this] { exportWav(); });
    connect(addButton(row, "MIDI file"), &QPushButton::clicked, this, [this] { exportMidi(); });
    col->addWidget(row);
    exportMsg_ = plainLabel("", box);
    exportMsg_->setObjectName("svExportMessage");
    exportMsg_->setWordWrap(true);
    col->addWidget(exportMsg_);
    PresetBarOptions o;
    o.get = [this] { return tkToJson(ed_.doc); };
    // Loading a saved song stops playback first. It then saves at once, so the store matches the
    // loaded song without waiting for the debounce.
    o.apply = [this](const Json& data, const std::string&) {
        stop();
        ed_.loadSaved(data);
        saveNow();
        afterAction();
    };
    o.noun = "tracker song";
    o.placeholder = "Name this song";
    saves_ = new PresetBar(shell_.lib(), "trk", o, this, box);
    col->addWidget(saves_);
    return box;
}

QWidget* TrackerTab::buildPractice() {
    auto* card = new QWidget(this);
    card->setObjectName("svTrackerCard");
    card->setAttribute(Qt::WA_StyledBackground);
    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(14, 12, 14, 14);
    body->setSpacing(6);
    auto* t = label("Practice", card);
    t->setObjectName("svCardTitle");
    body->addWidget(t);
    for (const auto& l : TK_LESSONS) {
        auto* title = plainLabel(QString::fromUtf8(l.title), card);
        title->setObjectName("svPractice");
        auto* text = label(QString::fromUtf8(l.instruction), card);
        text->setObjectName("svCardSub");
        text->setWordWrap(true);
        body->addWidget(title);
        body->addWidget(text);
        // practice_ holds the lesson titles in TK_LESSONS order, and updatePractice relies on that
        // order.
        practice_.push_back(title);
    }
    return card;
}

void TrackerTab::updatePractice() {
    // ok is indexed like TK_LESSONS. A passed lesson gets a check mark and a different object
    // name, so a different style rule. The repolish makes the new name's style take effect.
    const auto ok = tkLessonsPassed(ed_.doc);
    for (size_t i = 0; i < practice_.size(); ++i) {
        const QString title = QString::fromUtf8(TK_LESSONS[i].title);
        practice_[i]->setText(ok[i] ? QStringLiteral("\u2713 ") + tx(title) : tx(title));
        practice_[i]->setObjectName(ok[i] ? "svPracticeDone" : "svPractice");
        practice_[i]->style()->unpolish(practice_[i]);
        practice_[i]->style()->polish(practice_[i]);
    }
}

void TrackerTab::redraw() {
    // Copies the editor's message, hint and info into the labels, then syncs every toggle and box
    // to the editor state.
    msg_->setText(tx(q(ed_.message)));
    hint_->setText(tx(q(ed_.hint())));
    info_->setText(q(ed_.info()));
    static const std::pair<const char*, TkScreen> screens[] = {
        {"Song", TkScreen::Song},       {"Chain", TkScreen::Chain}, {"Pattern", TkScreen::Phrase},
        {"Instrument", TkScreen::Inst}, {"Table", TkScreen::Table}, {"Groove", TkScreen::Groove},
        {"Mixer", TkScreen::Mixer}};
    for (const auto& [name, s] : screens)
        if (auto* b = control(name)) b->setChecked(ed_.screen == s);
    if (auto* b = control("8 tracks")) b->setChecked(ed_.doc.ch == 8);
    if (auto* b = control("16 tracks")) b->setChecked(ed_.doc.ch == 16);
    if (auto* b = control("tool:\u25cf Rec")) b->setChecked(ed_.rec);
    // The tempo box is not overwritten while the user is typing in it. Its signals are blocked
    // during the programmatic update.
    if (bpm_ && !bpm_->hasFocus()) {
        const QSignalBlocker blk(bpm_);
        bpm_->setValue(std::clamp(ed_.doc.bpm, 30, 255));
    }
    if (stepBox_) stepBox_->setCurrentIndex(stepBox_->findData(ed_.step));
    if (octBox_) octBox_->setCurrentIndex(ed_.octave);
    // The groove-fill buttons only appear on the Groove screen.
    if (grooveRow_) grooveRow_->setVisible(ed_.screen == TkScreen::Groove);
    screen_->update();
}

void TrackerTab::say(const QString& text) {
    // The text is also stored as the editor's message, so the next redraw shows the same text.
    ed_.message = text.toStdString();
    msg_->setText(text);
}

// Each call cancels the pending save and starts a new SAVE_MS wait, so a burst of edits is written
// once, 300 ms after the last one.
void TrackerTab::saveSoon() {
    if (saveTimer_) shell_.loop().cancel(saveTimer_);
    QPointer<TrackerTab> self(this);
    saveTimer_ = shell_.loop().after(SAVE_MS, [self] {
        if (!self) return;
        self->saveTimer_ = 0;
        self->saveNow();
    });
}

// Clears any pending save, then writes the whole song to the store.
void TrackerTab::saveNow() {
    if (saveTimer_) shell_.loop().cancel(saveTimer_);
    saveTimer_ = 0;
    shell_.store().set(TK_KEY, tkToJson(ed_.doc));
}

void TrackerTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    updatePractice();
    practiceTimer_->start();
    // Focus goes to the grid each time the tab is shown, so keys work at once.
    screen_->setFocus(Qt::OtherFocusReason);
}

void TrackerTab::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    practiceTimer_->stop();
}

// ---- playback ----

bool TrackerTab::playing() const {
    return clock_ && clock_->running();
}

// Sound needs a mixer, part players and a live drum engine. If any is missing, live_ is dropped
// and notes are only counted. Otherwise the cached sink is rebuilt whenever any of the three
// pointers differs from the ones stored in liveKey_.
TkSink* TrackerTab::liveSink() {
    Mixer* mixer = sound_->mixer();
    PartPlayers* parts = sound_->parts();
    DrumPlayers* dp = drumPlayers();
    DrumEngine* de = dp ? dp->drums().live() : nullptr;
    if (!mixer || !parts || !de) {
        live_.reset();
        return nullptr;
    }
    if (!live_ || liveKey_[0] != mixer || liveKey_[1] != parts || liveKey_[2] != de) {
        live_ = std::make_unique<TkSoundSink>(*mixer, sound_->mix(), *parts, dp->drums(), *de);
        liveKey_[0] = mixer;
        liveKey_[1] = parts;
        liveKey_[2] = de;
    }
    return live_.get();
}

// Without the song flag, a second press while playing stops playback.
void TrackerTab::togglePlay(bool song) {
    if (playing() && !song) {
        stop();
        return;
    }
    const auto& c = ed_.cur;
    const TkScreen s = ed_.screen;
    // Song and Mixer screens play from the song cursor row. If no track has a chain there, for
    // example an empty row, a message is shown and nothing starts.
    if (song || s == TkScreen::Song || s == TkScreen::Mixer) {
        const int row = c[size_t(TkScreen::Song)].row;
        bool any = false;
        for (int k = 0; k < ed_.doc.ch; ++k)
            any = any || tkSongCell(ed_.doc, row, k) >= 0;
        if (!any) {
            say(tx("Nothing to play at song row ") + q(tkHex(row)) +
                tx(". Put a chain number in the song grid first."));
            return;
        }
        engine_.tkReset("song", row);
    } else if (s == TkScreen::Chain) {
        // The Chain screen plays the open chain, and other screens play the open pattern. In both,
        // the track is the song cursor's column.
        engine_.tkReset("chain", 0, c[size_t(TkScreen::Song)].col, ed_.chain);
    } else {
        engine_.tkReset("phrase", 0, c[size_t(TkScreen::Song)].col, 0, ed_.phrase);
    }
    // The clock starts only after the engine has been reset to the chosen start.
    clock_->start();
    setText(control("\u25b6 Play"), "\u25a0 Stop");
    markTimer_->start();
}

void TrackerTab::stop() {
    if (clock_ && clock_->running()) clock_->stop();
    markTimer_->stop();
    // One last update after stopping puts the marks' on-flag to false, so the screen stops showing
    // playing rows.
    updateMarks();
}

void TrackerTab::updateMarks() {
    TkPlayMarks m;
    m.on = playing();
    const auto& tr = engine_.tracks();
    for (int k = 0; k < TK_TRACKS; ++k) {
        const auto& t = tr[size_t(k)];
        // A track counts as active only while it is on and has a pattern. Outside song mode the
        // song row is -1, so no song row is marked.
        m.active[size_t(k)] = t.on && t.phrase >= 0;
        m.songRow[size_t(k)] = engine_.mode() == "song" ? t.songRow : -1;
        m.chain[size_t(k)] = t.chain;
        m.chainRow[size_t(k)] = t.chainRow;
        m.phrase[size_t(k)] = t.phrase;
        m.phraseRow[size_t(k)] = t.phraseRow;
        m.table[size_t(k)] = t.tbl.id;
        m.tableRow[size_t(k)] = t.tbl.row;
        m.groove[size_t(k)] = t.groove;
        m.groovePos[size_t(k)] = t.groovePos;
    }
    screen_->setMarks(m);
}

void TrackerTab::audition(int track, int note, double vel) {
    Sound* snd = shell_.sound();
    const double now = snd ? snd->now() : 0;
    TkTrackState st;
    // On the Pattern screen the instrument comes from the cursor row's instrument column. If that
    // is negative, or on any other screen, the last instrument used is taken.
    const int inst = ed_.screen == TkScreen::Phrase
                         ? tkPhraseAt(ed_.doc, ed_.phrase).rows[size_t(ed_.here().row)].i
                         : ed_.lastInst;
    // A fresh track state is used for each preview, so auditioning does not disturb playback
    // state. The note starts 10 ms from now and is released 250 ms later.
    const uint64_t h = engine_.tkNoteOn(st, track, note, now + 0.01, vel, inst < 0 ? ed_.lastInst : inst);
    engine_.tkNoteOff(h, now + 0.26, track);
}

namespace {
QWidget* buildTrackerTab(Shell& shell) {
    return new TrackerTab(shell);
}
// Registers the tab under the id "tracker" with its builder.
const RegisterTab trackerTab{{"tracker", buildTrackerTab}};
// The stored song is read through its normaliser before any tab uses it.
const RegisterStart initTrackerStart{{"initTracker", [](Shell& s) { (void)tkFix(s.store().get(TK_KEY)); }}};
} // namespace

} // namespace sv::gui
