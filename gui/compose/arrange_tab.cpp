// The Arrange Scenes tab: song editing, the song clock, and the panels.
#include "gui/compose/arrange_tab.hpp"

#include "core/audio/sound.hpp"
#include "core/compose/compose_store.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"
#include "gui/compose/export_panel.hpp"
#include "gui/compose/mixer_panel.hpp"
#include "gui/compose/scene_sound.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// How long, in milliseconds, the clear button and a used scene's delete button stay armed before
// they revert.
constexpr double CONFIRM_MS = 4000;
// Scene colours cycle through these six theme tokens.
const Tok SCENE_COLOURS[6] = {Tok::accent, Tok::hi, Tok::good, Tok::warn, Tok::bad, Tok::muted};

// The index wraps by six, so scene colour 7 picks Tok::hi (7 mod 6 = 1).
QColor sceneColour(int i) {
    return tc(SCENE_COLOURS[mod(i, 6)]);
}

// Discards every event, so song steps still advance and update the display when the sound offers
// no emitter.
class NullEmitter final : public SceneEmitter {
    void drum(const std::string&, double, double, double) override {}
    void note(const std::string&, const std::string&, int, double, double, double) override {}
    void sung(const SungNote&, double, double, double) override {}
};

// The stylesheet carries %token placeholders that are replaced with the current theme's hex
// colours, so it is rebuilt on every theme change.
QString arrangeStyle() {
    const Theme& t = Theme::instance();
    QString s = QStringLiteral(R"(
#svArrangeTab { background: %bg; }
#svArrangeCard { background: %panel; border: 1px solid %line; border-radius: 12px; }
#svMixStrip, #svMixAdvice { background: %panel2; border: 1px solid %line; border-radius: 10px; }
#svCardTitle { color: %ink; font-size: 15px; font-weight: 700; }
#svCardSub, #svTheoryNote { color: %muted; font-size: 11px; }
#svIntroTitle { color: %ink; font-size: 22px; font-weight: 700; }
#svIntro { color: %muted; }
#svFieldLabel, #svTableHead { color: %muted; font-size: 11px; font-weight: 700; }
#svCaption { color: %ink; font-weight: 700; font-size: 13px; }
#svReadout { color: %ink; font-weight: 600; min-width: 52px; }
#svSongSummary { color: %ink; font-weight: 700; }
#svSongTime { color: %accent; font-weight: 700; font-family: monospace; }
#svArrangeMessage, #svExportMessage { color: %good; }
#svEmpty { color: %muted; }
QPushButton#svChip { padding: 2px 6px; border-radius: 8px; font-size: 11px; }
QPushButton#svChip:checked { background: %accent; color: %onAccent; border-color: %accent; text-decoration: none; }
QPushButton#svChip:!checked { color: %muted; text-decoration: line-through; }
QPushButton#svMixToggle:checked, QPushButton#svFill:checked { background: %accent; color: %onAccent; border-color: %accent; }
QPushButton#svSmall { padding: 2px 7px; min-width: 22px; }
QPushButton[armed="true"] { background: %bad; color: %onBad; border-color: %bad; }
)");
    // The ink colours for text on accent and bad backgrounds are derived with inkOn from those two
    // colours, so button text stays readable.
    s.replace(QLatin1String("%onAccent"), inkOn(t.hex(Tok::accent)));
    s.replace(QLatin1String("%onBad"), inkOn(t.hex(Tok::bad)));
    // panel2 comes before panel because replacing %panel first would turn %panel2 into panel's
    // colour followed by a stray "2".
    static const Tok order[] = {Tok::panel2, Tok::panel,  Tok::bg,   Tok::line, Tok::ink,
                                Tok::muted,  Tok::accent, Tok::good, Tok::bad,  Tok::warn};
    for (Tok tok : order)
        s.replace(QLatin1Char('%') + QLatin1String(COLOR_TOKENS[int(tok)].key), t.hex(tok));
    return s;
}

// Qt stylesheets do not re-evaluate property selectors such as [armed="true"] when a dynamic
// property changes, so the button is unpolished and polished again to restyle it.
void setArmed(QPushButton* b, bool on) {
    b->setProperty("armed", on);
    b->style()->unpolish(b);
    b->style()->polish(b);
}

