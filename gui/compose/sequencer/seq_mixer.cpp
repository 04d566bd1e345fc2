// Sequencer mixer panel.
#include "gui/compose/sequencer/seq_mixer.hpp"

#include "core/audio/fx/fx_types.hpp"
#include "core/audio/sound.hpp"
#include "core/compose/sequencer/seq_auto.hpp"
#include "core/compose/sequencer/seq_eq.hpp"
#include "core/compose/sequencer/seq_mix_env.hpp"
#include "core/util/number.hpp"
#include "gui/compose/sequencer/seq_lane.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/fx/fx_panels.hpp"
#include "gui/fx/fx_slider.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace sv::gui {

namespace {

// The EQ's response over ±18 dB with its grid and marks.
class EqCurve final : public QWidget {
  public:
    // The curve has a fixed height of 110 px and widens with its parent.
    explicit EqCurve(QWidget* parent) : QWidget(parent) {
        setFixedHeight(110);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    Json eq;
    QSize sizeHint() const override { return {360, 110}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        g.fillRect(rect(), tc(Tok::panel2));
        // 0 dB sits at the vertical centre, and ±18 dB reaches height/2 − 4 from it. With height
        // 110, +18 dB gives y = 55 − 51 = 4.
        const auto y = [&](double db) { return height() / 2.0 - db / 18.0 * (height() / 2.0 - 4); };
        g.setPen(QPen(tc(Tok::line), 1));
        for (double db : {-12.0, -6.0, 0.0, 6.0, 12.0})
            g.drawLine(QPointF(0, y(db)), QPointF(width(), y(db)));
        g.setPen(tc(Tok::muted));
        for (auto [f, t] : {std::pair{100.0, "100"}, std::pair{1000.0, "1k"}, std::pair{10000.0, "10k"}}) {
            // The frequency axis is logarithmic from 20 Hz at x = 0 to 20 kHz (20 × 1000) at the
            // full width. 1 kHz lands at log(50) / log(1000) ≈ 0.57 of the width.
            const double x = std::log(f / 20) / std::log(1000.0) * width();
            g.drawLine(QPointF(x, 0), QPointF(x, height()));
            g.drawText(QPointF(x + 2, height() - 3), t);
        }
        // A null EQ shows only the grid.
        if (eq.is_null()) return;
        const auto r = sqEqResponse(eq);
        QPainterPath path;
        for (size_t i = 0; i < r.size(); ++i) {
            // The response points are spread evenly across the width. The clamp keeps extreme
            // gains inside the widget.
            const QPointF p(double(i) / (r.size() - 1) * width(), std::clamp(y(r[i]), 0.0, double(height())));
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        // The curve is drawn in the accent colour while the EQ is on and in the muted colour while
        // it is off.
        g.setPen(QPen(eq.value("on", false) ? tc(Tok::accent) : tc(Tok::muted), 2));
        g.drawPath(path);
    }
};

QString pct(double v) {
    return q(sqPctText(v));
}

// Three ranges apply: 10 kHz and up uses kHz with one decimal, 1–10 kHz uses kHz with two
// decimals, and anything lower uses whole Hz. For example, 12000 takes the first branch with 12
// kHz.
QString toneText(double hz) {
    if (hz >= 10000) return q(fixedText(hz / 1000, 1)) + " kHz";
    if (hz >= 1000) return q(fixedText(hz / 1000, 2)) + " kHz";
    return q(numText(roundHalfUp(hz))) + " Hz";
}

} // namespace

// --- knob and meter --------------------------------------------------------------------------

SeqKnob::SeqKnob(const QString& text, double min, double max, double step, std::function<QString(double)> fmt,
                 QWidget* parent)
    : QWidget(parent), min_(min), max_(max), step_(step), fmt_(std::move(fmt)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->addWidget(label(text, this));
    read_ = plainLabel("", this);
    read_->setAlignment(Qt::AlignRight);
    top->addWidget(read_, 1);
    v->addLayout(top);
    slider_ = new QSlider(Qt::Horizontal, this);
    // The slider works in whole positions from 0 to (max − min) / step. Volume 0..1.2 at 0.01
    // gives 0..120, and pan −1..1 gives 0..200.
    slider_->setRange(0, static_cast<int>(std::lround((max - min) / step)));
    v->addWidget(slider_);
    setMinimumWidth(100);
    connect(slider_, &QSlider::valueChanged, this, [this](int p) {
        // A position is turned back into min + p × step, rounded to six decimals to drop
        // floating-point noise. For pan, p = 150 gives 0.5. `moved` may be empty.
        const double v = roundHalfUp((min_ + p * step_) * 1e6) / 1e6;
        if (moved) moved(v);
    });
}

bool SeqKnob::dragging() const {
    return slider_->isSliderDown();
}

// While the user drags, the slider is not repositioned, so outside updates don't fight the hand.
// The blocker stops the programmatic move from firing `moved` back into the document. The read-out
// is updated in every case.
void SeqKnob::setValue(double v, const QString& mark) {
    value_ = v;
    if (!dragging()) {
        const QSignalBlocker b(slider_);
        // The clamp pins out-of-range values to the slider's ends.
        slider_->setValue(static_cast<int>(std::lround((clamp(v, min_, max_) - min_) / step_)));
    }
    read_->setText(fmt_(v) + mark);
}

QString SeqKnob::readout() const {
    return read_->text();
}

SeqMeter::SeqMeter(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    setMinimumWidth(60);
}

void SeqMeter::setLevel(double u, bool hot) {
    u_ = u;
    hot_ = hot;
    // The hold mark falls by 0.012 per call unless the new level is higher. At the mixer's 33 ms
    // rate, it takes about 83 calls to fall from 1 to 0.
    hold_ = std::max(u, hold_ - 0.012);
    update();
}

void SeqMeter::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), tc(Tok::panel2));
    // The bar width is proportional to the level and turns to the "bad" colour while hot.
    g.fillRect(QRectF(0, 0, u_ * width(), height()), hot_ ? tc(Tok::bad) : tc(Tok::good));
    g.fillRect(QRectF(hold_ * width() - 1, 0, 2, height()), tc(Tok::ink));
}

