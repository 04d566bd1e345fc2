// Small pieces the harmony tab's panels share: text conversion, chips, fact rows and the tab's look.
#pragma once

#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/texts.hpp"

#include <QString>
#include <string>
#include <string_view>

class QGridLayout;
class QLabel;
class QLayout;
class QWidget;

namespace sv::gui {
class FlowLayout;
}

namespace sv::gui::harmony {

// A note chip: the name above, its degree or formula token below; the root is marked.
QWidget* noteChip(const QString& name, const QString& token, bool root, QWidget* parent);
// A flow of chips or buttons filling `box` edge to edge.
FlowLayout* flowIn(QWidget* box, int hSpacing, int vSpacing);
// The two-column grid of "Name: value" rows filling `box`.
QGridLayout* factGrid(QWidget* box);
// A "Name: value" row of a fact grid; answers the value label.
QLabel* factRow(QGridLayout* grid, int row, const QString& english, QWidget* parent);
// A muted teaching note that wraps.
QLabel* noteLabel(const QString& english, QWidget* parent);
// The tab's own look, from the theme's tokens.
QString harmonyStyle();

} // namespace sv::gui::harmony
