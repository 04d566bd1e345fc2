// The effect panels of a synth.
#include "gui/fx/fx_panels.hpp"

#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/synth_fx.hpp"
#include "core/util/number.hpp"
#include "gui/fx/fx_slider.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

namespace sv::gui {

namespace {

// The "heading" property is set so that stylesheet rules can match it.
QLabel* heading(const QString& english, QWidget* parent) {
    auto* h = label(english, parent);
    h->setProperty("heading", true);
    return h;
}

QLabel* note(const QString& english, QWidget* parent) {
    auto* n = label(english, parent);
    n->setProperty("muted", true);
    n->setWordWrap(true);
    return n;
}

// The "selected" property mirrors the checked state for styling. It is only read again when the
// widget is re-polished, as DelayPanel::refresh does.
QPushButton* toggle(const QString& english, bool on, QWidget* parent) {
    auto* b = button(english, parent);
    b->setCheckable(true);
    b->setChecked(on);
    b->setProperty("selected", on);
    return b;
}

QString decimals(double v, int digits) {
    return QString::fromStdString(fixedText(v, digits));
}

} // namespace

// The Maximum vertical policy and top alignment keep the panel at its content height.
FxPanel::FxPanel(Patch& patch, QWidget* parent) : QWidget(parent), patch_(patch) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(4);
    // Extra height goes below the panel, not between its rows.
    column_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

BuiltinFxPanel::BuiltinFxPanel(Patch& patch, const QString& title, QWidget* parent) : FxPanel(patch, parent) {
    column_->addWidget(heading(title, this));
}

// The parameter gets an empty key, its default from FX_DEF and the Percent format. Edits write
// straight into the patch through the member pointer. fields_ grows in step with sliders_, and
// refresh pairs the two by index.
FxSlider* BuiltinFxPanel::add(double Fx::*field, const char* path, const char* name, double min, double max,
                              bool log, double step) {
    FxParam p{"", name, min, max, step, log, FX_DEF.*field, FxFormat::Percent};
    auto* s = new FxSlider(p, path, patch_.fx.*field, this);
    connect(s, &FxSlider::edited, this, [this, field](double v) {
        patch_.fx.*field = v;
        emit changed();
    });
    column_->addWidget(s);
    sliders_.push_back(s);
    fields_.push_back(field);
    return s;
}

// setValue blocks the slider's signals, so redisplaying the patch emits neither edited nor
// changed.
void BuiltinFxPanel::refresh() {
    for (size_t i = 0; i < sliders_.size(); ++i)
        sliders_[i]->setValue(patch_.fx.*fields_[i]);
}

DriveCrushChorusPanel::DriveCrushChorusPanel(Patch& patch, QWidget* parent)
    : BuiltinFxPanel(patch, "Drive · crush · chorus", parent) {
    add(&Fx::drive, "fx.drive", "Drive", 0, 1);
    // crushBits returning 0 means the effect is off, so the readout says "off" instead of "0
    // bits".
    add(&Fx::crush, "fx.crush", "Bitcrush", 0, 1)->setFormatter([](double v) {
        const int bits = crushBits(v);
        return bits ? QString("%1 bits").arg(bits) : tx("off");
    });
    add(&Fx::chorus, "fx.chorus", "Chorus mix", 0, 1);
    add(&Fx::crate, "fx.crate", "Chorus rate", 0.05, 8, true)->setFormatter([](double v) {
        return decimals(v, 2) + " Hz";
    });
    add(&Fx::cdepth, "fx.cdepth", "Chorus depth", 0, 1);
}

DelayPanel::DelayPanel(Patch& patch, std::function<double()> tempo, QWidget* parent)
    : BuiltinFxPanel(patch, "Delay", parent) {
    auto* modes = new QWidget(this);
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    // ping is stored as a number: 0.5 and above means ping-pong, and anything below means mono.
    mono_ = toggle("Mono", patch.fx.ping < 0.5, modes);
    ping_ = toggle("Ping-pong", patch.fx.ping >= 0.5, modes);
    for (auto [b, value] : {std::pair{mono_, 0.0}, std::pair{ping_, 1.0}}) {
        modeRow->addWidget(b);
        // Writes 0 or 1 and then refreshes both buttons. Without the refresh, clicking the active
        // checkable button would uncheck it and leave neither mode shown.
        connect(b, &QPushButton::clicked, this, [this, value = value] {
            patch_.fx.ping = value;
            refresh();
            emit changed();
        });
    }
    modeRow->addStretch(1);
    column_->addWidget(modes);
    add(&Fx::dmix, "fx.dmix", "Mix", 0, 0.9);
    FxSlider* time = add(&Fx::dtime, "fx.dtime", "Time", 0.02, 1.5);
    // For example, 0.25 reads "250 ms" and 1.2 reads "1.20 s".
    time->setFormatter([](double v) { return v < 1 ? decimals(v * 1000, 0) + " ms" : decimals(v, 2) + " s"; });
    add(&Fx::fb, "fx.fb", "Feedback", 0, 0.92);
    // For example, 800 reads "800 Hz", 2500 reads "2.50 kHz" and 12000 reads "12.0 kHz".
    add(&Fx::dtone, "fx.dtone", "Tone", 400, 16000, true, 1)->setFormatter([](double v) {
        return v < 1000 ? decimals(v, 0) + " Hz" : decimals(v / 1000, v < 10000 ? 2 : 1) + " kHz";
    });
    auto* sync = new QWidget(this);
    auto* syncRow = new FlowLayout(sync);
    syncRow->setContentsMargins(0, 0, 0, 0);
    syncRow->addWidget(label("Sync:", sync));
    // Note lengths in beats: the dotted eighth is 0.75 and the eighth triplet is 1/3.
    const std::pair<const char*, double> notes[] = {{"1/4", 1}, {"1/8", 0.5}, {"1/8.", 0.75}, {"1/8T", 1 / 3.0}, {"1/16", 0.25}};
    for (const auto& [text, beats] : notes) {
        auto* b = button(text, sync);
        syncRow->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, tempo, beats = beats] {
            // Without a tempo callback, 120 BPM is used. A zero, negative or NaN tempo leaves the
            // patch untouched. The synced time is clamped to the Time slider's 0.02–1.5 s range.
            const double bpm = tempo ? tempo() : 120;
            if (!(bpm > 0)) return;
            patch_.fx.dtime = std::clamp(syncedDelayTime(bpm, beats), 0.02, 1.5);
            refresh();
            emit changed();
        });
    }
    column_->addWidget(sync);
}