// --- panel -----------------------------------------------------------------------------------

SeqMixer::SeqMixer(SeqSession& s, QWidget* parent) : QWidget(parent), s_(s) {
    setObjectName("svSeqMixer");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* strips = new QWidget(this);
    auto* f = new FlowLayout(strips, 8, 8);
    f->setContentsMargins(0, 0, 0, 0);
    // The eight track strips come first, then the master strip. strips_ is indexed by track
    // number.
    for (int i = 0; i < 8; ++i)
        f->addWidget(buildStrip(i));
    f->addWidget(buildMaster());
    v->addWidget(strips);
    v->addWidget(buildDetail());
    // The meters poll at about 30 Hz. refresh and meters start and stop the timer.
    meterTimer_ = new QTimer(this);
    meterTimer_->setInterval(33);
    connect(meterTimer_, &QTimer::timeout, this, [this] { meters(); });
}

SeqMixer::~SeqMixer() = default;

QWidget* SeqMixer::buildStrip(int ti) {
    auto* box = new QFrame;
    box->setObjectName("svSeqStrip");
    box->setFrameShape(QFrame::StyledPanel);
    box->setFixedWidth(134);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(3);
    Strip& st = strips_[size_t(ti)];
    st.name = plainLabel("", box);
    st.name->setProperty("heading", true);
    v->addWidget(st.name);
    auto* row = new QHBoxLayout;
    st.mute = button("M", box);
    st.solo = button("S", box);
    setTip(st.mute, "Mute");
    setTip(st.solo, "Solo");
    for (auto* b : {st.mute, st.solo}) {
        b->setCheckable(true);
        b->setFixedWidth(34);
        row->addWidget(b);
        // Either button writes both the mute and solo flags from the current checked states.
        connect(b, &QPushButton::clicked, this, [this, ti] {
            SqTrack& t = s_.doc().tracks[size_t(ti)];
            t.mute = strips_[size_t(ti)].mute->isChecked();
            t.solo = strips_[size_t(ti)].solo->isChecked();
            s_.changed();
            emit tracksChanged();
        });
    }
    st.fx = button("FX", box);
    setTip(st.fx, "Insert effects for this track");
    connect(st.fx, &QPushButton::clicked, this, [this, ti] { showDetail(ti, "fx"); });
    row->addWidget(st.fx, 1);
    v->addLayout(row);
    st.midi = label("MIDI out: no audio here; mix it on your gear.", box);
    st.midi->setWordWrap(true);
    v->addWidget(st.midi);
    st.meter = new SeqMeter(box);
    v->addWidget(st.meter);
    // The order vol, pan, sr, sd fixes knobs[0..3]. knob() and refresh rely on this same order.
    const std::pair<const char*, const char*> keys[] = {
        {"vol", "Volume"}, {"pan", "Pan"}, {"sr", "Reverb send"}, {"sd", "Delay send"}};
    for (size_t k = 0; k < 4; ++k) {
        const std::string key = keys[k].first;
        std::function<QString(double)> fmt =
            key == "vol"   ? std::function<QString(double)>([](double x) { return q(sqVolText(x)); })
            : key == "pan" ? std::function<QString(double)>([](double x) { return q(sqPanText(x)); })
                           : std::function<QString(double)>(pct);
        // The ranges are pan −1..1, volume 0..1.2 and both sends 0..1, all in 0.01 steps.
        auto* kn = new SeqKnob(keys[k].second, key == "pan" ? -1 : 0, key == "vol" ? 1.2 : 1, 0.01, fmt, box);
        // Strip knobs pass detail = false, so a recorded move marks the strip knob's read-out.
        kn->moved = [this, ti, key](double x) { knobMoved(ti, key, x, false); };
        st.knobs[k] = kn;
        v->addWidget(kn);
    }
    auto* tags = new QHBoxLayout;
    st.eq = button("EQ", box);
    setTip(st.eq, "Channel EQ");
    st.autoTag = button("Auto", box);
    setTip(st.autoTag, "Automation lanes on the playing pattern");
    for (auto* b : {st.eq, st.autoTag}) {
        b->setCheckable(true);
        tags->addWidget(b);
    }
    connect(st.eq, &QPushButton::clicked, this, [this, ti] { showDetail(ti, "eq"); });
    connect(st.autoTag, &QPushButton::clicked, this, [this, ti] { showDetail(ti, "auto"); });
    v->addLayout(tags);
    return box;
}

