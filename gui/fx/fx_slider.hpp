// A labelled slider bound to one number of the patch, with its read-out; linear in steps or
// logarithmic over positions 0..1000.
#pragma once

#include "core/audio/fx/fx_types.hpp"

#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

namespace sv::gui {

class FxSlider final : public QWidget {
    Q_OBJECT
public:
    // `param` gives the label, range, step, log flag and read-out; `path` is the dotted patch
    // path (fx.dmix, rack.0.mix) that macros and MIDI learn read.
    FxSlider(const FxParam& param, QString path, double value, QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double v); // no signal
    const FxParam& param() const { return param_; }
    const QString& path() const { return path_; }
    QString readout() const;
    // Overrides the standard read-out ("9 bits", "2.5 s").
    void setFormatter(std::function<QString(double)> fn);
    QSlider* slider() const { return slider_; }

    // The slider position of a value and back (log: min (max/min)^(u/1000)).
    int positionOf(double v) const;
    double valueAt(int position) const;

signals:
    void edited(double value);

private:
    void show(double v);

    FxParam param_;
    QString path_;
    double value_ = 0;
    QSlider* slider_;
    QLabel* readout_;
    std::function<QString(double)> format_;
};

} // namespace sv::gui
