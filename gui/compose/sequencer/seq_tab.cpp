// Sequencer tab: layout, transport, tools, pages, pads and playback (the track rows, scenes and
// song are in seq_tab_rows.cpp).
#include "gui/compose/sequencer/seq_tab.hpp"

#include "core/compose/sequencer/seq_scale.hpp"
#include "core/theory/tables.hpp"
#include "core/util/number.hpp"
#include "gui/compose/sequencer/seq_grid.hpp"
#include "gui/compose/sequencer/seq_mixer.hpp"
#include "gui/compose/sequencer/seq_note_editor.hpp"
#include "gui/compose/sequencer/seq_saves.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

// Twelve note names, each used as both the label and the data of the key box; refreshTransport
// finds doc().key among them by data.
const char* const KEYS12[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

QString num(double v) {
    return QString::fromStdString(numText(v));
}

// The computer keys that play notes: a row of white keys and the black keys above them.
int keyNote(int key) {
    static const std::pair<int, int> MAP[] = {
        {Qt::Key_A, 0},  {Qt::Key_W, 1},  {Qt::Key_S, 2},  {Qt::Key_E, 3},  {Qt::Key_D, 4},
        {Qt::Key_F, 5},  {Qt::Key_T, 6},  {Qt::Key_G, 7},  {Qt::Key_Y, 8},  {Qt::Key_H, 9},
        {Qt::Key_U, 10}, {Qt::Key_J, 11}, {Qt::Key_K, 12}, {Qt::Key_O, 13}, {Qt::Key_L, 14}};
    for (auto [k, n] : MAP)
        if (k == key) return n;
    return -1;
}

} // namespace

QPushButton* SeqTab::toggle(const QString& text, QWidget* parent) {
    auto* b = button(text, parent);
    b->setCheckable(true);
    return b;
}

// Strong focus lets the tab receive the key presses that play notes. The session is created first
// because every child widget and callback below works on it.
SeqTab::SeqTab(Shell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName("svSeqTab");
    setFocusPolicy(Qt::StrongFocus);
    s_ = std::make_unique<SeqSession>(shell_);
    QPointer<SeqTab> self(this);
    // Session callbacks go through a QPointer, so a playhead timer or message that arrives after
    // the tab is gone does nothing.
    s_->onPlayhead = [self] {
        if (self) self->onPlayhead();
    };
    s_->onMessage = [self](const std::string& m) {
        if (!self) return;
        self->say(QString::fromStdString(m));
        self->refreshTransport();
    };

    const auto [scroll, page, col] = scrolledPage(this, {12, 10, 12, 12}, 8);

    auto* title = label("Sequencer", page);
    title->setObjectName("svTabTitle");
    col->addWidget(title);
    // The load callback uses grid_, which is only assigned further down; it runs only when the
    // user loads a song from the bar. The grid selection is cleared because its note index belongs
    // to the old song.
    saves_ = std::make_unique<SeqSaves>(shell_, *s_, this, [this] {
        grid_->select(-1);
        refresh();
    });
    // The bar was created with the tab as parent; it is moved into the scrolled page so it scrolls
    // with the column.
    saves_->bar()->setParent(page);
    col->addWidget(saves_->bar());
    auto* switchRow = new QWidget(page);
    auto* sw = new FlowLayout(switchRow, 6, 4);
    sw->setContentsMargins(0, 0, 0, 0);
    editBtn_ = toggle("Edit notes", switchRow);
    mixBtn_ = toggle("Mixer & FX", switchRow);
    sw->addWidget(editBtn_);
    sw->addWidget(mixBtn_);
    // Both toggles go through setPanel, which stores the choice in the song's view;
    // refreshTransport then sets which button is checked, so a click on the already active toggle
    // does not leave it unchecked.
    connect(editBtn_, &QPushButton::clicked, this, [this] { setPanel(false); });
    connect(mixBtn_, &QPushButton::clicked, this, [this] { setPanel(true); });
    col->addWidget(switchRow);
    col->addWidget(buildTransport());
    msg_ = plainLabel("", page);
    msg_->setObjectName("svSeqMessage");
    msg_->setWordWrap(true);
    col->addWidget(msg_);
    col->addWidget(buildTracks());
    col->addWidget(buildScenes());

    // The edit panel and the mixer both sit in the column; refreshTransport shows exactly one of
    // them, chosen by the view's "panel" value.
    editPanel_ = new QWidget(page);
    auto* ed = new QVBoxLayout(editPanel_);
    ed->setContentsMargins(0, 0, 0, 0);
    ed->addWidget(buildTools());
    ed->addWidget(buildPages());
    grid_ = new SeqGrid(*s_, editPanel_);
    ed->addWidget(grid_);
    editor_ = new SeqNoteEditor(*s_, *grid_, editPanel_);
    ed->addWidget(editor_);
    pads_ = new QWidget(editPanel_);
    pads_->setObjectName("svSeqPads");
    new FlowLayout(pads_, 4, 4);
    ed->addWidget(pads_);
    col->addWidget(editPanel_);
    // Grid edits take the full edited() path (delayed save, track rows, pages, editor, mixer).
    // Note-editor edits only repaint the grid and track rows.
    connect(grid_, &SeqGrid::edited, this, [this] { edited(); });
    connect(grid_, &SeqGrid::selectionChanged, editor_, [this] { editor_->refresh(); });
    connect(editor_, &SeqNoteEditor::edited, this, [this] {
        grid_->update();
        refreshTracks();
    });

    mixer_ = new SeqMixer(*s_, page);
    col->addWidget(mixer_);
    connect(mixer_, &SeqMixer::tracksChanged, this, [this] { refreshTracks(); });
    col->addStretch(1);
    scroll->setPage(page);
    // The first refresh runs only after every widget exists, because refresh touches all of them.
    refresh();
}

