// The Synthesis tab: the patch panel and browser, the keyboard, and the module column built from
// the current patch.
#pragma once

#include "core/instruments/controls.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/instruments/workbench/workbench.hpp"
#include "core/util/random.hpp"

#include "gui/widgets/input_policy.hpp"

#include <QPointer>

#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QFrame;
class QTimer;

namespace sv::gui {

class AuditionBar;
class MacrosPanel;
class WorkbenchPanel;
class PatchLevelSlider;
class WheelStrip;

class Keyboard;
class PatchCtls;
class PresetBar;
class Shell;
class SynthPort;

// Width of one module panel; the column fits as many as the window allows.
inline constexpr int MODULE_WIDTH = 318;

class SynthTab final : public QWidget {
    Q_OBJECT
  public:
    SynthTab(Shell& shell, SynthPort* port, QWidget* parent = nullptr);
    ~SynthTab() override;

    PatchController& controller() { return *pc_; }
    PatchCtls& ctls() { return *ctls_; }
    Workbench& workbench() { return *wb_; }
    WorkbenchPanel* workbenchPanel() const { return wbPanel_; }
    MacrosPanel* macrosPanel() const { return macros_; }
    void loadPatch(const Patch& p, const std::string& name, LoadOptions opts = {});
    // Rebuilds the module column from the current patch.
    void buildMods();
    // Engine readiness changed (or may have).
    void refreshEngine();

    // Browser.
    QLineEdit* searchField() const { return search_; }
    QPushButton* favouritesButton() const { return favOnly_; }
    QPushButton* categoryButton(const QString& english) const;
    QString countText() const;
    QString emptyText() const;
    // The chips shown, in order, and the group headings.
    std::vector<std::string> shownNames() const;
    std::vector<std::string> shownGroups() const;
    QPushButton* chip(const std::string& name) const;
    QPushButton* star(const std::string& name) const;
    QLabel* patchNameLabel() const { return name_; }

    // Keyboard.
    Keyboard* keyboard() const { return kb_; }
    int keyboardStart() const { return kbStart_; }
    QPushButton* octaveDown() const { return octDown_; }
    QPushButton* octaveUp() const { return octUp_; }
    QPushButton* holdButton() const { return hold_; }
    QString holdText() const;
    QString octaveText() const;
    std::set<int> latched() const;
    std::set<int> sounding() const; // notes held down (not latched)
    void setOctave(int start);
    void setHold(bool on);
    void releaseAll();
    AuditionBar* audition() const { return audition_; }
    WheelStrip* bendWheel() const { return bend_; }
    WheelStrip* modWheel() const { return mw_; }
    // Shows a wheel position ("bend" -1..1, "mw" 0..1) without sending it, as controller input does.
    void wheelShow(const std::string& kind, double v);

    // Modules.
    QString engineText() const;
    QString warningText() const;
    QString oscHeadingText() const;
    // The engine load line under the oscillators; refreshed every LOAD_REFRESH_MS while shown.
    static constexpr int LOAD_REFRESH_MS = 500;
    QString loadText() const;
    void refreshLoad();
    QWidget* module(const QString& title) const;
    std::vector<QString> moduleTitles() const;
    // Where the effect panels and the patch level controls go.
    QWidget* fxSlot() const { return fxSlot_; }
    QWidget* levelSlot() const { return levelSlot_; }

    // Additive panels: the frame edited in each oscillator slot (0-based, held to the frames
    // there are) and the message line under Resynthesize.
    int addFrame(int osc) const;
    QString addMessage(int osc) const;
    // Redraws every additive spectrum of the module column.
    void drawAdd();
    // Asks for the file Resynthesize analyses (the open dialog when unset); an empty answer means
    // none was chosen.
    std::function<QString()> pickSampleFile;
    // Saves additive frames as a user wavetable and answers the name saved; while it is empty
    // (no user wavetables) the panel offers no saving.
    std::function<std::optional<std::string>(const std::string& name, const std::vector<SpecFrame>& frames)>
        saveWavetable;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void buildPatchPanel(QVBoxLayout* col);
    void buildBrowser(QVBoxLayout* panel);
    void buildKeyboardPanel(QVBoxLayout* col);
    void buildWorkbench(QVBoxLayout* col);
    // Mutate moves what is on screen: the module sliders and the effect sliders.
    std::vector<SliderDesc> shownSliders() const;
    void rebuildBrowser();
    void rebuildKeyboard();
    void refreshHold();
    void wireHooks();
    void structuralEdit(const std::string& path);
    void restartLatched();
    void noteDown(int midi);
    void noteUp(int midi);
    void start(int midi, bool latch);
    void stop(int midi);
    bool handleKey(QKeyEvent* e, bool down);
    void keyUp(int key);

