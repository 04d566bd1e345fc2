// The Producer Helper tab: a key, a progression with ranked suggestions, a generated melody and a
// drum grid with a recommender, all looping together through the step player.
#pragma once

#include "core/audio/clock.hpp"
#include "core/compose/helper/hp_drums.hpp"
#include "core/compose/helper/hp_state.hpp"
#include "core/util/random.hpp"

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace sv::gui {

class ChoiceRow;
class DrumGridView;
class Fretboard;
class InstSelect;
class Keyboard;
class NumberField;
class PresetBar;
class SceneSound;
class Shell;

class HelperTab final : public QWidget {
    Q_OBJECT
  public:
    // The shell is held by reference in shell_, so the Shell passed here must outlive this tab.
    explicit HelperTab(Shell& shell, QWidget* parent = nullptr);
    ~HelperTab() override;

    // Returns a reference to the live hp_ model rather than a copy, so callers see later edits
    // without fetching it again.
    const HpState& state() const { return hp_; }
    // Returned by value, so the result is a snapshot of the selection; it is empty while no chord
    // is selected.
    std::optional<size_t> selected() const { return sel_; }
    // A std::set keeps these cells ordered and free of duplicates, so marking the same cell twice
    // leaves one entry.
    const std::set<DrumCell>& newCells() const { return newCells_; }
    const std::vector<NamedGrid>& styles() const { return styles_; }

    // Controls, for tests.
    QComboBox* rootPicker() const { return root_; }
    QComboBox* scalePicker() const { return scale_; }
    ChoiceRow* sevenths() const { return sev_; }
    QPushButton* playButton() const { return play_; }
    NumberField* bpmField() const { return bpm_; }
    // Looked up by part name in inst_; layerSwitch takes the same kind of name and looks it up in
    // layer_.
    InstSelect* instPicker(const std::string& part) const;
    QPushButton* layerSwitch(const std::string& part) const;
    Keyboard* highlighter() const { return kb_; }
    Fretboard* fretboard() const { return fret_; }
    QString highlighterCaption() const;
    ChoiceRow* labels() const { return lab_; }
    QPushButton* surpriseButton() const { return surprise_; }
    QPushButton* clearProgButton() const { return clearProg_; }
    // The strip's chord buttons and their remove buttons, in order.
    std::vector<QPushButton*> stripChords() const;
    std::vector<QPushButton*> stripRemovers() const;
    QString stripEmptyText() const;
    ChoiceRow* chordStyle() const { return style_; }
    QCheckBox* smoothVoicing() const { return smooth_; }
    std::vector<QPushButton*> paletteButtons() const;
    QString paletteNote() const;
    QString suggestionsHeader() const;
    // One row per shown suggestion: its text labels and its "▶" and "Add" buttons.
    struct SuggestionRow {
        QLabel* name;
        QLabel* reason;
        QPushButton* play;
        QPushButton* add;
    };
    // Hands out a reference to sugRows_ itself, so the rows it lists change whenever the tab
    // rebuilds that vector.
    const std::vector<SuggestionRow>& suggestionRows() const { return sugRows_; }
    QSlider* densitySlider() const { return den_; }
    ChoiceRow* contour() const { return con_; }
    ChoiceRow* range() const { return range_; }
    QPushButton* generateButton() const { return gen_; }
    Keyboard* finderKeys() const { return fkb_; }
    QString finderChords() const;
    std::vector<QPushButton*> finderScales() const;
    QString finderScalesText() const;
    QPushButton* finderClear() const { return fclear_; }
    QComboBox* stylePicker() const { return dstyle_; }
    // The accepted names match the keys of dbtn_ and the ones recommend takes.
    QPushButton* drumButton(const std::string& what) const; // "load", "complete", "vary", "fill", "clear"
    QSlider* swingSlider() const { return swing_; }
    QString swingText() const;
    DrumGridView* drumGrid() const { return grid_; }
    QString drumStatus() const;
    // The accepted kinds match the keys of bars_.
    PresetBar* presetBar(const std::string& kind) const; // "prog", "melody", "drums"

    // Operations the controls run.
    void togglePlay();
    // Reports the transport state that togglePlay flips and stop ends.
    bool playing() const;
    void stop();
    void addChord(const Chord& c);
    void addSuggestion(const Chord& c);
    void surprise();
    void clearProgression();
    void removeChord(size_t i);
    void selectChord(size_t i);
    void setRoot(const std::string& root);
    void setScale(const std::string& scale);
    void generateMelody();
    void toggleCell(const std::string& lane, int step);
    void finderToggle(int midi);
    void useScale(const std::string& root, const std::string& scale);
    // Takes the same action names as drumButton, so each drum button can pass its own name here.
    void recommend(const std::string& what); // "load", "complete", "vary", "fill", "clear"
    // The loop's step k played on `out` (used by the clock, and by tests with a collecting emitter).
    void playStep(int64_t k, double t, double d, SceneEmitter& out);
    // The lit playing chord (none when stopped).
    std::optional<int> playingBar() const { return playBar_; }

  private:
    // The body parameter is an out-parameter: the caller passes a layout pointer by reference and
    // gets back the card's inner layout to fill.
    QWidget* card(const QString& title, QVBoxLayout*& body);
    QWidget* buildKeyRows();
    QWidget* buildHighlighter();
    QWidget* buildProgression();
    QWidget* buildSuggestions();
    QWidget* buildMelody();
    QWidget* buildFinder();
    QWidget* buildRhythm();
    void applyStyle();
    void save();
    void revoice();
    void renderAll();
    void renderKey();
    void renderStrip();
    void renderPalette();
    void renderSuggestions();
    // The default of nullopt lets callers redraw the highlighter without naming a chord from the
    // progression.
    void renderHighlighter(std::optional<size_t> chordIndex = std::nullopt);
    void renderFinder();
    void renderGrid();
    void renderMelodyControls();
    void renderParts();
    void drumStatusSay(const std::string& s);
    // The optional start time means a chord can be sounded without a scheduled start, for example
    // when previewing.
    void playChord(const std::vector<int>& notes, double dur, std::optional<double> at = std::nullopt);
    double audioNow() const;
    double bpmNow() const;
    std::string instFor(const std::string& part) const;
    // Takes the same time and duration pair as playStep, the public entry that the clock drives.
    void clockStep(double t, double d);

    Shell& shell_;
    SceneSound* sound_;
    // The helper's whole musical state; the accessors and operations above all read or change this
    // single object.
    HpState hp_;
    // Empty when nothing is selected, matching what selected() returns.
    std::optional<size_t> sel_;
    // One list of integer notes per entry, kept apart from hp_ so voiced notes can be stored next
    // to the model.
    std::vector<std::vector<int>> voicings_;
    std::set<DrumCell> newCells_;
    std::vector<NamedGrid> styles_;
    // The notes held down in the finder, as passed to finderToggle; a set keeps each note at most
    // once, so toggling can add or remove it.
    std::set<int> finder_;
    // Owned by the tab, so repeated random actions such as surprise draw from one running
    // sequence.
    Rng rng_;
    // A unique_ptr, so the clock is owned here and destroyed together with the tab.
    std::unique_ptr<Clock> clock_;
    // Uses a 64-bit counter to match playStep's int64_t step index, so long sessions do not
    // overflow.
    int64_t step_ = 0;
    // Backs playingBar(); it is empty while the loop is stopped.
    std::optional<int> playBar_;
    std::string full_; // "max 8 chords" while the last add was refused

    // Each widget pointer starts as null and stays null until the build functions create its
    // control.
    QComboBox* root_ = nullptr;
    QComboBox* scale_ = nullptr;
    ChoiceRow* sev_ = nullptr;
    QPushButton* play_ = nullptr;
    NumberField* bpm_ = nullptr;
    // These three maps are keyed by part name, and the lookups above go through them.
    std::map<std::string, InstSelect*> inst_;
    std::map<std::string, QWidget*> instBox_;
    std::map<std::string, QPushButton*> layer_;
    ChoiceRow* lab_ = nullptr;
    Keyboard* kb_ = nullptr;
    Fretboard* fret_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* surprise_ = nullptr;
    QPushButton* clearProg_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* stripEmpty_ = nullptr;
    std::vector<QPushButton*> stripChords_, stripRemovers_;
    ChoiceRow* style_ = nullptr;
    QCheckBox* smooth_ = nullptr;
    QWidget* palette_ = nullptr;
    std::vector<QPushButton*> paletteButtons_;
    QLabel* paletteNote_ = nullptr;
    QLabel* sugHead_ = nullptr;
    QWidget* sugBox_ = nullptr;
    QVBoxLayout* sugList_ = nullptr;
    std::vector<SuggestionRow> sugRows_;
    QSlider* den_ = nullptr;
    ChoiceRow* con_ = nullptr;
    ChoiceRow* range_ = nullptr;
    QPushButton* gen_ = nullptr;
    QLabel* melSummary_ = nullptr;
    Keyboard* fkb_ = nullptr;
    QPushButton* fclear_ = nullptr;
    QLabel* fchords_ = nullptr;
    QWidget* fscales_ = nullptr;
    QLabel* fscalesText_ = nullptr;
    std::vector<QPushButton*> fscaleButtons_;
    QComboBox* dstyle_ = nullptr;
    // Keyed by the same action names that drumButton and recommend accept.
    std::map<std::string, QPushButton*> dbtn_;
    QSlider* swing_ = nullptr;
    QLabel* swingVal_ = nullptr;
    DrumGridView* grid_ = nullptr;
    QLabel* dstatus_ = nullptr;
    // Keyed by "prog", "melody" and "drums", the names presetBar accepts.
    std::map<std::string, PresetBar*> bars_;
};

} // namespace sv::gui