SeqTab::~SeqTab() = default;

QString SeqTab::message() const {
    return message_;
}

void SeqTab::say(const QString& m) {
    message_ = m;
    msg_->setText(m);
}

QWidget* SeqTab::buildTransport() {
    auto* box = new QWidget;
    auto* f = new FlowLayout(box, 6, 4);
    f->setContentsMargins(0, 0, 0, 0);
    play_ = button("Play", box);
    this_ = button("\u25b6 This pattern", box);
    from_ = button("\u25b6 From here", box);
    connect(play_, &QPushButton::clicked, this, [this] { togglePlay(); });
    connect(this_, &QPushButton::clicked, this, [this] { playThis(); });
    connect(from_, &QPushButton::clicked, this, [this] { playFrom(); });
    for (auto* b : {play_, this_, from_})
        f->addWidget(b);
    f->addWidget(label("BPM", box));
    bpm_ = new QLineEdit(box);
    bpm_->setObjectName("svSeqBpm");
    bpm_->setFixedWidth(56);
    // Text that does not parse, or that is not finite, falls back to 120. The value is rounded
    // half up and clamped to 30..300, so "87.5" becomes 88 and "500" becomes 300. The box is
    // rewritten with the stored value, and the mix settings are pushed to the live graph.
    connect(bpm_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        double v = bpm_->text().toDouble(&ok);
        if (!ok || !std::isfinite(v)) v = 120;
        s_->doc().bpm = clamp(roundHalfUp(v), 30, 300);
        bpm_->setText(num(s_->doc().bpm));
        s_->applyMix();
        s_->changed();
    });
    f->addWidget(bpm_);
    f->addWidget(label("swing", box));
    swing_ = new QDoubleSpinBox(box);
    swing_->setRange(0, 0.6);
    swing_->setSingleStep(0.05);
    swing_->setDecimals(2);
    // refreshing_ is set while refreshTransport copies the song into these widgets; without the
    // guard each handler would write the value back and schedule a save.
    connect(swing_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (refreshing_) return;
        s_->doc().swing = v;
        s_->changed();
    });
    f->addWidget(swing_);
    key_ = new QComboBox(box);
    for (const char* k : KEYS12)
        key_->addItem(k, k);
    scale_ = new QComboBox(box);
    for (const auto& sc : SCALES)
        addItem(scale_, QString::fromUtf8(sc.name.data(), int(sc.name.size())));
    // A key or scale change goes through edited() as well, so the grid and pages redraw for the
    // new scale.
    connect(key_, &QComboBox::currentIndexChanged, this, [this] {
        if (refreshing_) return;
        s_->doc().key = key_->currentData().toString().toStdString();
        s_->changed();
        edited();
    });
    connect(scale_, &QComboBox::currentIndexChanged, this, [this] {
        if (refreshing_) return;
        s_->doc().scale = scale_->currentData().toString().toStdString();
        s_->changed();
        edited();
    });
    f->addWidget(key_);
    f->addWidget(scale_);
    fill_ = button("Fill (hold)", box);
    // Fill is on only while the button is held down.
    connect(fill_, &QPushButton::pressed, this, [this] { s_->player().fill = true; });
    connect(fill_, &QPushButton::released, this, [this] { s_->player().fill = false; });
    f->addWidget(fill_);
    rec_ = toggle("\u25cf Rec", box);
    stepRec_ = toggle("Step entry", box);
    connect(rec_, &QPushButton::toggled, this, [this](bool on) {
        if (refreshing_) return;
        s_->player().setRec(on);
        refreshTransport();
    });
    connect(stepRec_, &QPushButton::toggled, this, [this](bool on) {
        if (refreshing_) return;
        s_->player().setStepRec(on);
        // Step entry is also stored in the song's view.
        s_->doc().view["stepRec"] = on;
        refreshTransport();
        grid_->update();
    });
    undo_ = button("Undo", box);
    connect(undo_, &QPushButton::clicked, this, [this] {
        // Undo's result text is shown, then the whole edit panel refreshes as after any edit.
        say(QString::fromStdString(s_->undo().undo(s_->doc())));
        edited();
    });
    for (auto* b : {rec_, stepRec_, undo_})
        f->addWidget(b);
    // "→ Send to Studio" appears with the Studio.
    return box;
}