    // Module panels.
    QFrame* panel(const QString& title, const QString& subtitle, QVBoxLayout*& body);
    // A bare module card with its column; every panel of the tab sits on one.
    static QFrame* card(QWidget* parent, QVBoxLayout*& body, int padX = 12, int padY = 10);
    QWidget* note(const QString& english);
    void oscillatorsPanel();
    void oscPanel(int i);
    void mixerPanel();
    void filterPanel();
    void filter2Panel();
    // The four-operator FM controls inside the module of oscillator i.
    void fm4Controls(int i, QVBoxLayout* body);
    // The physical-model and additive controls inside the module of oscillator i.
    void physControls(int i, QVBoxLayout* body);
    void addControls(int i, QVBoxLayout* body);
    void resynthControls(int i, QVBoxLayout* body);
    void analyse(int i);
    // Asks for the sample file; false when none was chosen.
    bool chooseResynthFile();
    void showAddMessage(int i, const QString& text);
    // A frame operation of oscillator i's additive panel: edits, rebuilds, restarts held notes.
    void editFrames(int i);
    void envPanel(const QString& title, const QString& subtitle, const std::string& key);
    void lfoPanel(int n);
    Lfo& lfo(int n);      // LFO 1 or 2 of the patch being edited
    double tempo() const; // the Time tab's tempo, for the sync buttons
    void lfoShapePanel(int n, QVBoxLayout* body);
    // Step LFO, MSEG envelope and Sample & hold, in that order.
    void modPanels();
    void stepLfoPanel();
    void msegPanel();
    void sampleHoldPanel();
    void voicingPanel();
    void matrixPanel();

    Shell& shell_;
    SynthPort* port_;
    std::unique_ptr<PatchController> pc_;
    PatchCtls* ctls_;
    std::unique_ptr<Workbench> wb_;
    WorkbenchPanel* wbPanel_ = nullptr;
    MacrosPanel* macros_ = nullptr;

    QLabel* engine_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* levelSlot_ = nullptr;
    PatchLevelSlider* levelSlider_ = nullptr;
    PresetBar* bar_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* favOnly_ = nullptr;
    std::vector<QPushButton*> catButtons_;
    std::string category_ = "All";
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* chipsHost_ = nullptr;
    QVBoxLayout* chipsLayout_ = nullptr;
    std::vector<BrowserItem> items_;
    std::map<std::string, QPushButton*> chips_, stars_;
    std::vector<std::string> groups_;

    QWidget* kbHost_ = nullptr;
    Keyboard* kb_ = nullptr;
    int kbStart_ = KB_DEFAULT;
    QLabel* octLabel_ = nullptr;
    QPushButton* octDown_ = nullptr;
    QPushButton* octUp_ = nullptr;
    QPushButton* hold_ = nullptr;
    QPushButton* releaseAll_ = nullptr;
    QLabel* holdLine_ = nullptr;
    std::map<int, int> held_;                     // midi -> voice handle, notes held down
    std::map<int, int> latched_;                  // midi -> voice handle, notes latched by Hold
    std::map<int, std::pair<int, int>> keysDown_; // computer key -> (midi, start when pressed)
    std::unique_ptr<HeldKeys> strokes_;           // computer keys without their auto-repeat
    bool holdOn_ = false;
    AuditionBar* audition_ = nullptr;
    WheelStrip* bend_ = nullptr;
    WheelStrip* mw_ = nullptr;

    QWidget* mods_ = nullptr;
    QWidget* fxSlot_ = nullptr;
    QLabel* oscHeading_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* load_ = nullptr;
    QTimer* loadTimer_ = nullptr;
    bool showAllSlots_ = false;
    std::array<int, NOSC> addFrame_{};
    std::array<QString, NOSC> addMsg_;   // English text (the measured parts are numbers and a file name)
    std::array<int, NOSC> addFrames_{8, 8, 8, 8, 8, 8, 8, 8}; // frames Resynthesize makes
    std::array<bool, NOSC> addSweep_{true, true, true, true, true, true, true, true};
    QString resynthFile_; // the sample file chosen for Resynthesize
    Rng rng_{static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    bool rebuildQueued_ = false;
    uint64_t libListener_ = 0;
};

} // namespace sv::gui