QWidget* SeqMixer::buildMaster() {
    auto* box = new QFrame;
    box->setObjectName("svSeqStrip");
    box->setFrameShape(QFrame::StyledPanel);
    box->setFixedWidth(180);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(3);
    auto* h = label("Master", box);
    h->setProperty("heading", true);
    v->addWidget(h);
    masterMeter_ = new SeqMeter(box);
    v->addWidget(masterMeter_);
    const auto add = [&](const std::string& key, const QString& text, double lo, double hi, double step,
                         std::function<QString(double)> fmt) {
        auto* kn = new SeqKnob(text, lo, hi, step, std::move(fmt), box);
        // Master knobs write straight into the document's mix and apply it. They never go through
        // knobMoved, so they are not recorded into automation.
        kn->moved = [this, key](double x) {
            SqMix& m = s_.doc().mix;
            if (key == "vol")
                m.vol = x;
            else if (key == "rsize")
                m.rsize = x;
            else if (key == "rdamp")
                m.rdamp = x;
            else if (key == "rret")
                m.rret = x;
            else if (key == "dfb")
                m.dfb = x;
            else if (key == "dtone")
                m.dtone = x;
            else if (key == "dret")
                m.dret = x;
            s_.applyMix();
            s_.changed();
            refresh();
        };
        master_.push_back({key, kn});
        v->addWidget(kn);
    };
    add("vol", "Volume", 0, 1.2, 0.01, [](double x) { return q(sqVolText(x)); });
    auto* rh = label("Reverb return", box);
    rh->setProperty("muted", true);
    v->addWidget(rh);
    add("rsize", "Size", 0.3, 6, 0.05, [](double x) { return q(fixedText(x, 1)) + " s"; });
    add("rdamp", "Damping", 0, 1, 0.01, pct);
    add("rret", "Level", 0, 1.5, 0.01, pct);
    auto* dh = label("Delay return (follows the tempo)", box);
    dh->setProperty("muted", true);
    dh->setWordWrap(true);
    v->addWidget(dh);
    dtime_ = new QComboBox(box);
    for (const auto& d : SQ_DTIMES)
        addItem(dtime_, QString::fromUtf8(d.label), QString::fromUtf8(d.key));
    // The delay time is stored as the item's key, not its label.
    connect(dtime_, &QComboBox::activated, this, [this] {
        s_.doc().mix.dtime = dtime_->currentData().toString().toStdString();
        s_.applyMix();
        s_.changed();
    });
    v->addWidget(dtime_);
    add("dfb", "Feedback", 0, 0.9, 0.01, pct);
    add("dtone", "Tone", 300, 12000, 10, toneText);
    add("dret", "Level", 0, 1.5, 0.01, pct);
    return box;
}

