// The Step LFO, MSEG envelope and Sample & hold panels of the Synthesis tab, and their canvases.
#include "gui/instruments/mod_panels.hpp"

#include "core/instruments/controls.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <span>

namespace sv::gui {

namespace {

// A row of buttons that wraps on narrow panels, after a muted caption when there is one.
FlowLayout* buttonRow(QVBoxLayout* body, const QString& caption, QWidget*& row) {
    // The row comes back through the out-parameter so callers can parent their own buttons to it.
    // With an empty caption the row holds only what callers add.
    row = new QWidget;
    auto* rl = new FlowLayout(row, 4, 4);
    rl->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty()) {
        auto* l = label(caption, row);
        l->setProperty("muted", true);
        rl->addWidget(l);
    }
    body->addWidget(row);
    return rl;
}

// Creates a button parented to row and appends it to the row's flow layout. It sets the same "seg"
// property that syncButtons and PatchCtls::segCtl set on their buttons.
QPushButton* rowButton(FlowLayout* rl, QWidget* row, const QString& english) {
    auto* b = button(english, row);
    b->setProperty("seg", true);
    rl->addWidget(b);
    return b;
}

// What both canvases share: a fixed height, a cross-hair and their name as tooltip.
void setUpCanvas(QWidget* w, int minHeight, const QString& english) {
    // With a Fixed vertical policy the canvas takes its sizeHint height (88 for the step LFO, 110
    // for the MSEG), never less than minHeight. Horizontally it stretches to the panel's width.
    w->setMinimumHeight(minHeight);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    w->setCursor(Qt::CrossCursor);
    w->setAccessibleName(tx(english));
    w->setToolTip(w->accessibleName());
    // Repaints on every theme change, since both paint routines fetch their colours through tc
    // each time they draw. The widget is the connection's context, so the connection ends when the
    // canvas is destroyed.
    QObject::connect(&Theme::instance(), &Theme::changed, w, qOverload<>(&QWidget::update));
}

} // namespace

// bpm is captured by value into every tooltip and click handler, so the buttons keep the tempo
// passed in at build time. A click calls apply with that bpm and the division's own multiplier.
// The handlers live on connections to owner, so they go away with owner or the button.
void syncButtons(QObject* owner, QVBoxLayout* body, const QString& caption, std::span<const SyncDivision> divs,
                 double bpm, const QString& tooltip, const std::function<void(double bpm, double mult)>& apply) {
    QWidget* row = nullptr;
    FlowLayout* rl = buttonRow(body, caption, row);
    for (const auto& d : divs) {
        auto* b = new QPushButton(QString::fromUtf8(d.label), row);
        b->setProperty("seg", true);
        // The "{bpm}" placeholder is replaced after translation, so a translated tooltip must keep
        // it to show the tempo.
        b->setToolTip(tx(tooltip).replace("{bpm}", q(numText(bpm))));
        QObject::connect(b, &QPushButton::clicked, owner, [apply, bpm, mult = d.mult] { apply(bpm, mult); });
        rl->addWidget(b);
    }
}

// ---- Step LFO canvas ----

StepLfoCanvas::StepLfoCanvas(std::function<const StepLfo&()> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    setUpCanvas(this, 80, "Step LFO: drag to draw values");
}

void StepLfoCanvas::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), tc(Tok::panel2));
    // mid is the zero line: positive steps grow up from it and negative ones grow down.
    const double w = width(), h = height(), mid = h / 2;
    g.setPen(QPen(tc(Tok::line), 1));
    g.drawLine(QPointF(0, mid), QPointF(w, mid));
    // During a drag steps() returns the draft, so the bars follow the pointer before anything is
    // committed.
    const Steps& s = steps();
    // len is clamped so an out-of-range patch value still draws. All STEP_LFO_STEPS bars are
    // always painted; those at index len or above are dimmed to 25% alpha.
    const int len = std::clamp(source_().len, 1, STEP_LFO_STEPS);
    const double bw = w / STEP_LFO_STEPS;
    g.setPen(Qt::NoPen);
    for (int i = 0; i < STEP_LFO_STEPS; ++i) {
        const double v = s[static_cast<size_t>(i)];
        // Each unit of value spans 0.46 of the height. At height 80, a value of 1 tops out at 40 −
        // 36.8 = 3.2 px, leaving a margin above the bar.
        const double top = mid - v * 0.46 * h;
        g.setBrush(i < len ? tc(Tok::accent) : tc(Tok::accent, 0.25));
        // A flat sliver keeps a zero step visible as a step.
        const QRectF bar(QPointF(i * bw + 1, std::min(mid, top)),
                         QPointF((i + 1) * bw - 1, std::max(mid, top)));
        // The min/max pairs order the corners, so bars going down for negative values still get a
        // positive height. The 1 px inset on each side leaves a 2 px gap between neighbouring
        // bars.
        g.drawRect(bar.height() < 2 ? bar.adjusted(0, -1, 0, 1) : bar);
    }
}

