// Export panel: exports through the shared writers, files through saveFile.
#include "gui/compose/export_panel.hpp"

#include "core/compose/compose_store.hpp"
#include "core/compose/scene_export.hpp"
#include "core/util/number.hpp"
#include "gui/compose/scene_sound.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace sv::gui {
namespace {

// Seconds on the monotonic steady clock. Only differences mean anything: done measures a render's
// duration with it, and exportWavKind scales it to milliseconds to seed the render's drum engine.
double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Copies the bytes one for one into a std::string, the form saveFile takes for file contents.
std::string bytesOf(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

} // namespace

// Lays out the loop-length picker and the four export buttons in a flow row, then a progress row
// with Cancel, the message label and a note. The progress row starts hidden, and the poll timer is
// created stopped; only exportWavKind starts it.
ExportPanel::ExportPanel(Shell& shell, SceneSound& sound, QWidget* parent)
    : QWidget(parent), shell_(shell), sound_(sound) {
    setObjectName("svExportPanel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(row, 8, 6);
    auto* ll = label("Loop length", row);
    ll->setObjectName("svFieldLabel");
    loops_ = new QComboBox(row);
    // The item data is the loop count that exportJob receives. Index 1 makes "4 loops" the
    // default.
    addItem(loops_, "1 loop", 1);
    addItem(loops_, "4 loops", 4);
    addItem(loops_, "8 loops", 8);
    loops_->setCurrentIndex(1);
    loopWav_ = gui::button("Loop WAV", row);
    loopMidi_ = gui::button("Loop MIDI", row);
    songWav_ = gui::button("Song WAV", row);
    songMidi_ = gui::button("Song MIDI", row);
    for (QWidget* w : {static_cast<QWidget*>(ll), static_cast<QWidget*>(loops_),
                       static_cast<QWidget*>(loopWav_), static_cast<QWidget*>(loopMidi_),
                       static_cast<QWidget*>(songWav_), static_cast<QWidget*>(songMidi_)})
        flow->addWidget(w);
    col->addWidget(row);
    // WAV exports go to a worker thread through exportWavKind, while MIDI exports run to
    // completion on the GUI thread in exportMidiKind.
    connect(loopWav_, &QPushButton::clicked, this, [this] { exportWavKind("loop"); });
    connect(songWav_, &QPushButton::clicked, this, [this] { exportWavKind("song"); });
    connect(loopMidi_, &QPushButton::clicked, this, [this] { exportMidiKind("loop"); });
    connect(songMidi_, &QPushButton::clicked, this, [this] { exportMidiKind("song"); });

    auto* prog = new QWidget(this);
    auto* pl = new QHBoxLayout(prog);
    pl->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(prog);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(10);
    cancel_ = gui::button("Cancel", prog);
    pl->addWidget(bar_, 1);
    pl->addWidget(cancel_);
    bar_->hide();
    cancel_->hide();
    // Cancel only sets the job's atomic flag, which the render sees through req.cancel. The
    // clean-up still goes through poll and done once the worker reports that it has finished.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (job_) job_->cancel = true;
    });
    col->addWidget(prog);

    msg_ = plainLabel("", this);
    msg_->setObjectName("svExportMessage");
    msg_->setWordWrap(true);
    col->addWidget(msg_);
    auto* note =
        label("WAV renders offline at 44.1 kHz/16-bit stereo with the current mixer settings (up to 8 "
              "minutes). MIDI files have one track per part (chords ch1, melody ch2, counter ch3, bass "
              "ch4, drums ch10 with General MIDI notes) and the tempo.",
              this);
    note->setObjectName("svCardSub");
    note->setWordWrap(true);
    col->addWidget(note);

    // Every 100 ms, poll copies the worker's progress into the bar and notices when the worker is
    // done.
    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, [this] { poll(); });
}

// Asks a running render to stop and joins the worker before the members are destroyed, so the
// thread never outlives the Job that its pointers refer to.
ExportPanel::~ExportPanel() {
    if (job_) job_->cancel = true;
    if (worker_ && worker_->joinable()) worker_->join();
}

// Any kind other than "loop" picks a song button, and any format other than "wav" picks the MIDI
// one.
QPushButton* ExportPanel::button(const std::string& kind, const std::string& format) const {
    if (kind == "loop") return format == "wav" ? loopWav_ : loopMidi_;
    return format == "wav" ? songWav_ : songMidi_;
}

QString ExportPanel::message() const {
    return msg_->text();
}

// Reads the stored compose state fresh on each export. A failed job shows its error text.
// Otherwise the MIDI is built and saved at once, and the save result is read by its "ok" and
// "code" keys, where "declined" is reported as a cancelled save.
void ExportPanel::exportMidiKind(const std::string& kind) {
    const StoredCompose c = readStoredCompose(shell_.store());
    auto job = exportJob(kind, c.hp, c.song, loops_->currentData().toInt());
    if (!job) {
        msg_->setText(tx(QString::fromStdString(job.error())));
        return;
    }
    const MidiExport m = exportMidi(*job);
    const SaveResult r = shell_.saveFile(m.fileName, bytesOf(m.data), "audio/midi");
    if (r.value("ok", false)) {
        msg_->setText(QString::fromStdString(midiSavedMessage(m.fileName, m.events)));
    } else if (r.value("code", std::string()) == "declined") {
        msg_->setText(tx("Save cancelled."));
    } else {
        msg_->setText(QString::fromStdString("Could not save the file (" +
                                             r.value("code", std::string("error")) + ")."));
    }
}