QWidget* SeqMixer::buildDetail() {
    auto* box = new QFrame;
    box->setObjectName("svSeqDetail");
    box->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(box);
    auto* head = new QWidget(box);
    auto* hf = new FlowLayout(head, 6, 4);
    hf->setContentsMargins(0, 0, 0, 0);
    detail_ = plainLabel("", head);
    detail_->setProperty("heading", true);
    hf->addWidget(detail_);
    for (auto [key, text] :
         {std::pair{"eq", "EQ"}, std::pair{"auto", "Automation"}, std::pair{"fx", "FX rack"}}) {
        auto* b = button(text, head);
        b->setCheckable(true);
        tabs_.push_back({key, b});
        hf->addWidget(b);
        // A tab button opens that tab for the track currently shown (view "fxT", default 0).
        connect(b, &QPushButton::clicked, this,
                [this, key = std::string(key)] { showDetail(s_.doc().view.value("fxT", 0), key); });
    }
    v->addWidget(head);
    // One page shows at a time; plain show and hide keep each page's wrapped height.
    const auto addPage = [this, v](QWidget* w) {
        pages_.push_back(w);
        v->addWidget(w);
    };

    // EQ
    auto* eq = new QWidget;
    auto* ev = new QVBoxLayout(eq);
    ev->setContentsMargins(0, 0, 0, 0);
    auto* er = new QWidget(eq);
    auto* ef = new FlowLayout(er, 6, 4);
    ef->setContentsMargins(0, 0, 0, 0);
    eqTitle_ = plainLabel("", er);
    eqOn_ = button("EQ off", er);
    eqOn_->setCheckable(true);
    eqFlat_ = button("Flat", er);
    for (QWidget* w :
         {static_cast<QWidget*>(eqTitle_), static_cast<QWidget*>(eqOn_), static_cast<QWidget*>(eqFlat_)})
        ef->addWidget(w);
    ev->addWidget(er);
    auto* en = label("after the FX rack, before the volume. Low cut and high cut are off at their ends.", eq);
    en->setProperty("muted", true);
    en->setWordWrap(true);
    ev->addWidget(en);
    eqCurve_ = new EqCurve(eq);
    ev->addWidget(eqCurve_);
    eqBox_ = new QWidget(eq);
    new FlowLayout(eqBox_, 10, 4);
    ev->addWidget(eqBox_);
    // EQ sliders exist only if the "eq" effect type is registered. Each edit goes through
    // knobMoved as "eq.<param>" with detail = true, so it can be recorded.
    if (const FxType* t = fxType("eq"))
        for (const FxParam& p : t->params) {
            auto* sl = new FxSlider(p, q("eq." + p.key), p.def, eqBox_);
            sl->setMinimumWidth(160);
            eqSliders_.push_back(sl);
            eqBox_->layout()->addWidget(sl);
            connect(sl, &FxSlider::edited, this, [this, key = p.key](double x) {
                knobMoved(s_.doc().view.value("fxT", 0), "eq." + key, x, true);
            });
        }
    connect(eqOn_, &QPushButton::clicked, this, [this] {
        const int ti = s_.doc().view.value("fxT", 0);
        SqTrack& t = s_.doc().tracks[size_t(ti)];
        // The EQ's on flag toggles and defaults to off when it is missing.
        t.eq["on"] = !t.eq.value("on", false);
        saveTrack(ti);
    });
    connect(eqFlat_, &QPushButton::clicked, this, [this] {
        const int ti = s_.doc().view.value("fxT", 0);
        SqTrack& t = s_.doc().tracks[size_t(ti)];
        const bool on = t.eq.value("on", false);
        // Flat resets every EQ parameter to its default but keeps the on state.
        t.eq = fxDefaults("eq");
        t.eq["on"] = on;
        saveTrack(ti);
    });
    addPage(eq);

    // Automation
    auto* au = new QWidget;
    auto* av = new QVBoxLayout(au);
    av->setContentsMargins(0, 0, 0, 0);
    autoTitle_ = plainLabel("", au);
    av->addWidget(autoTitle_);
    auto* ar = new QWidget(au);
    auto* af = new FlowLayout(ar, 6, 4);
    af->setContentsMargins(0, 0, 0, 0);
    param_ = new QComboBox(ar);
    shape_ = new QComboBox(ar);
    addItem(shape_, "Shape\u2026", "");
    for (const auto& sh : SQ_SHAPES)
        addItem(shape_, QString::fromUtf8(sh.label));
    smooth_ = checkBox("smooth", ar);
    setTip(smooth_, "Smooth glides into each new value; off jumps on the step");
    erase_ = checkBox("erase", ar);
    setTip(erase_, "Drag to clear steps instead of drawing (right-drag or Alt-drag does the same)");
    auto* clearLane = button("Clear lane", ar);
    auto* clearAll = button("Clear all", ar);
    setTip(clearAll, "Every lane of this pattern");
    for (QWidget* w :
         {static_cast<QWidget*>(param_), static_cast<QWidget*>(shape_), static_cast<QWidget*>(smooth_),
          static_cast<QWidget*>(erase_), static_cast<QWidget*>(clearLane), static_cast<QWidget*>(clearAll)})
        af->addWidget(w);
    av->addWidget(ar);
    laneButtons_ = new QWidget(au);
    new FlowLayout(laneButtons_, 4, 4);
    av->addWidget(laneButtons_);
    lane_ = new SeqLaneCanvas(s_, au);
    av->addWidget(lane_);
    laneInfo_ = plainLabel("", au);
    laneInfo_->setWordWrap(true);
    av->addWidget(laneInfo_);
    auto* an = label(
        "Automation belongs to the pattern, so pattern 2 can open the filter while pattern 1 keeps it "
        "shut. Draw on the grid, or turn on \u25cf Rec, press Play and move any mixer, EQ or FX knob of "
        "this track: the move is written into the step that is playing. Steps you leave empty hold the "
        "previous value. When a pattern has no lane for a parameter, the knob setting applies.",
        au);
    an->setProperty("muted", true);
    an->setWordWrap(true);
    av->addWidget(an);
    // The shown track and its current pattern are resolved on each call, so the handlers below
    // follow later track or pattern changes.
    const auto pattern = [this]() -> SqPattern& {
        SqTrack& t = s_.doc().tracks[size_t(s_.doc().view.value("fxT", 0))];
        return t.pats[size_t(t.pat)];
    };
    connect(param_, &QComboBox::activated, this, [this] {
        s_.doc().view["autoK"] = param_->currentData().toString().toStdString();
        s_.changed();
        refreshAuto();
    });
    connect(shape_, &QComboBox::activated, this, [this, pattern](int idx) {
        // The shape box acts as a menu. It snaps back to its first item, "Shape…", whose empty
        // data does nothing. A real pick replaces the autoK lane with a generated one of the
        // pattern's length, using the session's random source.
        const std::string sh = shape_->itemData(idx).toString().toStdString();
        shape_->setCurrentIndex(0);
        if (sh.empty()) return;
        SqPattern& p = pattern();
        p.autos[s_.doc().view.value("autoK", "vol")] = sqShapeLane(sh, p.len, s_.rng());
        s_.changed();
        refresh();
    });
    connect(smooth_, &QCheckBox::toggled, this, [this, pattern](bool on) {
        // refreshAuto sets the checkbox under refreshing_, and this guard keeps that from being
        // written back as an edit.
        if (refreshing_) return;
        auto it = pattern().autos.find(s_.doc().view.value("autoK", "vol"));
        if (it != pattern().autos.end()) it->second.smooth = on;
        s_.changed();
        refreshAuto();
    });
    // The erase checkbox only sets the canvas flag; it is not stored in the document.
    connect(erase_, &QCheckBox::toggled, this, [this](bool on) { lane_->erase = on; });
    connect(clearLane, &QPushButton::clicked, this, [this, pattern] {
        pattern().autos.erase(s_.doc().view.value("autoK", "vol"));
        s_.changed();
        refresh();
    });
    connect(clearAll, &QPushButton::clicked, this, [this, pattern] {
        pattern().autos.clear();
        s_.changed();
        refresh();
    });
    // While drawing, only the automation page is redrawn. On release, the document is marked
    // changed and everything refreshes, including the strips' Auto tags.
    connect(lane_, &SeqLaneCanvas::drawn, this, [this] { refreshAuto(); });
    connect(lane_, &SeqLaneCanvas::released, this, [this] {
        s_.changed();
        refresh();
    });
    addPage(au);

    // FX rack
    rackBox_ = new QWidget;
    auto* rv = new QVBoxLayout(rackBox_);
    rv->setContentsMargins(0, 0, 0, 0);
    rack_ = new RackPanel(rackHolder_, rackBox_);
    rack_->useMixerTexts("");
    rv->addWidget(rack_);
    connect(rack_, &RackPanel::changed, this, [this] {
        const int ti = s_.doc().view.value("fxT", 0);
        SqTrack& t = s_.doc().tracks[size_t(ti)];
        // A knob of the rack moved while recording goes into the lane and the rack keeps its setting.
        const bool sameShape =
            rackHolder_.rack.size() == t.fx.size() &&
            std::equal(t.fx.begin(), t.fx.end(), rackHolder_.rack.begin(), [](const Json& a, const Json& b) {
                return fxTypeKey(a) == fxTypeKey(b) && fxOn(a) == fxOn(b);
            });
        // While recording and playing, each numeric value that is new or differs is passed to
        // knobMoved. The panel is then reset to the track's stored FX. Any other edit, including
        // structural changes, replaces the track's FX with the rack.
        if (sameShape && s_.player().rec() && s_.playing()) {
            for (size_t i = 0; i < t.fx.size(); ++i)
                for (auto& [k, val] : rackHolder_.rack[i].items())
                    if (val.is_number() && (!t.fx[i].contains(k) || t.fx[i][k] != val))
                        knobMoved(ti, "fx." + std::to_string(i) + "." + k, val.get<double>(), true);
            rackHolder_.rack = t.fx;
            rack_->refresh();
            return;
        }
        t.fx = rackHolder_.rack;
        saveTrack(ti);
    });
    addPage(rackBox_);
    return box;
}

