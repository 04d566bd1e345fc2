// The Save dialog the host's save_file shows: a real file dialog with the file-type filter.
#pragma once

#include "host/commands.hpp"

#include <QString>

class QWidget;

namespace sv::gui {

// "WAV (*.wav)" for a request whose name ends in ".wav"; empty without an extension.
QString saveDialogFilter(const host::SaveDialogRequest& r);
host::SaveDialog makeSaveDialog(QWidget* parent);

} // namespace sv::gui