// Two overlapping squares, for fonts without the duplicate sign.
QIcon duplicateIcon() {
    // 28 device pixels at ratio 2 give a 14x14 logical icon, and the rectangles below use logical
    // coordinates.
    QPixmap pm(28, 28);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tc(Tok::ink), 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 8, 8), 1.5, 1.5);
    // The front square is filled with the panel colour, so it hides the part of the back square it
    // overlaps.
    p.setBrush(tc(Tok::panel));
    p.drawRoundedRect(QRectF(4.5, 4.5, 8, 8), 1.5, 1.5);
    return QIcon(pm);
}

QString chordsText(const Scene& s) {
    // A scene with no chord progression is shown as "tonic"; otherwise its chord names are joined
    // with spaces.
    if (s.prog.empty()) return QStringLiteral("tonic");
    QStringList names;
    for (const Chord& c : s.prog)
        names << QString::fromStdString(chordName(c));
    return names.join(' ');
}

} // namespace

// ---- Timeline ----

SongTimeline::SongTimeline(QWidget* parent) : QWidget(parent) {
    setObjectName("svSongTimeline");
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps its own copy of the song, so later edits show only after the next setSong call.
void SongTimeline::setSong(const Song& song) {
    song_ = song;
    update();
}

// A null section means nothing is playing and every block is drawn at full colour; a negative
// position hides the playhead.
void SongTimeline::setPlay(std::optional<size_t> section, double position) {
    current_ = section;
    pos_ = position;
    update();
}

void SongTimeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel border on whole device pixels.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(tc(Tok::line), 1));
    p.setBrush(tc(Tok::panel2));
    p.drawRoundedRect(area, 6, 6);
    int total = 0;
    for (const Section& s : song_.secs)
        total += s.bars;
    // With no sections, or only sections of zero bars, only the background is drawn, which also
    // avoids dividing by zero below.
    if (total == 0) return;
    double x = area.left();
    for (size_t i = 0; i < song_.secs.size(); ++i) {
        const Section& s = song_.secs[i];
        // Each block's width is proportional to its bars: sections of 4 and 12 bars on a 400 px
        // area get 100 and 300 px.
        const double w = area.width() * s.bars / total;
        const Scene* sc = findScene(song_, s.scene);
        // A section whose scene is not found is drawn in the line colour.
        QColor c = sc ? sceneColour(sc->color) : tc(Tok::line);
        // During playback, blocks other than the current one are dimmed to 55% opacity.
        if (current_ && *current_ != i) c.setAlphaF(0.55);
        // A one-pixel gap is left on each side, but a block is never narrower than one pixel.
        const QRectF block(x + 1, area.top() + 3, std::max(1.0, w - 2), area.height() - 6);
        p.setPen(current_ == i ? QPen(tc(Tok::ink), 2) : Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(block, 4, 4);
        // Only sections of four or more bars get a name label; the name is elided to fit the
        // block.
        if (s.bars >= 4) {
            // The label ink is chosen from the block's colour by inkOn; QColor::name leaves out
            // the dimming alpha.
            p.setPen(QColor(inkOn(c.name())));
            const QString name = p.fontMetrics().elidedText(QString::fromStdString(s.name), Qt::ElideRight,
                                                            int(block.width()) - 8);
            p.drawText(block.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
        }
        x += w;
    }
    if (pos_ >= 0) {
        // The position is a fraction of the whole song and is clamped to 0..1 before it is mapped
        // to the area.
        const double px = area.left() + area.width() * std::clamp(pos_, 0.0, 1.0);
        p.setPen(QPen(tc(Tok::ink), 2));
        p.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    }
}

// Each block's title: section name · bars · scene name.
bool SongTimeline::event(QEvent* e) {
    // Only tooltip events are handled here; every other event goes to QWidget.
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    auto* he = static_cast<QHelpEvent*>(e);
    int total = 0;
    for (const Section& s : song_.secs)
        total += s.bars;
    double x = 0;
    for (const Section& s : song_.secs) {
        // Blocks are located with the same bar proportions as in painting, measured from the
        // widget's full width; a zero total gives zero widths, so nothing is hit.
        const double w = total ? width() * double(s.bars) / total : 0;
        if (he->pos().x() >= x && he->pos().x() < x + w) {
            const Scene* sc = findScene(song_, s.scene);
            QToolTip::showText(he->globalPos(),
                               QString::fromStdString(s.name) + " \u00b7 " + QString::number(s.bars) +
                                   " \u00b7 " + (sc ? QString::fromStdString(sc->name) : QString("\u2014")),
                               this);
            return true;
        }
        x += w;
    }
    // A pointer over no block hides any tooltip, and the event still counts as handled.
    QToolTip::hideText();
    return true;
}

// ---- Tab ----

ArrangeTab::ArrangeTab(Shell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell),
      sound_(&sharedSceneSound(shell)),
      rng_(static_cast<uint64_t>(shell.loop().nowMs()) ^ 0xa22a6eull) {
    setObjectName("svArrangeTab");
    applyStyle();
    // Restyles the whole tab whenever the theme changes.
    connect(&Theme::instance(), &Theme::changed, this, [this] { applyStyle(); });
    // The song is read from the store once here; from then on song_ is the working copy, and save
    // writes it back.
    song_ = readStoredCompose(shell_.store()).song;

    const auto [scroll, page, col] = scrolledPage(this, {16, 12, 16, 16}, 12);
    auto* title = label("Arrange Scenes", page);
    title->setObjectName("svIntroTitle");
    auto* intro = label("Turn loops into a song: capture Producer Helper loops as scenes, arrange them into "
                        "sections with parts muted or playing, mix the channels, and export audio or MIDI.",
                        page);
    intro->setObjectName("svIntro");
    intro->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(intro);

    // card creates the body layout and hands it back through this reference.
    QVBoxLayout* body = nullptr;
    col->addWidget(card("Song", body));
    body->addWidget(buildArrangerRow());
    summary_ = plainLabel("", this);
    summary_->setObjectName("svSongSummary");
    body->addWidget(summary_);
    timeline_ = new SongTimeline(this);
    body->addWidget(timeline_);
    msg_ = plainLabel("", this);
    msg_->setObjectName("svArrangeMessage");
    msg_->setWordWrap(true);
    body->addWidget(msg_);
    // The table scrolls sideways on narrow windows instead of squeezing its controls.
    auto* tableScroll = tableScroll_ = new QScrollArea(this);
    tableScroll->setFrameShape(QFrame::NoFrame);
    tableScroll->setWidgetResizable(true);
    tableScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent until setWidget, which gives the scroll area ownership of it.
    secBox_ = new QWidget;
    secGrid_ = new QGridLayout(secBox_);
    secGrid_->setContentsMargins(0, 0, 0, 0);
    secGrid_->setHorizontalSpacing(8);
    secGrid_->setVerticalSpacing(6);
    tableScroll->setWidget(secBox_);
    body->addWidget(tableScroll);

    QVBoxLayout* scenesBody = nullptr;
    col->addWidget(card("Scenes", scenesBody));
    sceneBox_ = new QWidget(this);
    sceneList_ = new QVBoxLayout(sceneBox_);
    sceneList_->setContentsMargins(0, 0, 0, 0);
    sceneList_->setSpacing(6);
    scenesBody->addWidget(sceneBox_);

    QVBoxLayout* mixBody = nullptr;
    col->addWidget(card("Mixer", mixBody));
    // The mixer and export panels share the tab's scene sound, so mixing applies to playback and
    // to export alike.
    mixer_ = new MixerPanel(*sound_, this);
    mixBody->addWidget(mixer_);

    QVBoxLayout* expBody = nullptr;
    col->addWidget(card("Export", expBody));
    export_ = new ExportPanel(shell_, *sound_, this);
    expBody->addWidget(export_);
    // While an export renders, the mixer is told so through setRendering.
    connect(export_, &ExportPanel::renderingChanged, this, [this](bool on) { mixer_->setRendering(on); });
    col->addStretch(1);
    scroll->setPage(page);

    ClockOptions o;
    // One step is a sixteenth note, read from the stored helper state on every step so tempo
    // changes apply at once: 120 bpm gives 60/120/4 = 0.125 s.
    o.stepDur = [this] { return 60 / bpm() / 4; };
    o.onStep = [this](int, double t, double d) { songStep(t, d); };
    // On any stop, the button text is reset, the playhead is hidden and every sounding note is
    // silenced.
    o.onStop = [this] {
        setText(play_, "Play song");
        timeline_->setPlay(std::nullopt, -1);
        sound_->allOff();
    };
    // The guard turns the stop request into a no-op once the tab has been destroyed.
    QPointer<ArrangeTab> self(this);
    clock_ = makeComposeClock(shell_, std::move(o), [self] {
        if (self) self->stopSong();
    });
    render();
}

ArrangeTab::~ArrangeTab() {
    // Stops the clock and cancels every pending timer, because their callbacks capture this.
    if (clock_) clock_->stop();
    for (Loop::TimerId id : {clearTimer_, msgTimer_, delTimer_})
        if (id) shell_.loop().cancel(id);
}

void ArrangeTab::applyStyle() {
    setStyleSheet(arrangeStyle());
}

QWidget* ArrangeTab::card(const QString& title, QVBoxLayout*& body) {
    auto* frame = new QWidget;
    frame->setObjectName("svArrangeCard");
    // WA_StyledBackground lets the stylesheet paint the plain QWidget card.
    frame->setAttribute(Qt::WA_StyledBackground);
    body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 14, 16, 16);
    body->setSpacing(10);
    auto* t = label(title, frame);
    t->setObjectName("svCardTitle");
    body->addWidget(t);
    return frame;
}

