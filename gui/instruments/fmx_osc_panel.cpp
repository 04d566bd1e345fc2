// Controls of an FM Lab oscillator in the Synthesis tab.
#include "gui/instruments/fmx_osc_panel.hpp"

#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fmx_summary.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/util/number.hpp"
#include "gui/instruments/fmlab/fmlab_tab.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/texts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace sv::gui {
namespace {

// Slider resolution for Index: positions 0..1000 go through fmxIndexAt as a fraction 0..1, and
// fmxIndexPos maps a stored index back to that fraction.
constexpr int STEPS = 1000;

// Reads oscillator i's "fmx" object, falling back to fmlDefault() when it is absent or not an
// object, and always passes the result through fmxNorm.
Json fmxOf(const PatchController& pc, int i) {
    const Osc& o = pc.patch().osc[size_t(i)];
    return fmxNorm(o.fmx && o.fmx->is_object() ? *o.fmx : fmlDefault());
}

// Writes one key into the edited patch; seeding a missing object with fmlDefault() first keeps the
// other fields instead of leaving an object that holds only this key, then patchChanged()
// announces the edit.
void setFmx(PatchController& pc, int i, const char* key, double v) {
    Osc& o = pc.edit().osc[size_t(i)];
    if (!o.fmx || !o.fmx->is_object()) o.fmx = fmlDefault();
    (*o.fmx)[key] = v;
    pc.patchChanged();
}

// A labelled slider with a read-out; pos (0..STEPS) to value and back.
QSlider* sliderRow(QVBoxLayout* body, const QString& name, QLabel*& read) {
    auto* row = new QWidget;
    row->setObjectName("svCtl");
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto* l = label(name, row);
    l->setMinimumWidth(72);
    lay->addWidget(l);
    auto* s = new QSlider(Qt::Horizontal, row);
    s->setMinimumWidth(90);
    s->setAccessibleName(tx(name));
    lay->addWidget(s, 1);
    read = new QLabel(row);
    read->setObjectName("svReadOut");
    read->setMinimumWidth(64);
    read->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(read);
    body->addWidget(row);
    return s;
}

} // namespace

// The lambdas below keep references to shell and pc, so both must outlive the widgets added to
// body.
void fmxOscControls(Shell& shell, PatchController& pc, int i, QVBoxLayout* body) {
    const Json f = fmxOf(pc, i);
    auto* summary = plainLabel(q(fmxSummary(f)));
    summary->setObjectName("svFmxSummary");
    // Tags the summary with its oscillator index so it can be told apart from other oscillators'
    // summaries.
    summary->setProperty("osc", i);
    summary->setWordWrap(true);
    body->addWidget(summary);

    QLabel* indexRead = nullptr;
    QSlider* index = sliderRow(body, "Index", indexRead);
    index->setObjectName("svFmxIndex");
    index->setRange(0, STEPS);
    // The readout starts rounded to three places, but while dragging it shows the unrounded value
    // from fmxIndexAt.
    const double idx = f["index"].get<double>();
    index->setValue(int(std::lround(fmxIndexPos(idx) * STEPS)));
    indexRead->setText(q(numText(fmlRound(idx, 3)) + "\u00D7"));
    // Using the slider as the context object ends the connection when the slider is destroyed;
    // every position change is written straight into the patch.
    QObject::connect(index, &QSlider::valueChanged, index, [&pc, i, indexRead](int pos) {
        const double v = fmxIndexAt(double(pos) / STEPS);
        indexRead->setText(q(numText(v) + "\u00D7"));
        setFmx(pc, i, "index", v);
    });

    QLabel* warpRead = nullptr;
    QSlider* warp = sliderRow(body, "Ratio warp", warpRead);
    warp->setObjectName("svFmxWarp");
    // Positions 0..1500 map to warp 0.5..2.0 in steps of 0.001: warp 1.0 sits at position 500,
    // position 1500 gives 2.0.
    warp->setRange(0, 1500);
    // The clamp only places the slider; the readout shows the stored value even when it lies
    // outside 0.5..2.0.
    const double w = std::clamp(f["warp"].get<double>(), 0.5, 2.0);
    warp->setValue(int(std::lround((w - 0.5) * 1000)));
    warpRead->setText(q("^" + fixedText(f["warp"].get<double>(), 3)));
    QObject::connect(warp, &QSlider::valueChanged, warp, [&pc, i, warpRead](int pos) {
        const double v = fmlRound(0.5 + pos / 1000.0, 3);
        warpRead->setText(q("^" + fixedText(v, 3)));
        setFmx(pc, i, "warp", v);
    });

    auto* edit = button("Edit in FM Lab");
    edit->setObjectName("svFmxEdit");
    // Reads the patch at click time rather than at build time, shows the tab first, and does
    // nothing more if the panel is not an FmlTab.
    QObject::connect(edit, &QPushButton::clicked, edit, [&shell, &pc, i] {
        const Json fml = fmxOf(pc, i);
        shell.showTab("fmlab");
        if (auto* lab = qobject_cast<FmlTab*>(shell.panel("fmlab"))) lab->editOscillator(i, fml);
    });
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(edit);
    editRow->addStretch(1);
    body->addLayout(editRow);

    auto* note =
        label("Operator envelopes, ratios and the matrix live in the FM Lab tab. Here the patch\u2019s "
              "filter, amp envelope, mod matrix and FX wrap around it; the index and warp above are also "
              "mod-matrix destinations (FM index, FM Lab ratio warp).");
    note->setObjectName("svNote");
    note->setWordWrap(true);
    body->addWidget(note);
}

} // namespace sv::gui
