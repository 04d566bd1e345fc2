// The Producer Helper's melody generator, chord and scale finder and rhythm recommender panels.
#include "core/compose/helper/hp_chords.hpp"
#include "core/compose/helper/hp_melody.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/recognition.hpp"
#include "core/theory/tables.hpp"
#include "core/util/number.hpp"
#include "gui/compose/helper_tab.hpp"
#include "gui/compose/helper_views.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/play_notes.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace sv::gui {
namespace {

// These are the stored values of hp_.con, in the order of the Contour row's buttons, so a button
// index and a value convert both ways.
const char* const CONTOURS[] = {"arch", "rise", "fall", "wave", "flat"};
// These are the stored values of hp_.rng, in the order of the Range row's buttons (Low, Mid,
// High).
const char* const RANGES[] = {"low", "mid", "high"};

} // namespace

// ---- Melody ----

QWidget* HelperTab::buildMelody() {
    // card creates the frame and sets body to its layout; everything below goes into body.
    QVBoxLayout* body = nullptr;
    QWidget* c = card("Melody", body);
    auto* row = new QWidget(c);
    auto* f = new FlowLayout(row, 10, 6);
    f->setContentsMargins(0, 0, 0, 0);
    auto* denBox = new QWidget(row);
    auto* dh = new QHBoxLayout(denBox);
    dh->setContentsMargins(0, 0, 0, 0);
    dh->setSpacing(6);
    dh->addWidget(fieldLabel("Density", denBox));
    den_ = new QSlider(Qt::Horizontal, denBox);
    den_->setRange(2, 20); // 0.1-1 in steps of 0.05
    den_->setFixedWidth(140);
    dh->addWidget(den_);
    f->addWidget(denBox);
    gen_ = button("Generate melody", row);
    f->addWidget(gen_);
    body->addWidget(row);
    body->addWidget(fieldLabel("Contour", c));
    con_ = new ChoiceRow({{"Arch", "svConArch"},
                          {"Rising", "svConRise"},
                          {"Falling", "svConFall"},
                          {"Wave", "svConWave"},
                          {"Level", "svConFlat"}},
                         c);
    body->addWidget(con_);
    body->addWidget(fieldLabel("Range", c));
    range_ = new ChoiceRow({{"Low", "svRngLow"}, {"Mid", "svRngMid"}, {"High", "svRngHigh"}}, c);
    body->addWidget(range_);
    auto* text =
        label("Strong beats take chord tones, weak beats can take any scale note, motion prefers small "
              "steps, and the last note resolves to the tonic. Rhythms repeat every two bars so the line "
              "has a motif.",
              c);
    text->setObjectName("svTheoryNote");
    text->setWordWrap(true);
    body->addWidget(text);

    connect(den_, &QSlider::valueChanged, this, [this](int v) {
        // A slider value of 7 gives a density of 0.35. Each melody control regenerates the melody
        // at once, replacing the current line.
        hp_.den = v * 0.05;
        generateMelody();
    });
    connect(con_, &ChoiceRow::chosen, this, [this](int i) {
        hp_.con = CONTOURS[i];
        generateMelody();
    });
    connect(range_, &ChoiceRow::chosen, this, [this](int i) {
        hp_.rng = RANGES[i];
        generateMelody();
    });
    connect(gen_, &QPushButton::clicked, this, [this] { generateMelody(); });

    PresetBarOptions po;
    po.noun = "melody";
    // A melody preset is stored as an object {"melody": steps}. apply ignores data without that
    // key, and it fits the loaded notes to the current loop's step count before saving.
    po.get = [this] { return Json{{"melody", stepNotesToJson(hp_.melody)}}; };
    po.apply = [this](const Json& data, const std::string&) {
        if (!data.is_object() || !data.contains("melody")) return;
        hp_.melody = stepNotesFromJson(data["melody"]);
        hpFitToLoop(hp_.melody, hpLoopSteps(hp_));
        save();
    };
    // The bar is kept under "melody" so that presetBar("melody") can return it.
    bars_["melody"] = new PresetBar(shell_.lib(), "melody", po, shell_.overlayHost(), c);
    body->addWidget(bars_["melody"]);
    return c;
}

// Replaces the melody with a new one from the current state and the tab's random generator, then
// saves it. The controls are not re-rendered here.
void HelperTab::generateMelody() {
    hp_.melody = genMelody(hp_, rng_);
    save();
}