QWidget* ArrangeTab::buildArrangerRow() {
    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(row, 8, 6);
    play_ = button("Play song", row);
    loop_ = checkBox("Loop song", row);
    time_ = plainLabel("0:00 / 0:00", row);
    time_->setObjectName("svSongTime");
    capture_ = button("Capture current loop as scene", row);
    tpl_ = new QComboBox(row);
    // The placeholder carries -1, which buildFromTemplate ignores.
    addItem(tpl_, "Build song from a template\u2026", -1);
    for (size_t i = 0; i < SG_TPL().size(); ++i)
        addItem(tpl_, QString::fromUtf8(SG_TPL()[i].name), int(i));
    add_ = button("Add section", row);
    clear_ = button("Clear sections", row);
    for (QWidget* w :
         {static_cast<QWidget*>(play_), static_cast<QWidget*>(loop_), static_cast<QWidget*>(time_),
          static_cast<QWidget*>(capture_), static_cast<QWidget*>(tpl_), static_cast<QWidget*>(add_),
          static_cast<QWidget*>(clear_)})
        flow->addWidget(w);
    connect(play_, &QPushButton::clicked, this, [this] { togglePlay(); });
    connect(loop_, &QCheckBox::toggled, this, [this](bool on) {
        song_.loop = on;
        save();
    });
    connect(capture_, &QPushButton::clicked, this, [this] { captureScene(); });
    // activated fires only on user choice, so the reset to the placeholder in buildFromTemplate
    // does not trigger it again.
    connect(tpl_, &QComboBox::activated, this,
            [this](int i) { buildFromTemplate(tpl_->itemData(i).toInt()); });
    connect(add_, &QPushButton::clicked, this, [this] { addSection(); });
    connect(clear_, &QPushButton::clicked, this, [this] { pressClear(); });
    return row;
}

