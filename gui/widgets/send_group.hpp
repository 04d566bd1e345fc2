// The seam where "Send to" rows plug in: a page hands over how to build its clip; the row appears
// only once some destination can take clips.
#pragma once

#include "core/compose/clip.hpp"

#include <QString>
#include <functional>

class QWidget;

namespace sv::gui {

using ClipMaker = std::function<Clip()>;
using SendGroupFactory = std::function<QWidget*(ClipMaker make, const QString& label, QWidget* parent)>;

// Installed by the module that sends clips to their destinations.
void setSendGroupFactory(SendGroupFactory fn);
// A "Send to" row for the clip the maker builds at the click, or null while no destination exists.
QWidget* sendGroup(ClipMaker make, const QString& label, QWidget* parent);

} // namespace sv::gui
