// The start screen: a picture, the About & licences text, "Donate" and "OK".
#pragma once

#include <QWidget>
#include <functional>

namespace sv::gui {

class Overlay;
class Shell;

// Runs when "OK" is pressed: start audio, then the startup sound (set by the audio modules).
void setSplashOkHook(std::function<void()> fn);

Overlay* openSplash(Shell& shell);

// The picture: the program's mark drawn in the theme's colours.
class SplashPicture final : public QWidget {
public:
    explicit SplashPicture(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 120}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace sv::gui