SeqKnob* SeqMixer::knob(int ti, const std::string& key) const {
    // These keys must match the order of the knobs built in buildStrip.
    static const char* const K[] = {"vol", "pan", "sr", "sd"};
    for (size_t k = 0; k < 4; ++k)
        if (key == K[k]) return strips_[size_t(ti)].knobs[k];
    return nullptr;
}

SeqKnob* SeqMixer::masterKnob(const std::string& key) const {
    for (const auto& [k, kn] : master_)
        if (k == key) return kn;
    return nullptr;
}

QPushButton* SeqMixer::tabButton(const std::string& tab) const {
    for (const auto& [k, b] : tabs_)
        if (k == tab) return b;
    return nullptr;
}

// The track is applied to the audio first, then marked changed, then every widget is re-read.
void SeqMixer::saveTrack(int ti) {
    s_.applyTrack(ti);
    s_.changed();
    refresh();
}

// step is the track's playing step, or −1 while stopped. If sqAutoRec writes the move into a lane,
// the knob setting is left alone and autoK switches to that key. Otherwise, a key that names no
// parameter of the track is ignored.
void SeqMixer::knobMoved(int ti, const std::string& key, double v, bool detail) {
    SqTrack& t = s_.doc().tracks[size_t(ti)];
    const int step = s_.playing() ? s_.player().playStep(ti) : -1;
    if (sqAutoRec(s_.doc(), ti, key, v, s_.player().rec(), s_.playing(), step)) {
        // The knob setting stays; the read-out shows what was written.
        s_.doc().view["autoK"] = key;
        s_.changed();
        refreshAuto();
        // Only strip knobs get the ● mark; detail sliders don't.
        if (!detail)
            if (SeqKnob* kn = knob(ti, key)) kn->setValue(v, " \u25cf");
        return;
    }
    const auto param = sqAutoParam(t, key);
    if (!param) return;
    sqSetKnob(t, *param, v);
    s_.applyTrack(ti);
    s_.changed();
    refresh();
}

