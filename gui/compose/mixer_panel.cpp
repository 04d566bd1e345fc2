// Mixer panel widgets; every change is stored at once.
#include "gui/compose/mixer_panel.hpp"

#include "core/util/number.hpp"
#include "gui/compose/scene_sound.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// A slider position i maps to lo + i * step, so each slider runs over whole steps from lo to hi.
struct FieldSpec {
    const char* key;
    const char* label;
    double lo, hi, step;
};
// This order must match fieldOf and Row::f (vol, pan, lo, mid, hi, duck). Index 5, Pump, is the
// one channel 0 leaves without a slider.
constexpr FieldSpec FIELDS[6] = {{"vol", "Volume", -36, 6, 0.5}, {"pan", "Pan", -1, 1, 0.01},
                                 {"lo", "Low", -12, 12, 0.5},    {"mid", "Mid", -12, 12, 0.5},
                                 {"hi", "High", -12, 12, 0.5},   {"duck", "Pump", 0, 0.9, 0.01}};
// The pump release is a single panel-wide value held in MixSettings::rel, with one slider below
// the strips.
constexpr FieldSpec REL = {"rel", "Pump release", 0.05, 0.6, 0.01};

// f must be in 0-5, following the FIELDS order.
double& fieldOf(MixChannel& c, int f) {
    double* p[6] = {&c.vol, &c.pan, &c.lo, &c.mid, &c.hi, &c.duck};
    return *p[f];
}

// The value is clamped to the field range, then counted in steps from lo and rounded half up. A
// volume of -3 dB gives (-3 + 36) / 0.5 = 66.
int toSlider(const FieldSpec& s, double v) {
    return int(roundHalfUp((clamp(v, s.lo, s.hi) - s.lo) / s.step));
}
double fromSlider(const FieldSpec& s, int i) {
    // Rounding to thousandths sheds the float error of lo + i * step; pan at i = 137 gives exactly
    // 0.37.
    return std::round((s.lo + i * s.step) * 1000) / 1000;
}

QSlider* makeSlider(const FieldSpec& s, QWidget* parent) {
    auto* sl = new QSlider(Qt::Horizontal, parent);
    // The range top is the step count of hi: 84 for volume, 200 for pan, 48 for the EQ bands, 90
    // for Pump and 55 for release.
    sl->setRange(0, toSlider(s, s.hi));
    sl->setFocusPolicy(Qt::StrongFocus);
    sl->setMinimumWidth(90);
    return sl;
}

} // namespace

QString mixValueText(const std::string& field, double v) {
    if (field == "vol" || field == "lo" || field == "mid" || field == "hi")
        return QString::fromStdString((v > 0 ? "+" : "") + fixedText(v, 1) + " dB");
    if (field == "pan") {
        // Pan within 0.005 of zero reads C. Otherwise the side comes from the sign and the amount
        // is a percentage, so -0.25 reads "L 25%".
        if (std::fabs(v) < 0.005) return QStringLiteral("C");
        return QString::fromStdString((v < 0 ? "L " : "R ") + numText(roundHalfUp(std::fabs(v) * 100)) + "%");
    }
    if (field == "duck")
        return v <= 0 ? tx("off") : QString::fromStdString(numText(roundHalfUp(v * 100)) + "%");
    // Release is stored in seconds and shown in milliseconds: 0.18 gives "180 ms".
    if (field == "rel") return QString::fromStdString(numText(roundHalfUp(v * 1000)) + " ms");
    // An unrecognised field falls back to the plain number.
    return QString::number(v);
}

ChannelMeter::ChannelMeter(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(8);
}

void ChannelMeter::set(double fraction, bool hot) {
    // The meter timer calls this about 30 times a second, so unchanged readings skip the repaint.
    if (fraction == frac_ && hot == hot_) return;
    frac_ = fraction;
    hot_ = hot;
    update();
}

void ChannelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tc(Tok::line));
    p.drawRoundedRect(rect(), 3, 3);
    QRectF r = rect();
    // The fill covers frac_ of the track's width and turns from the good colour to the bad one
    // when hot.
    r.setWidth(r.width() * frac_);
    p.setBrush(tc(hot_ ? Tok::bad : Tok::good));
    // A zero-width fill is not drawn, leaving only the track.
    if (r.width() > 0) p.drawRoundedRect(r, 3, 3);
}

