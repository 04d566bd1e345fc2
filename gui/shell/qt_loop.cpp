// The program's Loop: Qt timers on the main thread, precise to the millisecond.
#include "gui/shell/qt_loop.hpp"

#include <QMetaObject>
#include <QTimer>
#include <cmath>

namespace sv::gui {

// The clock starts with the loop, so nowMs counts from construction.
QtLoop::QtLoop(QObject* parent) : QObject(parent) { clock_.start(); }

// Ids come from nextId_, starting at 1, so 0 is never handed out. Negative delays become 0 and
// fractions round to the nearest millisecond: 2.4 gives 2, 2.5 gives 3.
Loop::TimerId QtLoop::start(double ms, bool repeat, std::function<void()> fn) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(static_cast<int>(std::lround(std::max(0.0, ms))));
    connect(timer, &QTimer::timeout, this, [this, id, repeat, fn = std::move(fn)] {
        // A one-shot removes its own entry before fn runs, so cancelling that id from inside fn
        // finds nothing and returns.
        if (!repeat) cancel(id);
        fn();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

Loop::TimerId QtLoop::every(double ms, std::function<void()> fn) { return start(ms, true, std::move(fn)); }
Loop::TimerId QtLoop::after(double ms, std::function<void()> fn) { return start(ms, false, std::move(fn)); }

void QtLoop::post(std::function<void()> fn) {
    // The queued call runs fn on a later pass of the event loop, never inside the caller.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtLoop::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater(); // may be cancelling from inside its own timeout
    timers_.erase(it);
}

// Nanoseconds divided by a million keep sub-millisecond precision in the double.
double QtLoop::nowMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

} // namespace sv::gui
