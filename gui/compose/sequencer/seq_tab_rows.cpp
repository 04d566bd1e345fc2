// Sequencer tab: the track rows with their sound pickers, the scenes and the song rows.
#include "core/instruments/drums/drum_kits.hpp"
#include "core/instruments/presets.hpp"
#include "core/store/library.hpp"
#include "core/util/number.hpp"
#include "gui/compose/sequencer/seq_grid.hpp"
#include "gui/compose/sequencer/seq_mixer.hpp"
#include "gui/compose/sequencer/seq_note_editor.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/compose/sequencer/seq_tab.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sv::gui {

QWidget* SeqTab::buildTracks() {
    auto* box = new QWidget;
    box->setObjectName("svSeqTracks");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    for (int i = 0; i < SQ_TRACKS; ++i) {
        TrackRow& r = rows_[size_t(i)];
        r.box = new QWidget(box);
        r.box->setObjectName("svSeqTrackRow");
        auto* f = new FlowLayout(r.box, 4, 2);
        f->setContentsMargins(0, 0, 0, 0);
        r.name = new QPushButton(r.box);
        r.name->setCheckable(true);
        r.name->setMinimumWidth(110);
        // Clicking the name button only selects the track; the button's checked state is reset to
        // match the document's current track on the next refreshTracks.
        connect(r.name, &QPushButton::clicked, this, [this, i] { selectTrack(i); });
        r.kind = new QComboBox(r.box);
        addItem(r.kind, "Drums", "drum");
        addItem(r.kind, "Synth", "synth");
        // "MIDI out" is offered once the program has MIDI output; a stored MIDI track still shows it.
        connect(r.kind, &QComboBox::activated, this,
                [this, i] { setKind(i, rows_[size_t(i)].kind->currentData().toString().toStdString()); });
        r.sound = new QComboBox(r.box);
        r.sound->setMaximumWidth(200);
        // The sound combo's data string means something different per track kind. For drums it is
        // a kit name, where an empty string is the first entry. For MIDI it is a channel number
        // held as text. For any other kind it is the synth source string.
        connect(r.sound, &QComboBox::activated, this, [this, i] {
            SqTrack& t = s_->doc().tracks[size_t(i)];
            const std::string v = rows_[size_t(i)].sound->currentData().toString().toStdString();
            if (t.kind == "drum")
                t.kit = v;
            else if (t.kind == "midi")
                t.ch = std::atoi(v.c_str());
            else
                t.src = v;
            // The document is changed in place first, and only then are the session's players
            // dropped and the change signalled.
            s_->dropPlayers();
            s_->changed();
        });
        r.mute = toggle("M", r.box);
        setTip(r.mute, "Mute");
        r.solo = toggle("S", r.box);
        setTip(r.solo, "Solo");
        // Mute and Solo share one handler that reads both buttons back into the track, so either
        // click stores both flags together.
        for (auto* b : {r.mute, r.solo}) {
            b->setFixedWidth(34);
            connect(b, &QPushButton::clicked, this, [this, i] {
                SqTrack& t = s_->doc().tracks[size_t(i)];
                t.mute = rows_[size_t(i)].mute->isChecked();
                t.solo = rows_[size_t(i)].solo->isChecked();
                s_->changed();
                // The mixer panel shows the same mute and solo flags, so it is redrawn to stay in
                // step.
                mixer_->refresh();
            });
        }
        for (QWidget* w :
             {static_cast<QWidget*>(r.name), static_cast<QWidget*>(r.kind), static_cast<QWidget*>(r.sound),
              static_cast<QWidget*>(r.mute), static_cast<QWidget*>(r.solo)})
            f->addWidget(w);
        // The eight pattern buttons wrap as one block on narrow windows.
        auto* patBox = new QWidget(r.box);
        auto* ph = new QHBoxLayout(patBox);
        ph->setContentsMargins(0, 0, 0, 0);
        ph->setSpacing(4);
        f->addWidget(patBox);
        for (int p = 0; p < SQ_PATS; ++p) {
            auto* b = new QPushButton(QString::number(p + 1), patBox);
            b->setCheckable(true);
            b->setFixedWidth(30);
            r.pats[size_t(p)] = b;
            ph->addWidget(b);
            // The pattern index p is captured by value, so each of the eight buttons picks its own
            // pattern on track i.
            connect(b, &QPushButton::clicked, this, [this, i, p] {
                SqTrack& t = s_->doc().tracks[size_t(i)];
                // While playing, the choice goes to `queued` and the current pattern is left
                // alone. refreshTracks marks a queued button with an ellipsis.
                if (s_->playing())
                    t.queued = p;
                else
                    t.pat = p;
                selectTrack(i);
                s_->changed();
                // A full refresh is needed because the grid, pages and length and speed combos all
                // depend on which pattern is current.
                refresh();
            });
        }
        r.len = new QComboBox(r.box);
        for (int n : SQ_LENGTHS)
            r.len->addItem(QString::number(n), n);
        // Shortening a pattern removes notes that start at or past the new length and trims the
        // rest to end inside it. For example, going from 16 to 8 steps drops a note at step 10,
        // and cuts a note at step 6 of length 4 down to length 2.
        connect(r.len, &QComboBox::activated, this, [this, i] {
            SqTrack& t = s_->doc().tracks[size_t(i)];
            SqPattern& p = t.pats[size_t(t.pat)];
            p.len = rows_[size_t(i)].len->currentData().toInt();
            std::erase_if(p.notes, [&](const SqNote& n) { return n.s >= p.len; });
            for (auto& n : p.notes)
                n.l = std::min(n.l, p.len - n.s);
            sqFitLanes(p);
            edited();
        });
        r.spd = new QComboBox(r.box);
        for (const auto& sp : SQ_SPEEDS)
            addItem(r.spd, QString::fromUtf8(sp.label), sp.v);
        // Speed, like length, belongs to the current pattern rather than the track, so switching
        // pattern can change what this combo shows.
        connect(r.spd, &QComboBox::activated, this, [this, i] {
            SqTrack& t = s_->doc().tracks[size_t(i)];
            t.pats[size_t(t.pat)].spd = rows_[size_t(i)].spd->currentData().toDouble();
            edited();
        });
        r.oct = new QSpinBox(r.box);
        r.oct->setRange(-3, 3);
        r.oct->setPrefix(tx("oct "));
        // valueChanged also fires when refreshTracks sets the value from code. The refreshing_
        // guard stops that echo from writing back and marking the document changed. The combos
        // connect to activated, which only user choices emit, so they need no guard.
        connect(r.oct, &QSpinBox::valueChanged, this, [this, i](int v) {
            if (refreshing_) return;
            s_->doc().tracks[size_t(i)].oct = v;
            s_->changed();
            grid_->update();
        });
        r.vol = new QSlider(Qt::Horizontal, r.box);
        r.vol->setRange(0, 120);
        r.vol->setFixedWidth(90);
        setTip(r.vol, "Volume");
        // The slider's 0..120 range maps to a track volume of 0.0..1.2. applyTrack is called
        // before changed, and the mixer is redrawn because it shows the same volume.
        connect(r.vol, &QSlider::valueChanged, this, [this, i](int v) {
            if (refreshing_) return;
            s_->doc().tracks[size_t(i)].vol = v / 100.0;
            s_->applyTrack(i);
            s_->changed();
            mixer_->refresh();
        });
        for (QWidget* w : {static_cast<QWidget*>(r.len), static_cast<QWidget*>(r.spd),
                           static_cast<QWidget*>(r.oct), static_cast<QWidget*>(r.vol)})
            f->addWidget(w);
        v->addWidget(r.box);
    }
    return box;
}

