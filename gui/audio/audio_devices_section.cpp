// Options → "Audio & display": "Audio devices" (output and input, with the input monitor) and
// "Audio buffer" (the latency choice).
#include "core/audio/sound.hpp"
#include "core/store/store.hpp"
#include "gui/audio/device_lists.hpp"
#include "gui/audio/input_monitor.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/status_line.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// Reads a stored setting; any value that is not a string yields def.
std::string storedText(const Store& store, const char* key, const std::string& def = {}) {
    const Json v = store.get(key, def);
    return v.is_string() ? v.get<std::string>() : def;
}

// Marks the label with the "heading" property so it can be styled apart from other labels.
QLabel* heading(const char* english) {
    auto* t = label(english);
    t->setProperty("heading", true);
    return t;
}

// Fills a device list and selects the stored id (the default when it is no longer there).
void fillDevices(QComboBox* box, const std::vector<DeviceEntry>& entries, const std::string& chosen) {
    // Blocking signals keeps clear() and the refill from firing currentIndexChanged, which would
    // store and apply a choice the user never made.
    const QSignalBlocker block(box);
    box->clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entry 0 is the system default and carries an empty id, matching the "" that the handlers
        // store.
        if (i == 0)
            addItem(box, q(entries[i].label), QString());
        else
            box->addItem(q(entries[i].label), q(entries[i].id)); // device names are not program text
    }
    // An id that is no longer listed makes findData return -1, so row 0, the default, is shown.
    const int at = box->findData(q(chosen));
    box->setCurrentIndex(at < 0 ? 0 : at);
}

class AudioDevicesSection final : public QWidget {
  public:
    // Builds the output and input lists, a status line and an input monitor, fills the lists from
    // the stored ids, and only then connects the handlers.
    explicit AudioDevicesSection(Shell& shell) : shell_(shell) {
        setObjectName("svAudioDevices");
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(heading("Audio devices"));
        auto* grid = new QGridLayout;
        grid->addWidget(label("Output"), 0, 0);
        out_ = new QComboBox;
        out_->setObjectName("svAudioOut");
        grid->addWidget(out_, 0, 1);
        grid->addWidget(label("Input"), 1, 0);
        in_ = new QComboBox;
        in_->setObjectName("svAudioIn");
        grid->addWidget(in_, 1, 1);
        grid->setColumnStretch(1, 1);
        lay->addLayout(grid);
        status_ = new StatusLine;
        status_->setObjectName("svAudioDevStatus");
        lay->addWidget(status_);
        // The monitor gets the shell's sound pointer, which is null when no engine runs.
        monitor_ = new InputMonitor(shell.sound(), shell.store());
        lay->addWidget(monitor_);

        const auto devices = SoundDevice::audDevices();
        fillDevices(out_, outputEntries(devices), storedText(shell.store(), "audioOut"));
        fillDevices(in_, inputEntries(devices), storedText(shell.store(), "audioIn"));
        // Each choice is stored first and then applied to a running engine; without one only the
        // stored id changes and a fixed message is shown.
        connect(out_, &QComboBox::currentIndexChanged, this, [this] {
            const std::string id = out_->currentData().toString().toStdString();
            shell_.store().set("audioOut", id);
            Sound* sound = shell_.sound();
            const std::string msg =
                sound ? sound->device().chooseOutput(id) : "The output will be used when audio starts.";
            // A failed switch falls back to the system default.
            if (sound && sound->settings().audioOut != id) {
                // Storing "" and showing row 0 with signals blocked keeps the list, the store and
                // the engine in step without running this handler again.
                shell_.store().set("audioOut", "");
                const QSignalBlocker block(out_);
                out_->setCurrentIndex(0);
            }
            status_->say(tx(q(msg)));
        });
        connect(in_, &QComboBox::currentIndexChanged, this, [this] {
            const std::string id = in_->currentData().toString().toStdString();
            shell_.store().set("audioIn", id);
            Sound* sound = shell_.sound();
            const std::string msg = sound ? sound->device().chooseInput(id)
                                          : "Input set. The Sampler and Studio recording use it.";
            // A running test restarts so it listens to the new input; a stopped one stays stopped.
            monitor_->restartIfRunning();
            status_->say(tx(q(msg)));
        });
    }

