// Input monitor controls and meter.
#include "gui/audio/input_monitor.hpp"

#include "core/store/store.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace sv::gui {

namespace {
// Meter refresh period while a test runs.
constexpr int FRAME_MS = 16; // about one display frame

// All copies of the control block, so that each shows the same state.
std::set<InputMonitor*>& monitors() {
    // Each InputMonitor joins this set in its constructor and leaves it in its destructor, so
    // loops over it reach only live widgets.
    static std::set<InputMonitor*> all;
    return all;
}
} // namespace

MeterBar::MeterBar(QWidget* parent) : QWidget(parent) {
    setObjectName("svInMeterBar");
    setMinimumSize(120, 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MeterBar::setLevel(double fill, double db) {
    // Fill is clamped to [0, 1] so the bar never paints past its width.
    fill_ = std::clamp(fill, 0.0, 1.0);
    db_ = db;
    update();
}

void MeterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), tc(Tok::panel2));
    // Colour bands: above -1 dB the bad colour, above -12 dB the accent, otherwise hi; -6 dB picks
    // the accent.
    const QColor c = db_ > -1 ? tc(Tok::bad) : db_ > -12 ? tc(Tok::accent) : tc(Tok::hi);
    // Width times fill: 0.5 on a 200-pixel bar fills 100 pixels.
    p.fillRect(QRectF(0, 0, width() * fill_, height()), c);
    p.setPen(tc(Tok::line));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

InputMonitor::InputMonitor(Sound* sound, Store& store, QWidget* parent)
    : QWidget(parent), sound_(sound), store_(store) {
    setObjectName("svInputMonitor");
    monitors().insert(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // The button and the long check box wrap onto two lines in a narrow window.
    auto* rowHolder = new QWidget(this);
    auto* row = new FlowLayout(rowHolder, 12, 6);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = button("\u25b6 Test input");
    button_->setObjectName("svInTest");
    row->addWidget(button_);
    hear_ = checkBox("Monitor (hear the input; use headphones)");
    hear_->setObjectName("svInHear");
    setTip(hear_, "Plays the input through your speakers. Use headphones or it will howl.");
    // The stored switch counts as on only when it is the boolean true.
    const Json stored = store.get("inHear", false);
    hear_->setChecked(stored.is_boolean() && stored.get<bool>());
    row->addWidget(hear_);
    lay->addWidget(rowHolder);
    auto* meterRow = new QHBoxLayout;
    bar_ = new MeterBar;
    meterRow->addWidget(bar_, 1);
    text_ = new QLabel;
    text_->setObjectName("svInMeterText");
    text_->setTextFormat(Qt::PlainText);
    text_->setMinimumWidth(140);
    meterRow->addWidget(text_);
    lay->addLayout(meterRow);
    message_ = new QLabel;
    message_->setObjectName("svInMessage");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    lay->addWidget(message_);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { frame(); });
    connect(button_, &QPushButton::clicked, this, [this] { toggle(); });
    // Toggling stores the choice, tells the engine and mirrors the box in every other copy with
    // signals blocked, so the mirroring does not run this handler again.
    connect(hear_, &QCheckBox::toggled, this, [this](bool on) {
        store_.set("inHear", on);
        if (sound_) sound_->monitor().hear(on);
        for (InputMonitor* m : monitors())
            if (m != this) {
                const QSignalBlocker b(m->hear_);
                m->hear_->setChecked(on);
            }
    });
    // "Stop all" turns monitoring off through the store.
    storeListener_ = store_.onChange([this](const std::string& key) {
        // Other keys are ignored; the blocker keeps this store-driven update from writing back to
        // the store.
        if (key != "inHear") return;
        const Json v = store_.get("inHear", false);
        const QSignalBlocker b(hear_);
        hear_->setChecked(v.is_boolean() && v.get<bool>());
    });
    // Brings the new copy's button, timer and meter in line with the engine's current state.
    syncAll();
}

InputMonitor::~InputMonitor() {
    monitors().erase(this);
}

void InputMonitor::toggle() {
    // The engine's running state, not this widget, decides the action, so any copy can stop a test
    // that another copy started.
    if (sound_ && sound_->monitor().running())
        stop();
    else
        start();
}

void InputMonitor::start() {
    std::string msg;
    if (!sound_) {
        msg = MIC_NONE;
    } else {
        msg = sound_->monitor().start();
        // The label becomes the chosen input's device name; it stays empty when the stored id
        // matches no listed input.
        label_.clear();
        for (const auto& d : SoundDevice::audDevices())
            if (d.inputChannels > 0 && d.id == sound_->settings().audioIn) label_ = d.name;
    }
    // A fresh meter drops the previous test's readings in this copy.
    meter_ = InputMeter{};
    // Every copy shows the start message and takes the same device label.
    for (InputMonitor* m : monitors()) {
        setText(m->message_, QString::fromStdString(msg));
        m->label_ = label_;
    }
    emit said(QString::fromStdString(msg));
    syncAll();
}

void InputMonitor::stop() {
    if (sound_) sound_->monitor().stop();
    syncAll();
}

void InputMonitor::restartIfRunning() {
    // Does nothing without an engine or when no test is running.
    if (!sound_ || !sound_->monitor().running()) return;
    sound_->monitor().stop();
    start();
}

void InputMonitor::syncAll() {
    // Applied to every copy: while running each timer polls every FRAME_MS; when stopped each
    // timer halts and the bar resets to empty at -120 dB with the text "off".
    const bool running = sound_ && sound_->monitor().running();
    for (InputMonitor* m : monitors()) {
        setText(m->button_, running ? "\u25a0 Stop input" : "\u25b6 Test input");
        if (running) {
            m->timer_->start(FRAME_MS);
        } else {
            m->timer_->stop();
            m->bar_->setLevel(0, -120);
            setText(m->text_, "off");
        }
    }
}

void InputMonitor::frame() {
    AnalyserNode* a = sound_ ? sound_->monitor().analyser() : nullptr;
    // Without an analyser there is nothing to read, so syncAll derives every copy's state again
    // from the engine.
    if (!a) {
        syncAll();
        return;
    }
    // Each frame copies 2048 time-domain samples into a stack buffer and feeds them to the meter.
    float samples[2048];
    a->getFloatTimeDomainData(std::span<float>(samples, 2048));
    meter_.update(samples, 2048);
    bar_->setLevel(meter_.fill(), meter_.levelDb());
    text_->setText(QString::fromStdString(meter_.text(label_)));
}

QString InputMonitor::meterText() const {
    return text_->text();
}
QString InputMonitor::message() const {
    return message_->text();
}

} // namespace sv::gui
