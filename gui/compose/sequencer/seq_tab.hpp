// The Sequencer tab: transport, track rows, scenes and song, the pattern tools, the paged step
// grid with its note editor and pads, and the "Mixer & FX" panel.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace sv::gui {

class SeqGrid;
class SeqMixer;
class SeqNoteEditor;
class SeqSaves;
class SeqSession;
class Shell;

class SeqTab final : public QWidget {
    Q_OBJECT
  public:
    explicit SeqTab(Shell& shell, QWidget* parent = nullptr);
    ~SeqTab() override;

    SeqSession& session() { return *s_; }
    SeqGrid* grid() const { return grid_; }
    SeqMixer* mixer() const { return mixer_; }
    SeqNoteEditor* editor() const { return editor_; }
    SeqSaves& saves() { return *saves_; }
    QString message() const;
    QPushButton* playButton() const { return play_; }
    QPushButton* thisButton() const { return this_; }
    QPushButton* fromButton() const { return from_; }
    QPushButton* recButton() const { return rec_; }
    QPushButton* stepButton() const { return stepRec_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* panelButton(bool mix) const { return mix ? mixBtn_ : editBtn_; }
    QLineEdit* bpmField() const { return bpm_; }
    // A control of track row i: "name", "kind", "sound", "mute", "solo", "len", "spd", "oct", "vol",
    // or "pat0".."pat7".
    QWidget* trackControl(int i, const std::string& what) const;
    // A tool button by its label ("Euclid", "Double", "◀", ...).
    QPushButton* tool(const QString& label) const;
    QPushButton* sceneButton(int i) const { return scenes_[size_t(i)]; }
    QPushButton* modeButton(bool song) const { return song ? songBtn_ : patBtn_; }
    QWidget* songBox() const { return songBox_; }
    QLabel* songInfo() const { return songInfo_; }
    std::vector<QPushButton*> pageButtons() const { return pages_; }
    QWidget* pads() const { return pads_; }

    void togglePlay();
    void playThis();
    void playFrom();
    void selectTrack(int i);
    // Switching between drums and notes asks first when the track has notes; `confirm` stands in
    // for the question in tests (null: ask with a dialog).
    void setKind(int i, const std::string& kind);
    std::function<bool(const QString&)> confirm;
    void launchScene(int i);
    void setPanel(bool mix);
    // Redraws everything from the document.
    void refresh();

  protected:
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;

  private:
    static QPushButton* toggle(const QString& text, QWidget* parent);
    QWidget* buildTransport();
    QWidget* buildTracks();
    QWidget* buildScenes();
    QWidget* buildTools();
    QWidget* buildPages();
    void refreshTracks();
    void refreshTransport();
    void refreshScenes();
    void refreshPages();
    void refreshPads();
    void onPlayhead();
    void say(const QString& m);
    void edited(); // the edited pattern changed: redraw and save
    void fillSounds(QComboBox* box, int ti);

    Shell& shell_;
    std::unique_ptr<SeqSession> s_;
    std::unique_ptr<SeqSaves> saves_;
    QLabel* msg_ = nullptr;
    QPushButton *editBtn_ = nullptr, *mixBtn_ = nullptr;
    QWidget* editPanel_ = nullptr;
    SeqMixer* mixer_ = nullptr;
    QPushButton *play_ = nullptr, *this_ = nullptr, *from_ = nullptr, *fill_ = nullptr, *rec_ = nullptr,
                *stepRec_ = nullptr, *undo_ = nullptr;
    QLineEdit* bpm_ = nullptr;
    QDoubleSpinBox* swing_ = nullptr;
    QComboBox *key_ = nullptr, *scale_ = nullptr;
    struct TrackRow {
        QWidget* box = nullptr;
        QPushButton* name = nullptr;
        QComboBox *kind = nullptr, *sound = nullptr, *len = nullptr, *spd = nullptr;
        QPushButton *mute = nullptr, *solo = nullptr;
        std::array<QPushButton*, 8> pats{};
        QSpinBox* oct = nullptr;
        QSlider* vol = nullptr;
    };
    std::array<TrackRow, 8> rows_;
    std::array<QPushButton*, 8> scenes_{};
    QComboBox* storeScene_ = nullptr;
    QPushButton *patBtn_ = nullptr, *songBtn_ = nullptr;
    QWidget* songBox_ = nullptr;
    QVBoxLayout* songRows_ = nullptr;
    QComboBox* songEnd_ = nullptr;
    QLabel* songInfo_ = nullptr;
    std::vector<QPushButton*> tools_;
    QSpinBox *hits_ = nullptr, *rotate_ = nullptr;
    QComboBox* drumRow_ = nullptr;
    QSlider* density_ = nullptr;
    QComboBox* copyTo_ = nullptr;
    QWidget* pageBox_ = nullptr;
    std::vector<QPushButton*> pages_;
    QCheckBox *follow_ = nullptr, *inKey_ = nullptr;
    SeqGrid* grid_ = nullptr;
    SeqNoteEditor* editor_ = nullptr;
    QWidget* pads_ = nullptr;
    QString message_;
    bool refreshing_ = false;
    int lastFollowPage_ = -1;
};

} // namespace sv::gui
