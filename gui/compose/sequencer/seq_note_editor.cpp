// Sequencer note editor.
#include "gui/compose/sequencer/seq_note_editor.hpp"

#include "core/compose/compose_store.hpp"
#include "core/compose/sequencer/seq_audio.hpp"
#include "core/compose/sequencer/seq_render.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/theory/notes.hpp"
#include "core/util/number.hpp"
#include "gui/compose/sequencer/seq_grid.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace sv::gui {

namespace {

// Returns a pointer into the current track's current pattern, using the grid's selected index. It
// returns null when nothing is selected (-1) or the index is past the end. Erasing from the vector
// moves later notes, so callers fetch the note again in each handler instead of keeping the
// pointer.
SqNote* selectedNote(SeqSession& s, SeqGrid& g) {
    SqTrack& t = s.doc().tracks[size_t(s.doc().cur)];
    auto& notes = t.pats[size_t(t.pat)].notes;
    const int i = g.selected();
    return i >= 0 && i < static_cast<int>(notes.size()) ? &notes[size_t(i)] : nullptr;
}

// One lockable sound parameter. The key is also the key in the note's `pl` map; the range and log
// flag drive the 0..1000 slider mapping in toPos/fromPos.
struct LockSpec {
    std::string key, label;
    double min, max, step;
    bool log;
};

std::vector<LockSpec> lockSpecs(const SqTrack& t, const SqNote& n) {
    std::vector<LockSpec> out;
    if (sqIsDrum(t)) {
        // Uses the track's named kit when it is found, otherwise the working kit; with no drum
        // players a default kit comes out, which the voices check below turns into an empty list.
        const DrumKit kit = [&] {
            DrumPlayers* dp = drumPlayers();
            if (!dp) return DrumKit{};
            if (!t.kit.empty())
                if (auto k = dp->drums().findKit(t.kit)) return *k;
            return dp->drums().workingKit();
        }();
        if (!kit.voices) return out;
        auto v = kit.voices->find(n.k);
        if (v == kit.voices->end()) return out;
        if (const DrumModel* m = dsModel(v->second.m))
            for (const auto& p : m->params)
                out.push_back({p.key, p.label, p.min, p.max, p.step, p.log});
        return out;
    }
    if (t.kind == "midi") return out;
    for (const auto& l : SQ_SYNTH_LOCKS)
        out.push_back({l.key, l.label, l.min, l.max, l.log ? 0 : 0.01, l.log});
    return out;
}

// The value a lock slider shows while the note has no lock of its own. For drums it is the voice's
// parameter in the kit (the working kit if the named one is missing), else spec.min. For other
// tracks it is sqLockBase on the track's resolved source patch, or 0 for detune and spec.min for
// anything else when no patch resolves.
double lockBase(SeqSession& s, const SqTrack& t, const SqNote& n, const LockSpec& spec) {
    if (sqIsDrum(t)) {
        if (DrumPlayers* dp = drumPlayers()) {
            const DrumKit kit = t.kit.empty() ? dp->drums().workingKit()
                                              : dp->drums().findKit(t.kit).value_or(dp->drums().workingKit());
            if (kit.voices)
                if (auto v = kit.voices->find(n.k); v != kit.voices->end())
                    if (auto p = v->second.p.find(spec.key); p != v->second.p.end()) return p->second;
        }
        return spec.min;
    }
    (void)s;
    if (auto p = sqPatchResolver(nullptr, Patch{})(t.src)) return sqLockBase(*p, spec.key);
    return spec.key == "detune" ? 0 : spec.min;
}

int toPos(const LockSpec& l, double v) {
    if (l.log && l.min > 0)
        return static_cast<int>(std::lround(1000 * std::log(v / l.min) / std::log(l.max / l.min)));
    return static_cast<int>(std::lround(1000 * (v - l.min) / (l.max - l.min)));
}
// Inverse of toPos. The position is clamped to 0..1 first, so results stay inside min..max.
// Example: p 500 on 20..20000 log gives 20·1000^0.5 ≈ 632.46.
double fromPos(const LockSpec& l, int p) {
    const double u = std::clamp(p / 1000.0, 0.0, 1.0);
    if (l.log && l.min > 0) return l.min * std::pow(l.max / l.min, u);
    return l.min + u * (l.max - l.min);
}

} // namespace