void StepLfoCanvas::paintAt(QPointF p) {
    // Does nothing without a draft, that is, outside a left press. It repaints only when paintStep
    // returns true, and it is given the current size so the point can be mapped to a step.
    if (draft_ && paintStep(*draft_, p.x(), p.y(), width(), height())) update();
}

void StepLfoCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The draft starts as a copy of the patch's steps, so a press that changes nothing also
    // commits nothing.
    draft_ = source_().steps;
    // The pressed point is painted at once, so a single click without moving sets one step.
    paintAt(e->position());
}

void StepLfoCanvas::mouseMoveEvent(QMouseEvent* e) {
    // buttons() is checked because button() names no button on move events. Moves with no draft
    // are ignored in paintAt.
    if (e->buttons() & Qt::LeftButton) paintAt(e->position());
}

void StepLfoCanvas::mouseReleaseEvent(QMouseEvent* e) {
    // A release of any other button, or one with no draft, ends nothing.
    if (e->button() != Qt::LeftButton || !draft_) return;
    const Steps drawn = *draft_;
    // The draft is cleared before emitting, so steps() already reads the patch if a connected slot
    // triggers a repaint. committed fires only when the drawing differs from the patch.
    draft_.reset();
    if (drawn != source_().steps) emit committed(drawn);
}

// ---- MSEG editor ----

MsegEditor::MsegEditor(std::function<const Mseg&()> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    setUpCanvas(this, 100, "MSEG envelope editor");
}

void MsegEditor::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), tc(Tok::panel2));
    // mseg() returns the draft during a drag, so the curve and dots follow the pointer.
    const Mseg& m = mseg();
    const MsegCanvas c = canvas();
    g.setPen(QPen(tc(Tok::line), 1, Qt::DotLine));
    g.drawLine(QPointF(0, c.y(1)), QPointF(c.w, c.y(1)));
    g.setPen(QPen(tc(Tok::line), 1));
    g.drawLine(QPointF(0, c.y(0)), QPointF(c.w, c.y(0)));
    // With no points only the two level guides are drawn. Everything below relies on at least one
    // point existing, for example at(0).
    if (m.pts.empty()) return;
    // times holds one time per point, indexed like m.pts. The lambda maps point i to pixels
    // through the canvas.
    const auto times = msegTimes(m);
    const auto at = [&](size_t i) { return QPointF(c.x(m, times[i]), c.y(m.pts[i].v)); };
    // sus is an index into pts. Any negative or out-of-range value means no sustain, so neither
    // the band nor the larger dot appears.
    const bool sustain = m.sus >= 0 && m.sus < static_cast<int>(m.pts.size());
    if (sustain) {
        const double sx = at(static_cast<size_t>(m.sus)).x();
        // The band is 10 px wide, centred on the sustain point's x, and runs the full height.
        g.fillRect(QRectF(sx - 5, 0, 10, c.h), tc(Tok::hi, 0.22));
    }
    QPainterPath line(at(0));
    for (size_t i = 1; i < m.pts.size(); ++i)
        line.lineTo(at(i));
    // The fill is the curve closed down to the zero line at both ends, so the area between the
    // curve and zero is shaded.
    QPainterPath fill = line;
    fill.lineTo(at(m.pts.size() - 1).x(), c.y(0));
    fill.lineTo(at(0).x(), c.y(0));
    fill.closeSubpath();
    g.fillPath(fill, tc(Tok::accent, 0.18));
    g.setPen(QPen(tc(Tok::accent), 2));
    g.drawPath(line);
    if (m.loop) {
        // The jump back to the start of each cycle.
        const size_t end = sustain && m.sus > 0 ? static_cast<size_t>(m.sus) : m.pts.size() - 1;
        g.setPen(QPen(tc(Tok::accent, 0.6), 1, Qt::DashLine));
        g.drawLine(at(end), QPointF(at(end).x(), at(0).y()));
    }
    g.setPen(Qt::NoPen);
    // Dots are drawn last so they sit on top of the curve and the fill. The sustain dot has a 6 px
    // radius against 4.5 px for the others.
    for (size_t i = 0; i < m.pts.size(); ++i) {
        const bool sus = sustain && static_cast<int>(i) == m.sus;
        g.setBrush(sus ? tc(Tok::hi) : tc(Tok::accent));
        const double r = sus ? 6 : 4.5;
        g.drawEllipse(at(i), r, r);
    }
}

void MsegEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // A press that misses every point by more than GRAB_RADIUS starts no drag. The hit index is
    // kept so that moves drag that one point.
    const auto hit = msegPointAt(source_(), canvas(), e->position().x(), e->position().y(), GRAB_RADIUS);
    if (!hit) return;
    dragged_ = *hit;
    // The draft is a copy of the patch's envelope, and moves edit only this copy until release.
    draft_ = source_();
}

void MsegEditor::mouseMoveEvent(QMouseEvent* e) {
    if (!draft_ || !(e->buttons() & Qt::LeftButton)) return;
    // msegDrag moves the remembered point within the draft, mapping pixels through the current
    // size. The repaint reads the draft through mseg().
    msegDrag(*draft_, dragged_, canvas(), e->position().x(), e->position().y());
    update();
}

void MsegEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !draft_) return;
    const Mseg moved = *draft_;
    // The draft and drag index are cleared before emitting, so the patch is shown again. committed
    // fires only when the drag actually changed the envelope.
    draft_.reset();
    dragged_ = -1;
    if (moved != source_()) emit committed(moved);
    update();
}

void MsegEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Drag state is dropped, so the release that follows the double-click finds no draft and
    // commits nothing. The edit goes out through reshaped instead.
    draft_.reset();
    dragged_ = -1;
    Mseg m = source_();
    // msegDoubleClick edits the copy m. reshaped is emitted only when it reports something other
    // than none; otherwise the patch is left alone.
    if (msegDoubleClick(m, canvas(), e->position().x(), e->position().y()) != MsegClick::none)
        emit reshaped(m);
}

// ---- The panels ----

void SynthTab::modPanels() {
    stepLfoPanel();
    msegPanel();
    sampleHoldPanel();
}

namespace {

// The panel's subtitle may be longer than the panel is wide.
void wrapSubtitle(QFrame* frame) {
    // The subtitle is looked up by object name among the frame's descendants. If panel() made no
    // such label, nothing changes.
    if (auto* sub = frame->findChild<QLabel*>(QStringLiteral("svModuleSub"))) sub->setWordWrap(true);
}

} // namespace

void SynthTab::stepLfoPanel() {
    QVBoxLayout* body;
    wrapSubtitle(panel(
        "Step LFO", QStringLiteral("draw 16 steps \u00b7 route \u201cStep LFO\u201d in the matrix"), body));
    // The canvas reads lfo3 through pc_ on every paint instead of keeping a copy. It has no parent
    // until body's layout adopts it.
    auto* canvas = new StepLfoCanvas([this]() -> const StepLfo& { return pc_->patch().lfo3; });
    canvas->setObjectName("svDrawing");
    // A finished drawing replaces all of lfo3's steps and reports the change once.
    connect(canvas, &StepLfoCanvas::committed, this, [this](const Steps& s) {
        pc_->edit().lfo3.steps = s;
        pc_->patchChanged();
    });
    body->addWidget(canvas);
    QWidget* row = nullptr;
    FlowLayout* rl = buttonRow(body, {}, row);
    // name is captured by value, so each button keeps its own pattern name after the loop ends.
    for (const std::string& name : STEP_PATTERNS())
        connect(rowButton(rl, row, q(name)), &QPushButton::clicked, this, [this, name] {
            // When stepPattern yields nothing for a name, the click leaves the patch untouched.
            if (const auto s = stepPattern(name, rng_)) {
                pc_->edit().lfo3.steps = *s;
                pc_->patchChanged();
            }
        });
    // Length is a whole number of steps from 1 to STEP_LFO_STEPS; the canvas dims the bars beyond
    // it.
    body->addWidget(
        ctls_->ctl({"lfo3.len", "Length", 1, STEP_LFO_STEPS, 1, [](double v) { return fmtStepLength(v); }}));
    body->addWidget(
        ctls_->ctl({"lfo3.rate", "Rate", 0.02, 20, 0.01, [](double v) { return fmtStepRate(v); }, true}));
    body->addWidget(
        ctls_->ctl({"lfo3.smooth", "Smooth", 0, 1, 0.01, [](double v) { return fmtStepSmooth(v); }}));
    // Only the rate is written here, so refreshCtls is needed to move the Rate slider and its
    // readout to the new value. refreshing_ keeps that move from being written back as a second
    // edit.
    syncButtons(this, body, "Sync (one cycle):", STEP_SYNC, tempo(), "At {bpm} bpm",
                [this](double bpm, double mult) {
                    // stepSyncedRate turns the tempo and the multiplier into a rate; the caption
                    // says the multiplier describes one full cycle.
                    pc_->edit().lfo3.rate = stepSyncedRate(bpm, mult);
                    ctls_->refreshCtls();
                    pc_->patchChanged();
                });
}

