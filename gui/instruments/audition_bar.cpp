// Audition loops play the patch from the clock's scheduled times and flash the keys they play.
#include "gui/instruments/audition_bar.hpp"

#include "core/instruments/audition.hpp"
#include "core/util/loop.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace sv::gui {

std::function<double()> audioClock(SynthPort* port, Loop& loop) {
    // Without a synth the page clock stands in, so a loop still steps and flashes keys.
    return [port, &loop] { return port ? port->now() : loop.nowMs() / 1000.0; };
}

AuditionBar::AuditionBar(AuditionDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
    setObjectName("svAudition");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    pattern_ = new QComboBox(this);
    pattern_->setObjectName("svAuditionPattern");
    for (const auto& p : AUDITION_PATTERNS())
        addItem(pattern_, QString::fromStdString(p.name));
    pattern_->setMinimumWidth(120); // may shrink below its longest name on narrow windows
    tempo_ = new NumberField({AUDITION_MIN_TEMPO, AUDITION_MAX_TEMPO}, AUDITION_DEFAULT_TEMPO, this);
    tempo_->setObjectName("svAuditionTempo");
    tempo_->setFixedWidth(52);
    setTip(tempo_, "Loop tempo in BPM (40 to 200)");
    auto* bpm = label("BPM", this);
    bpm->setObjectName("svNote");
    button_ = button("Loop", this);
    button_->setObjectName("svAuditionLoop");
    row->addWidget(pattern_);
    row->addWidget(tempo_);
    row->addWidget(bpm);
    row->addWidget(button_);
    row->addStretch(1);

    ClockOptions o;
    o.stepDur = [this] { return stepSeconds(); };
    o.onStep = [this](int step, double t, double d) { playStep(step, t, d); };
    o.onStart = [this] { setText(button_, "Stop"); };
    o.onStop = [this] { setText(button_, "Loop"); };
    clock_ =
        std::make_unique<Clock>(*deps_.loop, audioClock(deps_.port, *deps_.loop), std::move(o), deps_.clocks);
    connect(button_, &QPushButton::clicked, this, [this] { clock_->toggle(); });
}

AuditionBar::~AuditionBar() {
    // The clock's stop hook writes to the button: silence it before the widgets go.
    clock_->stop();
}

double AuditionBar::stepSeconds() const {
    return auditionStepSeconds(tempo_->value());
}

void AuditionBar::playStep(int step, double t, double d) {
    const std::string name = pattern_->currentData().toString().toStdString();
    const int r = deps_.root ? deps_.root() : 60;
    Keyboard* kb = deps_.keyboard ? deps_.keyboard() : nullptr;
    for (const AuditionNote& n : auditionStep(name, r, step)) {
        const double dur = n.length * d;
        if (deps_.port) deps_.port->playNote(n.note, t, dur, AUDITION_VELOCITY);
        if (kb) kb->flash(n.note, t, dur);
    }
}

} // namespace sv::gui