HpState ArrangeTab::helper() const {
    // Reads the stored compose state on every call, so the helper loop and tempo are always the
    // latest stored ones.
    return readStoredCompose(shell_.store()).hp;
}
double ArrangeTab::bpm() const {
    return helper().bpm;
}

// Writes the whole song and rebuilds every section and scene control.
void ArrangeTab::save() {
    shell_.store().set(SONG_KEY, songToJson(song_));
    render();
}

void ArrangeTab::say(const QString& text) {
    msg_->setText(text);
    // A new message restarts the 3.5 s timer, so only the latest message is cleared.
    if (msgTimer_) shell_.loop().cancel(msgTimer_);
    // The guard keeps the delayed clear from touching a label that no longer exists.
    QPointer<QLabel> m(msg_);
    msgTimer_ = shell_.loop().after(3500, [this, m] {
        msgTimer_ = 0;
        if (m) m->clear();
    });
}

QString ArrangeTab::message() const {
    return msg_->text();
}
QString ArrangeTab::summary() const {
    return summary_->text();
}
QString ArrangeTab::timeText() const {
    return time_->text();
}

void ArrangeTab::captureScene() {
    // The scene count is passed along, so each capture can differ from the previous one.
    Scene s = sv::captureScene(helper(), "", song_.scenes.size(), rng_);
    song_.scenes.push_back(s);
    save();
    say(tx("Captured the Producer Helper loop as \u201c") + QString::fromStdString(s.name) + "\u201d.");
}

void ArrangeTab::buildFromTemplate(int index) {
    // Returns the combo to its placeholder, so the same template can be chosen again.
    tpl_->setCurrentIndex(0);
    if (index < 0 || size_t(index) >= SG_TPL().size()) return;
    const std::string name = SG_TPL()[size_t(index)].name;
    // When the template cannot be built, nothing is saved or announced.
    if (!songFromTemplate(song_, name, helper(), rng_)) return;
    save();
    say(tx("Built a \u201c") + QString::fromStdString(name) +
        tx("\u201d arrangement. Change sections, scenes and muted parts below."));
}

