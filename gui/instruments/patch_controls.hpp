// Patch-bound controls: sliders, toggle rows and drop-downs addressed by a dotted path into the
// current patch. Each slider carries its path, range, step, log flag and label as properties, so
// Mutate, macro assignment and MIDI learn can read what it moves.
#pragma once

#include "core/util/json.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

namespace sv {
class PatchController;
}

namespace sv::gui {

using ReadOut = std::function<std::string(double)>;

struct CtlSpec {
    std::string path;
    QString label;
    double min = 0, max = 1, step = 0.01;
    ReadOut fmt;
    bool log = false;
};

struct SegOption {
    QString label;
    Json value; // a string, or a number for numeric fields
};

class PatchCtls final : public QObject {
    Q_OBJECT
  public:
    // structural: the edit changes what the voice is made of (rebuild panels, restart latches).
    PatchCtls(PatchController& pc, std::function<void(const std::string& path)> structural,
              QObject* parent = nullptr);

    // A labelled slider with a read-out. Linear sliders move in `step`; log sliders run 0..1000.
    QWidget* ctl(const CtlSpec& spec);
    // A row of toggle buttons; the one matching the current value is checked.
    QWidget* segCtl(const std::string& path, const std::vector<SegOption>& options, bool structural = false);
    // A drop-down with a label.
    QWidget* selCtl(const std::string& path, const std::vector<SegOption>& options, const QString& label,
                    bool structural = false);
    // Re-reads every control from the patch.
    void refreshCtls();
    // The sliders on screen now.
    std::vector<CtlSpec> specs() const;
    // Runs after a slider's change is committed: a click, a key, or the end of a drag.
    std::function<void(const std::string& path)> committed;
    // Forgets every control (the panels they sit in are being rebuilt).
    void clear();

    // Tests and automation: the slider bound to a path (nullptr when none is shown).
    QSlider* slider(const std::string& path) const;
    QLabel* readOut(const std::string& path) const;
    // Moves the slider of a path to a value as a user would.
    bool setFromUser(const std::string& path, double value);

    // Slider position of a value, and back.
    static int toPos(const CtlSpec& s, double v);
    static double fromPos(const CtlSpec& s, int pos);

  private:
    struct Slider {
        CtlSpec spec;
        QPointer<QSlider> slider;
        QPointer<QLabel> readOut;
    };
    struct Choice {
        std::string path;
        std::vector<SegOption> options;
        std::vector<QPointer<QAbstractButton>> buttons;
        QPointer<QComboBox> box;
    };
    void write(const std::string& path, const Json& value, bool structural);
    void showChoice(Choice& c);
    Json current(const std::string& path) const;

    PatchController& pc_;
    std::function<void(const std::string&)> structural_;
    std::vector<Slider> sliders_;
    std::vector<Choice> choices_;
    bool refreshing_ = false;
    uint64_t gen_ = 0; // bumped by clear()
};

} // namespace sv::gui
