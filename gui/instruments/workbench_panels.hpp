// The Synthesis tab's "Workbench" panel (undo, compare, mutate, morph, patch codes) and "Macros"
// panel, both over the core Workbench.
#pragma once

#include "core/instruments/workbench/workbench.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace sv {
class Library;
}

namespace sv::gui {

class WorkbenchPanel final : public QWidget {
    Q_OBJECT
  public:
    // `sliders` answers the controls on screen for Mutate; `library` fills "My patches".
    WorkbenchPanel(Workbench& wb, PatchController& pc, Library& library,
                   std::function<std::vector<SliderDesc>()> sliders, Rng& rng, QWidget* parent = nullptr);

    // Shows the workbench's state again (history, slot, morph).
    void refresh();
    // Refills the morph targets, keeping the selection.
    void fillTargets();

    void undo();
    void redo();

    // Tests and automation.
    QPushButton* undoButton() const { return undo_; }
    QPushButton* redoButton() const { return redo_; }
    QLabel* historyStatus() const { return histStatus_; }
    QPushButton* slotButton(char s) const { return s == 'A' ? slotA_ : slotB_; }
    QPushButton* copyOtherButton() const { return copyOther_; }
    QLabel* compareStatus() const { return abStatus_; }
    QSlider* mutateAmount() const { return amount_; }
    QPushButton* mutateButton() const { return mutate_; }
    QCheckBox* keepTypes() const { return keepTypes_; }
    QComboBox* morphTargets() const { return targets_; }
    QSlider* morphSlider() const { return morph_; }
    QLabel* morphReadOut() const { return morphOut_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* copyCodeButton() const { return copyCode_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* loadButton() const { return load_; }
    QLabel* codeMessage() const { return codeMsg_; }

  private:
    void copyCode();
    void loadCode();

    Workbench& wb_;
    PatchController& pc_;
    Library& lib_;
    std::function<std::vector<SliderDesc>()> sliders_;
    Rng& rng_;
    QPushButton *undo_, *redo_, *slotA_, *slotB_, *copyOther_, *mutate_, *keep_, *copyCode_, *load_;
    QLabel *histStatus_, *abStatus_, *amountOut_, *morphOut_, *codeMsg_;
    QSlider *amount_, *morph_;
    QCheckBox* keepTypes_;
    QComboBox* targets_;
    QLineEdit* code_;
    QTimer* abClear_;
    bool showingMorph_ = false;
};

class MacrosPanel final : public QWidget {
    Q_OBJECT
  public:
    // `fmt` answers an on-screen control's read-out for a path, when one is shown.
    MacrosPanel(Workbench& wb, PatchController& pc,
                std::function<std::function<std::string(double)>(const std::string& path)> fmt,
                QWidget* parent = nullptr);

    // Rebuilds the four rows from the patch (after a load, an assignment or an undo).
    void rebuild();
    // The sliders follow the patch's macro values (MIDI, undo).
    void refreshValues();

    // Tests and automation.
    QSlider* slider(int k) const { return rows_[k].slider; }
    QLineEdit* nameField(int k) const { return rows_[k].name; }
    QPushButton* assignButton(int k) const { return rows_[k].assign; }
    QLabel* readOut(int k) const { return rows_[k].readOut; }
    QLabel* assignHint() const { return hint_; }
    std::vector<QString> chipTexts(int k) const;

  private:
    struct Row {
        QPointer<QLineEdit> name;
        QPointer<QSlider> slider;
        QPointer<QLabel> readOut;
        QPointer<QPushButton> assign;
        QPointer<QWidget> chips;
    };
    Workbench& wb_;
    PatchController& pc_;
    std::function<std::function<std::string(double)>(const std::string&)> fmt_;
    QVBoxLayout* rowsLayout_;
    QLabel* hint_;
    std::vector<Row> rows_;
    bool refreshing_ = false;
};

} // namespace sv::gui
