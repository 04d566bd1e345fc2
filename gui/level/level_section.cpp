// Options → "Audio & display": "Level normalising", the auto-level switch, target and limits of
// the Synthesis tab's synth and of the FM Lab.
#include "core/audio/level/level_tools.hpp"
#include "core/store/store.hpp"
#include "gui/level/level_store.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// tool is the LevelTools name; it also builds the row's object names.
struct ToolRow {
    const char* tool;
    const char* label;
};
constexpr ToolRow TOOL_ROWS[] = {{"synth", "Synthesis"}, {"fmlab", "FM Lab"}};

class LevelNormalising final : public QWidget {
  public:
    // cfg_ starts from the store; a running LevelTools then replaces it below.
    explicit LevelNormalising(Shell& shell) : shell_(shell), cfg_(loadNormConfig(shell.store())) {
        setObjectName("svLevelNormalising");
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* title = label("Level normalising");
        title->setProperty("heading", true);
        lay->addWidget(title);
        // The live configuration wins, so the fields show what auto level is really using.
        if (LevelTools* levels = shell.levels()) cfg_ = levels->config();
        for (const ToolRow& row : TOOL_ROWS) {
            const std::string tool = row.tool;
            if (!findTab(tool)) continue; // a tool's row shows once its tab exists
            // c only seeds the widgets' starting values; later edits go through change().
            const NormCfg& c = cfg_.tool(tool);
            // Object names follow "svNorm_<tool>_<key>", e.g. "svNorm_synth_target" and
            // "svNorm_synth_on".
            const QString base = QStringLiteral("svNorm_") + row.tool;
            auto* on = checkBox(row.label);
            on->setObjectName(base + "_on");
            on->setChecked(c.on);
            connect(on, &QCheckBox::toggled, this,
                    [this, tool](bool v) { change(tool, [v](NormCfg& n) { n.on = v; }); });
            lay->addWidget(on);
            // Each limit keeps its caption and unit beside it; the three wrap on narrow windows.
            auto* limits = new QWidget(this);
            auto* flow = new FlowLayout(limits, 14, 6);
            flow->setContentsMargins(24, 0, 0, 0);
            // A pointer to member lets one builder serve target, up and down; each field writes
            // only its own member through n.*member. The builder captures by reference, but the
            // signal lambda inside captures by value, since it outlives this loop pass.
            auto field = [&](const char* name, const char* unit, const char* key, double lo, double hi,
                             double value, double NormCfg::*member) {
                auto* group = new QWidget(limits);
                auto* h = new QHBoxLayout(group);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(6);
                h->addWidget(label(name));
                // The field is limited to lo..hi, e.g. 0..NORM_UP_MAX for max boost.
                auto* f = new NumberField({lo, hi}, value);
                f->setObjectName(base + "_" + key);
                f->setMaximumWidth(70);
                connect(f, &NumberField::valueChanged, this, [this, tool, member](double v) {
                    change(tool, [v, member](NormCfg& n) { n.*member = v; });
                });
                h->addWidget(f);
                h->addWidget(label(unit));
                flow->addWidget(group);
            };
            field("target", "LUFS", "target", NORM_TARGET_MIN, NORM_TARGET_MAX, c.target, &NormCfg::target);
            field("max boost", "dB", "up", 0, NORM_UP_MAX, c.up, &NormCfg::up);
            field("max cut", "dB", "down", 0, NORM_DOWN_MAX, c.down, &NormCfg::down);
            lay->addWidget(limits);
        }
        auto* text = label("Patches can differ by 40 dB (a soft pad against a distorted 808). With this on, "
                           "every time a patch "
                           "changes the app plays one note in the background, measures its loudness (EBU "
                           "R128 momentary maximum) "
                           "and sets one fixed gain so it lands near the target, within the boost and cut "
                           "limits. It does not squash "
                           "or ride the level, so a patch\u2019s own dynamics stay. \u221220 LUFS is about "
                           "the middle of the built-in "
                           "presets; raise it for louder previews. The master limiter still catches peaks.");
        text->setWordWrap(true);
        text->setProperty("muted", true);
        lay->addWidget(text);
    }

  private:
    // Clamps, stores and re-measures the tool.
    void change(const std::string& tool, const std::function<void(NormCfg&)>& edit) {
        // The edit lands in this section's own copy, cfg_.
        NormCfg& c = cfg_.tool(tool);
        edit(c);
        // The JSON round trip puts the edited values through NormCfg::normalize, which also
        // handles any clamping.
        c = NormCfg::normalize(c.toJson());
        // Without LevelTools only the store is updated.
        if (LevelTools* levels = shell_.levels()) {
            AutoLevel& level = levels->tool(tool);
            // Read before setCfg, since afterwards the old state is gone.
            const bool wasOn = level.cfg().on;
            level.setCfg(c);
            // Only switching off runs at once; switching on or moving a limit waits for normSoon.
            if (wasOn && !c.on)
                level.normRun(); // off applies 0 dB at once
            else
                level.normSoon();
        }
        // The whole of cfg_ is written, the other tool included, so this section's copy becomes
        // the stored one.
        shell_.store().set("normCfg", cfg_.toJson());
    }

    Shell& shell_;
    NormConfig cfg_;
};

// The hearing-safety section uses the same "audio" key with 10.
const RegisterOptionsSection levelSection{
    {"audio", "Audio & display", [](Shell& s) -> QWidget* { return new LevelNormalising(s); }, 40}};

} // namespace
} // namespace sv::gui