void SynthTab::msegPanel() {
    QVBoxLayout* body;
    wrapSubtitle(
        panel("MSEG envelope", QStringLiteral("route \u201cMSEG envelope\u201d in the matrix"), body));
    // m is read once, to size the sustain list and to fill the info text. The handlers below read
    // the patch afresh instead of using it.
    const Mseg& m = pc_->patch().mseg;
    auto* info = new QLabel(q(msegInfo(m)));
    info->setObjectName("svMsegInfo");
    info->setProperty("muted", true);
    auto* editor = new MsegEditor([this]() -> const Mseg& { return pc_->patch().mseg; });
    editor->setObjectName("svDrawing");
    // info is held through a QPointer, so a commit that arrives after the label is destroyed skips
    // the text update instead of touching a dead label.
    connect(editor, &MsegEditor::committed, this, [this, info = QPointer<QLabel>(info)](const Mseg& moved) {
        pc_->edit().mseg = moved;
        pc_->patchChanged();
        if (info) info->setText(q(msegInfo(moved)));
    });
    // A point more or less changes the sustain picker, so the panels are built again.
    connect(editor, &MsegEditor::reshaped, this, [this](const Mseg& changed) {
        pc_->edit().mseg = changed;
        pc_->patchChanged();
        structuralEdit("mseg.pts");
    });
    body->addWidget(editor);
    // With structural true, PatchCtls passes the path to its structural callback after writing the
    // value.
    body->addWidget(ctls_->segCtl("mseg.loop", {{"One-shot", 0}, {"Loop", 1}}, true));
    // Sustain values are point indices. -1 means none, then indices 1 to pts.size()−1 are labelled
    // as points 2 to n, so the first point is never offered. For example, 4 points give the values
    // −1, 1, 2, 3.
    std::vector<SegOption> sustain{{"No sustain", -1}};
    for (int n = 2; n <= static_cast<int>(m.pts.size()); ++n)
        sustain.push_back({tx("Sustain at point {n}").replace("{n}", QString::number(n)), n - 1});
    // An empty caption makes selCtl put no label before the box.
    body->addWidget(ctls_->selCtl("mseg.sus", sustain, {}, true));
    body->addWidget(info);
    QWidget* row = nullptr;
    FlowLayout* rl = buttonRow(body, "Presets", row);
    // A preset can have a different number of points, so it goes through structuralEdit just as a
    // double-click does.
    for (const MsegPreset& p : MSEG_PRESETS())
        connect(rowButton(rl, row, q(p.name)), &QPushButton::clicked, this, [this, preset = p.mseg] {
            pc_->edit().mseg = preset;
            pc_->patchChanged();
            structuralEdit("mseg.pts");
        });
    body->addWidget(
        note("A multi-stage envelope you draw: drag points, double-click empty space to add one, "
             "double-click a point to remove it. It restarts on every note; with a sustain point it holds "
             "there until you release the key. Loop repeats it like a custom LFO."));
}

void SynthTab::sampleHoldPanel() {
    QVBoxLayout* body;
    wrapSubtitle(
        panel("Sample & hold", QStringLiteral("route \u201cSample & hold\u201d in the matrix"), body));
    // Rate runs from 0.1 to 40 in 0.01 steps, shown through fmtRate.
    body->addWidget(
        ctls_->ctl({"sh.rate", "Rate", 0.1, 40, 0.01, [](double v) { return fmtRate(v); }, true}));
    body->addWidget(ctls_->ctl({"sh.smooth", "Smooth", 0, 1, 0.01, [](double v) { return fmtShSmooth(v); }}));
    // This follows the step LFO's sync pattern: syncedRate sets the rate, refreshCtls moves the
    // Rate slider without writing it back, and patchChanged reports the edit.
    syncButtons(this, body, "Sync:", SH_SYNC, tempo(), "At {bpm} bpm", [this](double bpm, double mult) {
        pc_->edit().sh.rate = syncedRate(bpm, mult);
        ctls_->refreshCtls();
        pc_->patchChanged();
    });
    body->addWidget(
        note("Picks a new random value at each step and holds it: the classic \u201ccomputer bleeps\u201d "
             "filter sound when routed to cutoff. Smooth glides between values instead."));
}

} // namespace sv::gui