// Rebuilds the list of choices for track ti from its kind and selects the stored value. A stored
// value that cannot be found falls back to the first item, because findData returns -1 and
// std::max lifts it to 0.
void SeqTab::fillSounds(QComboBox* box, int ti) {
    const SqTrack& t = s_->doc().tracks[size_t(ti)];
    box->clear();
    if (t.kind == "drum") {
        // The empty data string is what t.kit holds when no kit has been picked, so a fresh drum
        // track selects this entry.
        addItem(box, "Drum Synth\u2019s current kit", "");
        for (const auto& k : dsKits())
            box->addItem(QString::fromStdString(k.name), QString::fromStdString(k.name));
        // User kits are listed only when drumPlayers() returns an object.
        if (DrumPlayers* dp = drumPlayers())
            for (const auto& [name, kit] : dp->drums().userKits())
                box->addItem(QString::fromStdString(name), QString::fromStdString(name));
        box->setCurrentIndex(std::max(0, box->findData(QString::fromStdString(t.kit))));
    } else if (t.kind == "midi") {
        for (int c = 1; c <= 16; ++c)
            box->addItem(tx("MIDI channel ") + QString::number(c), QString::number(c));
        // Channels 1..16 sit at indices 0..15. Out-of-range values are clamped, so a channel of 0
        // shows channel 1 and a channel of 20 shows channel 16.
        box->setCurrentIndex(std::clamp(t.ch - 1, 0, 15));
    } else {
        addItem(box, "Synthesis tab (live)", "current");
        addItem(box, "FM Lab sound", "fml");
        // Built-in presets carry an "f:" prefix in their data and library patches a "u:" prefix,
        // so two sounds with the same name still map to distinct sources.
        for (const auto& p : PRESETS().all())
            if (p.name != "Init")
                box->addItem(QString::fromStdString(p.name), QString::fromStdString("f:" + p.name));
        for (const auto& it : shell_.lib().list("patch"))
            box->addItem("\u2605 " + QString::fromStdString(it.name), QString::fromStdString("u:" + it.name));
        int at = box->findData(QString::fromStdString(t.src));
        // A source missing from every list, such as a patch that has since been removed, is
        // appended as its own item so the combo still shows what the track uses. An empty source
        // selects the first entry instead.
        if (at < 0 && !t.src.empty()) {
            box->addItem(QString::fromStdString(t.src), QString::fromStdString(t.src));
            at = box->count() - 1;
        }
        box->setCurrentIndex(std::max(0, at));
    }
}