void ArrangeTab::addSection() {
    // A new section needs a scene and takes the most recent one; its other fields keep their
    // defaults.
    if (song_.scenes.empty()) return;
    Section s;
    s.id = newId(rng_);
    s.scene = song_.scenes.back().id;
    song_.secs.push_back(s);
    save();
}

void ArrangeTab::pressClear() {
    // The first press only arms the button for CONFIRM_MS; a second press within that time clears
    // every section.
    if (!clearTimer_) {
        setText(clear_, "Confirm clear");
        setArmed(clear_, true);
        clearTimer_ = shell_.loop().after(CONFIRM_MS, [this] {
            clearTimer_ = 0;
            setText(clear_, "Clear sections");
            setArmed(clear_, false);
        });
        return;
    }
    shell_.loop().cancel(clearTimer_);
    clearTimer_ = 0;
    setText(clear_, "Clear sections");
    setArmed(clear_, false);
    song_.secs.clear();
    save();
}

bool ArrangeTab::playing() const {
    return clock_ && clock_->running();
}

void ArrangeTab::togglePlay() {
    if (playing()) {
        stopSong();
        return;
    }
    const HpState hp = helper();
    // Playback uses a prepared snapshot of the song, so edits made while it plays are heard only
    // after a restart.
    prepared_ = prepSong(song_, hp);
    songStep_ = 0;
    // Swing is clamped to 50..70 and mapped to 0..0.4: a helper swing of 60 gives 0.2.
    clock_->swing = (clamp(hp.swing, 50, 70) - 50) / 50;
    setText(play_, "Stop");
    clock_->start();
}

void ArrangeTab::stopSong() {
    if (playing()) clock_->stop();
}

void ArrangeTab::songStep(double t, double d) {
    // The stop is deferred to the event loop, so it runs after this step callback has returned
    // rather than inside it.
    if (!prepared_ || prepared_->song.secs.empty()) {
        QTimer::singleShot(0, this, [this] { stopSong(); });
        return;
    }
    // Sixteen steps per bar: an 8-bar song runs 128 steps.
    const int64_t total = int64_t(prepared_->totalBars) * 16;
    if (songStep_ >= total) {
        // At the end, the live song_.loop decides between stopping and restarting from step zero,
        // not the prepared copy.
        if (!song_.loop) {
            QTimer::singleShot(0, this, [this] { stopSong(); });
            return;
        }
        songStep_ = 0;
    }
    NullEmitter silent;
    SceneEmitter* out = sound_->emitter();
    const std::optional<size_t> sec =
        songStepPlay(*prepared_, songStep_, t, d, hpDefaults(helper()), out ? *out : silent);
    const double pos = double(songStep_) / double(total);
    // The time readout uses the current tempo, so it follows tempo changes during playback.
    const double stepSec = 60 / bpm() / 4;
    time_->setText(QString::fromStdString(songClock(double(songStep_) * stepSec) + " / " +
                                          songClock(double(total) * stepSec)));
    timeline_->setPlay(sec, pos);
    // Marks the playing section's name field bold and sets a "playing" property on it; every other
    // row is reset.
    for (size_t i = 0; i < secCtl_.size(); ++i)
        if (auto* n = secCtl_[i]["name"]) {
            n->setProperty("playing", sec == i);
            n->setStyleSheet(sec == i ? QStringLiteral("font-weight: 700;") : QString());
        }
    ++songStep_;
}

void ArrangeTab::render() {
    // Signals are blocked so setting the box does not fire toggled, which would save and render
    // again.
    loop_->blockSignals(true);
    loop_->setChecked(song_.loop);
    loop_->blockSignals(false);
    // Sections can only be added once a scene exists.
    add_->setEnabled(!song_.scenes.empty());
    summary_->setText(song_.secs.empty() ? tx("No sections yet")
                                         : QString::fromStdString(songSummary(song_, bpm())));
    timeline_->setSong(song_);
    renderSections();
    renderScenes();
}