// The blocker keeps setValue from emitting valueChanged, which would regenerate the melody. For
// example, a density of 0.35 gives 0.35 / 0.05 = 7.
void HelperTab::renderMelodyControls() {
    {
        const QSignalBlocker block(den_);
        den_->setValue(int(roundHalfUp(hp_.den / 0.05)));
    }
    const auto* c = std::find(std::begin(CONTOURS), std::end(CONTOURS), hp_.con);
    // An unknown contour shows as the first choice (Arch), and an unknown range falls back to
    // index 1 (Mid).
    con_->setCurrent(c == std::end(CONTOURS) ? 0 : int(c - std::begin(CONTOURS)));
    const auto* r = std::find(std::begin(RANGES), std::end(RANGES), hp_.rng);
    range_->setCurrent(r == std::end(RANGES) ? 1 : int(r - std::begin(RANGES)));
}

// ---- Chord & scale finder ----

QWidget* HelperTab::buildFinder() {
    QVBoxLayout* body = nullptr;
    QWidget* c = card("Chord & scale finder", body);
    fclear_ = button("Clear", c);
    fclear_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    body->addWidget(fclear_);
    fkb_ = new Keyboard({48, 2, true}, &shell_.loop(), c);
    body->addWidget(fkb_);
    body->addWidget(fieldLabel("Chord", c));
    fchords_ = plainLabel("", c);
    fchords_->setWordWrap(true);
    body->addWidget(fchords_);
    body->addWidget(fieldLabel("Scales containing these notes \u00b7 click to use as key", c));
    fscalesText_ = plainLabel("", c);
    fscalesText_->setWordWrap(true);
    body->addWidget(fscalesText_);
    fscales_ = new QWidget(c);
    new FlowLayout(fscales_, 6, 6);
    fscales_->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(fscales_);
    // Each key pressed on the finder keyboard toggles that note in finder_; it does not play
    // through the progression instrument.
    connect(fkb_, &Keyboard::noteDown, this, [this](int m) { finderToggle(m); });
    connect(fclear_, &QPushButton::clicked, this, [this] {
        finder_.clear();
        renderFinder();
    });
    return c;
}

// erase returns 0 only when the note was not held. In that case the note is added and auditioned
// for half a second; removing a note is silent.
void HelperTab::finderToggle(int midi) {
    if (finder_.erase(midi) == 0) {
        finder_.insert(midi);
        ChordOptions o;
        o.dur = 0.5;
        playChordNotes({midi}, o, audioNow(), nullptr, {});
    }
    renderFinder();
}

QString HelperTab::finderChords() const {
    return fchords_->text();
}
std::vector<QPushButton*> HelperTab::finderScales() const {
    return fscaleButtons_;
}
QString HelperTab::finderScalesText() const {
    // Returns empty text while the label is hidden, which is the case whenever scale buttons are
    // shown instead.
    return fscalesText_->isVisibleTo(this) ? fscalesText_->text() : QString();
}

// Marks every held note on the keyboard, then works on the distinct pitch classes. For example, C3
// and C4 count as one class, so holding only those still asks for more notes.
void HelperTab::renderFinder() {
    KeyMarks marks;
    for (int m : finder_)
        marks.tones.insert(m);
    fkb_->show(marks);
    std::vector<int> pcs;
    for (int m : finder_)
        if (std::find(pcs.begin(), pcs.end(), mod(m, 12)) == pcs.end()) pcs.push_back(mod(m, 12));
    if (pcs.size() < 2) {
        setText(fchords_, "Select 2 or more notes.");
    } else {
        const std::vector<int> notes(finder_.begin(), finder_.end());
        // identifyChords gets all held notes and, as its second argument, the first one in
        // finder_'s order.
        const auto found = identifyChords(notes, notes.front());
        if (found.empty()) {
            std::string names;
            for (int m : finder_)
                names += (names.empty() ? "" : " ") + pn(DEFAULT_NAMES[size_t(mod(m, 12))]);
            fchords_->setText(tx("No standard chord name for ") + q(names) +
                              tx(". It may be a cluster or an extended voicing."));
        } else {
            QStringList lines;
            // At most six chord names are listed, one per line.
            for (size_t i = 0; i < found.size() && i < 6; ++i)
                lines << q(found[i].name) + QStringLiteral("  \u2014  ") + tx(q(found[i].fullName));
            fchords_->setText(lines.join('\n'));
        }
    }
    // The scale buttons are rebuilt on every render, and fscaleButtons_ always holds the current
    // set.
    clearLayout(fscales_->layout());
    fscaleButtons_.clear();
    // With no notes held, a dash stands in and no scale search runs.
    if (finder_.empty()) {
        fscalesText_->setVisible(true);
        fscalesText_->setText(QStringLiteral("\u2014"));
        return;
    }
    const auto scales = scalesContaining(pcs);
    fscalesText_->setVisible(scales.empty());
    if (scales.empty()) setText(fscalesText_, "No listed scale contains all of these notes.");
    // At most ten scales are shown. A listed name of the form "X (Y)" is cut to "X" for the button
    // text.
    for (size_t i = 0; i < scales.size() && i < 10; ++i) {
        const ScaleMatch& s = scales[i];
        std::string name = s.scale.substr(0, s.scale.find(" ("));
        auto* b = new QPushButton(q(pn(s.rootName) + " " + name), fscales_);
        b->setObjectName("svFinderScale");
        // The root and the scale are copied, because s refers into a local vector that is gone
        // when the click arrives.
        const std::string root = s.rootName, scale = s.scale;
        connect(b, &QPushButton::clicked, this, [this, root, scale] {
            // useScale is queued rather than called directly. It re-renders the whole tab,
            // including this finder, which deletes and rebuilds the very button whose click is
            // being handled.
            QMetaObject::invokeMethod(
                this, [this, root, scale] { useScale(root, scale); }, Qt::QueuedConnection);
        });
        fscales_->layout()->addWidget(b);
        fscaleButtons_.push_back(b);
    }
}

