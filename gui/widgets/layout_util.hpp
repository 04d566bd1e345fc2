// Small layout pieces the tabs share: captions over controls and emptying a rebuilt list.
#pragma once

#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace sv::gui {

// A caption over a control ("Root", "Tempo"); long captions wrap on narrow windows.
QLabel* fieldLabel(const QString& english, QWidget* parent);
// Removes every item of a layout and deletes its widgets.
void clearLayout(QLayout* layout);

} // namespace sv::gui
