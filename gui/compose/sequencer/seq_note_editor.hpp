// The Sequencer's note editor: the track's name and, for the selected note, its velocity, length,
// chance, nudge, random pitch, condition, ratchet and ramp, slide, and its sound locks.
#pragma once

#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace sv::gui {

class SeqGrid;
class SeqSession;

class SeqNoteEditor final : public QWidget {
    Q_OBJECT
  public:
    SeqNoteEditor(SeqSession& s, SeqGrid& grid, QWidget* parent = nullptr);
    void refresh();
    QLineEdit* nameField() const { return name_; }
    QLabel* title() const { return title_; }
    QLabel* help() const { return help_; }
    // "vel", "len", "chance", "nudge", "rnd".
    QSlider* slider(const QString& key) const;
    QComboBox* condition() const { return cond_; }
    QComboBox* ratchet() const { return ratchet_; }
    QComboBox* ramp() const { return ramp_; }
    QCheckBox* slide() const { return slide_; }
    QPushButton* locksToggle() const { return locksBtn_; }
    QWidget* locksBox() const { return locks_; }

  signals:
    void edited();

  private:
    void apply(); // writes the controls into the selected note
    void buildLocks();

    SeqSession& s_;
    SeqGrid& grid_;
    QLineEdit* name_;
    QWidget* noteBox_;
    QLabel *title_, *help_;
    struct Row {
        QString key;
        QSlider* slider;
        QLabel* read;
        QWidget* box;
    };
    std::vector<Row> sliders_;
    QComboBox *cond_, *ratchet_, *ramp_;
    QCheckBox* slide_;
    QPushButton* locksBtn_;
    QWidget* locks_;
    bool refreshing_ = false;
};

} // namespace sv::gui
