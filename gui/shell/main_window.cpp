// The one top-level window "main": its size rules and full screen.
#include "gui/shell/main_window.hpp"

#include <QLabel>
#include <QShortcut>

namespace sv::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("main");
    setWindowTitle(tr("Sonorvale"));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(f11, &QShortcut::activated, this, [this] { toggleFullscreen(); });
    // Ctrl+Q quits everywhere, as closing the window does.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
}

bool MainWindow::isFullscreen() const { return isFullScreen(); }

void MainWindow::setFullscreen(bool on) {
    if (on == isFullScreen()) return;
    if (on)
        showFullScreen();
    else
        showNormal();
}

} // namespace sv::gui
