// The Tracker tab's MIDI and WAV exports: the song collected or rendered off the control
// thread, then handed to the Save dialog.
#include "core/compose/compose_store.hpp"
#include "gui/compose/scene_sound.hpp"
#include "gui/compose/tracker/tracker_tab.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>

namespace sv::gui {
namespace {

} // namespace

// Reads the bar count from the Song-length combo's item data, not its text, and builds the MIDI
// bytes on this thread. The result goes to the shell's save dialog. The message reports the tracks
// and bars, or the save result's "code", which falls back to "error".
void TrackerTab::exportMidi() {
    const int bars = bars_->currentData().toInt();
    const TkMidiExport m = tkExportMidi(ed_.doc, bars);
    const SaveResult r =
        shell_.saveFile(TK_MIDI_NAME, std::string(m.data.begin(), m.data.end()), "audio/midi");
    if (r.value("ok", false))
        exportMsg_->setText(q(tkMidiSavedMessage(m.tracks, bars)));
    else
        exportMsg_->setText(q("Could not save (" + r.value("code", std::string("error")) + ")."));
}

// Returns at once while a worker exists, so only one WAV render runs at a time. Playback and every
// shell clock are stopped before the song is collected.
void TrackerTab::exportWav() {
    if (worker_) return;
    stop();
    shell_.stopClocks();
    const StoredCompose c = readStoredCompose(shell_.store());
    // The worker reads no shared state: the patches are resolved here, the drums copied.
    std::map<std::string, Patch> patches;
    // Each synth instrument's source is resolved here, and an empty source counts as "f:Keys".
    // "f:Keys" is always resolved, so the fallback in the lambda below always finds an entry.
    const InstPatchFn resolve = instPatchResolver(&shell_.lib(), c.headerInst, c.current);
    patches["f:Keys"] = resolve("f:Keys");
    for (const auto& in : ed_.doc.inst)
        if (in.type == "synth")
            patches[in.src.empty() ? "f:Keys" : in.src] = resolve(in.src.empty() ? "f:Keys" : in.src);
    auto job = std::make_unique<RenderJob>();
    job->bars = bars_->currentData().toInt();
    job->drums = std::make_unique<Drums>(7);
    // Without drum players the render uses the fresh kit set as built, with no user kits.
    if (DrumPlayers* dp = drumPlayers()) {
        job->drums->setUserKits(dp->drums().userKits());
        job->drums->setWorkingKit(dp->drums().workingKit());
    }
    job->req = tkWavRequest(ed_.doc, job->bars, c.exportOS, sound_->mix(), *job->drums,
                            [patches](const std::string& id) {
                                auto it = patches.find(id);
                                return it != patches.end() ? it->second : patches.at("f:Keys");
                            });
    // The job's heap address does not change when the unique_ptr moves into job_. The raw pointer
    // therefore stays valid for the worker until finishRender takes the job.
    RenderJob* j = job.get();
    // Called from the worker thread, which is why progress is atomic.
    job->req.progress = [j](double f) { j->progress = f; };
    job_ = std::move(job);
    // The WAV button stays disabled until finishRender runs, whether the render succeeds or fails.
    control("WAV")->setEnabled(false);
    exportMsg_->setText(tx("Rendering\u2026"));
    worker_ = std::make_unique<std::thread>([j] {
        j->result = renderWav(j->req);
        j->finished = true;
    });
    renderPoll_->start();
}

// Runs on the control thread and shows floor(progress × 100). For example, 0.456 gives "45%". At 0
// % the text stays "Rendering…".
void TrackerTab::pollRender() {
    if (!job_) return;
    if (!job_->finished) {
        const int pct = int(std::floor(job_->progress * 100));
        if (pct > 0) exportMsg_->setText(tx("Rendering\u2026 ") + QString::number(pct) + "%");
        return;
    }
    finishRender();
}

// Joins the worker, blocking if it is still rendering, and then clears both the worker and the job
// before reporting. Once the worker is gone, a second call does nothing.
void TrackerTab::finishRender() {
    if (!worker_) return;
    if (worker_->joinable()) worker_->join();
    worker_.reset();
    renderPoll_->stop();
    std::unique_ptr<RenderJob> job = std::move(job_);
    control("WAV")->setEnabled(true);
    if (!job) return;
    const RenderWavResult& r = job->result;
    if (!r.ok) {
        exportMsg_->setText(q("Render failed: " + r.message));
        return;
    }
    const SaveResult s = shell_.saveFile(TK_WAV_NAME, std::string(r.data.begin(), r.data.end()), "audio/wav");
    if (s.value("ok", false))
        exportMsg_->setText(q(tkWavSavedMessage(job->bars)));
    else
        exportMsg_->setText(q("Could not save (" + s.value("code", std::string("error")) + ")."));
}

} // namespace sv::gui