QWidget* SeqTab::buildTools() {
    auto* box = new QWidget;
    box->setObjectName("svSeqTools");
    auto* f = new FlowLayout(box, 4, 4);
    f->setContentsMargins(0, 0, 0, 0);
    // Each tool button, on click, builds a fresh SqTools over the current song. It runs on the
    // current track's current pattern, shows any non-empty message, and ends with edited().
    const auto add = [&](const QString& text, std::function<std::string(SqTools&, int, int)> fn) {
        auto* b = button(text, box);
        b->setObjectName("svSeqTool");
        tools_.push_back(b);
        f->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, fn] {
            SqTools t = s_->tools();
            const int ti = s_->doc().cur;
            const std::string m = fn(t, ti, s_->doc().tracks[size_t(ti)].pat);
            if (!m.empty()) say(QString::fromStdString(m));
            edited();
        });
        return b;
    };
    // The lambda reads hits_, rotate_ and drumRow_, which are created just after it; it only uses
    // them when clicked.
    add("Euclid", [this](SqTools& t, int ti, int p) {
        return t.euclid(ti, p, hits_->value(), rotate_->value(),
                        drumRow_->currentData().toString().toStdString());
    });
    hits_ = new QSpinBox(box);
    hits_->setRange(1, 256);
    hits_->setValue(5);
    hits_->setPrefix(tx("hits "));
    rotate_ = new QSpinBox(box);
    rotate_->setRange(0, 255);
    rotate_->setPrefix(tx("rotate "));
    drumRow_ = new QComboBox(box);
    for (const auto& v : DS_VOICES)
        addItem(drumRow_, QString::fromUtf8(v.label), QString::fromUtf8(v.key));
    f->addWidget(hits_);
    f->addWidget(rotate_);
    f->addWidget(drumRow_);
    add("Random melody",
        [this](SqTools& t, int ti, int p) { return t.randomMelody(ti, p, density_->value() / 100.0); });
    density_ = new QSlider(Qt::Horizontal, box);
    density_->setRange(15, 100);
    density_->setValue(55);
    density_->setFixedWidth(80);
    setTip(density_, "Density");
    f->addWidget(density_);
    add("Random beat", [](SqTools& t, int ti, int p) { return t.randomBeat(ti, p); });
    add("Mutate", [](SqTools& t, int ti, int p) { return t.mutate(ti, p); });
    add("Humanise", [](SqTools& t, int ti, int p) { return t.humanise(ti, p); });
    add("\u25c0", [](SqTools& t, int ti, int p) { return t.shift(ti, p, -1); });
    add("\u25b6", [](SqTools& t, int ti, int p) { return t.shift(ti, p, 1); });
    add("\u2191", [](SqTools& t, int ti, int p) { return t.transpose(ti, p, 1); });
    add("\u2193", [](SqTools& t, int ti, int p) { return t.transpose(ti, p, -1); });
    add("Reverse", [](SqTools& t, int ti, int p) { return t.reverse(ti, p); });
    add("Double", [](SqTools& t, int ti, int p) { return t.doubled(ti, p); });
    // Item 0 (data -1) is a heading. After each choice the box returns to it, so the same pattern
    // can be chosen again, and choosing the heading does nothing.
    copyTo_ = new QComboBox(box);
    addItem(copyTo_, "Copy to\u2026", -1);
    for (int i = 0; i < SQ_PATS; ++i)
        copyTo_->addItem(tx("pattern ") + QString::number(i + 1), i);
    connect(copyTo_, &QComboBox::activated, this, [this](int idx) {
        const int dest = copyTo_->itemData(idx).toInt();
        copyTo_->setCurrentIndex(0);
        if (dest < 0) return;
        SqTools t = s_->tools();
        const int ti = s_->doc().cur;
        const std::string m = t.copyTo(ti, s_->doc().tracks[size_t(ti)].pat, dest);
        if (!m.empty()) say(QString::fromStdString(m));
        edited();
    });
    f->addWidget(copyTo_);
    add("Clear", [](SqTools& t, int ti, int p) { return t.clear(ti, p); });
    return box;
}