void ArrangeTab::renderSections() {
    // Old widgets are hidden at once and deleted later, since the signal that led here may still
    // be running in one of them.
    while (QLayoutItem* it = secGrid_->takeAt(0)) {
        if (it->widget()) {
            it->widget()->hide();
            it->widget()->deleteLater();
        }
        delete it;
    }
    secCtl_.clear();
    // With no sections, the table is hidden entirely.
    if (song_.secs.empty()) {
        tableScroll_->setVisible(false);
        return;
    }
    tableScroll_->setVisible(true);
    const char* heads[] = {"Starts", "Section", "Scene", "Bars", "Parts playing (click to mute)", "Fill"};
    for (int c = 0; c < 6; ++c) {
        auto* h = label(heads[c], secBox_);
        h->setObjectName("svTableHead");
        secGrid_->addWidget(h, 0, c);
    }
    // A bar is four beats of 60/bpm seconds: 240/120 = 2 s per bar at 120 bpm.
    const double barSec = 240 / bpm();
    int startBar = 0;
    for (size_t i = 0; i < song_.secs.size(); ++i) {
        // A copy, since song_ can change before the row's handlers run.
        const Section sec = song_.secs[i];
        std::map<std::string, QWidget*> ctl;
        const int row = int(i) + 1;
        // Each row shows the running total of bars before it, converted to time.
        auto* start = plainLabel(QString::fromStdString(songClock(startBar * barSec)), secBox_);
        start->setObjectName("svReadout");
        secGrid_->addWidget(start, row, 0);
        startBar += sec.bars;

        auto* name = new QLineEdit(QString::fromStdString(sec.name), secBox_);
        name->setMaxLength(int(MAX_SECTION_NAME));
        name->setMinimumWidth(110);
        // Handlers capture the row index and check it again, since the song may have changed since
        // the row was built.
        connect(name, &QLineEdit::editingFinished, this, [this, i, name] {
            const std::string t = name->text().trimmed().toStdString();
            // An empty name restores the stored one; an unchanged name does nothing.
            if (i >= song_.secs.size() || t.empty() || t == song_.secs[i].name) {
                if (t.empty() && i < song_.secs.size())
                    name->setText(QString::fromStdString(song_.secs[i].name));
                return;
            }
            song_.secs[i].name = t;
            // The save is deferred, because save rebuilds the table and would delete this field
            // while its signal is still running.
            QTimer::singleShot(0, this, [this] { save(); });
        });
        secGrid_->addWidget(name, row, 1);
        ctl["name"] = name;

        auto* scene = new QComboBox(secBox_);
        for (const Scene& s : song_.scenes)
            scene->addItem(QString::fromStdString(s.name), QString::fromStdString(s.id));
        const int at = scene->findData(QString::fromStdString(sec.scene));
        // A section whose scene no longer exists gets a "—" entry holding the dangling id, so the
        // combo shows it; at = -1 then selects index 0, that entry.
        if (at < 0) scene->insertItem(0, QStringLiteral("\u2014"), QString::fromStdString(sec.scene));
        scene->setCurrentIndex(std::max(0, at));
        connect(scene, &QComboBox::activated, this, [this, i, scene](int k) {
            if (i >= song_.secs.size()) return;
            song_.secs[i].scene = scene->itemData(k).toString().toStdString();
            QTimer::singleShot(0, this, [this] { save(); });
        });
        secGrid_->addWidget(scene, row, 2);
        ctl["scene"] = scene;

        auto* bars = new QLineEdit(QString::number(sec.bars), secBox_);
        bars->setFixedWidth(48);
        connect(bars, &QLineEdit::editingFinished, this, [this, i, bars] {
            if (i >= song_.secs.size()) return;
            bool ok = false;
            const int v = bars->text().trimmed().toInt(&ok);
            // Text that is not a number becomes 1, and numbers are clamped to 1..MAX_SECTION_BARS,
            // so "0" or "abc" both give 1.
            const int n = ok ? std::clamp(v, 1, MAX_SECTION_BARS) : 1;
            // When the value is unchanged, the field is only rewritten in normal form, so " 08"
            // shows "8" without a save.
            if (n == song_.secs[i].bars) {
                bars->setText(QString::number(n));
                return;
            }
            song_.secs[i].bars = n;
            QTimer::singleShot(0, this, [this] { save(); });
        });
        secGrid_->addWidget(bars, row, 3);
        ctl["bars"] = bars;

        auto* chips = new QWidget(secBox_);
        auto* cl = new QHBoxLayout(chips);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(4);
        for (const MixPart& p : MIX_PARTS) {
            auto* chip = button(QString::fromUtf8(p.name), chips);
            chip->setObjectName("svChip");
            chip->setCheckable(true);
            // A part is muted only when its key is present and true; a checked chip means the part
            // plays.
            const bool muted = sec.mutes.count(p.key) && sec.mutes.at(p.key);
            chip->setChecked(!muted);
            setTip(chip, muted ? "Muted in this section" : "Playing in this section");
            const std::string key = p.key;
            connect(chip, &QPushButton::clicked, this, [this, i, key] {
                if (i >= song_.secs.size()) return;
                auto& m = song_.secs[i].mutes;
                // Unmuting removes the key instead of storing false, so the map holds only mutes.
                if (m.count(key))
                    m.erase(key);
                else
                    m[key] = true;
                QTimer::singleShot(0, this, [this] { save(); });
            });
            cl->addWidget(chip);
            ctl[std::string("chip:") + p.key] = chip;
        }
        secGrid_->addWidget(chips, row, 4);

        auto* fill = button("Fill", secBox_);
        fill->setObjectName("svFill");
        fill->setCheckable(true);
        fill->setChecked(sec.fill);
        setTip(fill, "Snare fill in the last beat of this section");
        connect(fill, &QPushButton::clicked, this, [this, i](bool on) {
            if (i >= song_.secs.size()) return;
            song_.secs[i].fill = on;
            QTimer::singleShot(0, this, [this] { save(); });
        });
        secGrid_->addWidget(fill, row, 5);
        ctl["fill"] = fill;

        auto* tools = new QWidget(secBox_);
        auto* tl = new QHBoxLayout(tools);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(3);
        const struct {
            const char* key;
            const char* text;
        } acts[] = {{"up", "\u2191"}, {"down", "\u2193"}, {"dup", "\u29c9"}, {"del", "\u00d7"}};
        for (const auto& a : acts) {
            auto* b = new QPushButton(QString::fromUtf8(a.text), tools);
            b->setObjectName("svSmall");
            b->setAccessibleName(QString::fromUtf8(a.text));
            // A button whose symbol is missing from its font gets the drawn duplicate icon
            // instead; its accessible name keeps the symbol either way.
            if (!QFontMetrics(b->font()).inFontUcs4(QString::fromUtf8(a.text).toUcs4().value(0))) {
                b->setText(QString());
                b->setIcon(duplicateIcon());
            }
            tl->addWidget(b);
            ctl[a.key] = b;
            const std::string what = a.key;
            connect(b, &QPushButton::clicked, this, [this, i, what] {
                auto& s = song_.secs;
                if (i >= s.size()) return;
                // Moving the first row up or the last row down falls through to the final return
                // without saving.
                if (what == "up" && i > 0)
                    std::swap(s[i], s[i - 1]);
                else if (what == "down" && i + 1 < s.size())
                    std::swap(s[i], s[i + 1]);
                else if (what == "dup") {
                    Section copy = s[i];
                    copy.id = newId(rng_);
                    // The copy gets a fresh id and goes directly below the original.
                    s.insert(s.begin() + long(i) + 1, copy);
                } else if (what == "del")
                    s.erase(s.begin() + long(i));
                else
                    return;
                QTimer::singleShot(0, this, [this] { save(); });
            });
        }
        // Every row has up and down buttons, since all four actions are inserted above.
        ctl["up"]->setEnabled(i > 0);
        ctl["down"]->setEnabled(i + 1 < song_.secs.size());
        secGrid_->addWidget(tools, row, 6);
        secCtl_.push_back(std::move(ctl));
    }
    // The empty stretch column after the tools keeps the table packed to the left.
    secGrid_->setColumnStretch(7, 1);
    // The whole table shows; only its width scrolls. New rows show once the loop runs again.
    QTimer::singleShot(0, this, [this] {
        // The layout is recomputed before measuring, so the fixed height fits every row plus the
        // horizontal scrollbar.
        secGrid_->invalidate();
        tableScroll_->setFixedHeight(secBox_->sizeHint().height() +
                                     tableScroll_->horizontalScrollBar()->sizeHint().height() + 4);
    });
}

