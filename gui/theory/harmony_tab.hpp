// "Theory I · Harmony": a three-octave keyboard display and seven playable panels (circle of fifths,
// key panel, scale explorer, chord builder, progressions, arpeggiator, ear trainer).
#pragma once

#include "core/audio/clock.hpp"
#include "core/compose/clip.hpp"
#include "core/theory/arpeggio.hpp"
#include "core/theory/ear_trainer.hpp"
#include "core/theory/harmony.hpp"
#include "gui/widgets/keyboard.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace sv::gui {

class ChoiceRow;
class CircleOfFifths;
class FlowLayout;
class Shell;

class HarmonyTab final : public QWidget {
    Q_OBJECT
  public:
    explicit HarmonyTab(Shell& shell, QWidget* parent = nullptr);
    ~HarmonyTab() override;

    // Redraw their panels from the current choices.
    void renderKey();
    void renderScale();
    void renderChord();
    void renderProgs();

    // Returns key_ by value, so the caller gets a copy that later key changes do not alter.
    ThKey key() const { return key_; }
    // kb_ starts as nullptr, so this returns nullptr until the keyboard has been created.
    Keyboard* keyboard() const { return kb_; }
    QString caption() const;
    // Returns circle_, which is nullptr until the circle card has been built.
    CircleOfFifths* circle() const { return circle_; }
    // Dereferences ear_, so it is valid only while ear_ holds a trainer; calling it with an empty
    // ear_ is undefined behaviour.
    EarTrainer& ear() { return *ear_; }
    // The progression row that plays (-1 when none) and the one selected (-1 when none).
    int playingRow() const { return progPlaying_; }
    // Both rows start at -1, so a new tab reports no progression playing and none selected.
    int selectedRow() const { return progSelected_; }
    bool arpRunning() const;
    // Stops both loops.
    void stopLoops();

  private:
    // Returns the card widget and hands its inner layout back through body, a reference to a
    // pointer that the caller reads after the call.
    QWidget* card(const QString& title, const QString& sub, QVBoxLayout*& body);
    void buildKeyboardCard(QVBoxLayout* col);
    QWidget* buildCircleCard();
    QWidget* buildKeyCard();
    QWidget* buildScaleCard();
    QWidget* buildChordCard();
    QWidget* buildProgsCard();
    QWidget* buildArpCard();
    QWidget* buildEarCard();
    // Takes a function that returns a Clip rather than a Clip itself, so a Clip is built only when
    // that function is called.
    void addSendRow(QVBoxLayout* body, std::function<Clip()> make, const QString& label);

    double audioNow() const;
    void showMarks(const KeyMarks& marks, const QString& caption);
    void chooseKey(const ThKey& k, bool play);
    void showKeyScale();
    void playChip(size_t index);
    void playScaleUpDown(const std::vector<int>& up, bool down, double step, double dur);
    void playCadence();
    void refreshInversions();
    void playBuilder(const std::string& style);
    bool progMinor() const;
    std::string progRoot() const;
    const Progression* progAt(int row) const;
    void fillProgKeys();
    void toggleProg(int row);
    void selectProg(int row);
    void progStep(int step, double t, double d);
    void markPlayingChord(int row, int chord);
    ArpSource arpSource() const;
    void arpStepAt(int step, double t);
    void refreshArpLabels();
    void askEar();
    void playEar();
    void answerEar(int index);
    void buildEarAnswers();
    void applyStyle();
    // The sound a sent clip's parts play with.
    std::string headerSound() const;

    // A reference member: it is bound once at construction and cannot be reseated, so the Shell
    // must outlive this tab.
    Shell& shell_;
    bool building_ = true; // panels render without taking over the keyboard until the tab is built
    // Child widgets below are held as raw pointers that start as nullptr; the getters expose some
    // of them directly.
    Keyboard* kb_ = nullptr;
    QLabel* caption_ = nullptr;

    // Default-constructed until a key is chosen; key() hands out copies of it.
    ThKey key_;
    bool sevenths_ = false;
    CircleOfFifths* circle_ = nullptr;
    QLabel* keyHeading_ = nullptr;
    ChoiceRow* chordKind_ = nullptr;
    QGridLayout* keyFacts_ = nullptr;
    QWidget* keyFactsBox_ = nullptr;
    QWidget* chipsBox_ = nullptr;
    FlowLayout* chips_ = nullptr;
    std::vector<KeyChip> chipList_;

    QComboBox* scaleRoot_ = nullptr;
    QComboBox* scaleName_ = nullptr;
    QWidget* scaleNotesBox_ = nullptr;
    FlowLayout* scaleNotes_ = nullptr;
    QLabel* scaleFormula_ = nullptr;
    QLabel* scaleSteps_ = nullptr;
    QLabel* scaleCharacter_ = nullptr;

    QComboBox* chordRoot_ = nullptr;
    QComboBox* chordType_ = nullptr;
    QComboBox* chordInv_ = nullptr;
    QLabel* chordName_ = nullptr;
    QLabel* chordFull_ = nullptr;
    QWidget* chordNotesBox_ = nullptr;
    FlowLayout* chordNotes_ = nullptr;
    QLabel* chordFormula_ = nullptr;
    QLabel* chordSemis_ = nullptr;
    // Empty means no ChordFacts are held, so readers must check it before dereferencing.
    std::optional<ChordFacts> chord_;

    QComboBox* progKey_ = nullptr;
    ChoiceRow* progMode_ = nullptr;
    QSlider* progTempo_ = nullptr;
    QLabel* progTempoText_ = nullptr;
    QWidget* progTable_ = nullptr;
    QGridLayout* progGrid_ = nullptr;
    std::vector<QPushButton*> progPlay_;
    std::vector<QPushButton*> progName_;
    std::vector<std::vector<QLabel*>> progChordLabels_;
    // Both indices use -1 for none, as playingRow() and selectedRow() report.
    int progSelected_ = -1;
    int progPlaying_ = -1;
    std::vector<Chord> progChords_;
    std::vector<std::vector<int>> progVoicings_;
    // Owned by the tab through unique_ptr and destroyed with it.
    std::unique_ptr<Clock> progClock_;

    QComboBox* arpSourceBox_ = nullptr;
    QComboBox* arpPattern_ = nullptr;
    QComboBox* arpRate_ = nullptr;
    QComboBox* arpOctaves_ = nullptr;
    QSlider* arpGate_ = nullptr;
    QLabel* arpGateText_ = nullptr;
    QSlider* arpTempo_ = nullptr;
    QLabel* arpTempoText_ = nullptr;
    QPushButton* arpButton_ = nullptr;
    QLabel* arpStatus_ = nullptr;
    QLabel* arpNotice_ = nullptr;
    // A second Clock, separate from progClock_ and owned the same way.
    std::unique_ptr<Clock> arpClock_;
    ArpSource arpRunSource_;
    Rng arpRng_;

    // Owned by the tab; ear() hands out a reference to the pointee, never the pointer.
    std::unique_ptr<EarTrainer> ear_;
    ChoiceRow* earMode_ = nullptr;
    QLabel* earScore_ = nullptr;
    QPushButton* earReplay_ = nullptr;
    QWidget* earAnswersBox_ = nullptr;
    FlowLayout* earAnswers_ = nullptr;
    std::vector<QPushButton*> earButtons_;
    QLabel* earFeedback_ = nullptr;
};

} // namespace sv::gui
