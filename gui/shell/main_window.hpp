// The one top-level window "main": its size rules and full screen.
#pragma once

#include "host/commands.hpp"

#include <QMainWindow>

namespace sv::gui {

class MainWindow final : public QMainWindow, public host::WindowControl {
    Q_OBJECT
public:
    static constexpr int INITIAL_WIDTH = 1400, INITIAL_HEIGHT = 900;
    static constexpr int MIN_WIDTH = 360, MIN_HEIGHT = 480;

    explicit MainWindow(QWidget* parent = nullptr);

    bool isFullscreen() const override;
    void setFullscreen(bool on) override;
    void toggleFullscreen() { setFullscreen(!isFullscreen()); }
};

} // namespace sv::gui
