// The canvases of the step LFO and MSEG panels. Both edit a draft while the pointer is down and
// hand it over on release, so a drag is one edit.
#pragma once

#include "core/instruments/mod_editing.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <span>

class QVBoxLayout;

namespace sv::gui {

// A wrapping row of tempo-sync buttons under a muted caption. Each applies the tempo the panel
// was built with, which its tooltip names ("{bpm}" in the English tooltip).
void syncButtons(QObject* owner, QVBoxLayout* body, const QString& caption, std::span<const SyncDivision> divs,
                 double bpm, const QString& tooltip, const std::function<void(double bpm, double mult)>& apply);

// 16 bars from a centre line; the steps past the used length are dimmed.
class StepLfoCanvas final : public QWidget {
    Q_OBJECT
  public:
    explicit StepLfoCanvas(std::function<const StepLfo&()> source, QWidget* parent = nullptr);
    // The steps shown: the draft while drawing, else the patch's.
    const Steps& steps() const { return draft_ ? *draft_ : source_().steps; }
    QSize sizeHint() const override { return {260, 88}; }

  signals:
    void committed(const Steps& steps);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void paintAt(QPointF p);

    std::function<const StepLfo&()> source_;
    std::optional<Steps> draft_; // set from press to release
};

// The MSEG's points on a time line, the sustain point marked by a band and a larger dot.
class MsegEditor final : public QWidget {
    Q_OBJECT
  public:
    explicit MsegEditor(std::function<const Mseg&()> source, QWidget* parent = nullptr);
    const Mseg& mseg() const { return draft_ ? *draft_ : source_(); }
    MsegCanvas canvas() const { return {static_cast<double>(width()), static_cast<double>(height())}; }
    QSize sizeHint() const override { return {260, 110}; }

    // Pixels within which a press picks a point.
    static constexpr double GRAB_RADIUS = 14;

  signals:
    // A drag ended with the points changed.
    void committed(const Mseg& m);
    // A double-click added or removed a point.
    void reshaped(const Mseg& m);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    std::function<const Mseg&()> source_;
    std::optional<Mseg> draft_;
    int dragged_ = -1;
};

} // namespace sv::gui