void ExportPanel::exportWavKind(const std::string& kind) {
    // Only one render at a time: while a worker exists, further WAV requests are ignored. setBusy
    // also disables both WAV buttons.
    if (worker_) return;
    const StoredCompose c = readStoredCompose(shell_.store());
    auto ej = exportJob(kind, c.hp, c.song, loops_->currentData().toInt());
    if (!ej) {
        msg_->setText(tx(QString::fromStdString(ej.error())));
        return;
    }
    // Playback is stopped and the shared scene sound silenced before the render starts.
    shell_.stopClocks();
    sound_.allOff();
    // The worker reads no shared state: the patches are resolved here, the drums copied.
    std::map<std::string, Patch> patches;
    // Resolves every instrument id the render can ask for up front: "global", "current" and each
    // part's id. The worker's lookup then needs only this map and never the library.
    const InstPatchFn resolve = instPatchResolver(&shell_.lib(), c.headerInst, c.current);
    for (std::string id : {std::string("global"), std::string("current")})
        patches[id] = resolve(id);
    for (const auto& [part, id] : c.hp.inst)
        patches[id] = resolve(id);
    auto job = std::make_unique<Job>();
    // The drum engine belongs to the Job and is seeded from the clock in milliseconds. It gets the
    // user kits and the working kit from the drum players when they exist; otherwise it keeps its
    // own.
    job->drums = std::make_unique<Drums>(static_cast<uint64_t>(wallSeconds() * 1000));
    if (DrumPlayers* dp = drumPlayers()) {
        job->drums->setUserKits(dp->drums().userKits());
        job->drums->setWorkingKit(dp->drums().workingKit());
    }
    // The lambda captures patches by value, so the map travels inside the request. An id missing
    // from it falls back to the "global" patch.
    job->req = wavRequest(*ej, c.exportOS, sound_.mix(), *job->drums, [patches](const std::string& id) {
        auto it = patches.find(id);
        return it != patches.end() ? it->second : patches.at("global");
    });
    job->name = wavFileName(*ej);
    job->started = wallSeconds();
    // The raw pointer j stays valid for the worker's whole run, because job_ is moved out only in
    // done, after the join.
    Job* j = job.get();
    // The cancel flag and the progress callback point into the same Job. Progress is an atomic
    // double, so poll can read it while the worker writes it.
    job->req.cancel = &j->cancel;
    job->req.progress = [j](double f) { j->progress = f; };
    job_ = std::move(job);
    setBusy(true);
    msg_->setText(tx("Rendering audio\u2026 longer songs take a while."));
    // The worker touches only the Job. It stores result and then sets finished, so by the time
    // poll sees finished the result is complete; done joins the thread before reading it.
    worker_ = std::make_unique<std::thread>([j] {
        j->result = renderWav(j->req);
        j->finished = true;
    });
    poll_->start();
}

void ExportPanel::poll() {
    if (!job_) return;
    if (job_->finished) {
        done();
        return;
    }
    // A progress of 0.357 floors to 35 percent. The message changes only after the first report
    // above zero, so until then the "Rendering audio" text stays.
    const int pct = static_cast<int>(std::floor(job_->progress * 100));
    bar_->setValue(pct);
    if (job_->progress > 0) msg_->setText(tx("Rendering audio\u2026 ") + QString::number(pct) + "%");
}

// Blocks the GUI thread until the worker returns, then finishes the same way poll would. It does
// nothing when no render is running.
void ExportPanel::finishRender() {
    if (!worker_) return;
    if (worker_->joinable()) worker_->join();
    done();
}

// Stops polling, joins and releases the worker, and takes ownership of the job, so that
// rendering() turns false and later polls do nothing. A failed render shows its result message; a
// good one is saved under the job's name, with a message chosen by the save's code.
void ExportPanel::done() {
    poll_->stop();
    if (worker_ && worker_->joinable()) worker_->join();
    worker_.reset();
    std::unique_ptr<Job> job = std::move(job_);
    setBusy(false);
    if (!job) return;
    // The elapsed wall time covers the whole run, from the moment the job was built until now.
    const double secs = wallSeconds() - job->started;
    const RenderWavResult& r = job->result;
    if (!r.ok) {
        msg_->setText(QString::fromStdString(wavResultMessage(r, job->name, secs)));
        return;
    }
    const SaveResult s = shell_.saveFile(job->name, bytesOf(r.data), "audio/wav");
    if (s.value("ok", false))
        msg_->setText(QString::fromStdString(wavResultMessage(r, job->name, secs)));
    else if (s.value("code", std::string()) == "declined")
        msg_->setText(tx("Save cancelled."));
    else if (s.value("code", std::string()) == "too_large")
        msg_->setText(tx("The file is too large to save; export a shorter loop."));
    else
        msg_->setText(QString::fromStdString("Rendering failed: " + s.value("code", std::string("error"))));
}

// Only the WAV buttons are disabled; the MIDI exports stay usable during a render. The bar goes
// back to 0 on both start and finish, and renderingChanged tells listeners about the new state.
void ExportPanel::setBusy(bool on) {
    for (QPushButton* b : {loopWav_, songWav_})
        b->setEnabled(!on);
    bar_->setVisible(on);
    cancel_->setVisible(on);
    bar_->setValue(0);
    emit renderingChanged(on);
}

} // namespace sv::gui