// Builds the name row, the help text shown when no note is selected, and noteBox_. noteBox_ holds
// the action buttons, the slider rows, the combos, the slide box and the collapsible sound-locks
// grid.
SeqNoteEditor::SeqNoteEditor(SeqSession& s, SeqGrid& grid, QWidget* parent)
    : QWidget(parent), s_(s), grid_(grid) {
    setObjectName("svSeqEditor");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 4, 0, 4);
    auto* top = new QWidget(this);
    auto* tf = new FlowLayout(top, 6, 4);
    tf->setContentsMargins(0, 0, 0, 0);
    tf->addWidget(label("Track", top));
    name_ = new QLineEdit(top);
    name_->setMaxLength(24);
    name_->setFixedWidth(180);
    // A blank name falls back to a 1-based label, e.g. track index 2 becomes "Track 3". The
    // cleaned text is written back so the field shows exactly what was stored.
    connect(name_, &QLineEdit::editingFinished, this, [this] {
        const int ti = s_.doc().cur;
        std::string n = name_->text().trimmed().toStdString();
        if (n.empty()) n = "Track " + std::to_string(ti + 1);
        s_.doc().tracks[size_t(ti)].name = n;
        name_->setText(QString::fromStdString(n));
        s_.changed();
        emit edited();
    });
    tf->addWidget(name_);
    v->addWidget(top);
    help_ = label(
        "Tap the grid to add a note, tap a note to remove it, drag sideways to make it longer. Hold a note "
        "(or right-click / shift-click it) to open its settings: velocity, chance, conditions, ratchets, "
        "nudge, slide, random pitch and per-note sound locks.",
        this);
    help_->setWordWrap(true);
    v->addWidget(help_);

    noteBox_ = new QWidget(this);
    auto* nv = new QVBoxLayout(noteBox_);
    nv->setContentsMargins(0, 0, 0, 0);
    auto* head = new QWidget(noteBox_);
    auto* hf = new FlowLayout(head, 6, 4);
    hf->setContentsMargins(0, 0, 0, 0);
    title_ = plainLabel("", head);
    title_->setObjectName("svSeqNoteTitle");
    auto* hear = button("\u25b6 Hear", head);
    auto* del = button("Delete", head);
    auto* done = button("Done", head);
    connect(hear, &QPushButton::clicked, this, [this] {
        if (SqNote* n = selectedNote(s_, grid_)) s_.audition(s_.doc().cur, *n);
    });
    // Clears the selection after erasing, so the grid's index cannot point at the note that
    // shifted into the freed slot. changed() and edited() fire even when the index was invalid.
    connect(del, &QPushButton::clicked, this, [this] {
        SqTrack& t = s_.doc().tracks[size_t(s_.doc().cur)];
        auto& notes = t.pats[size_t(t.pat)].notes;
        const int i = grid_.selected();
        if (i >= 0 && i < static_cast<int>(notes.size())) notes.erase(notes.begin() + i);
        grid_.select(-1);
        s_.changed();
        emit edited();
    });
    connect(done, &QPushButton::clicked, this, [this] { grid_.select(-1); });
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(hear), static_cast<QWidget*>(del),
                       static_cast<QWidget*>(done)})
        hf->addWidget(w);
    nv->addWidget(head);

    auto* ctl = new QWidget(noteBox_);
    auto* cf = new FlowLayout(ctl, 10, 4);
    cf->setContentsMargins(0, 0, 0, 0);
    // Each row is registered in sliders_ under a string key; refresh() and apply() both dispatch
    // on that key. Every value change calls apply(), which the refreshing_ flag silences while
    // refresh() sets the values.
    const auto addSlider = [&](const QString& key, const QString& text, int lo, int hi, const QString& tip) {
        auto* box = new QWidget(ctl);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(label(text, box));
        auto* sl = new QSlider(Qt::Horizontal, box);
        sl->setRange(lo, hi);
        sl->setFixedWidth(110);
        auto* rd = plainLabel("", box);
        rd->setMinimumWidth(70);
        h->addWidget(sl);
        h->addWidget(rd);
        if (!tip.isEmpty()) setTip(box, tip);
        connect(sl, &QSlider::valueChanged, this, [this] { apply(); });
        sliders_.push_back({key, sl, rd, box});
        cf->addWidget(box);
    };
    // Velocity starts at 6 because apply() clamps to at least 0.05: 6/127 ≈ 0.047 is raised to
    // 0.05. The Length range here is replaced per note in refresh().
    addSlider("vel", "Velocity", 6, 127, "");
    addSlider("len", "Length", 1, 256, "");
    addSlider("chance", "Chance", 0, 100, "Plays this often, rolled fresh each time");
    addSlider("nudge", "Nudge", -11, 11, "Shifts the note a little early or late inside its step");
    addSlider("rnd", "Random pitch", 0, 4,
              "Each time it plays, moves up or down by up to this many notes of the scale");
    auto* cbox = new QWidget(ctl);
    auto* ch = new QHBoxLayout(cbox);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(label("Condition", cbox));
    cond_ = new QComboBox(cbox);
    // Item data is the condition code string, which refresh() looks up from the note's `c`.
    for (const auto& c : DSQ_CONDS)
        addItem(cond_, QString::fromUtf8(c.label), QString::fromUtf8(c.code));
    ch->addWidget(cond_);
    cf->addWidget(cbox);
    ratchet_ = new QComboBox(ctl);
    // Item data is the ratchet count; 1 means no ratchet.
    addItem(ratchet_, "no ratchet", 1);
    for (int r : {2, 3, 4, 6, 8})
        ratchet_->addItem("\u00d7" + QString::number(r) + tx(" ratchet"), r);
    ramp_ = new QComboBox(ctl);
    // An empty string is stored for a flat ramp.
    addItem(ramp_, "flat", "");
    addItem(ramp_, "ramp up", "up");
    addItem(ramp_, "ramp down", "down");
    slide_ = checkBox("slide from the previous note", ctl);
    setTip(slide_, "Glide from the previous note instead of a new attack (303-style)");
    for (QWidget* w :
         {static_cast<QWidget*>(ratchet_), static_cast<QWidget*>(ramp_), static_cast<QWidget*>(slide_)})
        cf->addWidget(w);
    // activated is emitted only on user choice, not on setCurrentIndex, so refresh() does not feed
    // back into apply() through the combos. toggled does fire on setChecked, which is why apply()
    // also checks refreshing_.
    connect(cond_, &QComboBox::activated, this, [this] { apply(); });
    connect(ratchet_, &QComboBox::activated, this, [this] { apply(); });
    connect(ramp_, &QComboBox::activated, this, [this] { apply(); });
    connect(slide_, &QCheckBox::toggled, this, [this] { apply(); });
    nv->addWidget(ctl);
    locksBtn_ = button("Sound locks for this note only", noteBox_);
    locksBtn_->setCheckable(true);
    // The grid is rebuilt each time it is opened so it reflects the currently selected note.
    connect(locksBtn_, &QPushButton::toggled, this, [this](bool on) {
        locks_->setVisible(on);
        if (on) buildLocks();
    });
    nv->addWidget(locksBtn_);
    locks_ = new QWidget(noteBox_);
    locks_->setObjectName("svSeqLocks");
    // buildLocks() finds this grid again through locks_->layout().
    new QGridLayout(locks_);
    locks_->hide();
    nv->addWidget(locks_);
    v->addWidget(noteBox_);
}