// ---- Rhythm recommender ----

QWidget* HelperTab::buildRhythm() {
    QVBoxLayout* body = nullptr;
    QWidget* c = card("Rhythm recommender", body);
    auto* row = new QWidget(c);
    auto* f = new FlowLayout(row, 8, 6);
    f->setContentsMargins(0, 0, 0, 0);
    dstyle_ = new QComboBox(row);
    // Each item's data is the style name, which renderGrid matches against hp_.genre.
    for (const NamedGrid& s : styles_)
        dstyle_->addItem(q(s.name), q(s.name));
    f->addWidget(dstyle_);
    const std::pair<const char*, const char*> buttons[] = {{"load", "Load style"},
                                                           {"complete", "Complete my pattern"},
                                                           {"vary", "Vary"},
                                                           {"fill", "Fill"},
                                                           {"clear", "Clear"}};
    // Each action button is kept in dbtn_ under its key, for drumButton, and its click passes that
    // key to recommend.
    for (const auto& [key, text] : buttons) {
        auto* b = button(text, row);
        f->addWidget(b);
        dbtn_[key] = b;
        const std::string k = key;
        connect(b, &QPushButton::clicked, this, [this, k] { recommend(k); });
    }
    auto* swBox = new QWidget(row);
    auto* sh = new QHBoxLayout(swBox);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(6);
    sh->addWidget(fieldLabel("Swing", swBox));
    swing_ = new QSlider(Qt::Horizontal, swBox);
    // Swing is a percentage from 50 to 70. At play time it becomes the clock's swing value (see
    // togglePlay).
    swing_->setRange(50, 70);
    swing_->setFixedWidth(120);
    sh->addWidget(swing_);
    swingVal_ = plainLabel("50%", swBox);
    swingVal_->setMinimumWidth(34);
    sh->addWidget(swingVal_);
    f->addWidget(swBox);
    body->addWidget(row);
    // activated fires only on a user's choice, not on the setCurrentIndex in renderGrid, so
    // re-rendering never saves.
    connect(dstyle_, &QComboBox::activated, this, [this](int i) {
        hp_.genre = dstyle_->itemData(i).toString().toStdString();
        save();
    });
    // valueChanged also fires for programmatic changes. renderGrid blocks it while it sets the
    // slider.
    connect(swing_, &QSlider::valueChanged, this, [this](int v) {
        hp_.swing = v;
        swingVal_->setText(QString::number(v) + "%");
        save();
    });

    grid_ = new DrumGridView(c);
    body->addWidget(grid_);
    connect(grid_, &DrumGridView::cellClicked, this,
            [this](const QString& lane, int step) { toggleCell(lane.toStdString(), step); });
    connect(grid_, &DrumGridView::laneClicked, this, [this](const QString& lane) {
        // Clicking a lane name auditions that lane 20 ms ahead on the audio clock. Nothing plays
        // when there are no drum players.
        if (DrumPlayers* dp = drumPlayers()) dp->drums().play(lane.toStdString(), audioNow() + 0.02, 1);
    });
    dstatus_ = plainLabel("", c);
    dstatus_->setObjectName("svDrumStatus");
    dstatus_->setWordWrap(true);
    body->addWidget(dstatus_);

    PresetBarOptions po;
    po.noun = "drum pattern";
    // A drum preset holds the grid, the swing and the BPM. apply restores the grid and the swing
    // but leaves the BPM alone.
    po.get = [this] {
        return Json{{"drum", drumGridToJson(hp_.drum)}, {"swing", jsNum(hp_.swing)}, {"bpm", jsNum(hp_.bpm)}};
    };
    po.apply = [this](const Json& data, const std::string&) {
        if (!data.is_object()) return;
        if (auto g = drumGridFromJson(data.value("drum", Json()))) hp_.drum = *g;
        // Only a nonzero numeric swing is taken, and it is clamped: 80 becomes 70. A missing or
        // zero value keeps the current swing.
        if (auto sw = data.find("swing"); sw != data.end() && sw->is_number() && sw->get<double>() != 0)
            hp_.swing = clamp(sw->get<double>(), 50, 70);
        // A loaded pattern drops the blue "new hit" marking.
        newCells_.clear();
        save();
        renderGrid();
        drumStatusSay("Loaded your saved pattern.");
    };
    bars_["drums"] = new PresetBar(shell_.lib(), "drums", po, shell_.overlayHost(), c);
    body->addWidget(bars_["drums"]);
    auto* note =
        label("Program a few hits (a kick and a snare is enough), then press Complete. It matches your hits "
              "against the style templates, fills the lanes you left empty from the best match, and "
              "repeats a half-bar idea across the bar. New hits show in blue until you edit. Click a lane "
              "name to audition it.",
              c);
    note->setObjectName("svTheoryNote");
    note->setWordWrap(true);
    body->addWidget(note);
    return c;
}

