// The Export panel: "Loop length", MIDI and WAV of the loop and the song, the render's progress
// bar and Cancel, and the result message. Renders run on a worker; the window stays live.
#pragma once

#include "core/compose/render_wav.hpp"

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace sv::gui {

class Shell;
class SceneSound;

class ExportPanel final : public QWidget {
    Q_OBJECT
  public:
    ExportPanel(Shell& shell, SceneSound& sound, QWidget* parent = nullptr);
    ~ExportPanel() override;

    QComboBox* loopLength() const { return loops_; }
    QPushButton* button(const std::string& kind, const std::string& format) const;
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* progressBar() const { return bar_; }
    QString message() const;
    bool rendering() const { return worker_ != nullptr; }
    // Waits for a running render and finishes it (tests).
    void finishRender();

    void exportMidiKind(const std::string& kind);
    void exportWavKind(const std::string& kind);

  signals:
    void renderingChanged(bool on);

  private:
    void poll();
    void done();
    void setBusy(bool on);

    Shell& shell_;
    SceneSound& sound_;
    QComboBox* loops_ = nullptr;
    QPushButton* loopWav_ = nullptr;
    QPushButton* loopMidi_ = nullptr;
    QPushButton* songWav_ = nullptr;
    QPushButton* songMidi_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* msg_ = nullptr;
    QTimer* poll_ = nullptr;

    // The running render: the worker writes `result`, `progress` and `finished`.
    struct Job {
        RenderRequest req;
        std::unique_ptr<Drums> drums;
        std::string name;
        std::atomic<double> progress{0};
        std::atomic<bool> cancel{false}, finished{false};
        RenderWavResult result;
        double started = 0;
    };
    std::unique_ptr<Job> job_;
    std::unique_ptr<std::thread> worker_;
};

} // namespace sv::gui
