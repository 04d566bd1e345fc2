// The effect panels of a synth: "FX rack", "Drive · crush · chorus", "Delay" and "Reverb", each
// bound to a patch that the owner keeps. Every edit writes the patch and emits changed().
#pragma once

#include "core/audio/patch/patch.hpp"

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sv::gui {

class FxSlider;

class FxPanel : public QWidget {
    Q_OBJECT
public:
    FxPanel(Patch& patch, QWidget* parent);
    // Shows the patch's values again (after a load, undo or a macro).
    virtual void refresh() = 0;
    const std::vector<FxSlider*>& sliders() const { return sliders_; }

signals:
    void changed();

protected:
    QVBoxLayout* column_;
    Patch& patch_;
    std::vector<FxSlider*> sliders_;
};

// Built-in effects: sliders over fields of the patch's `fx` record.
class BuiltinFxPanel : public FxPanel {
    Q_OBJECT
public:
    void refresh() override;

protected:
    BuiltinFxPanel(Patch& patch, const QString& heading, QWidget* parent);
    FxSlider* add(double Fx::*field, const char* path, const char* label, double min, double max,
                  bool log = false, double step = 0.01);
    std::vector<double Fx::*> fields_;
};

class DriveCrushChorusPanel final : public BuiltinFxPanel {
    Q_OBJECT
public:
    explicit DriveCrushChorusPanel(Patch& patch, QWidget* parent = nullptr);
};

class DelayPanel final : public BuiltinFxPanel {
    Q_OBJECT
public:
    // `tempo` answers the Time tab's tempo for the "Sync:" buttons.
    DelayPanel(Patch& patch, std::function<double()> tempo, QWidget* parent = nullptr);
    void refresh() override;

private:
    QPushButton* mono_;
    QPushButton* ping_;
};

class ReverbPanel final : public BuiltinFxPanel {
    Q_OBJECT
public:
    explicit ReverbPanel(Patch& patch, QWidget* parent = nullptr);
};

class RackPanel final : public FxPanel {
    Q_OBJECT
public:
    explicit RackPanel(Patch& patch, QWidget* parent = nullptr);
    void refresh() override;
    QComboBox* picker() const { return picker_; }
    // Adds an effect of the picked type (nothing at 8 entries).
    void addPicked();
    // The rack as a mixer channel's inserts: its heading, the mixer's count line and empty note,
    // and no vocoder in the picker.
    void useMixerTexts(const QString& heading);

private:
    QWidget* card(int i);
    void edited(); // the patch changed shape: rebuild the cards, tell the owner

    QLabel* heading_;
    QLabel* count_;
    QLabel* full_;
    QLabel* empty_;
    QComboBox* picker_;
    QWidget* cards_ = nullptr;
    bool mixer_ = false;
};

} // namespace sv::gui
