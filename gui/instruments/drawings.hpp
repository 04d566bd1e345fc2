// The synth editor's small drawings: an envelope's shape and Filter 1's response curve.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <QWidget>
#include <functional>

namespace sv::gui {

// Attack as a line to full level, decay and release as exponential curves with time constant
// (segment / 4 + 1 ms), and a sustain plateau of max(0.3 s, 0.3 x (A + D + R)), marked A D S R.
class EnvView final : public QWidget {
    Q_OBJECT
public:
    explicit EnvView(std::function<const Env&()> env, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {240, 64}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<const Env&()> env_;
};

// Level (0..1) of the drawn envelope at time t, and the drawing's total length in seconds.
double envDrawLevel(const Env& e, double t);
double envDrawLength(const Env& e);

class FilterCurveView final : public QWidget {
    Q_OBJECT
public:
    explicit FilterCurveView(std::function<const Filter&()> filter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {260, 90}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<const Filter&()> filter_;
};

} // namespace sv::gui
