// The wavetable oscillator's tools: the frame view (2D or 3D), importing a WAV, the drawing box,
// resampling the current patch, and deleting a user table.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/instruments/wt_library.hpp"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace sv {
class PatchController;
class Store;
class Library;
} // namespace sv

namespace sv::gui {

// The frames of a table: the current frame in 2D, every frame stacked in 3D.
class WtFrameView final : public QWidget {
  public:
    explicit WtFrameView(QWidget* parent = nullptr);
    // Repaints only when something changed.
    void setTable(const std::string& table, double pos, bool threeD);
    QSize sizeHint() const override { return {280, 110}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string table_;
    double pos_ = 0;
    bool threeD_ = false;
};

// One drawing canvas of 256 points, values -1..1, drawn by dragging.
class WtCanvas final : public QWidget {
  public:
    explicit WtCanvas(const WtDrawing& start, QWidget* parent = nullptr);
    const WtDrawing& points() const { return pts_; }
    void setPoints(const WtDrawing& p);
    // Draws from one widget position to another as a drag does (points between filled by a line).
    void drawLine(QPointF from, QPointF to);
    QSize sizeHint() const override { return {128, 70}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

  private:
    WtDrawing pts_{};
    std::optional<QPointF> last_;
};

class WtTools final : public QWidget {
    Q_OBJECT
  public:
    WtTools(Store& store, Library& lib, PatchController& pc, int osc,
            std::function<void(const std::string&)> structural, QWidget* parent = nullptr);
    ~WtTools() override;

    // Picks the file to import (a file dialog unless tests replace it); empty: cancelled.
    std::function<QString()> pickFile;

    QPushButton* viewButton() const { return view_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* drawButton() const { return draw_; }
    QPushButton* resampleButton() const { return resample_; }
    QPushButton* deleteButton() const { return del_; }
    QWidget* drawBox() const { return box_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    WtCanvas* startCanvas() const { return start_; }
    WtCanvas* endCanvas() const { return end_; }
    QLabel* status() const { return status_; }
    WtFrameView* frameView() const { return frames_; }
    // Tests: waits for a running resample and finishes it.
    void finishResample();

  private:
    void importWav();
    void saveDrawn();
    void startResample();
    void pollResample();
    void deleteTable();
    // Makes the oscillator a switched-on wavetable oscillator on "★ " + name and stores the patch.
    void useTable(const std::string& name);
    QWidget* shapeRow(WtCanvas* canvas);

    Store& store_;
    Library& lib_;
    PatchController& pc_;
    int osc_;
    std::function<void(const std::string&)> structural_;
    WtFrameView* frames_ = nullptr;
    QPushButton *view_ = nullptr, *import_ = nullptr, *draw_ = nullptr, *resample_ = nullptr, *del_ = nullptr;
    QWidget* box_ = nullptr;
    WtCanvas *start_ = nullptr, *end_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* status_ = nullptr;
    struct Resample {
        Patch patch;
        std::string patchName;
        Result<std::vector<WtFrame>> result = fail("not run");
        std::atomic<bool> finished{false};
    };
    std::unique_ptr<Resample> job_;
    std::unique_ptr<std::thread> worker_;
    QTimer* poll_ = nullptr;
};

} // namespace sv::gui