QSlider* SeqNoteEditor::slider(const QString& key) const {
    for (const auto& r : sliders_)
        if (r.key == key) return r.slider;
    return nullptr;
}

// refreshing_ stays set while the controls are loaded so their change signals do not write back
// into the note. The name field is left alone while it has focus so typing is not overwritten.
void SeqNoteEditor::refresh() {
    refreshing_ = true;
    const SqTrack& t = s_.doc().tracks[size_t(s_.doc().cur)];
    if (!name_->hasFocus()) name_->setText(QString::fromStdString(t.name));
    SqNote* n = selectedNote(s_, grid_);
    help_->setVisible(!n);
    noteBox_->setVisible(n != nullptr);
    if (n) {
        const SqPattern& p = t.pats[size_t(t.pat)];
        // Pitched notes are named with the track's octave shift applied and clamped to MIDI range,
        // e.g. m 60 with oct 1 gives note 72.
        const QString what = sqIsDrum(t)
                                 ? tx(QString::fromStdString(dsVoiceLabel(n->k)))
                                 : QString::fromStdString(midiName(std::clamp(n->m + 12 * t.oct, 0, 127)));
        title_->setText(what + " \u00b7 " + tx("step") + " " + QString::number(n->s + 1));
        for (auto& r : sliders_) {
            QString read;
            if (r.key == "vel") {
                r.slider->setValue(static_cast<int>(std::lround(n->v * 127)));
                read = QString::number(r.slider->value());
            } else if (r.key == "len") {
                r.box->setVisible(!sqIsDrum(t));
                // Length cannot run past the pattern end: with pattern length 16 and step index 12
                // the maximum is 4. max(1, …) keeps a valid range when the step lies beyond the
                // length.
                r.slider->setRange(1, std::max(1, p.len - n->s));
                r.slider->setValue(n->l);
                read = QString::number(n->l) + tx(n->l == 1 ? " step" : " steps");
            } else if (r.key == "chance") {
                // A note without a chance value always plays, shown as 100%.
                r.slider->setValue(static_cast<int>(std::lround((n->p ? *n->p : 1) * 100)));
                read = QString::number(r.slider->value()) + "%";
            } else if (r.key == "nudge") {
                r.slider->setValue(n->n);
                // Shown as a signed count over 24, e.g. 3 reads "+3/24".
                read = (n->n > 0 ? "+" : "") + QString::number(n->n) + "/24";
            } else if (r.key == "rnd") {
                r.box->setVisible(!sqIsDrum(t));
                r.slider->setValue(n->rnd);
                read = n->rnd ? QString::fromUtf8("\u00b1") + QString::number(n->rnd) + tx(" scale steps")
                              : tx("off");
            }
            r.read->setText(read);
        }
        // findData gives -1 for an unknown value; max(0, …) shows the first item instead.
        cond_->setCurrentIndex(std::max(0, cond_->findData(QString::fromStdString(n->c))));
        ratchet_->setCurrentIndex(std::max(0, ratchet_->findData(n->r)));
        ramp_->setCurrentIndex(std::max(0, ramp_->findData(QString::fromStdString(n->ramp))));
        slide_->setVisible(t.kind == "synth");
        slide_->setChecked(n->sl);
        setText(locksBtn_, n->pl.empty() ? QString("Sound locks for this note only")
                                         : tx("Sound locks for this note only") + " (" +
                                               QString::number(n->pl.size()) + ")");
        locksBtn_->setVisible(t.kind != "midi");
        // An open locks grid is rebuilt so its rows match the note now selected.
        if (locks_->isVisible()) buildLocks();
    }
    refreshing_ = false;
}