QWidget* SeqTab::buildScenes() {
    auto* box = new QWidget;
    box->setObjectName("svSeqScenes");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget(box);
    auto* f = new FlowLayout(row, 4, 4);
    f->setContentsMargins(0, 0, 0, 0);
    patBtn_ = toggle("Patterns", row);
    songBtn_ = toggle("Song", row);
    for (auto* b : {patBtn_, songBtn_}) {
        f->addWidget(b);
        // Both mode buttons share one handler that tells them apart by comparing the captured
        // pointer with songBtn_.
        connect(b, &QPushButton::clicked, this, [this, b] {
            s_->doc().mode = b == songBtn_ ? "song" : "pattern";
            s_->changed();
            refreshScenes();
        });
    }
    for (int i = 0; i < SQ_PATS; ++i) {
        scenes_[size_t(i)] = new QPushButton(row);
        scenes_[size_t(i)]->setObjectName("svSeqScene");
        f->addWidget(scenes_[size_t(i)]);
        connect(scenes_[size_t(i)], &QPushButton::clicked, this, [this, i] { launchScene(i); });
    }
    storeScene_ = new QComboBox(row);
    addItem(storeScene_, "Store current \u2192 scene\u2026", -1);
    for (int i = 0; i < SQ_PATS; ++i)
        storeScene_->addItem(tx("Scene ") + QString::number(i + 1), i);
    // The combo behaves as a menu: it snaps back to its placeholder entry (data -1) at once, and
    // choosing that placeholder does nothing.
    connect(storeScene_, &QComboBox::activated, this, [this](int idx) {
        const int sc = storeScene_->itemData(idx).toInt();
        storeScene_->setCurrentIndex(0);
        if (sc < 0) return;
        // Storing copies every track's current pattern into the scene. Queued patterns are not
        // copied.
        for (int t = 0; t < SQ_TRACKS; ++t)
            s_->doc().scenes[size_t(sc)].pats[size_t(t)] = s_->doc().tracks[size_t(t)].pat;
        s_->changed();
        say(tx("Scene ") + QString::number(sc + 1) + tx(" now remembers the pattern on each track."));
        refreshScenes();
    });
    f->addWidget(storeScene_);
    v->addWidget(row);
    songBox_ = new QWidget(box);
    auto* sv = new QVBoxLayout(songBox_);
    sv->setContentsMargins(0, 0, 0, 0);
    songRows_ = new QVBoxLayout;
    sv->addLayout(songRows_);
    auto* tail = new QWidget(songBox_);
    auto* tf = new FlowLayout(tail, 4, 4);
    tf->setContentsMargins(0, 0, 0, 0);
    auto* add = button("+ row", tail);
    connect(add, &QPushButton::clicked, this, [this] {
        auto& song = s_->doc().song;
        // A new song row repeats the last row's scene, or scene index 0 when the song is empty,
        // and plays twice.
        song.push_back({song.empty() ? 0 : song.back().sc, 2});
        s_->changed();
        refreshScenes();
    });
    songEnd_ = new QComboBox(tail);
    addItem(songEnd_, "then loop to the start", "loop");
    addItem(songEnd_, "then stop", "stop");
    addItem(songEnd_, "then keep looping the last row", "last");
    connect(songEnd_, &QComboBox::activated, this, [this] {
        s_->doc().songEnd = songEnd_->currentData().toString().toStdString();
        s_->changed();
    });
    tf->addWidget(add);
    tf->addWidget(songEnd_);
    sv->addWidget(tail);
    v->addWidget(songBox_);
    songInfo_ = label("", box);
    songInfo_->setWordWrap(true);
    v->addWidget(songInfo_);
    return box;
}

