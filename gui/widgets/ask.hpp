// The shared modal questions: replace an existing item, or confirm a free question.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace sv::gui {

class Overlay;

// "Replace existing file?" with the optional what + ": " and the name in curly quotes; "Cancel"
// is focused; Esc or a press beside the card means Cancel. done runs once with the answer.
Overlay* askReplace(QWidget* host, const QString& name, const QString& what, std::function<void(bool)> done);
// The same card with a free title, text and confirm label.
Overlay* askConfirm(QWidget* host, const QString& title, const QString& name, const QString& text,
                    std::function<void(bool)> done, const QString& okLabel = QStringLiteral("OK"));

} // namespace sv::gui