// Writes every control back into the note, not just the one that moved. Drum notes (non-empty `k`)
// skip length and random pitch, whose rows refresh() hides for drums. Chance at 100 is stored as
// no value, matching refresh()'s default of 1.
void SeqNoteEditor::apply() {
    if (refreshing_) return;
    SqNote* n = selectedNote(s_, grid_);
    if (!n) return;
    for (const auto& r : sliders_) {
        const int v = r.slider->value();
        if (r.key == "vel")
            n->v = clamp(v / 127.0, 0.05, 1);
        else if (r.key == "len" && !n->k.size())
            n->l = std::max(1, v);
        else if (r.key == "chance")
            n->p = v >= 100 ? std::nullopt : std::optional<double>(v / 100.0);
        else if (r.key == "nudge")
            n->n = v;
        else if (r.key == "rnd" && !n->k.size())
            n->rnd = v;
    }
    grid_.lastVel = n->v;
    n->c = cond_->currentData().toString().toStdString();
    n->r = ratchet_->currentData().toInt();
    n->ramp = ramp_->currentData().toString().toStdString();
    // Slide counts only while its box is visible, which refresh() allows only on synth tracks;
    // elsewhere any apply() clears it.
    n->sl = slide_->isVisible() && slide_->isChecked();
    s_.changed();
    // Reloads the controls so read-outs show the stored, clamped values (e.g. velocity slider 6
    // shows 6 but stores 0.05).
    refresh();
    emit edited();
}