void SeqTab::refreshTracks() {
    refreshing_ = true;
    const SqDoc& d = s_->doc();
    for (int i = 0; i < SQ_TRACKS; ++i) {
        TrackRow& r = rows_[size_t(i)];
        const SqTrack& t = d.tracks[size_t(i)];
        r.name->setText(QString::number(i + 1) + " " + QString::fromStdString(t.name));
        r.name->setChecked(i == d.cur);
        if (t.kind == "midi" && r.kind->findData("midi") < 0) addItem(r.kind, "MIDI out", "midi");
        r.kind->setCurrentIndex(std::max(0, r.kind->findData(QString::fromStdString(t.kind))));
        fillSounds(r.sound, i);
        r.mute->setChecked(t.mute);
        r.solo->setChecked(t.solo);
        for (int p = 0; p < SQ_PATS; ++p) {
            r.pats[size_t(p)]->setChecked(p == t.pat);
            QString text = QString::number(p + 1);
            if (p == t.queued) text += "\u2026";
            r.pats[size_t(p)]->setText(text);
            r.pats[size_t(p)]->setProperty("hasNotes", !t.pats[size_t(p)].notes.empty());
        }
        const SqPattern& p = t.pats[size_t(t.pat)];
        r.len->setCurrentIndex(std::max(0, r.len->findData(p.len)));
        if (r.len->findData(p.len) < 0) {
            r.len->addItem(QString::number(p.len), p.len);
            r.len->setCurrentIndex(r.len->count() - 1);
        }
        r.spd->setCurrentIndex(std::max(0, r.spd->findData(p.spd)));
        r.oct->setValue(t.oct);
        r.oct->setVisible(!sqIsDrum(t));
        r.vol->setValue(static_cast<int>(roundHalfUp(t.vol * 100)));
    }
    refreshing_ = false;
}

// Redraws the scene buttons, the mode toggles and, in song mode, rebuilds every song row from
// scratch.
void SeqTab::refreshScenes() {
    const SqDoc& d = s_->doc();
    for (int i = 0; i < SQ_PATS; ++i) {
        const SqScene& sc = d.scenes[size_t(i)];
        QString text = QString::fromStdString(sc.name);
        // A scene still carrying its default name shows its number followed by each track's
        // pattern, with a dot for tracks it leaves alone. For example, scene 1 with patterns
        // {0,2,-1,-1,-1,-1,-1,-1} reads "1 13······".
        if (sc.name == "Scene " + std::to_string(i + 1)) {
            text = QString::number(i + 1) + " ";
            for (int p : sc.pats)
                text += p < 0 ? QString::fromUtf8("\u00b7") : QString::number(p + 1);
        }
        scenes_[size_t(i)]->setText(text);
        scenes_[size_t(i)]->setToolTip(QString::fromStdString(sc.name));
    }
    const bool song = d.mode == "song";
    patBtn_->setChecked(!song);
    songBtn_->setChecked(song);
    songBox_->setVisible(song);
    // The song row widgets are rebuilt from scratch on each refresh.
    clearLayout(songRows_);
    if (song) {
        for (size_t r = 0; r < d.song.size(); ++r) {
            auto* row = new QWidget(songBox_);
            auto* f = new FlowLayout(row, 4, 2);
            f->setContentsMargins(0, 0, 0, 0);
            auto* sc = new QComboBox(row);
            for (int i = 0; i < SQ_PATS; ++i)
                sc->addItem(QString::number(i + 1) + " " + QString::fromStdString(d.scenes[size_t(i)].name),
                            i);
            // The combo holds the scenes in index order, so a scene number can be used directly as
            // the item index.
            sc->setCurrentIndex(d.song[r].sc);
            auto* rep = new QComboBox(row);
            for (int x : {1, 2, 3, 4, 6, 8, 12, 16})
                rep->addItem("\u00d7" + QString::number(x), x);
            rep->setCurrentIndex(std::max(0, rep->findData(d.song[r].rep)));
            auto* del = button("\u00d7", row);
            // Each row's handlers capture the row index r, which stays correct only until the rows
            // are rebuilt. Any edit that reorders rows must therefore trigger refreshScenes.
            connect(sc, &QComboBox::activated, this, [this, r, sc] {
                s_->doc().song[r].sc = sc->currentData().toInt();
                s_->changed();
            });
            connect(rep, &QComboBox::activated, this, [this, r, rep] {
                s_->doc().song[r].rep = rep->currentData().toInt();
                s_->changed();
            });
            // The bounds check covers a stale index. When the last row is deleted, a row of scene
            // index 0 with one repeat is added so the song never ends up empty.
            connect(del, &QPushButton::clicked, this, [this, r] {
                auto& s = s_->doc().song;
                if (r < s.size()) s.erase(s.begin() + static_cast<std::ptrdiff_t>(r));
                if (s.empty()) s.push_back({0, 1});
                s_->changed();
                // The refresh is queued because rebuilding now would delete the very button whose
                // clicked signal is still being delivered.
                QMetaObject::invokeMethod(
                    this, [this] { refreshScenes(); }, Qt::QueuedConnection);
            });
            f->addWidget(sc);
            f->addWidget(rep);
            f->addWidget(del);
            songRows_->addWidget(row);
        }
        songEnd_->setCurrentIndex(std::max(0, songEnd_->findData(QString::fromStdString(d.songEnd))));
        // songRow() below zero means no song row is active, and the line is shown only while
        // playing.
        const int row = s_->player().songRow();
        setText(songInfo_, s_->playing() && row >= 0 ? tx("playing row ") + QString::number(row + 1) +
                                                           tx(" of ") + QString::number(d.song.size())
                                                     : QString());
    } else {
        setText(songInfo_,
                "A scene remembers which pattern each track plays. In Song mode the rows play in "
                "order (a scene lasts as long as its longest pattern, times the repeats), then loop.");
    }
}