// The shown track and tab live in the document's view, so they are saved with it.
void SeqMixer::showDetail(int ti, const std::string& tab) {
    s_.doc().view["fxT"] = ti;
    s_.doc().view["mixTab"] = tab;
    s_.changed();
    refresh();
}

void SeqMixer::refresh() {
    // refreshing_ is raised while widget states are set, which keeps the smooth checkbox's handler
    // from treating them as edits.
    refreshing_ = true;
    const SqDoc& d = s_.doc();
    for (int ti = 0; ti < 8; ++ti) {
        const SqTrack& t = d.tracks[size_t(ti)];
        Strip& st = strips_[size_t(ti)];
        st.name->setText(QString::number(ti + 1) + " " + q(t.name));
        st.mute->setChecked(t.mute);
        st.solo->setChecked(t.solo);
        setText(st.fx, t.fx.empty() ? QString("FX") : QString("FX (%1)").arg(t.fx.size()));
        const bool midi = t.kind == "midi";
        st.midi->setVisible(midi);
        st.meter->setVisible(!midi);
        st.knobs[0]->setValue(t.vol);
        st.knobs[1]->setValue(t.pan);
        st.knobs[2]->setValue(t.sr);
        st.knobs[3]->setValue(t.sd);
        // The EQ tag is lit only when the EQ is on and not flat.
        st.eq->setChecked(t.eq.value("on", false) && !sqEqFlat(t.eq));
        const size_t lanes = t.pats[size_t(t.pat)].autos.size();
        setText(st.autoTag, lanes ? QString("Auto %1").arg(lanes) : QString("Auto"));
        st.autoTag->setChecked(lanes > 0);
    }
    for (const auto& [k, kn] : master_) {
        const SqMix& m = d.mix;
        kn->setValue(k == "vol"     ? m.vol
                     : k == "rsize" ? m.rsize
                     : k == "rdamp" ? m.rdamp
                     : k == "rret"  ? m.rret
                     : k == "dfb"   ? m.dfb
                     : k == "dtone" ? m.dtone
                                    : m.dret);
    }
    // An unknown delay time falls back to the first item, because findData's −1 is raised to 0.
    dtime_->setCurrentIndex(std::max(0, dtime_->findData(q(d.mix.dtime))));
    refreshing_ = false;
    refreshDetail();
    // The meters run only while the panel is visible and a mix environment exists.
    if (isVisible() && s_.mixEnv())
        meterTimer_->start();
    else
        meterTimer_->stop();
}

