// The FM Lab tab: presets and modes, the DX7 import row, breeding and morphing, the matrix and
// XY pad, operators, envelopes, LFO, DX7 export and a 25-key keyboard with computer keys.
#pragma once

#include "core/instruments/fmlab/fml_bake.hpp"
#include "core/instruments/fmlab/fml_lab.hpp"
#include "core/util/random.hpp"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace sv {
class LevelWait;
struct Patch;
} // namespace sv

namespace sv::gui {

class FmlEnvView;
class FmlScope;
class FmlMatrixView;
class FmlSound;
class FmlXYPad;
class Keyboard;
class Shell;
class SynthPort;

class FmlTab final : public QWidget {
    Q_OBJECT
  public:
    FmlTab(Shell& shell, SynthPort* mainSynth, QWidget* parent = nullptr);
    ~FmlTab() override;

    FmlLab& lab() { return *lab_; }
    QString message() const;
    void say(const QString& english);

    // What the buttons do.
    void loadPreset(const std::string& name);
    void setMode(int mode);
    void randomPatch(bool extreme);
    void toggleDrone();
    void allNotesOff();
    void sendToSynth();
    void importFile(const QString& path);
    void loadVoice(int i);
    void breed();
    void pickChild(int i);
    void backToParent();
    void exportVoice();
    void exportBank();
    // Bakes the sweep chosen in the picker on a worker thread; finishBake() takes the result
    // (the poll timer calls it; tests may call it after waiting).
    void startBake();
    bool baking() const { return bakeJob_ != nullptr; }
    void finishBake();
    void useBaked();
    // Copies synth oscillator `slot`'s patch into the Lab and links the Lab to it.
    void editOscillator(int slot, const Json& fml);
    // A note from a MIDI input (velocity 1..127, 0 when none was sent); heard while the tab shows.
    void midiNote(int midi, bool on, int velocity = 0);
    void setOctave(int octave);
    int octave() const { return octave_; }
    // Plays or releases a Lab note (velocity 0..1).
    void note(int midi, bool on, double velocity = 0.8);
    const std::vector<int>& heldNotes() const { return held_; }

