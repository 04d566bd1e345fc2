// The Drum Synth's voice editor: model picker, hit, randomize, reset, one slider per parameter
// with its read-out, the Classic kit's note, and the choke group picker.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace sv {
class DrumKitState;
}

namespace sv::gui {

class ModuleGrid;

class DrumVoiceEditor final : public QWidget {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void(const std::string& key, double velocity)> hit;
        std::function<void(const QString& message)> say;
        std::function<void()> kitChanged; // the kit's name or voices changed
    };
    DrumVoiceEditor(DrumKitState& state, Hooks hooks, QWidget* parent = nullptr);

    // Shows the selected voice of the working kit.
    void refresh();

    QComboBox* modelPicker() const { return model_; }
    QComboBox* chokePicker() const { return choke_; }
    QPushButton* hitButton() const { return hit_; }
    QPushButton* randomButton() const { return random_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* copyButton() const { return copy_; }
    int sliderCount() const { return static_cast<int>(sliders_.size()); }
    QSlider* slider(int i) const { return sliders_[static_cast<size_t>(i)]; }
    QString readOut(int i) const;
    QString paramLabel(int i) const;
    QString classicNote() const;

    // The width of one column of slider rows.
    static constexpr int SLIDER_COLUMN = 330;

  private:
    void rebuildSliders();
    void setParam(int i, int pos);

    DrumKitState& state_;
    Hooks hooks_;
    QLabel* voiceLabel_ = nullptr;
    QComboBox* model_ = nullptr;
    QPushButton* hit_ = nullptr;
    QPushButton* random_ = nullptr;
    QPushButton* reset_ = nullptr;
    QWidget* controls_ = nullptr; // the model row and sliders (hidden for Classic)
    QWidget* sliderBox_ = nullptr;
    ModuleGrid* grid_ = nullptr;
    QWidget* classic_ = nullptr;
    QLabel* classicNote_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* chokeVoice_ = nullptr;
    QComboBox* choke_ = nullptr;
    std::vector<QWidget*> rows_;
    std::vector<QSlider*> sliders_;
    std::vector<QLabel*> labels_, readOuts_;
    std::vector<std::string> params_;
    std::string shownModel_, shownKey_;
    bool filling_ = false;
};

} // namespace sv::gui