void SeqTab::setKind(int i, const std::string& kind) {
    SqTrack& t = s_->doc().tracks[size_t(i)];
    if (kind == t.kind) return;
    // Only a change to or from drums counts as crossing. Switching between synth and MIDI keeps
    // the notes.
    const bool crosses = (kind == "drum") != (t.kind == "drum");
    if (crosses) {
        bool hasNotes = false;
        for (const auto& p : t.pats)
            hasNotes = hasNotes || !p.notes.empty();
        const QString q = tx(
            "Changing between drums and notes clears that track\u2019s patterns (a drum hit has no pitch).");
        if (hasNotes) {
            // Tests set `confirm` to answer without a dialog. If the answer is no, refreshTracks
            // puts the kind combo back to the stored kind, since it already shows the refused
            // choice.
            const bool ok =
                confirm ? confirm(q) : QMessageBox::question(this, tx("Sequencer"), q) == QMessageBox::Yes;
            if (!ok) {
                refreshTracks();
                return;
            }
        }
        for (auto& p : t.pats)
            p.notes.clear();
        // The same sentence is reused as the status message once the patterns are cleared. It
        // appears even when there was nothing to clear.
        say(q);
    }
    t.kind = kind;
    // A synth track with no source gets a default from SQ_DEFAULT_SRC, indexed by i-1, or by 0 for
    // the first track.
    if (kind == "synth" && t.src.empty()) t.src = i > 0 ? SQ_DEFAULT_SRC[size_t(i - 1)] : SQ_DEFAULT_SRC[0];
    s_->dropPlayers();
    s_->changed();
    refresh();
}

void SeqTab::launchScene(int i) {
    const SqScene& sc = s_->doc().scenes[size_t(i)];
    for (int t = 0; t < SQ_TRACKS; ++t) {
        const int p = sc.pats[size_t(t)];
        // A scene slot of -1 leaves that track on whatever pattern it has. While playing, each
        // listed pattern is queued rather than switched at once.
        if (p < 0) continue;
        if (s_->playing())
            s_->doc().tracks[size_t(t)].queued = p;
        else
            s_->doc().tracks[size_t(t)].pat = p;
    }
    say(tx("Scene ") + QString::number(i + 1) + tx(s_->playing() ? " starts at the next bar." : " loaded."));
    s_->changed();
    refresh();
}

QWidget* SeqTab::trackControl(int i, const std::string& what) const {
    const TrackRow& r = rows_[size_t(i)];
    if (what == "name") return r.name;
    if (what == "kind") return r.kind;
    if (what == "sound") return r.sound;
    if (what == "mute") return r.mute;
    if (what == "solo") return r.solo;
    if (what == "len") return r.len;
    if (what == "spd") return r.spd;
    if (what == "oct") return r.oct;
    if (what == "vol") return r.vol;
    // Any name beginning with "pat" reads its number from the fourth character on, clamped to
    // 0..7. So "pat9" gives the last button and "patx" gives the first.
    if (what.rfind("pat", 0) == 0) return r.pats[size_t(std::clamp(std::atoi(what.c_str() + 3), 0, 7))];
    return nullptr;
}

} // namespace sv::gui