void SeqMixer::refreshDetail() {
    const int ti = s_.doc().view.value("fxT", 0);
    const std::string tab = s_.doc().view.value("mixTab", "eq");
    const SqTrack& t = s_.doc().tracks[size_t(ti)];
    detail_->setText(tx("Track ") + QString::number(ti + 1) + ":");
    const bool lanes = !t.pats[size_t(t.pat)].autos.empty();
    for (const auto& [k, b] : tabs_) {
        b->setChecked(k == tab);
        if (k == "auto") setText(b, lanes ? QString("Automation \u25cf") : QString("Automation"));
    }
    // "auto" maps to page 1 and "fx" to page 2; any other tab shows the EQ page 0.
    const size_t shown = tab == "auto" ? 1 : tab == "fx" ? 2 : 0;
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(i == shown);
    // All three pages are refreshed, including the hidden ones.
    refreshEq();
    refreshAuto();
    refreshRack();
}

void SeqMixer::refreshEq() {
    const int ti = s_.doc().view.value("fxT", 0);
    const SqTrack& t = s_.doc().tracks[size_t(ti)];
    eqTitle_->setText(tx("EQ \u00b7 ") + QString::number(ti + 1) + " " + q(t.name));
    const bool on = t.eq.value("on", false);
    eqOn_->setChecked(on);
    setText(eqOn_, on ? "EQ on" : "EQ off");
    static_cast<EqCurve*>(eqCurve_)->eq = t.eq;
    eqCurve_->update();
    const Json e = fxNorm(t.eq);
    for (FxSlider* sl : eqSliders_)
        sl->setValue(fxValue(e, sl->param()));
}

