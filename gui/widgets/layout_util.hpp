// Small layout pieces the tabs share: captions over controls and emptying a rebuilt list.
#pragma once

#include <QLabel>
#include <QString>

class QLayout;
class QWidget;

namespace sv::gui {

// A caption over a control ("Root", "Tempo"); long captions wrap on narrow windows.
QLabel* fieldLabel(const QString& english, QWidget* parent);
// A wrapping label that claims its wrapped height as its minimum: nested layouts keep the height
// they measured for a row's first width, and the text would overflow the row below.
class WrapLabel final : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void resizeEvent(QResizeEvent* e) override;
};

// Removes every item of a layout and deletes its widgets.
void clearLayout(QLayout* layout);

// Re-applies the style sheet after a dynamic property it selects on has changed.
void repolish(QWidget* w);

} // namespace sv::gui
