// The Arrange Scenes tab: the arranger row, the song's timeline, the section table with mute
// chips, the scene list, and the mixer and Export panels.
#pragma once

#include "core/audio/clock.hpp"
#include "core/compose/song.hpp"
#include "core/util/random.hpp"

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sv::gui {

class ExportPanel;
class MixerPanel;
class SceneSound;
class Shell;

// One block per section, as wide as its bars, in its scene's colour; the playhead on top.
class SongTimeline final : public QWidget {
  public:
    explicit SongTimeline(QWidget* parent = nullptr);
    void setSong(const Song& song);
    void setPlay(std::optional<size_t> section, double position);
    QSize sizeHint() const override { return {600, 44}; }
    QSize minimumSizeHint() const override { return {120, 44}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

  private:
    Song song_;
    std::optional<size_t> current_;
    double pos_ = -1;
};

class ArrangeTab final : public QWidget {
    Q_OBJECT
  public:
    explicit ArrangeTab(Shell& shell, QWidget* parent = nullptr);
    ~ArrangeTab() override;

    const Song& song() const { return song_; }
    QString message() const;
    QString summary() const;
    QPushButton* playButton() const { return play_; }
    QCheckBox* loopToggle() const { return loop_; }
    QPushButton* captureButton() const { return capture_; }
    QComboBox* templatePicker() const { return tpl_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* clearButton() const { return clear_; }
    SongTimeline* timeline() const { return timeline_; }
    MixerPanel* mixer() const { return mixer_; }
    ExportPanel* exporter() const { return export_; }
    // A control of section row i, by name: "name", "scene", "bars", "fill", "up", "down", "dup",
    // "del", or a mixer part's chip ("chip:drums").
    QWidget* sectionControl(size_t i, const std::string& what) const;
    // A control of scene row i: "name", "chords", "update", "delete".
    QWidget* sceneControl(size_t i, const std::string& what) const;
    QString timeText() const;

    void captureScene();
    void buildFromTemplate(int index);
    void addSection();
    void pressClear();
    void togglePlay();
    void stopSong();
    bool playing() const;

  private:
    QWidget* buildArrangerRow();
    QWidget* card(const QString& title, QVBoxLayout*& body);
    void applyStyle();
    void save();
    void render();
    void renderSections();
    void renderScenes();
    void say(const QString& text);
    void songStep(double t, double d);
    HpState helper() const;
    double bpm() const;

    Shell& shell_;
    SceneSound* sound_; // shared with the other compose tabs
    Song song_;
    Rng rng_;
    QPushButton* play_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QLabel* time_ = nullptr;
    QPushButton* capture_ = nullptr;
    QComboBox* tpl_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* msg_ = nullptr;
    SongTimeline* timeline_ = nullptr;
    QScrollArea* tableScroll_ = nullptr;
    QWidget* secBox_ = nullptr;
    QGridLayout* secGrid_ = nullptr;
    QWidget* sceneBox_ = nullptr;
    QVBoxLayout* sceneList_ = nullptr;
    MixerPanel* mixer_ = nullptr;
    ExportPanel* export_ = nullptr;
    std::vector<std::map<std::string, QWidget*>> secCtl_, sceneCtl_;
    Loop::TimerId clearTimer_ = 0, msgTimer_ = 0;
    Loop::TimerId delTimer_ = 0;
    std::string armedDelete_; // the scene id whose deletion waits for a second click
    std::unique_ptr<Clock> clock_;
    int64_t songStep_ = 0;
    std::optional<PreparedSong> prepared_;
};

} // namespace sv::gui