    // Widgets for tests.
    QComboBox* presetPicker() const { return presets_; }
    QComboBox* voicePicker() const { return voicePick_; }
    QLabel* importHint() const { return hint_; }
    QLabel* linkNote() const { return linkNote_; }
    QPushButton* unlinkButton() const { return unlink_; }
    FmlMatrixView* matrix() const { return matrix_; }
    FmlXYPad* xyPad() const { return xy_; }
    FmlEnvView* envView() const { return env_; }
    Keyboard* keyboard() const { return keys_; }
    QLabel* exportPreview() const { return preview_; }
    QSpinBox* slotBox() const { return slot_; }
    QSlider* morphSlider() const { return morph_; }
    const std::vector<QPushButton*>& childButtons() const { return childButtons_; }
    QWidget* operatorsPanel() const { return opsPanel_; }
    QComboBox* bakeSweep() const { return bakeSweep_; }
    QLineEdit* bakeName() const { return bakeName_; }
    QPushButton* bakeButton() const { return bakeBtn_; }
    QPushButton* bakeUseButton() const { return bakeUse_; }
    QLabel* bakeStatus() const { return bakeStatus_; }
    FmlScope* scope() const { return scope_; }
    // Whether the main synth is held silent until its new patch is measured.
    bool waitingForLevel() const { return levelWait_ != nullptr; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    QWidget* buildTop();
    QWidget* buildImportRow();
    QWidget* buildBreed();
    QWidget* buildMatrixAndPad();
    QWidget* buildOperators();
    QWidget* buildEnvelopes();
    QWidget* buildLfo();
    QWidget* buildExport();
    QWidget* buildKeyboard();
    QWidget* buildBake();
    QWidget* buildListen();
    // Replaces the main synth patch as a whole (through the Synthesis tab when it is built).
    void loadMainPatch(const Patch& p);
    void releaseFade();
    void applyEdit(bool structural);
    void refresh();
    void refreshOps();
    void refreshLfo();
    void refreshImport();
    void refreshLink();
    void refreshExport();
    void refreshXY();
    void refreshEnvButtons();
    void xyMoved(double u, double v);
    void editOp(int k, const char* field, double value);
    void onStoreChange(const std::string& key);
    bool copyToSynth(int slot, const Json& fml);
    Json secondParent(Rng& rng);

    Shell& shell_;
    SynthPort* mainSynth_;
    std::unique_ptr<FmlSound> sound_;
    std::unique_ptr<FmlLab> lab_;
    bool filling_ = false;
    bool sending_ = false;
    uint64_t storeListener_ = 0;
    int octave_ = 3;
    std::vector<int> held_;
    std::optional<int> drone_;
    int envSel_ = 0;
    double verb_ = 0.15;
    Json parent_;
    std::vector<Json> children_;
    int childPicked_ = -1;

    QComboBox* presets_ = nullptr;
    std::vector<QPushButton*> modeButtons_;
    QPushButton* drone_btn_ = nullptr;
    QCheckBox* hq_ = nullptr;
    QLabel* linkNote_ = nullptr;
    QPushButton* unlink_ = nullptr;
    QWidget* linkRow_ = nullptr;
    QLabel* msg_ = nullptr;
    QLabel* bankName_ = nullptr;
    QComboBox* voicePick_ = nullptr;
    QWidget* voiceRow_ = nullptr;
    QLabel* hint_ = nullptr;
    QComboBox* parentPick_ = nullptr;
    QSlider* mut_ = nullptr;
    QLabel* mutRead_ = nullptr;
    QWidget* childRow_ = nullptr;
    std::vector<QPushButton*> childButtons_;
    QPushButton* again_ = nullptr;
    QPushButton* back_ = nullptr;
    QSlider* morph_ = nullptr;
    FmlMatrixView* matrix_ = nullptr;
    FmlXYPad* xy_ = nullptr;
    QComboBox* xAxis_ = nullptr;
    QComboBox* yAxis_ = nullptr;
    QSlider* index_ = nullptr;
    QLabel* indexRead_ = nullptr;
    QSlider* warp_ = nullptr;
    QLabel* warpRead_ = nullptr;
    QWidget* opsPanel_ = nullptr;
    struct OpRow {
        QLabel* name;
        QDoubleSpinBox *ratio, *fixed, *detune, *a, *d, *s, *r, *vel;
        QComboBox* wave;
        QSlider* out;
    };
    std::vector<OpRow> opRows_;
    FmlEnvView* env_ = nullptr;
    std::vector<QPushButton*> envTabs_;
    QPushButton* envConvert_ = nullptr;
    QCheckBox* pegOn_ = nullptr;
    QPushButton* pegFlat_ = nullptr;
    QCheckBox* lfoOn_ = nullptr;
    QComboBox* lfoWave_ = nullptr;
    QDoubleSpinBox *lfoRate_ = nullptr, *lfoDelay_ = nullptr, *lfoPitch_ = nullptr, *lfoAmp_ = nullptr;
    QCheckBox* lfoSync_ = nullptr;
    std::vector<QDoubleSpinBox*> ams_;
    QSpinBox* slot_ = nullptr;
    QLabel* preview_ = nullptr;
    QVBoxLayout* keysBox_ = nullptr;
    Keyboard* keys_ = nullptr;
    QLabel* octRead_ = nullptr;

    struct BakeJob {
        Json patch;
        std::string sweep, typed, patchName;
        Result<FmlBaked> result = fail("not run");
        std::atomic<bool> finished{false};
    };
    std::unique_ptr<BakeJob> bakeJob_;
    std::unique_ptr<std::thread> bakeWorker_;
    QTimer* bakePoll_ = nullptr;
    QComboBox* bakeSweep_ = nullptr;
    QLineEdit* bakeName_ = nullptr;
    QPushButton* bakeBtn_ = nullptr;
    QPushButton* bakeUse_ = nullptr;
    QLabel* bakeStatus_ = nullptr;
    std::string baked_; // the last baked table's name
    FmlScope* scope_ = nullptr;
    std::unique_ptr<LevelWait> levelWait_;
    // The synth tab's own fade-in, held back while the new patch is measured.
    std::function<void()> heldFade_;
    QPointer<QWidget> heldTab_;
};

} // namespace sv::gui
