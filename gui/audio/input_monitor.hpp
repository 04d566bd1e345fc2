// The input monitor's control block: "▶ Test input"/"■ Stop input", the switch that plays the
// input through the speakers, and the level meter. Every copy shows the same state.
#pragma once

#include "core/audio/input_meter.hpp"
#include "core/audio/sound.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace sv {
class Store;
}

namespace sv::gui {

// Draws the meter bar: filled (dB + 60) / 60 of its width in the level's colour.
class MeterBar final : public QWidget {
  public:
    explicit MeterBar(QWidget* parent = nullptr);
    void setLevel(double fill, double db);
    QSize sizeHint() const override { return {200, 10}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double fill_ = 0;
    double db_ = -120;
};

class InputMonitor final : public QWidget {
    Q_OBJECT
  public:
    // sound may be null (no engine): starting then reports that no input was found.
    InputMonitor(Sound* sound, Store& store, QWidget* parent = nullptr);
    ~InputMonitor() override;
    // Stops and starts a running monitor again (after the chosen input changed).
    void restartIfRunning();
    QString meterText() const;
    QString message() const;

  signals:
    // A message to show ("Listening to …", an error text).
    void said(const QString& text);

  private:
    void toggle();
    void start();
    void stop();
    void frame();
    void syncAll();

    Sound* sound_;
    Store& store_;
    QPushButton* button_;
    QCheckBox* hear_;
    MeterBar* bar_;
    QLabel* text_;
    QLabel* message_;
    QTimer* timer_;
    InputMeter meter_;
    std::string label_;
    uint64_t storeListener_ = 0;
};

} // namespace sv::gui