void ArrangeTab::renderScenes() {
    while (QLayoutItem* it = sceneList_->takeAt(0)) {
        if (it->widget()) {
            it->widget()->hide();
            it->widget()->deleteLater();
        }
        delete it;
    }
    sceneCtl_.clear();
    if (song_.scenes.empty()) {
        auto* e =
            label("No scenes yet. A scene is a snapshot of the Producer Helper loop: chords, drums, melody, "
                  "countermelody and bass. Capture one, change the loop, capture another.",
                  sceneBox_);
        e->setObjectName("svEmpty");
        e->setWordWrap(true);
        sceneList_->addWidget(e);
        return;
    }
    for (size_t i = 0; i < song_.scenes.size(); ++i) {
        const Scene sc = song_.scenes[i];
        std::map<std::string, QWidget*> ctl;
        auto* row = new QWidget(sceneBox_);
        auto* fl = new FlowLayout(row, 8, 4);
        auto* sw = new QLabel(row);
        sw->setFixedSize(14, 14);
        // A round swatch in the scene's colour.
        sw->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 7px;").arg(sceneColour(sc.color).name()));
        fl->addWidget(sw);
        auto* name = new QLineEdit(QString::fromStdString(sc.name), row);
        name->setMaxLength(int(MAX_SCENE_NAME));
        name->setFixedWidth(150);
        const std::string id = sc.id;
        // Rename and update find the scene by id rather than index, so they still work after
        // scenes are reordered or deleted, and do nothing once the scene is gone.
        connect(name, &QLineEdit::editingFinished, this, [this, id, name] {
            const std::string t = name->text().trimmed().toStdString();
            for (Scene& s : song_.scenes)
                if (s.id == id) {
                    if (t.empty())
                        name->setText(QString::fromStdString(s.name));
                    else if (t != s.name) {
                        s.name = t;
                        QTimer::singleShot(0, this, [this] { save(); });
                    }
                }
        });
        fl->addWidget(name);
        ctl["name"] = name;
        auto* chords = plainLabel(chordsText(sc), row);
        chords->setObjectName("svReadout");
        fl->addWidget(chords);
        ctl["chords"] = chords;
        auto* update = button("Update from loop", row);
        connect(update, &QPushButton::clicked, this, [this, id] {
            for (Scene& s : song_.scenes)
                if (s.id == id) {
                    updateSceneFromLoop(s, helper());
                    const QString n = QString::fromStdString(s.name);
                    // Save and message are deferred, since save rebuilds this row and its button.
                    QTimer::singleShot(0, this, [this, n] {
                        save();
                        say(tx("Updated \u201c") + n + tx("\u201d from the current loop."));
                    });
                }
        });
        fl->addWidget(update);
        ctl["update"] = update;
        // A scene armed for deletion shows the confirm text and the armed style after each
        // rebuild.
        auto* del = button(armedDelete_ == id ? "Used in song: confirm" : "Delete", row);
        setArmed(del, armedDelete_ == id);
        connect(del, &QPushButton::clicked, this, [this, id] {
            // An unused scene is deleted at once; a scene used by some section needs a second
            // press within CONFIRM_MS, after which the armed state lapses and the list is rebuilt.
            const bool used =
                std::any_of(song_.secs.begin(), song_.secs.end(), [&](auto& s) { return s.scene == id; });
            if (used && armedDelete_ != id) {
                armedDelete_ = id;
                if (delTimer_) shell_.loop().cancel(delTimer_);
                delTimer_ = shell_.loop().after(CONFIRM_MS, [this] {
                    delTimer_ = 0;
                    armedDelete_.clear();
                    renderScenes();
                });
                renderScenes();
                return;
            }
            if (delTimer_) shell_.loop().cancel(delTimer_);
            delTimer_ = 0;
            armedDelete_.clear();
            // Deleting a scene also removes every section that plays it.
            std::erase_if(song_.scenes, [&](const Scene& s) { return s.id == id; });
            std::erase_if(song_.secs, [&](const Section& s) { return s.scene == id; });
            QTimer::singleShot(0, this, [this] { save(); });
        });
        fl->addWidget(del);
        ctl["delete"] = del;
        sceneList_->addWidget(row);
        sceneCtl_.push_back(std::move(ctl));
    }
}

// Returns null for a row or key that does not exist; keys are the names used in renderSections,
// with "chip:" plus a part key for each mute chip.
QWidget* ArrangeTab::sectionControl(size_t i, const std::string& what) const {
    if (i >= secCtl_.size()) return nullptr;
    auto it = secCtl_[i].find(what);
    return it == secCtl_[i].end() ? nullptr : it->second;
}

// Same lookup for scene rows, with the keys name, chords, update and delete.
QWidget* ArrangeTab::sceneControl(size_t i, const std::string& what) const {
    if (i >= sceneCtl_.size()) return nullptr;
    auto it = sceneCtl_[i].find(what);
    return it == sceneCtl_[i].end() ? nullptr : it->second;
}

namespace {
QWidget* buildArrangeTab(Shell& shell) {
    return new ArrangeTab(shell);
}
// Registers the tab under the "song" id, built by buildArrangeTab.
const RegisterTab songTab{{"song", buildArrangeTab}};
} // namespace

} // namespace sv::gui