// Buttons are matched on their English text, so the lookup works whatever language the labels
// show.
QPushButton* SeqTab::tool(const QString& text) const {
    for (auto* b : tools_)
        if (english(b) == text) return b;
    return nullptr;
}

QWidget* SeqTab::buildPages() {
    auto* box = new QWidget;
    auto* f = new FlowLayout(box, 4, 4);
    f->setContentsMargins(0, 0, 0, 0);
    pageBox_ = new QWidget(box);
    new FlowLayout(pageBox_, 2, 2);
    pageBox_->layout()->setContentsMargins(0, 0, 0, 0);
    f->addWidget(pageBox_);
    follow_ = checkBox("follow", box);
    connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        s_->doc().view["follow"] = on;
        s_->changed();
    });
    inKey_ = checkBox("scale notes only", box);
    connect(inKey_, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        s_->doc().view["inKey"] = on;
        s_->changed();
        refresh();
    });
    // The arrows move the view's lowest note down or up an octave, clamped to 12..96; the later
    // loop adds them to the row after the two check boxes.
    auto* down = button("\u25bc", box);
    auto* up = button("\u25b2", box);
    for (const auto& [b, d] : {std::pair{down, -12}, std::pair{up, 12}}) {
        const int delta = d;
        connect(b, &QPushButton::clicked, this, [this, delta] {
            s_->doc().view["lo"] = std::clamp(sqViewLo(s_->doc()) + delta, 12, 96);
            s_->changed();
            refresh();
        });
    }
    for (QWidget* w : {static_cast<QWidget*>(follow_), static_cast<QWidget*>(inKey_),
                       static_cast<QWidget*>(down), static_cast<QWidget*>(up)})
        f->addWidget(w);
    return box;
}

