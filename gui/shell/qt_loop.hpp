// The program's Loop: Qt timers on the main thread, precise to the millisecond.
#pragma once

#include "core/util/loop.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <map>

class QTimer;

namespace sv::gui {

class QtLoop final : public QObject, public Loop {
public:
    explicit QtLoop(QObject* parent = nullptr);
    TimerId every(double ms, std::function<void()> fn) override;
    TimerId after(double ms, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void cancel(TimerId id) override;
    double nowMs() const override;

private:
    TimerId start(double ms, bool repeat, std::function<void()> fn);
    QElapsedTimer clock_;
    TimerId nextId_ = 1;
    std::map<TimerId, QTimer*> timers_;
};

} // namespace sv::gui
