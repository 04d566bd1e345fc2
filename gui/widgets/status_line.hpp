// A short message line that clears itself (3500 ms unless told otherwise).
#pragma once

#include <QLabel>

class QTimer;

namespace sv::gui {

class StatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    // Shows an already translated text; ms <= 0 keeps it until the next message.
    void say(const QString& text, int ms = 3500);

private:
    QTimer* timer_;
};

} // namespace sv::gui