// Empties the grid and builds one row per LockSpec: an on checkbox, a 0..1000 slider and a
// read-out, then a Clear button.
void SeqNoteEditor::buildLocks() {
    auto* grid = static_cast<QGridLayout*>(locks_->layout());
    while (QLayoutItem* it = grid->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            w->hide();
            w->deleteLater(); // the click that got here may have come from it
        }
        delete it;
    }
    SqNote* n = selectedNote(s_, grid_);
    if (!n) return;
    const SqTrack& t = s_.doc().tracks[size_t(s_.doc().cur)];
    int row = 0;
    for (const LockSpec& spec : lockSpecs(t, *n)) {
        auto* on = new QCheckBox(tx(QString::fromUtf8(spec.label.c_str())), locks_);
        auto* sl = new QSlider(Qt::Horizontal, locks_);
        sl->setRange(0, 1000);
        auto* rd = plainLabel("", locks_);
        const auto it = n->pl.find(spec.key);
        // A locked note shows its own value; an unlocked one shows the base it would inherit.
        const double v = it != n->pl.end() ? it->second : lockBase(s_, t, *n, spec);
        on->setChecked(it != n->pl.end());
        sl->setValue(toPos(spec, v));
        sl->setEnabled(on->isChecked());
        rd->setText(QString::number(v, 'g', 4));
        grid->addWidget(on, row, 0);
        grid->addWidget(sl, row, 1);
        grid->addWidget(rd, row, 2);
        const std::string key = spec.key;
        // These handlers are connected after the initial setValue, so placing the slider does not
        // create a lock. Checking stores the slider's current value; unchecking erases the key so
        // the base applies again.
        connect(on, &QCheckBox::toggled, this, [this, key, spec, sl, on] {
            SqNote* m = selectedNote(s_, grid_);
            if (!m) return;
            if (on->isChecked())
                m->pl[key] = fromPos(spec, sl->value());
            else
                m->pl.erase(key);
            sl->setEnabled(on->isChecked());
            s_.changed();
            emit edited();
        });
        // Stored values are rounded to four decimals, e.g. 0.123456 becomes 0.1235. The slider is
        // disabled while unchecked, so this runs only for an active lock.
        connect(sl, &QSlider::valueChanged, this, [this, key, spec, rd](int p) {
            SqNote* m = selectedNote(s_, grid_);
            if (!m) return;
            m->pl[key] = roundHalfUp(fromPos(spec, p) * 10000) / 10000;
            rd->setText(QString::number(m->pl[key], 'g', 4));
            s_.changed();
        });
        // A drag fires only changed() on each step; the note is auditioned and edited() is emitted
        // once, on release.
        connect(sl, &QSlider::sliderReleased, this, [this] {
            if (SqNote* m = selectedNote(s_, grid_)) s_.audition(s_.doc().cur, *m);
            emit edited();
        });
        ++row;
    }
    auto* clear = button("Clear locks", locks_);
    // After clearing, refresh() updates the lock count on the toggle button and buildLocks() shows
    // every row unchecked at its base value.
    connect(clear, &QPushButton::clicked, this, [this] {
        if (SqNote* m = selectedNote(s_, grid_)) m->pl.clear();
        s_.changed();
        refresh();
        buildLocks();
        emit edited();
    });
    grid->addWidget(clear, row, 0);
}

} // namespace sv::gui