// Pages are 16 steps each, with n = ceil(len / 16) and at least 1. For example, len 40 gives three
// pages labelled 1–16, 17–32 and 33–40. The stored page is clamped into 0..n-1 for display.
void SeqTab::refreshPages() {
    pages_.clear();
    clearLayout(pageBox_->layout());
    const SqTrack& t = s_->doc().tracks[size_t(s_->doc().cur)];
    const int len = t.pats[size_t(t.pat)].len;
    const int n = std::max(1, (len + 15) / 16);
    const int cur = std::clamp(s_->doc().view.value("page", 0), 0, n - 1);
    // Choosing a page stores it, schedules a save, rebuilds this page row and repaints the grid.
    const auto setPage = [this](int p) {
        s_->doc().view["page"] = p;
        s_->changed();
        refreshPages();
        grid_->update();
    };
    const auto range = [len](int p) {
        return QString::number(p * 16 + 1) + "\u2013" + QString::number(std::min(len, p * 16 + 16));
    };
    // Up to 8 pages show as checkable buttons. Beyond that, a previous button, a list and a next
    // button are used instead.
    if (n <= 8) {
        for (int p = 0; p < n; ++p) {
            auto* b = new QPushButton(range(p), pageBox_);
            b->setCheckable(true);
            b->setChecked(p == cur);
            connect(b, &QPushButton::clicked, this, [setPage, p] { setPage(p); });
            pages_.push_back(b);
            pageBox_->layout()->addWidget(b);
        }
    } else {
        auto* prev = button("\u25c0", pageBox_);
        auto* list = new QComboBox(pageBox_);
        for (int p = 0; p < n; ++p)
            list->addItem(tx("steps ") + range(p), p);
        list->setCurrentIndex(cur);
        auto* next = button("\u25b6", pageBox_);
        // Previous and next capture the page at build time; each use rebuilds the row, so the
        // captured value is always the page being shown.
        connect(prev, &QPushButton::clicked, this, [setPage, cur] { setPage(std::max(0, cur - 1)); });
        connect(next, &QPushButton::clicked, this, [setPage, cur, n] { setPage(std::min(n - 1, cur + 1)); });
        connect(list, &QComboBox::activated, this, [setPage](int p) { setPage(p); });
        pages_.push_back(prev);
        pages_.push_back(next);
        pageBox_->layout()->addWidget(prev);
        pageBox_->layout()->addWidget(list);
        pageBox_->layout()->addWidget(next);
    }
}

// Each transport button shows a stop label only while playing in its own kind (0 plain, 1 this
// pattern, 2 from here); the others keep their play labels.
void SeqTab::refreshTransport() {
    refreshing_ = true;
    const bool on = s_->playing();
    const int kind = s_->playKind();
    setText(play_, on && kind == 0 ? "Stop" : "Play");
    setText(this_, on && kind == 1 ? "\u25a0 Stop" : "\u25b6 This pattern");
    setText(from_, on && kind == 2 ? "\u25a0 Stop" : "\u25b6 From here");
    bpm_->setText(num(s_->doc().bpm));
    swing_->setValue(s_->doc().swing);
    // findData gives -1 for a key or scale that is not in the list; std::max falls back to the
    // first item.
    key_->setCurrentIndex(std::max(0, key_->findData(QString::fromStdString(s_->doc().key))));
    scale_->setCurrentIndex(std::max(0, scale_->findData(QString::fromStdString(s_->doc().scale))));
    rec_->setChecked(s_->player().rec());
    stepRec_->setChecked(s_->player().stepRec());
    const bool mix = s_->doc().view.value("panel", "edit") == "mix";
    editBtn_->setChecked(!mix);
    mixBtn_->setChecked(mix);
    editPanel_->setVisible(!mix);
    mixer_->setVisible(mix);
    refreshing_ = false;
}

