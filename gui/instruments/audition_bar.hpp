// The Keyboard panel's audition loop: a pattern, a tempo and a Loop / Stop button on a step clock.
#pragma once

#include "core/audio/clock.hpp"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QPushButton;

namespace sv {
class Loop;
}

namespace sv::gui {

class Keyboard;
class NumberField;
class SynthPort;

// The audio clock the synth plays on, in seconds (starts audio first if needed).
std::function<double()> audioClock(SynthPort* port, Loop& loop);

struct AuditionDeps {
    Loop* loop = nullptr;
    ClockSet* clocks = nullptr; // the program's clocks, so Stop all stops the loop too
    SynthPort* port = nullptr;
    std::function<int()> root;           // the pattern's root note, read at every step
    std::function<Keyboard*()> keyboard; // the piano that shows the notes (may change)
};

class AuditionBar final : public QWidget {
    Q_OBJECT
  public:
    AuditionBar(AuditionDeps deps, QWidget* parent = nullptr);
    ~AuditionBar() override;

    QComboBox* patternBox() const { return pattern_; }
    NumberField* tempoField() const { return tempo_; }
    QPushButton* loopButton() const { return button_; }
    Clock& clock() { return *clock_; }
    bool running() const { return clock_->running(); }
    void stop() { clock_->stop(); }
    // Seconds per step at the tempo shown.
    double stepSeconds() const;

  private:
    void playStep(int step, double t, double d);

    AuditionDeps deps_;
    QComboBox* pattern_;
    NumberField* tempo_;
    QPushButton* button_;
    std::unique_ptr<Clock> clock_;
};

} // namespace sv::gui