// Unpolish and polish make the style re-read the "selected" property changed just above.
void DelayPanel::refresh() {
    BuiltinFxPanel::refresh();
    const bool ping = patch_.fx.ping >= 0.5;
    for (auto [b, on] : {std::pair{mono_, !ping}, std::pair{ping_, ping}}) {
        b->setChecked(on);
        b->setProperty("selected", on);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

ReverbPanel::ReverbPanel(Patch& patch, QWidget* parent) : BuiltinFxPanel(patch, "Reverb", parent) {
    column_->addWidget(note("generated room", this));
    add(&Fx::rmix, "fx.rmix", "Mix", 0, 0.9);
    add(&Fx::rsize, "fx.rsize", "Decay", 0.3, 9)->setFormatter([](double v) { return decimals(v, 1) + " s"; });
    add(&Fx::rdamp, "fx.rdamp", "Damping", 0, 1);
    add(&Fx::rpre, "fx.rpre", "Pre-delay", 0, 0.2, false, 0.001)->setFormatter([](double v) {
        return decimals(v * 1000, 0) + " ms";
    });
}

RackPanel::RackPanel(Patch& patch, QWidget* parent) : FxPanel(patch, parent) {
    heading_ = heading("FX rack", this);
    column_->addWidget(heading_);
    count_ = new QLabel(this);
    count_->setProperty("muted", true);
    column_->addWidget(count_);
    auto* addRow = new QWidget(this);
    auto* row = new QHBoxLayout(addRow);
    row->setContentsMargins(0, 0, 0, 0);
    picker_ = new QComboBox(addRow);
    setTip(picker_, "Effect to add");
    picker_->setAccessibleName(tx("Effect to add"));
    // Each effect type appears by name, with its key stored as item data. addPicked and
    // useMixerTexts read that key back.
    for (const FxType& t : FXR())
        addItem(picker_, QString::fromStdString(t.name), QString::fromStdString(t.key));
    auto* add = button("Add", addRow);
    full_ = label("Rack full", addRow);
    full_->setProperty("muted", true);
    row->addWidget(picker_, 1);
    row->addWidget(add);
    row->addWidget(full_);
    column_->addWidget(addRow);
    empty_ = note("Insert effects run in order from top to bottom. Try Distortion then Phaser, then swap them "
                  "with ▲▼ to hear why order matters.",
                  this);
    column_->addWidget(empty_);
    connect(add, &QPushButton::clicked, this, &RackPanel::addPicked);
    refresh();
}

void RackPanel::useMixerTexts(const QString& title) {
    mixer_ = true;
    heading_->setText(title);
    setText(empty_, "Insert effects for this track only: distortion on the bass, a phaser on the chords, a "
                    "compressor on the drums. They travel with the track when you send it to the Studio. The "
                    "reverb and delay sends share one reverb and one tempo-synced delay on the master strip.");
    // Walks backwards so that removing an item does not shift indices not yet visited. It drops
    // unknown keys, types not marked inMixer, and the vocoder.
    for (int i = picker_->count() - 1; i >= 0; --i) {
        const FxType* t = fxType(picker_->itemData(i).toString().toStdString());
        if (!t || !t->inMixer || t->key == "vocoder") picker_->removeItem(i);
    }
    refresh();
}

// At FXR_MAX entries it only shows "Rack full". A null result from fxDefaults adds nothing and
// emits nothing.
void RackPanel::addPicked() {
    if (patch_.rack.size() >= FXR_MAX) {
        full_->setVisible(true);
        return;
    }
    const Json entry = fxDefaults(picker_->currentData().toString().toStdString());
    if (entry.is_null()) return;
    patch_.rack.push_back(entry);
    edited();
}

void RackPanel::edited() {
    refresh();
    emit changed();
}

// Rebuilds every card from the patch and refills sliders_ through card(). The count line and the
// visibility of the "Rack full" and empty notes follow n.
void RackPanel::refresh() {
    const int n = static_cast<int>(patch_.rack.size());
    setText(count_, mixer_ ? QString("%1 of 8 · in order, before the volume, pan and sends").arg(n)
                           : QString("%1 of 8 · runs before drive · chorus · delay · reverb").arg(n));
    full_->setVisible(n >= FXR_MAX);
    empty_->setVisible(n == 0);
    sliders_.clear();
    if (cards_) { // a click inside may still be running: let the old cards go later
        cards_->hide();
        cards_->deleteLater();
    }
    cards_ = new QWidget(this);
    auto* list = new QVBoxLayout(cards_);
    list->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < n; ++i)
        if (QWidget* c = card(i)) list->addWidget(c);
    column_->addWidget(cards_);
}

// Reads a normalised copy for display, while edits write into the raw rack entry at i. An entry of
// unknown type stays in the patch but gets no card. The next card's number still uses i + 1, so it
// skips one.
QWidget* RackPanel::card(int i) {
    const Json entry = fxNorm(patch_.rack[static_cast<size_t>(i)]);
    const FxType* type = fxType(fxTypeKey(entry));
    if (!type) return nullptr; // kept in the patch, but nothing to show
    auto* c = new QFrame(cards_);
    c->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(c);
    auto* top = new QHBoxLayout;
    auto* title = label(QString("%1 · %2").arg(i + 1).arg(QString::fromStdString(type->name)), c);
    title->setProperty("heading", true);
    top->addWidget(title, 1);
    const bool on = fxOn(entry);
    auto* onOff = toggle(on ? "On" : "Off", on, c);
    top->addWidget(onOff);
    // on is captured when the card is built. Each click rebuilds the cards through edited, so the
    // next card captures the new state.
    connect(onOff, &QPushButton::clicked, this, [this, i, on] {
        patch_.rack[static_cast<size_t>(i)]["on"] = !on;
        edited();
    });
    const std::pair<const char*, const char*> moves[] = {{"▲", "Move up"}, {"▼", "Move down"}, {"✕", "Remove"}};
    for (int m = 0; m < 3; ++m) {
        auto* b = button(moves[m].first, c);
        setTip(b, moves[m].second);
        b->setAccessibleName(tx(moves[m].second));
        top->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, i, m] {
            auto& rack = patch_.rack;
            // m is 0 for up, 1 for down and 2 for remove. For example, ▲ on the first card gives j
            // = −1, so it returns without changing the rack or emitting changed.
            const int j = m == 0 ? i - 1 : i + 1;
            if (m == 2)
                rack.erase(rack.begin() + i);
            else if (j >= 0 && j < static_cast<int>(rack.size()))
                std::swap(rack[static_cast<size_t>(i)], rack[static_cast<size_t>(j)]);
            else
                return;
            edited();
        });
    }
    col->addLayout(top);
    for (const FxChoice& choice : type->choices) {
        auto* row = new QHBoxLayout;
        for (const FxOption& o : choice.options) {
            const bool picked = entry[choice.key] == o.value;
            auto* b = toggle(QString::fromStdString(o.label), picked, c);
            row->addWidget(b);
            connect(b, &QPushButton::clicked, this, [this, i, key = choice.key, value = o.value] {
                patch_.rack[static_cast<size_t>(i)][key] = value;
                edited();
            });
        }
        row->addStretch(1);
        col->addLayout(row);
    }
    for (const FxParam& p : type->params) {
        const QString path = QString("rack.%1.%2").arg(i).arg(QString::fromStdString(p.key));
        auto* s = new FxSlider(p, path, fxValue(entry, p), c);
        // Only changed is emitted here, not edited, so the cards are not rebuilt and the slider
        // being dragged survives.
        connect(s, &FxSlider::edited, this, [this, i, key = p.key](double v) {
            patch_.rack[static_cast<size_t>(i)][key] = v;
            emit changed();
        });
        col->addWidget(s);
        sliders_.push_back(s);
    }
    return c;
}

} // namespace sv::gui