  private:
    Shell& shell_;
    QComboBox* out_;
    QComboBox* in_;
    StatusLine* status_;
    InputMonitor* monitor_;
};

// Order matches the ChoiceRow buttons: index i from chosen maps to LATENCIES[i].
constexpr const char* LATENCIES[] = {"interactive", "balanced", "playback"};
// Passed with every non-empty setLatency message shown on the status line.
constexpr int BUFFER_MESSAGE_MS = 2500;

class AudioBufferSection final : public QWidget {
  public:
    explicit AudioBufferSection(Shell& shell) : shell_(shell) {
        setObjectName("svAudioBuffer");
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(heading("Audio buffer"));
        std::vector<Choice> choices;
        for (const char* l : LATENCIES)
            choices.push_back({q(latencyLabel(l)), QStringLiteral("svAudLat_") + l});
        row_ = new ChoiceRow(choices);
        lay->addWidget(row_);
        text_ = new QLabel;
        text_->setObjectName("svAudLatText");
        text_->setWordWrap(true);
        text_->setTextFormat(Qt::PlainText);
        text_->setProperty("muted", true);
        lay->addWidget(text_);
        status_ = new StatusLine;
        status_->setObjectName("svAudLatStatus");
        lay->addWidget(status_);
        connect(row_, &ChoiceRow::chosen, this, [this](int i) { choose(LATENCIES[i]); });
        refresh();
    }

  private:
    // A running engine's setting takes precedence; otherwise the stored value is used, and
    // anything but "balanced" or "playback" reads as "interactive".
    std::string current() const {
        if (Sound* s = shell_.sound()) return s->settings().audLat;
        const std::string v = storedText(shell_.store(), "audLat", "interactive");
        return v == "balanced" || v == "playback" ? v : "interactive";
    }

    // Storing first keeps the choice when no engine runs; setLatency is called only on a running
    // engine, and an empty message from it shows nothing.
    void choose(const std::string& audLat) {
        shell_.store().set("audLat", audLat);
        if (Sound* s = shell_.sound()) {
            const std::string msg = s->setLatency(audLat);
            if (!msg.empty()) status_->say(tx(q(msg)), BUFFER_MESSAGE_MS);
        }
        refresh();
    }

    void refresh() {
        const std::string cur = current();
        // Marks the button whose latency name equals the current setting.
        for (int i = 0; i < 3; ++i)
            if (cur == LATENCIES[i]) row_->setCurrent(i);
        QString t =
            tx("Low latency feels tightest when you play live but crackles first when the device is busy. "
               "Stable uses a bigger buffer: a little more delay between pressing a key and hearing it, "
               "much less crackling.");
        // The figure in milliseconds is appended only when the engine reports one.
        if (Sound* s = shell_.sound())
            if (auto ms = s->latencyMs()) t += tx(" Current: about ") + QString::number(*ms) + tx(" ms.");
        t += tx(" Changing it restarts the audio engine.");
        text_->setText(t);
    }

    Shell& shell_;
    ChoiceRow* row_;
    QLabel* text_;
    StatusLine* status_;
};

// Both sections register on the "audio" page, each through a factory that takes the shell.
const RegisterOptionsSection devices{
    {"audio", "Audio & display", [](Shell& s) -> QWidget* { return new AudioDevicesSection(s); }, 20}};
const RegisterOptionsSection buffer{
    {"audio", "Audio & display", [](Shell& s) -> QWidget* { return new AudioBufferSection(s); }, 30}};

} // namespace
} // namespace sv::gui
