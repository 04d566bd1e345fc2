// The Tracker tab: the painted screen with its toolbar, the playback controls, the track-count
// switch, BPM, instrument rename, demo, import, clear and new, exports, named saves and the
// practice list.
#pragma once

#include "core/audio/clock.hpp"
#include "core/compose/tracker/tk_editor.hpp"
#include "core/compose/tracker/tk_sound.hpp"

#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace sv::gui {

class PresetBar;
class SceneSound;
class Shell;
class TrackerScreen;

class TrackerTab final : public QWidget {
    Q_OBJECT
  public:
    explicit TrackerTab(Shell& shell, QWidget* parent = nullptr);
    ~TrackerTab() override;

    TkEditor& editor() { return ed_; }
    TrackerScreen* screen() const { return screen_; }
    QString message() const;
    // A control by its English label ("Load demo", "▶ Play", "Song", ...); toolbar buttons as
    // "tool:" + label ("tool:Open ▶", "tool:Clear").
    QPushButton* control(const QString& english) const;
    QLineEdit* renameField() const { return rename_; }
    QSpinBox* bpmField() const { return bpm_; }
    QComboBox* barsChoice() const { return bars_; }
    PresetBar* saveBar() const { return saves_; }
    QLabel* practiceLine(int i) const;

    bool playing() const;
    // Space: plays this screen's mode, or stops.
    void togglePlay(bool song);
    void stop();
    // Notes the engine asked for since the tab was made (the live sink may be absent).
    int notesStarted() const { return notes_; }
    const TkEngine& engine() const { return engine_; }

    void exportMidi();
    void exportWav();
    void finishRender();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    class Sink;
    QWidget* buildControls();
    QWidget* buildToolbar();
    QWidget* buildGrooveFill();
    QWidget* buildExport();
    QWidget* buildPractice();
    QPushButton* addButton(QWidget* row, const QString& english, const QString& tip = {},
                           const QString& key = {});
    void applyStyle();
    void redraw();
    void saveSoon();
    void saveNow();
    void say(const QString& text);
    void afterAction();
    void updatePractice();
    void updateMarks();
    TkSink* liveSink();
    void audition(int track, int note, double vel);
    void pressNew();
    void pollRender();

    Shell& shell_;
    SceneSound* sound_;
    TkEditor ed_;
    TkEngine engine_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<TkSoundSink> live_;
    void* liveKey_[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<Clock> clock_;
    int notes_ = 0;
    TrackerScreen* screen_ = nullptr;
    QLabel* msg_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* info_ = nullptr;
    QLineEdit* rename_ = nullptr;
    QSpinBox* bpm_ = nullptr;
    QComboBox* bars_ = nullptr;
    QComboBox* stepBox_ = nullptr;
    QComboBox* octBox_ = nullptr;
    QLabel* exportMsg_ = nullptr;
    PresetBar* saves_ = nullptr;
    QWidget* grooveRow_ = nullptr;
    std::map<QString, QPushButton*> controls_;
    std::vector<QLabel*> practice_;
    QTimer* practiceTimer_ = nullptr;
    QTimer* markTimer_ = nullptr;
    QTimer* renderPoll_ = nullptr;
    Loop::TimerId saveTimer_ = 0, newTimer_ = 0;
    bool newArmed_ = false;
    bool loading_ = false;

    struct RenderJob {
        RenderRequest req;
        std::unique_ptr<Drums> drums;
        int bars = 16;
        std::atomic<double> progress{0};
        std::atomic<bool> finished{false};
        RenderWavResult result;
    };
    std::unique_ptr<RenderJob> job_;
    std::unique_ptr<std::thread> worker_;
};

} // namespace sv::gui
