// The four-operator FM controls of an oscillator module: algorithm, signal diagram, feedback and
// one box per operator, laid out two by two when the module is wide enough.
#include "core/audio/synth/synth_tables.hpp"
#include "core/instruments/controls.hpp"
#include "core/instruments/fm4_texts.hpp"
#include "gui/instruments/module_grid.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/widgets/texts.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace sv::gui {

namespace {
// An operator box holds a full slider row; two of them share a double-width module.
constexpr int OP_BOX_WIDTH = 270;
} // namespace

void SynthTab::fm4Controls(int i, QVBoxLayout* body) {
    const Osc& o = pc_->patch().osc[i];
    const std::string p = "osc." + std::to_string(i) + ".";
    // Four operator boxes read best side by side: the module takes two columns where there are two.
    if (auto* frame = body->parentWidget()) frame->setProperty("span", 2);

    std::vector<SegOption> algs;
    for (int k = 1; k <= static_cast<int>(FM4_ALGS.size()); ++k)
        algs.push_back({QString::fromStdString(fm4AlgorithmLabel(k)), k});
    // The picker's entries are long: its label sits above it so narrow windows show them whole.
    auto* algLabel = label("FM4 algorithm");
    algLabel->setProperty("muted", true);
    body->addWidget(algLabel);
    body->addWidget(ctls_->selCtl(p + "alg", algs, {}, true));
    auto* signal = new QLabel(QString::fromStdString(fm4SignalText(o.alg)));
    signal->setObjectName("svFm4Signal");
    signal->setWordWrap(true);
    body->addWidget(signal);

    auto* feedback =
        ctls_->ctl({p + "ofb", "OP4 feedback", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }});
    body->addWidget(feedback);

    auto* ops = new QWidget;
    ops->setObjectName("svFm4Ops");
    auto* grid = new ModuleGrid(ops, OP_BOX_WIDTH, 8);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setInOrder(true); // OP 1 OP 2 / OP 3 OP 4, whatever their heights
    QLabel* op4Role = nullptr;
    for (int k = 0; k < 4; ++k) {
        const int op = k + 1;
        const bool carrier = fm4IsCarrier(fm4Alg(o.alg), op);
        const std::string q = p + "ops." + std::to_string(k) + ".";
        auto* box = new QFrame(ops);
        box->setObjectName("svOpBox");
        box->setProperty("carrier", carrier);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(8, 6, 8, 8);
        bl->setSpacing(4);
        auto* head = new QWidget(box);
        auto* hl = new QHBoxLayout(head);
        hl->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(QStringLiteral("OP %1").arg(op), head);
        name->setObjectName("svOpHead");
        auto* role = label(QString::fromStdString(fm4OpRole(o.alg, op, o.ofb)), head);
        role->setObjectName("svOpRole");
        role->setWordWrap(true);
        hl->addWidget(name);
        hl->addWidget(role, 1);
        bl->addWidget(head);
        if (op == 4) op4Role = role;

        bl->addWidget(
            ctls_->ctl({q + "r", "Ratio", 0.25, 16, 0.01, [](double v) { return fmtRatio(v); }, true}));
        bl->addWidget(
            ctls_->ctl({q + "f", "Fine", -100, 100, 1, [](double v) { return fmtSigned(v, "ct"); }}));
        if (carrier)
            bl->addWidget(
                ctls_->ctl({q + "l", "Level", 0, 1, 0.005, [](double v) { return fmtPercent(v); }}));
        else
            bl->addWidget(
                ctls_->ctl({q + "l", "Mod index", 0, 1, 0.005, [](double v) { return fmtModIndex(v); }}));
        bl->addWidget(
            ctls_->ctl({q + "a", "Attack", 0.001, 5, 0.001, [](double v) { return fmtSeconds(v); }, true}));
        bl->addWidget(
            ctls_->ctl({q + "d", "Decay", 0.01, 6, 0.01, [](double v) { return fmtSeconds(v); }, true}));
        bl->addWidget(ctls_->ctl({q + "s", "Sustain", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
        bl->addWidget(
            ctls_->ctl({q + "rl", "Release", 0.01, 6, 0.01, [](double v) { return fmtSeconds(v); }, true}));
        bl->addWidget(ctls_->ctl({q + "v", "Velocity", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
        grid->addWidget(box);
    }
    body->addWidget(ops);

    // Feedback switching on or off changes what operator 4 does; its heading follows without a rebuild.
    if (auto* s = feedback->findChild<QSlider*>(); s && op4Role)
        connect(s, &QSlider::valueChanged, op4Role, [this, i, op4Role] {
            const Osc& now = pc_->patch().osc[i];
            setText(op4Role, QString::fromStdString(fm4OpRole(now.alg, 4, now.ofb)));
        });

    body->addWidget(
        note("FM4: four sine operators. Modulators bend the pitch of the operator they feed, adding "
             "sidebands at their ratio; each has its own envelope, so brightness can fade while the note "
             "rings, which is how FM electric pianos, basses and bells work. Whole-number ratios sound "
             "harmonic, others metallic. Operator settings apply from the next note."));
}

} // namespace sv::gui