void SeqMixer::refreshAuto() {
    const int ti = s_.doc().view.value("fxT", 0);
    SqDoc& d = s_.doc();
    const SqTrack& t = d.tracks[size_t(ti)];
    const SqPattern& p = t.pats[size_t(t.pat)];
    autoTitle_->setText(tx("Automation \u00b7 ") + QString::number(ti + 1) + " " + q(t.name) +
                        tx(" \u00b7 pattern ") + QString::number(t.pat + 1));
    const auto params = sqAutoParams(t);
    // A stored key that names no parameter of this track falls back to "vol". It is written back
    // so the handlers use the same key.
    std::string key = d.view.value("autoK", "vol");
    if (!sqAutoParam(t, key)) key = "vol";
    d.view["autoK"] = key;
    refreshing_ = true;
    param_->clear();
    for (const auto& pa : params)
        param_->addItem(tx(q(pa.label)) + (p.autos.count(pa.key) ? " \u25cf" : ""), q(pa.key));
    param_->setCurrentIndex(std::max(0, param_->findData(q(key))));
    auto it = p.autos.find(key);
    smooth_->setEnabled(it != p.autos.end());
    smooth_->setChecked(it != p.autos.end() && it->second.smooth);
    refreshing_ = false;
    // The lane buttons are rebuilt on every call. Each old button is hidden at once and deleted
    // later.
    while (QLayoutItem* li = laneButtons_->layout()->takeAt(0)) {
        if (QWidget* w = li->widget()) {
            w->hide();
            w->deleteLater(); // the click that got here may have come from it
        }
        delete li;
    }
    if (!p.autos.empty()) {
        laneButtons_->layout()->addWidget(label("Lanes on this pattern:", laneButtons_));
        // A lane whose key names no parameter of the track is labelled with the raw key.
        for (const auto& [k, l] : p.autos) {
            const auto pa = sqAutoParam(t, k);
            auto* b = new QPushButton(pa ? tx(q(pa->label)) : q(k), laneButtons_);
            connect(b, &QPushButton::clicked, this, [this, k = k] {
                s_.doc().view["autoK"] = k;
                refreshAuto();
            });
            laneButtons_->layout()->addWidget(b);
        }
    }
    lane_->setTarget(ti, key);
    if (it == p.autos.end()) {
        setText(laneInfo_, "no lane yet: draw on the grid (dashed line = the knob setting)");
    } else {
        // Only stored steps are counted. For example, 5 filled values on a 16-step pattern reads
        // "5 of 16 steps set".
        int set = 0;
        for (const auto& v : it->second.v)
            set += v.has_value();
        laneInfo_->setText(tx("lane: ") + QString::number(set) + tx(" of ") + QString::number(p.len) +
                           tx(" steps set") + tx(it->second.smooth ? " \u00b7 smooth" : " \u00b7 steps"));
    }
}

void SeqMixer::refreshRack() {
    const int ti = s_.doc().view.value("fxT", 0);
    const SqTrack& t = s_.doc().tracks[size_t(ti)];
    // The rack panel's data and title are replaced only when the track's FX, the track index or
    // its name differ from what was last shown; otherwise they are left as they are.
    if (rackHolder_.rack != t.fx || rackShown_ != ti || rackName_ != t.name) {
        rackHolder_.rack = t.fx;
        rackShown_ = ti;
        rackName_ = t.name;
        rack_->useMixerTexts(tx("FX rack \u00b7 ") + QString::number(ti + 1) + " " + q(t.name));
    }
}

// While hidden, nothing happens. While shown, the knobs of the shown track display the automated
// values at the playhead, marked ⟳. Nothing is written to the document.
void SeqMixer::playheadMoved() {
    if (!isVisible()) return;
    lane_->update();
    // The shown track's knobs follow its automation.
    const int ti = s_.doc().view.value("fxT", 0);
    const SqTrack& t = s_.doc().tracks[size_t(ti)];
    const int step = s_.playhead(ti);
    // A negative step means this track has no playhead, so the knobs keep their values.
    if (step < 0) return;
    for (const auto& v : sqAutoValues(t, t.pats[size_t(t.pat)], step))
        if (SeqKnob* kn = knob(ti, v.key)) kn->setValue(v.value, " \u27f3");
}

void SeqMixer::meters() {
    SqMixEnv* env = s_.mixEnv();
    // The timer stops itself when there is no mix environment or the panel is hidden. refresh
    // starts it again.
    if (!env || !isVisible()) {
        meterTimer_->stop();
        return;
    }
    for (int ti = 0; ti < 8; ++ti)
        if (AnalyserNode* a = env->trackAnalyser(ti)) {
            bool hot = false;
            const double u = sqMeterFraction(*a, &hot);
            strips_[size_t(ti)].meter->setLevel(u, hot);
        }
    bool hot = false;
    masterMeter_->setLevel(sqMeterFraction(env->masterAnalyser(), &hot), hot);
}

} // namespace sv::gui