// One pad is made per grid row, in reverse row order. Drum pads sound on press. Melodic pads start
// on press and stop on release. In step entry while stopped, the step cursor moves on 120 ms after
// the note.
void SeqTab::refreshPads() {
    clearLayout(pads_->layout());
    const SqTrack& t = s_->doc().tracks[size_t(s_->doc().cur)];
    const auto rows = grid_->rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const auto row = *it;
        auto* b = new QPushButton(row.label, pads_);
        b->setObjectName("svSeqPad");
        b->setMinimumWidth(56);
        if (row.root) b->setProperty("root", true);
        if (sqIsDrum(t)) {
            connect(b, &QPushButton::pressed, this, [this, row] {
                s_->liveOn(-1, row.voice);
                if (s_->player().stepRec() && !s_->playing())
                    shell_.loop().after(120, [this, self = QPointer<SeqTab>(this)] {
                        if (!self) return;
                        s_->player().stepOn();
                        grid_->update();
                    });
                grid_->update();
            });
        } else {
            connect(b, &QPushButton::pressed, this, [this, row] {
                s_->liveOn(row.note, "");
                grid_->update();
            });
            connect(b, &QPushButton::released, this, [this, row] {
                s_->liveOff(row.note);
                if (s_->player().stepRec() && !s_->playing())
                    shell_.loop().after(120, [this, self = QPointer<SeqTab>(this)] {
                        if (!self) return;
                        s_->player().stepOn();
                        grid_->update();
                    });
                grid_->update();
            });
        }
        pads_->layout()->addWidget(b);
    }
}

// Refreshes every part of the tab from the song. The follow and scale-only boxes are set last
// under refreshing_, so their handlers do not write back; both default to checked.
void SeqTab::refresh() {
    refreshTransport();
    refreshTracks();
    refreshScenes();
    refreshPages();
    refreshPads();
    grid_->updateGeometry();
    grid_->update();
    editor_->refresh();
    mixer_->refresh();
    refreshing_ = true;
    follow_->setChecked(s_->doc().view.value("follow", true));
    inKey_->setChecked(s_->doc().view.value("inKey", true));
    refreshing_ = false;
}

// The path taken after any edit: a delayed save, then redraws of the rows, pages, grid, editor and
// mixer. Scenes and transport are left as they are.
void SeqTab::edited() {
    s_->changed();
    refreshTracks();
    refreshPages();
    grid_->update();
    editor_->refresh();
    mixer_->refresh();
}

// The index is clamped to the track range. The page goes back to the first one and the selection
// is cleared, because both belong to the previous track.
void SeqTab::selectTrack(int i) {
    s_->doc().cur = std::clamp(i, 0, SQ_TRACKS - 1);
    s_->doc().view["page"] = 0;
    grid_->select(-1);
    s_->changed();
    refresh();
}

void SeqTab::setPanel(bool mix) {
    s_->doc().view["panel"] = mix ? "mix" : "edit";
    s_->changed();
    refreshTransport();
    if (mix) mixer_->refresh();
}

void SeqTab::togglePlay() {
    if (s_->playing()) {
        s_->stop();
    } else {
        // The kind can be set before play() here because play() is only reached when nothing is
        // playing, so its internal stop does not reset the kind.
        s_->setPlayKind(0);
        s_->play();
        say("");
    }
    refreshTransport();
}

void SeqTab::playThis() {
    if (s_->playing() && s_->playKind() == 1) {
        s_->stop();
    } else {
        // play() stops any current playback, and stop() resets the kind to 0, so the kind is set
        // after play().
        s_->play(0, s_->doc().cur);
        s_->setPlayKind(1);
        say("Looping the pattern you are editing, on its own.");
    }
    refreshTransport();
}

