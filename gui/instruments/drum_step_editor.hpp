// The step editor of the drum sequencer: velocity, chance, nudge, condition, ratchet and the
// parameter locks of one selected step.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace sv {
class DrumKitState;
struct DsqState;
struct DsqStep;
} // namespace sv

namespace sv::gui {

class ModuleGrid;

class DrumStepEditor final : public QWidget {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void()> changed;  // the step changed: redraw and store
        std::function<void()> hear;     // "▶ Hear this hit"
        std::function<void()> deleted;  // "Delete step"
        std::function<void()> lockPlay; // a lock slider was released
    };
    DrumStepEditor(DsqState& seq, DrumKitState& kit, Hooks hooks, QWidget* parent = nullptr);

    // Shows the step at (key, i) of the current pattern, or the hint when key is empty.
    void showStep(const std::string& key, int i);
    void refresh() { showStep(key_, index_); }

    QString hintText() const;
    QString heading() const;
    QSlider* velocity() const { return vel_; }
    QSlider* chance() const { return chance_; }
    QSlider* nudge() const { return nudge_; }
    QComboBox* condition() const { return cond_; }
    QComboBox* ratchet() const { return ratchet_; }
    QPushButton* hearButton() const { return hear_; }
    QPushButton* clearLocksButton() const { return clearLocks_; }
    QPushButton* deleteButton() const { return delete_; }
    int lockCount() const { return static_cast<int>(lockBoxes_.size()); }
    QCheckBox* lockBox(int i) const { return lockBoxes_[static_cast<size_t>(i)]; }
    QSlider* lockSlider(int i) const { return lockSliders_[static_cast<size_t>(i)]; }
    QString lockReadOut(int i) const;
    QString noLocksText() const;

  private:
    DsqStep* step() const;
    void rebuildLocks(const std::string& model);
    void showValues();

    DsqState& seq_;
    DrumKitState& kit_;
    Hooks hooks_;
    std::string key_;
    int index_ = -1;
    std::string lockModel_;
    bool filling_ = false;
    QLabel* hint_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* head_ = nullptr;
    QPushButton* hear_ = nullptr;
    QPushButton* clearLocks_ = nullptr;
    QPushButton* delete_ = nullptr;
    QSlider* vel_ = nullptr;
    QSlider* chance_ = nullptr;
    QSlider* nudge_ = nullptr;
    QLabel* velOut_ = nullptr;
    QLabel* chanceOut_ = nullptr;
    QLabel* nudgeOut_ = nullptr;
    QComboBox* cond_ = nullptr;
    QComboBox* ratchet_ = nullptr;
    QLabel* noLocks_ = nullptr;
    QWidget* lockBox_ = nullptr;
    ModuleGrid* lockGrid_ = nullptr;
    std::vector<QWidget*> lockRows_;
    std::vector<QCheckBox*> lockBoxes_;
    std::vector<QSlider*> lockSliders_;
    std::vector<QLabel*> lockOuts_;
    std::vector<std::string> lockParams_;
};

} // namespace sv::gui