// Returns null for a key that has no button.
QPushButton* HelperTab::drumButton(const std::string& what) const {
    auto it = dbtn_.find(what);
    return it == dbtn_.end() ? nullptr : it->second;
}

QString HelperTab::swingText() const {
    return swingVal_->text();
}

QString HelperTab::drumStatus() const {
    return dstatus_->text();
}

PresetBar* HelperTab::presetBar(const std::string& kind) const {
    auto it = bars_.find(kind);
    return it == bars_.end() ? nullptr : it->second;
}

void HelperTab::drumStatusSay(const std::string& s) {
    setText(dstatus_, q(s));
}

// Ignores steps outside 0 to 15 and unknown lanes. The count check comes before operator[], so a
// click can never create a lane. Only switching a cell on plays its sound.
void HelperTab::toggleCell(const std::string& lane, int step) {
    if (step < 0 || step > 15 || !hp_.drum.count(lane)) return;
    bool& cell = hp_.drum[lane][size_t(step)];
    cell = !cell;
    newCells_.clear(); // any edit ends the "new" marking
    if (cell)
        if (DrumPlayers* dp = drumPlayers()) dp->drums().play(lane, audioNow() + 0.02, 1);
    save();
    renderGrid();
}

// Each action returns a whole new grid, the cells it added (shown as new), an optional genre and a
// status line. An unknown key changes nothing.
void HelperTab::recommend(const std::string& what) {
    DrumAction a;
    if (what == "load")
        a = dmLoadStyle(styles_, hp_.genre);
    else if (what == "complete")
        a = dmComplete(hp_.drum, styles_, hp_.genre);
    else if (what == "vary")
        a = dmVary(hp_.drum, rng_);
    else if (what == "fill")
        a = dmFill(hp_.drum);
    else if (what == "clear")
        a = dmClear();
    else
        return;
    hp_.drum = a.grid;
    newCells_ = a.added;
    // An empty genre from the action keeps the current style choice.
    if (!a.genre.empty()) hp_.genre = a.genre;
    save();
    renderGrid();
    drumStatusSay(a.status);
}

// An unknown genre makes findData return -1, which is clamped to index 0. The swing label shows
// the integer part, so 62.5 reads "62%".
void HelperTab::renderGrid() {
    grid_->setGrid(hp_.drum, newCells_);
    dstyle_->setCurrentIndex(std::max(0, dstyle_->findData(q(hp_.genre))));
    const QSignalBlocker block(swing_);
    swing_->setValue(int(hp_.swing));
    swingVal_->setText(QString::number(int(hp_.swing)) + "%");
}

} // namespace sv::gui
