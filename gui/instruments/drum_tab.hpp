// The Drum Synth tab: kit panel (picker, name, save, delete, about line), test groove row,
// 14 pads with keys 1..9, the voice editor and the choke picker.
#pragma once

#include "core/audio/clock.hpp"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sv::gui {

class DrumPlayers;
class DrumSeqPanel;
class HeldKeys;
class DrumVoiceEditor;
class Shell;

class DrumTab final : public QWidget {
    Q_OBJECT
  public:
    DrumTab(Shell& shell, DrumPlayers& players, QWidget* parent = nullptr);
    ~DrumTab() override;

    // Seams for later tabs: sending the test groove as a clip, and rendering to the Sampler.
    // The rows stay hidden until these are set.
    void setGrooveSender(std::function<void(const std::string& dest)> fn);
    void setSamplerSender(std::function<void(bool wholeKit)> fn);

    // Plays one hit of the voice on the live target (velocity 0..1), `ahead` seconds from now.
    void hit(const std::string& key, double velocity = 0.95, double ahead = 0.005);
    void selectVoice(const std::string& key, bool play);
    // What was played last (tests).
    const std::vector<std::string>& played() const { return played_; }

    QComboBox* kitPicker() const { return kitPick_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return del_; }
    QString aboutText() const;
    QString message() const;
    QPushButton* pad(int i) const { return pads_[static_cast<size_t>(i)]; }
    DrumVoiceEditor* editor() const { return editor_; }
    QPushButton* playButton() const { return play_; }
    QComboBox* groovePicker() const { return groove_; }
    QSpinBox* bpmBox() const { return bpm_; }
    DrumSeqPanel* sequencer() const { return seq_; }
    bool groovePlaying() const;

    void pressSave();
    void pressDelete();
    void say(const QString& text);
    // Rebuilds the kit panel, pads and editor from the state.
    void refresh();

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    QWidget* buildKitPanel();
    QWidget* buildGrooveRow();
    QWidget* buildPads();
    void fillKits();
    void chooseKit(int index);
    void toggleGroove();
    void grooveStep(int step, double t, double d);
    void updatePads();
    void setLed(bool on);

    Shell& shell_;
    DrumPlayers& players_;
    QComboBox* kitPick_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* del_ = nullptr;
    QLabel* about_ = nullptr;
    QLabel* led_ = nullptr;
    QPushButton* play_ = nullptr;
    QComboBox* groove_ = nullptr;
    QSpinBox* bpm_ = nullptr;
    QCheckBox* genre_ = nullptr;
    QWidget* sendRow_ = nullptr;
    QWidget* samplerRow_ = nullptr;
    std::vector<QPushButton*> pads_;
    DrumVoiceEditor* editor_ = nullptr;
    DrumSeqPanel* seq_ = nullptr;
    QLabel* msg_ = nullptr;
    std::function<void(const std::string&)> sendGroove_;
    std::function<void(bool)> toSampler_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<HeldKeys> strokes_;
    bool filling_ = false;
    bool delArmed_ = false;
    uint64_t delTimer_ = 0;
    uint64_t msgTimer_ = 0;
    std::vector<std::string> played_;
};

} // namespace sv::gui
