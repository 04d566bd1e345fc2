// "Listen and look": the Lab bus's waveform (left half) and spectrum (right half), read from its
// analyser while the view is shown.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QTimer;

namespace sv {
class AnalyserNode;
}

namespace sv::gui {

class FmlScope final : public QWidget {
    Q_OBJECT
  public:
    FmlScope(std::function<AnalyserNode*()> source, double sampleRate, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {640, 180}; }
    QSize minimumSizeHint() const override { return {260, 140}; }
    // Reads the analyser now (the timer does this about 30 times a second).
    void pull();
    void setSampleRate(double rate) { rate_ = rate; }

    static constexpr int WAVE_SAMPLES = 1024;
    static constexpr double SPEC_LO = 30, SPEC_HI = 20000; // Hz, drawn logarithmically
    static constexpr double DB_LO = -110, DB_HI = 0;
    // The first rising zero crossing in the first half of x (0 when there is none).
    static int triggerAt(const std::vector<float>& x);
    // Where a frequency sits across the spectrum half (0..1).
    static double specX(double hz);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    std::function<AnalyserNode*()> source_;
    double rate_;
    QTimer* timer_;
    std::vector<float> wave_; // WAVE_SAMPLES from the trigger
    std::vector<float> db_;   // one value per bin
};

} // namespace sv::gui
