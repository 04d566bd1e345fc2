// The mixer panel: per channel Mute, Solo, a level meter and the Volume, Pan, Low, Mid, High and
// Pump sliders; the pump release; and the two cards of mixing advice.
#pragma once

#include "core/compose/mixer.hpp"

#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace sv::gui {

class SceneSound;

// A horizontal level bar: its length and whether it is hot.
class ChannelMeter final : public QWidget {
  public:
    explicit ChannelMeter(QWidget* parent = nullptr);
    void set(double fraction, bool hot);
    double fraction() const { return frac_; }
    bool hot() const { return hot_; }
    QSize sizeHint() const override { return {120, 8}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double frac_ = 0;
    bool hot_ = false;
};

class MixerPanel final : public QWidget {
    Q_OBJECT
  public:
    MixerPanel(SceneSound& sound, QWidget* parent = nullptr);

    // The slider of a channel's field ("vol", "pan", "lo", "mid", "hi", "duck"); "rel" for the
    // pump release (channel ignored). Null for the drums channel's pump.
    QSlider* slider(size_t channel, const std::string& field) const;
    QPushButton* muteButton(size_t ch) const { return rows_[ch].mute; }
    QPushButton* soloButton(size_t ch) const { return rows_[ch].solo; }
    QString valueText(size_t channel, const std::string& field) const;
    ChannelMeter* meter(size_t ch) const { return rows_[ch].meter; }
    QString meterText(size_t ch) const;
    // Reads the meters once (the timer does this every frame while shown).
    void updateMeters();
    // Stops the meters during an offline render.
    void setRendering(bool on) { rendering_ = on; }
    // Shows the settings (after they changed elsewhere).
    void refresh();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    struct Field {
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    struct Row {
        QPushButton* mute = nullptr;
        QPushButton* solo = nullptr;
        ChannelMeter* meter = nullptr;
        QLabel* meterText = nullptr;
        std::array<Field, 6> f; // vol pan lo mid hi duck
    };
    QWidget* buildChannel(size_t i);
    QWidget* buildAdvice(const QString& title, const std::vector<const char*>& lines);
    void changed(const std::function<void(MixSettings&)>& edit);
    void showValues();

    SceneSound& sound_;
    std::array<Row, 7> rows_;
    Field rel_;
    QTimer* timer_ = nullptr;
    bool rendering_ = false;
    bool syncing_ = false;
};

// "+1.5 dB", "C", "L 25%", "off", "45%", "180 ms": the panel's value texts.
QString mixValueText(const std::string& field, double v);

} // namespace sv::gui
