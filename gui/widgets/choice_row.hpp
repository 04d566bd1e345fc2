// A row of buttons of which one is the current choice, marked with the "selected" property.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QPushButton;

namespace sv::gui {

struct Choice {
    QString english;    // the button's text
    QString objectName; // for tests and style rules
};

class ChoiceRow final : public QWidget {
    Q_OBJECT
  public:
    explicit ChoiceRow(const std::vector<Choice>& choices, QWidget* parent = nullptr);
    // Marks one button (-1 for none) without emitting chosen.
    void setCurrent(int index);
    int current() const { return current_; }
    QPushButton* buttonAt(int index) const { return buttons_.at(static_cast<size_t>(index)); }
    // Enables or disables every button.
    void setChoicesEnabled(bool on);

  signals:
    void chosen(int index);

  private:
    std::vector<QPushButton*> buttons_;
    int current_ = -1;
};

} // namespace sv::gui