MixerPanel::MixerPanel(SceneSound& sound, QWidget* parent) : QWidget(parent), sound_(sound) {
    setObjectName("svMixerPanel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* note = label("double-click a slider to reset \u00b7 applies to Producer Helper and the song", this);
    note->setObjectName("svCardSub");
    note->setWordWrap(true);
    col->addWidget(note);
    auto* strips = new QWidget(this);
    auto* flow = new FlowLayout(strips, 10, 10);
    // Each MIX_PARTS entry gets a strip, and buildChannel fills rows_[i], so MIX_PARTS must not
    // outnumber the 7 rows.
    for (size_t i = 0; i < MIX_PARTS.size(); ++i)
        flow->addWidget(buildChannel(i));
    col->addWidget(strips);

    auto* relRow = new QWidget(this);
    auto* rl = new QHBoxLayout(relRow);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(label(REL.label, relRow));
    rel_.slider = makeSlider(REL, relRow);
    // The filter turns a double-click into a reset to the default (see eventFilter).
    rel_.slider->installEventFilter(this);
    rel_.value = plainLabel("", relRow);
    rel_.value->setObjectName("svReadout");
    rl->addWidget(rel_.slider, 1);
    rl->addWidget(rel_.value);
    connect(rel_.slider, &QSlider::valueChanged, this,
            [this](int v) { changed([&](MixSettings& m) { m.rel = fromSlider(REL, v); }); });
    col->addWidget(relRow);

    auto* cards = new QWidget(this);
    auto* cf = new FlowLayout(cards, 10, 10);
    cf->addWidget(
        buildAdvice("Mixing in five moves",
                    {"Balance first: set volumes with everything playing, before any EQ.",
                     "The lead (melody or vocal) should be clearly audible; everything else supports it.",
                     "Keep kick and bass centred; pan chords and counter-lines to give them room.",
                     "Cut the low end (Low \u2212) on chords and melody so the bass and kick own the bottom.",
                     "Use Pump (sidechain) on bass and chords so the kick punches through."}));
    cf->addWidget(buildAdvice("Where things live",
                              {"Sub and kick: about 40\u2013100 Hz.",
                               "Bass body and warmth: 100\u2013300 Hz; mud builds up around 200\u2013400 Hz.",
                               "Chords and vocals: 300 Hz \u2013 3 kHz, where the ear is most sensitive.",
                               "Presence and attack: 3\u20136 kHz. Air and sparkle: above 8 kHz.",
                               "These ranges are approximate guides, not rules."}));
    col->addWidget(cards);

    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // 33 ms gives about 30 meter reads a second. The timer is started and stopped by showEvent and
    // hideEvent.
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, [this] { updateMeters(); });
    // The first refresh loads the stored settings into the controls without writing them back,
    // because syncing_ is set.
    refresh();
}

QWidget* MixerPanel::buildChannel(size_t i) {
    auto* box = new QWidget;
    box->setObjectName("svMixStrip");
    box->setAttribute(Qt::WA_StyledBackground);
    // A fixed width lets the FlowLayout wrap whole strips onto new lines as the panel narrows.
    box->setFixedWidth(210);
    auto* g = new QGridLayout(box);
    g->setContentsMargins(10, 8, 10, 10);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(4);
    Row& r = rows_[i];
    auto* name = label(MIX_PARTS[i].name, box);
    name->setObjectName("svCardTitle");
    r.mute = button("Mute", box);
    r.solo = button("Solo", box);
    for (QPushButton* b : {r.mute, r.solo}) {
        b->setCheckable(true);
        b->setObjectName("svMixToggle");
    }
    auto* head = new QHBoxLayout;
    head->addWidget(name, 1);
    head->addWidget(r.mute);
    head->addWidget(r.solo);
    // The name and toggle row spans all three grid columns.
    g->addLayout(head, 0, 0, 1, 3);
    r.meter = new ChannelMeter(box);
    r.meterText = plainLabel(QStringLiteral("\u2212\u221e"), box);
    r.meterText->setObjectName("svReadout");
    g->addWidget(r.meter, 1, 0, 1, 2);
    g->addWidget(r.meterText, 1, 2);
    connect(r.mute, &QPushButton::toggled, this,
            [this, i](bool on) { changed([&](MixSettings& m) { m.ch[i].mute = on; }); });
    connect(r.solo, &QPushButton::toggled, this,
            [this, i](bool on) { changed([&](MixSettings& m) { m.ch[i].solo = on; }); });
    for (int f = 0; f < 6; ++f) {
        const int row = 2 + f;
        // Channel 0 shows a note instead of a Pump slider. Its Field keeps null pointers, which
        // slider(), refresh() and showValues() must tolerate.
        if (f == 5 && i == 0) {
            auto* n = label("The kick drum triggers the pump on the other channels.", box);
            n->setObjectName("svCardSub");
            n->setWordWrap(true);
            g->addWidget(n, row, 0, 1, 3);
            continue;
        }
        auto* l = label(FIELDS[f].label, box);
        l->setObjectName("svFieldLabel");
        r.f[size_t(f)].slider = makeSlider(FIELDS[f], box);
        r.f[size_t(f)].slider->installEventFilter(this);
        r.f[size_t(f)].value = plainLabel("", box);
        r.f[size_t(f)].value->setObjectName("svReadout");
        g->addWidget(l, row, 0);
        g->addWidget(r.f[size_t(f)].slider, row, 1);
        g->addWidget(r.f[size_t(f)].value, row, 2);
        // i and f are captured by value because the lambda runs long after this loop ends.
        connect(r.f[size_t(f)].slider, &QSlider::valueChanged, this, [this, i, f](int v) {
            changed([&](MixSettings& m) { fieldOf(m.ch[i], f) = fromSlider(FIELDS[f], v); });
        });
    }
    // Column 1, the sliders, takes the spare width; the labels and readouts keep their natural
    // size.
    g->setColumnStretch(1, 1);
    return box;
}

