// SIGTERM and SIGINT end the program the way closing its window does.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace sv::gui {

// While one exists, SIGTERM and SIGINT run quit on the interface thread. The handler itself only
// writes one byte into a pipe (all a signal handler may safely do); a notifier reads it on the
// event loop. A second signal while quitting is harmless.
class QuitOnSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitOnSignals() override;
    // False when the pipe or the handlers could not be set up (the default actions stay).
    bool active() const { return notifier_ != nullptr; }

private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace sv::gui
