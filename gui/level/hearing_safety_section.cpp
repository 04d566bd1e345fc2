// Options → "Audio & display", first part: "Hearing safety", the output cap's switch, its three
// levels and what it is doing now.
#include "core/audio/sound.hpp"
#include "gui/level/level_store.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// The status line is re-read on this period, so what it shows about the output cap lags the audio
// engine by at most a quarter of a second.
constexpr int STATUS_MS = 250;

// One choice of ceiling: lufs is the value written into OcapSettings, label is what the row shows,
// and name becomes that choice's object name.
struct CapLevel {
    int lufs;
    const char* label;
    const char* name;
};
// The index a ChoiceRow reports is used directly as an index into this array, so the row's choices
// and these entries must stay in the same order. refresh() maps a stored lufs back to an index by
// searching here; a stored value matching none of the three leaves the row's current choice as it
// was.
constexpr CapLevel CAP_LEVELS[] = {{-16, "Quiet (\u221216 LUFS)", "svCapQuiet"},
                                   {-12, "Normal (\u221212 LUFS)", "svCapNormal"},
                                   {-8, "Loud (\u22128 LUFS)", "svCapLoud"}};

class HearingSafety final : public QWidget {
  public:
    explicit HearingSafety(Shell& shell) : shell_(shell) {
        setObjectName("svHearingSafety");
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* title = label("Hearing safety");
        title->setProperty("heading", true);
        lay->addWidget(title);
        box_ = checkBox("Cap the output level (recommended)");
        box_->setObjectName("svCapOn");
        lay->addWidget(box_);
        std::vector<Choice> choices;
        for (const CapLevel& l : CAP_LEVELS)
            choices.push_back({l.label, l.name});
        levels_ = new ChoiceRow(choices);
        levels_->setObjectName("svCapLevels");
        // Only lufs changes; the rest, including the on flag, comes from current(), so picking a
        // level never switches the cap on or off.
        connect(levels_, &ChoiceRow::chosen, this, [this](int i) {
            OcapSettings s = current();
            s.lufs = CAP_LEVELS[i].lufs;
            apply(s);
        });
        lay->addWidget(levels_);
        status_ = new QLabel;
        status_->setObjectName("svCapStatus");
        status_->setTextFormat(Qt::PlainText);
        lay->addWidget(status_);
        auto* text = label("Whatever the patch, auto level or song does, nothing gets past this: Sonorvale "
                           "looks 10 ms ahead and "
                           "turns the output down before a loud sound comes out. A sudden blast is never "
                           "louder than a drum hit in "
                           "music at this level, and anything that stays loud is held at the ceiling within "
                           "about a fifth of a "
                           "second; the level comes back up over about a second and a half. Normal leaves "
                           "ordinary music alone. The "
                           "look-ahead adds 10 ms of delay to what you hear. It cannot know how loud your "
                           "speakers or headphones "
                           "are set: set your device volume to a comfortable level with this on. Exported "
                           "files are not affected.");
        text->setWordWrap(true);
        text->setProperty("muted", true);
        lay->addWidget(text);

        // refresh() blocks this box's signals while it sets the checked state, so redrawing from
        // the settings never comes back here and rewrites them.
        connect(box_, &QCheckBox::toggled, this, [this](bool on) {
            OcapSettings s = current();
            s.on = on;
            apply(s);
        });
        // The timer is parented to the section, so it stops and is deleted with it.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { refresh(); });
        timer->start(STATUS_MS);
        refresh();
    }

  private:
    // The sound's settings when there is sound, else the stored ones.
    OcapSettings current() const {
        // A running Sound's settings win over the store, so the section shows what is actually
        // applied.
        return shell_.sound() ? shell_.sound()->settings().outCap : loadOutCap(shell_.store());
    }

    void apply(const OcapSettings& s) {
        // The store is written even when there is no Sound, so current() reads the new value back
        // from the store in that case.
        saveOutCap(shell_.store(), s);
        if (Sound* sound = shell_.sound()) sound->setOutCap(s);
        refresh();
    }

    void refresh() {
        const OcapSettings s = current();
        // Without the blocker, setChecked would emit toggled, call apply() and write the store on
        // every timer tick.
        QSignalBlocker block(box_);
        box_->setChecked(s.on);
        // The three levels can be picked only while the cap is on.
        levels_->setChoicesEnabled(s.on);
        for (int i = 0; i < int(std::size(CAP_LEVELS)); ++i)
            if (CAP_LEVELS[i].lufs == s.lufs) levels_->setCurrent(i);
        std::string line;
        // Three cases: off; an engine that has started reports its own status line; otherwise
        // there is no sound, or it has not started.
        if (!s.on)
            line = "Off.";
        else if (Sound* sound = shell_.sound(); sound && sound->started())
            line = sound->outputCap().statusLine();
        else
            line = "Waiting for the audio engine.";
        setText(status_, QString::fromStdString(line));
    }

    Shell& shell_;
    QCheckBox* box_;
    ChoiceRow* levels_;
    QLabel* status_;
};

// The level-normalising section registers under the same "audio" key with 40.
const RegisterOptionsSection hearingSafetySection{
    {"audio", "Audio & display", [](Shell& s) -> QWidget* { return new HearingSafety(s); }, 10}};

} // namespace
} // namespace sv::gui