void SeqTab::playFrom() {
    if (s_->playing() && s_->playKind() == 2) {
        s_->stop();
        refreshTransport();
        return;
    }
    const SqTrack& t = s_->doc().tracks[size_t(s_->doc().cur)];
    const SqPattern& p = t.pats[size_t(t.pat)];
    // The start step defaults to the first step of the shown page (page 2 gives step 32). A
    // selected note's step takes priority, and otherwise the step-entry cursor, when step entry is
    // on. The result is clamped into the pattern.
    int from = std::clamp(s_->doc().view.value("page", 0), 0, 15) * 16;
    if (grid_->selected() >= 0 && grid_->selected() < static_cast<int>(p.notes.size()))
        from = p.notes[size_t(grid_->selected())].s;
    else if (s_->player().stepRec())
        from = s_->player().cursor();
    from = std::clamp(from, 0, p.len - 1);
    s_->play(from);
    s_->setPlayKind(2);
    // The step is shown one-based, so step 0 reads as 1.
    say(tx("Playing from step ") + QString::number(from + 1) + ".");
    refreshTransport();
}

void SeqTab::onPlayhead() {
    // When stopped, the transport, track rows and grid redraw once to clear the playheads.
    if (!s_->playing()) {
        refreshTransport();
        refreshTracks();
        grid_->update();
        return;
    }
    const int ti = s_->doc().cur;
    const int head = s_->playhead(ti);
    if (follow_->isChecked() && head >= 0) {
        // With follow on, the shown page tracks the playhead: head 37 gives page 2, and the page
        // row is only rebuilt when that page differs.
        const int pg = head / 16;
        if (pg != s_->doc().view.value("page", 0)) {
            s_->doc().view["page"] = pg;
            refreshPages();
        }
    }
    // A queued pattern that started, or a song row that moved on.
    bool queued = false;
    for (const auto& t : s_->doc().tracks)
        queued = queued || t.queued >= 0;
    // lastFollowPage_ records whether any track had a queued pattern at the last call; track rows
    // are redrawn only when that changes.
    if (queued != (lastFollowPage_ == 1)) {
        lastFollowPage_ = queued ? 1 : 0;
        refreshTracks();
    }
    grid_->update();
    mixer_->playheadMoved();
    if (s_->doc().mode == "song") refreshScenes();
}

void SeqTab::keyPressEvent(QKeyEvent* e) {
    const int n = keyNote(e->key());
    // Keys that play no note, and auto-repeats, go to QWidget, so holding a key sounds the note
    // once.
    if (n < 0 || e->isAutoRepeat()) return QWidget::keyPressEvent(e);
    const SqTrack& t = s_->doc().tracks[size_t(s_->doc().cur)];
    if (sqIsDrum(t)) {
        // On a drum track the offset picks a drum voice, wrapping by the voice count.
        s_->liveOn(-1, DS_VOICES[size_t(n % DS_VOICE_COUNT)].key);
    } else {
        const SqScale sc = sqScaleSet(s_->doc().key, s_->doc().scale);
        // On a melodic track the note is the offset in semitones above the scale's root at or
        // above the view's lowest note; release works it out the same way, so the same note is
        // stopped.
        s_->liveOn(sqRootAtOrAbove(sc, sqViewLo(s_->doc())) + n, "");
    }
    grid_->update();
}

void SeqTab::keyReleaseEvent(QKeyEvent* e) {
    const int n = keyNote(e->key());
    if (n < 0 || e->isAutoRepeat()) return QWidget::keyReleaseEvent(e);
    const SqTrack& t = s_->doc().tracks[size_t(s_->doc().cur)];
    if (!sqIsDrum(t)) {
        const SqScale sc = sqScaleSet(s_->doc().key, s_->doc().scale);
        s_->liveOff(sqRootAtOrAbove(sc, sqViewLo(s_->doc())) + n);
    }
    // In step entry while stopped, the cursor moves on 120 ms after the key is released, for drum
    // and melodic tracks alike.
    if (s_->player().stepRec() && !s_->playing())
        shell_.loop().after(120, [this, self = QPointer<SeqTab>(this)] {
            if (!self) return;
            s_->player().stepOn();
            grid_->update();
        });
    grid_->update();
}

namespace {
// Registers the tab under "seq" with a factory that builds it for the shell.
const RegisterTab seqTab{{"seq", [](Shell& shell) -> QWidget* { return new SeqTab(shell); }}};
} // namespace

} // namespace sv::gui
