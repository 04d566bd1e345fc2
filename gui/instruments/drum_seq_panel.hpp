// The Drum Synth's "Step sequencer" panel: the "Drum patterns" toolbar (file, pattern, edit and
// send-to groups), the page picker, the grid and the step editor, and the sequencer's clock.
#pragma once

#include "core/compose/clip.hpp"
#include "core/instruments/drums/drum_seq.hpp"

#include <QFrame>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace sv {
class DrumSeqPlayer;
}

namespace sv::gui {

class DrumPlayers;
class DrumStepEditor;
class DsqGrid;
class PresetBar;
class Shell;

class DrumSeqPanel final : public QFrame {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void(const std::string& key, double velocity, double ahead)> hit;
        std::function<void(const std::string& key)> selectVoice; // select in the kit editor and play
        std::function<void(const QString& message)> say;
        std::function<void()> stopGroove; // the test groove's clock
        std::function<Clip()> grooveClip; // the selected test groove as a clip
    };
    DrumSeqPanel(Shell& shell, DrumPlayers& players, Hooks hooks, QWidget* parent = nullptr);
    ~DrumSeqPanel() override;

    // Seams for the destinations: Notation and the Tracker take a clip; the Studio takes the
    // expanded notes as a new drum track. Each button stays hidden until its taker is set.
    void setClipSender(std::function<void(const std::string& dest, const Clip& clip)> fn);
    struct StudioTrack {
        std::string name, kit, clipName;
        DsqStudioTake take;
    };
    void setStudioSender(std::function<void(const StudioTrack&)> fn);

    void play();
    void stop();
    bool playing() const;
    void setFill(bool on);
    bool fill() const;
    // Everything from the state: buttons, pages, grid, editor.
    void refresh();
    void select(const std::string& key, int step);

    // Actions (also what the buttons do).
    void newPatterns();
    void choosePattern(int pat);
    void setLength(int len);
    void copyTestGroove();
    void humanize();
    void copyTo(int pat);
    void clearPattern();
    void toStudio();
    // The Drum Synth destination of Send to: fills the current pattern from a clip's drum hits;
    // answers the new length.
    int fillFromClip(const Clip& clip);
    // The work safeguard's rule: no pattern has a step.
    bool workEmpty() const;

    DsqGrid* grid() const { return grid_; }
    DrumStepEditor* editor() const { return editor_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* patternButton(int i) const { return patButtons_[i]; }
    QComboBox* lengthPicker() const { return length_; }
    QSlider* swingSlider() const { return swing_; }
    QPushButton* fillButton() const { return fill_; }
    QCheckBox* allVoices() const { return all_; }
    QWidget* pagePicker() const { return pages_; }
    QWidget* sendGroup() const { return sendGroup_; }
    PresetBar* presetBar() const { return presets_; }
    QToolButton* copyToButton() const { return copyTo_; }
    DrumSeqPlayer& player() const { return *player_; }

  protected:
    void hideEvent(QHideEvent* e) override;

  private:
    QWidget* buildToolbar();
    QWidget* group(const QString& head, QWidget* parent, QWidget*& body);
    void changed();
    void refreshPages();
    void refreshGrid();
    void toggleCell(const std::string& key, int step);
    void editCell(const std::string& key, int step);
    void hearSelected();
    void loadSet(const Json& data);

    Shell& shell_;
    DrumPlayers& players_;
    Hooks hooks_;
    std::unique_ptr<DrumSeqPlayer> player_;
    QLabel* led_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* patButtons_[DSQ_PATTERNS] = {};
    QComboBox* length_ = nullptr;
    QSlider* swing_ = nullptr;
    QLabel* swingOut_ = nullptr;
    QPushButton* fill_ = nullptr;
    QCheckBox* all_ = nullptr;
    QToolButton* copyTo_ = nullptr;
    QWidget* sendGroup_ = nullptr;
    QPushButton* toNotation_ = nullptr;
    QPushButton* toTracker_ = nullptr;
    QPushButton* toStudio_ = nullptr;
    PresetBar* presets_ = nullptr;
    QWidget* pages_ = nullptr;
    DsqGrid* grid_ = nullptr;
    DrumStepEditor* editor_ = nullptr;
    std::string selKey_;
    int selStep_ = -1;
    int playing_ = -1;
    bool filling_ = false;
    std::function<void(const std::string&, const Clip&)> sendClip_;
    std::function<void(const StudioTrack&)> sendStudio_;
};

} // namespace sv::gui
