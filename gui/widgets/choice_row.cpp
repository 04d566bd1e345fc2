// Choice buttons.
#include "gui/widgets/choice_row.hpp"

#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QPushButton>
#include <QStyle>

namespace sv::gui {

// Each button captures its own index by value. A click only emits chosen; the marking changes only
// when a caller calls setCurrent.
ChoiceRow::ChoiceRow(const std::vector<Choice>& choices, QWidget* parent) : QWidget(parent) {
    auto* flow = new FlowLayout(this);
    flow->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < choices.size(); ++i) {
        auto* b = button(choices[i].english, this);
        b->setObjectName(choices[i].objectName);
        const int index = static_cast<int>(i);
        connect(b, &QPushButton::clicked, this, [this, index] { emit chosen(index); });
        flow->addWidget(b);
        buttons_.push_back(b);
    }
}

// An index outside the buttons, such as -1, leaves every button unmarked, but current_ still
// stores it.
void ChoiceRow::setCurrent(int index) {
    current_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        QPushButton* b = buttons_[i];
        const bool on = static_cast<int>(i) == index;
        // Buttons whose property already matches are skipped, so only the changed ones are
        // restyled.
        if (b->property("selected").toBool() == on) continue;
        b->setProperty("selected", on);
        // Setting a property does not restyle the button by itself, so unpolish and polish make
        // the style rules keyed on "selected" apply again.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void ChoiceRow::setChoicesEnabled(bool on) {
    for (QPushButton* b : buttons_)
        b->setEnabled(on);
}

} // namespace sv::gui
