// The Sequencer's "Mixer & FX" panel: a strip per track, the master strip with the reverb and
// delay returns, and the detail area of one track with its EQ, automation lanes and FX rack.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace sv::gui {

class FxSlider;
class RackPanel;
class SeqSession;

// A labelled slider with a read-out; drags report through `moved`.
class SeqKnob final : public QWidget {
    Q_OBJECT
  public:
    SeqKnob(const QString& label, double min, double max, double step, std::function<QString(double)> fmt,
            QWidget* parent = nullptr);
    void setValue(double v, const QString& mark = {}); // no signal; a mark (" ⟳", " ●") after the read-out
    double value() const { return value_; }
    QString readout() const;
    QSlider* slider() const { return slider_; }
    bool dragging() const;
    std::function<void(double)> moved;

  private:
    double min_, max_, step_, value_ = 0;
    std::function<QString(double)> fmt_;
    QSlider* slider_;
    QLabel* read_;
};

class SeqMeter final : public QWidget {
  public:
    explicit SeqMeter(QWidget* parent = nullptr);
    void setLevel(double u, bool hot);
    double level() const { return u_; }
    QSize sizeHint() const override { return {80, 8}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double u_ = 0, hold_ = 0;
    bool hot_ = false;
};

class SeqLaneCanvas;

class SeqMixer final : public QWidget {
    Q_OBJECT
  public:
    explicit SeqMixer(SeqSession& s, QWidget* parent = nullptr);
    ~SeqMixer() override;
    void refresh();
    // Follows automation at the playhead (the knobs of the shown track).
    void playheadMoved();

    // Strip control of track i: "vol", "pan", "sr", "sd".
    SeqKnob* knob(int ti, const std::string& key) const;
    QPushButton* fxButton(int ti) const { return strips_[size_t(ti)].fx; }
    QPushButton* eqTag(int ti) const { return strips_[size_t(ti)].eq; }
    QPushButton* autoTag(int ti) const { return strips_[size_t(ti)].autoTag; }
    SeqKnob* masterKnob(const std::string& key) const;
    QPushButton* tabButton(const std::string& tab) const;
    RackPanel* rack() const { return rack_; }
    SeqLaneCanvas* lane() const { return lane_; }
    QComboBox* paramPicker() const { return param_; }
    QComboBox* shapePicker() const { return shape_; }
    QLabel* laneInfo() const { return laneInfo_; }
    QPushButton* eqOnButton() const { return eqOn_; }
    const std::vector<FxSlider*>& eqSliders() const { return eqSliders_; }
    QLabel* detailTitle() const { return detail_; }
    // Shows a track's detail area on a tab ("eq", "auto", "fx").
    void showDetail(int ti, const std::string& tab);
    // A knob moved: recorded into the lane while recording and playing, else set.
    void knobMoved(int ti, const std::string& key, double v, bool detail);

  signals:
    void tracksChanged();

  private:
    struct Strip {
        QLabel* name = nullptr;
        QPushButton *mute = nullptr, *solo = nullptr, *fx = nullptr, *eq = nullptr, *autoTag = nullptr;
        QLabel* midi = nullptr;
        SeqMeter* meter = nullptr;
        std::array<SeqKnob*, 4> knobs{};
    };
    QWidget* buildStrip(int ti);
    QWidget* buildMaster();
    QWidget* buildDetail();
    void refreshDetail();
    void refreshEq();
    void refreshAuto();
    void refreshRack();
    void meters();
    void saveTrack(int ti);

    SeqSession& s_;
    std::array<Strip, 8> strips_;
    std::vector<std::pair<std::string, SeqKnob*>> master_;
    SeqMeter* masterMeter_ = nullptr;
    QComboBox* dtime_ = nullptr;
    QLabel* detail_ = nullptr;
    std::vector<std::pair<std::string, QPushButton*>> tabs_;
    std::vector<QWidget*> pages_; // EQ, Automation, FX rack
    // EQ tab
    QLabel* eqTitle_ = nullptr;
    QPushButton *eqOn_ = nullptr, *eqFlat_ = nullptr;
    QWidget* eqCurve_ = nullptr;
    QWidget* eqBox_ = nullptr;
    std::vector<FxSlider*> eqSliders_;
    // Automation tab
    QLabel* autoTitle_ = nullptr;
    QComboBox *param_ = nullptr, *shape_ = nullptr;
    QCheckBox *smooth_ = nullptr, *erase_ = nullptr;
    QWidget* laneButtons_ = nullptr;
    SeqLaneCanvas* lane_ = nullptr;
    QLabel* laneInfo_ = nullptr;
    // FX rack tab
    Patch rackHolder_;
    RackPanel* rack_ = nullptr;
    QWidget* rackBox_ = nullptr;
    int rackShown_ = -1;
    std::string rackName_;
    QTimer* meterTimer_ = nullptr;
    bool refreshing_ = false;
};

} // namespace sv::gui
