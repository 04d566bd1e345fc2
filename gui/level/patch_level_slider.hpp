// The "Patch level" slider of the Synthesis tab's patch bar: the patch's output trim, -30 to
// 18 dB in steps of 0.5.
#pragma once

#include <QWidget>

class QLabel;
class QSlider;

namespace sv::gui {

class PatchLevelSlider final : public QWidget {
    Q_OBJECT
  public:
    explicit PatchLevelSlider(QWidget* parent = nullptr);
    double trim() const;
    // A loaded patch moves the slider to its trim (no signals).
    void setTrim(double db);
    QSlider* slider() const { return slider_; }
    // "+1.5 dB", "-30.0 dB".
    static QString readout(double db);

  signals:
    // While it moves: the synth sets trim and the post gain smoothly.
    void moved(double db);
    // On release: the tab records a history step and re-measures auto level 300 ms later.
    void released(double db);

  private:
    QSlider* slider_;
    QLabel* value_;
};

} // namespace sv::gui
