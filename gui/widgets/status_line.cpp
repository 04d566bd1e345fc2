// A short message line that clears itself (3500 ms unless told otherwise).
#include "gui/widgets/status_line.hpp"

#include <QTimer>

namespace sv::gui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
    setObjectName("svStatusLine");
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setProperty("muted", true);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { clear(); });
}

void StatusLine::say(const QString& text, int ms) {
    setText(text);
    timer_->stop();
    if (ms > 0) timer_->start(ms);
}

} // namespace sv::gui