QWidget* MixerPanel::buildAdvice(const QString& title, const std::vector<const char*>& lines) {
    auto* card = new QWidget;
    card->setObjectName("svMixAdvice");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMinimumWidth(300);
    card->setMaximumWidth(440);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    auto* t = label(title, card);
    t->setObjectName("svCaption");
    v->addWidget(t);
    for (const char* line : lines) {
        auto* l = label(QString::fromUtf8(line), card);
        l->setWordWrap(true);
        l->setObjectName("svTheoryNote");
        v->addWidget(l);
    }
    return card;
}

void MixerPanel::changed(const std::function<void(MixSettings&)>& edit) {
    // While refresh() sets the controls, their signals are ignored. Otherwise each setValue would
    // store a mix that is only partly loaded.
    if (syncing_) return;
    // Each edit copies the current mix, changes one value and hands the result to setMix, which
    // stores it and applies it to the live mixer. The readouts are updated afterwards.
    MixSettings m = sound_.mix();
    edit(m);
    sound_.setMix(m);
    showValues();
}

void MixerPanel::refresh() {
    syncing_ = true;
    const MixSettings& m = sound_.mix();
    for (size_t i = 0; i < rows_.size(); ++i) {
        // The channel is copied because fieldOf takes a non-const reference and the mix is const
        // here.
        MixChannel c = m.ch[i];
        rows_[i].mute->setChecked(c.mute);
        rows_[i].solo->setChecked(c.solo);
        for (int f = 0; f < 6; ++f)
            if (auto* s = rows_[i].f[size_t(f)].slider) s->setValue(toSlider(FIELDS[f], fieldOf(c, f)));
    }
    rel_.slider->setValue(toSlider(REL, m.rel));
    syncing_ = false;
    // The readouts are rewritten once, after the flag is cleared, since the guarded signals
    // skipped showValues.
    showValues();
}

void MixerPanel::showValues() {
    const MixSettings& m = sound_.mix();
    for (size_t i = 0; i < rows_.size(); ++i) {
        MixChannel c = m.ch[i];
        for (int f = 0; f < 6; ++f)
            if (auto* v = rows_[i].f[size_t(f)].value) v->setText(mixValueText(FIELDS[f].key, fieldOf(c, f)));
    }
    rel_.value->setText(mixValueText("rel", m.rel));
}

QSlider* MixerPanel::slider(size_t channel, const std::string& field) const {
    // For "rel" the channel argument is ignored.
    if (field == "rel") return rel_.slider;
    for (int f = 0; f < 6; ++f)
        if (field == FIELDS[f].key) return rows_[channel].f[size_t(f)].slider;
    // An unknown field gives null, as does channel 0's "duck", whose slider was never made.
    return nullptr;
}

QString MixerPanel::valueText(size_t channel, const std::string& field) const {
    if (field == "rel") return rel_.value->text();
    for (int f = 0; f < 6; ++f)
        if (field == FIELDS[f].key && rows_[channel].f[size_t(f)].value)
            return rows_[channel].f[size_t(f)].value->text();
    // Empty when the field is unknown or has no readout.
    return {};
}

QString MixerPanel::meterText(size_t ch) const {
    return rows_[ch].meterText->text();
}

void MixerPanel::updateMeters() {
    // During an offline render the meters keep their last reading.
    if (rendering_) return;
    // mixerIfBuilt never builds a mixer or starts audio. Without a mixer, each row shows a
    // default-constructed MeterReading.
    Mixer* mx = sound_.mixerIfBuilt();
    for (size_t i = 0; i < rows_.size(); ++i) {
        MeterReading r;
        if (mx) r = readMeter(*mx->ch[i].analyser);
        // A peak above 0.95 turns the bar hot.
        rows_[i].meter->set(meterFraction(r), r.peak > 0.95);
        rows_[i].meterText->setText(QString::fromStdString(sv::meterText(r)));
    }
}

void MixerPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The meters are polled only while the panel is visible.
    timer_->start();
}

void MixerPanel::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    timer_->stop();
}

// Double-clicking a slider returns it to the channel default.
bool MixerPanel::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick) {
        // Defaults come from a default-constructed MixSettings, and below from a default
        // MixChannel, which is the same for every channel.
        const MixSettings def;
        if (o == rel_.slider) {
            // When the value differs, setValue emits valueChanged, which stores the default
            // through changed() exactly like a drag.
            rel_.slider->setValue(toSlider(REL, def.rel));
            // Returning true consumes the double-click, so the slider does not also handle it.
            return true;
        }
        for (size_t i = 0; i < rows_.size(); ++i)
            for (int f = 0; f < 6; ++f)
                if (o == rows_[i].f[size_t(f)].slider) {
                    MixChannel c;
                    rows_[i].f[size_t(f)].slider->setValue(toSlider(FIELDS[f], fieldOf(c, f)));
                    return true;
                }
    }
    // All other events take the normal path.
    return QWidget::eventFilter(o, e);
}

} // namespace sv::gui
