// The physical-model and additive controls of an oscillator module: the seven models with their
// explanations; the drawable spectrum with its frames, shapes and sweeps; and resynthesis of a
// recorded note from a sample file.
#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/patch/patch_tables.hpp"
#include "core/audio/synth/oscillators.hpp"
#include "core/instruments/add_phys_edit.hpp"
#include "core/instruments/add_shapes.hpp"
#include "core/instruments/controls.hpp"
#include "core/instruments/resynth.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/spectrum_view.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace sv::gui {

namespace {

QLabel* caption(const QString& english) {
    auto* l = label(english);
    l->setProperty("muted", true);
    return l;
}

// A row of buttons that wraps in a narrow module, after a muted caption when there is one.
FlowLayout* flowRow(QVBoxLayout* body, const QString& english, QWidget*& row) {
    row = new QWidget;
    auto* rl = new FlowLayout(row, 4, 4);
    rl->setContentsMargins(0, 0, 0, 0);
    if (!english.isEmpty()) {
        auto* l = label(english, row);
        l->setProperty("muted", true);
        rl->addWidget(l);
    }
    body->addWidget(row);
    return rl;
}

// A push button marked with the "seg" property, which all frame buttons and the +/− buttons carry.
QPushButton* segButton(const QString& text, QWidget* row) {
    auto* b = new QPushButton(text, row);
    b->setProperty("seg", true);
    return b;
}

// Frame counts offered in the resynthesis count box; the matching entry is preselected from the
// oscillator's stored choice.
constexpr int FRAME_CHOICES[] = {1, 4, 8};

// The open dialog for a sample file, starting in the user's music folder.
QString chooseSampleFile(QWidget* parent) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (dir.isEmpty()) dir = QDir::homePath();
    return QFileDialog::getOpenFileName(parent, tx("Sample to resynthesize"), dir,
                                        tx("WAV files") + " (*.wav *.WAV);;" + tx("All files") + " (*)");
}

} // namespace

// Returns 0 for an oscillator index outside 0..NOSC−1; otherwise the stored frame choice, passed
// through clampFrame against the oscillator as it stands in the patch now.
int SynthTab::addFrame(int osc) const {
    if (osc < 0 || osc >= NOSC) return 0;
    return clampFrame(pc_->patch().osc[static_cast<size_t>(osc)], addFrame_[static_cast<size_t>(osc)]);
}

// An out-of-range oscillator gets an empty message rather than an out-of-bounds read.
QString SynthTab::addMessage(int osc) const {
    return osc >= 0 && osc < NOSC ? addMsg_[static_cast<size_t>(osc)] : QString();
}

// Re-clamps every stored frame choice first, so each spectrum view repaints against a frame that
// exists in the current patch; does nothing before the module area exists.
void SynthTab::drawAdd() {
    if (!mods_) return;
    for (int i = 0; i < NOSC; ++i)
        addFrame_[static_cast<size_t>(i)] = addFrame(i);
    for (auto* v : mods_->findChildren<SpectrumView*>())
        v->refresh();
}

// Builds one oscillator's physical-model panel; every control is keyed "osc.<i>.<field>", and
// which controls appear is decided from the model and excitation read here when the panel is
// built.
void SynthTab::physControls(int i, QVBoxLayout* body) {
    const Osc& o = pc_->patch().osc[static_cast<size_t>(i)];
    const std::string p = "osc." + std::to_string(i) + ".";
    // Reed hides the excitation choice, Stiffness and Hardness, and shows Reed pressure and
    // Breath; a bow shows Bow pressure instead of Hardness; every other case shows Hardness and a
    // pick or strike position.
    const bool reed = o.pmodel == "reed", bow = o.pexc == "bow";

    std::vector<SegOption> models, excites;
    for (const auto& m : PHYS_MODELS)
        models.push_back({q(std::string(m.label)), std::string(m.key)});
    for (const auto& e : PHYS_EXC)
        excites.push_back({q(std::string(e.label)), std::string(e.key)});
    body->addWidget(caption("Model"));
    body->addWidget(ctls_->segCtl(p + "pmodel", models, true));
    if (reed) {
        body->addWidget(note("The reed is always blown; excitation choice does not apply."));
    } else {
        body->addWidget(caption("Excite"));
        body->addWidget(ctls_->segCtl(p + "pexc", excites, true));
    }
    body->addWidget(ctls_->ctl({p + "pdecay", QStringLiteral("Decay (\u221260 dB)"), 0.05, 12, 0.01,
                                [](double v) { return fmtPhysDecay(v); }, true}));
    body->addWidget(
        ctls_->ctl({p + "pbright", "Brightness", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
    if (reed)
        body->addWidget(
            ctls_->ctl({p + "ppress", "Reed pressure", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
    else
        body->addWidget(ctls_->ctl({p + "ppos", o.pmodel == "string" ? "Pick position" : "Strike position",
                                    0.02, 0.5, 0.005, [](double v) { return fmtPercent(v); }}));
    if (!reed)
        body->addWidget(
            ctls_->ctl({p + "pstiff", "Stiffness", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }}));
    if (!reed && !bow)
        body->addWidget(
            ctls_->ctl({p + "phard", "Hardness", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
    if (reed || bow)
        body->addWidget(ctls_->ctl({p + "pnoise", reed ? "Breath" : "Bow pressure", 0, 1.5, 0.01,
                                    [](double v) { return fmtPercent(v); }}));
    // The closing note depends on both the model and whether the "cb-phys" processor is loaded.
    body->addWidget(note(q(physNote(o.pmodel, processorLoaded("cb-phys")))));
}

// Shared by insert, remove, shape, sweep and resynthesis: announces the patch change and then
// reports a structural edit of the oscillator's spectrum path.
void SynthTab::editFrames(int i) {
    pc_->patchChanged();
    structuralEdit("osc." + std::to_string(i) + ".spec");
}

// Builds the additive panel: spectrum view, frame buttons, shape and sweep menus, spectral
// sliders, then the resynthesis section.
void SynthTab::addControls(int i, QVBoxLayout* body) {
    const size_t s = static_cast<size_t>(i);
    const Osc& o = pc_->patch().osc[s];
    const std::string p = "osc." + std::to_string(i) + ".";
    // Refreshed before the view and buttons are built, since both read this stored frame choice.
    addFrame_[s] = addFrame(i);
    // The button count is fixed here; a change in frame count goes through editFrames rather than
    // adding buttons.
    const int frames = static_cast<int>(o.spec.size());

    // The view gets getters, not copies, so each repaint reads the oscillator and frame as they
    // are at that moment.
    auto* view = new SpectrumView([this, s]() -> const Osc& { return pc_->patch().osc[s]; },
                                  [this, i] { return addFrame(i); });
    // A drawn frame replaces the currently chosen frame, clamped to the spectrum's size, in the
    // editable patch; an empty spectrum ignores the drawing, and latched notes restart to pick up
    // the new spectrum.
    connect(view, &SpectrumView::committed, this, [this, s](const SpecFrame& drawn) {
        Osc& osc = pc_->edit().osc[s];
        if (osc.spec.empty()) return;
        osc.spec[static_cast<size_t>(clampFrame(osc, addFrame_[s]))] = drawn;
        pc_->patchChanged();
        restartLatched();
    });
    body->addWidget(view);

    // Frames: choosing one edits it and moves the frame position to it.
    QWidget* row = nullptr;
    FlowLayout* rl = flowRow(body, "Frame", row);
    // Shared by every frame button's click handler so one click can uncheck the others; QPointer
    // lets buttons already destroyed be skipped.
    auto frameButtons = std::make_shared<std::vector<QPointer<QPushButton>>>();
    for (int k = 0; k < frames; ++k) {
        auto* b = segButton(QString::number(k + 1), row);
        b->setCheckable(true);
        b->setChecked(k == addFrame_[s]);
        setTip(b, "Spectral frame");
        b->setAccessibleName(tx("Spectral frame") + " " + QString::number(k + 1));
        frameButtons->push_back(b);
        // With more than one frame, choosing frame k also sets the Frame position to framePos(k,
        // n) and refreshes the controls so its slider follows; with a single frame only the
        // selection and view change.
        connect(b, &QPushButton::clicked, this, [this, s, k, frameButtons, view = QPointer(view)] {
            addFrame_[s] = k;
            const int n = static_cast<int>(pc_->patch().osc[s].spec.size());
            if (n > 1) {
                pc_->edit().osc[s].pos = framePos(k, n);
                ctls_->refreshCtls();
                pc_->patchChanged();
            }
            for (size_t j = 0; j < frameButtons->size(); ++j)
                if (auto& fb = (*frameButtons)[j]) fb->setChecked(static_cast<int>(j) == k);
            if (view) view->refresh();
        });
        rl->addWidget(b);
    }
    auto* plus = segButton(QStringLiteral("+"), row);
    setTip(plus, "Insert a copy of this frame after it");
    plus->setAccessibleName(tx("Insert a copy of this frame after it"));
    // Disabled once the spectrum holds MAX_SPEC_FRAMES frames.
    plus->setEnabled(frames < MAX_SPEC_FRAMES);
    connect(plus, &QPushButton::clicked, this, [this, i, s] {
        // The panel is rebuilt only when insertFrame reports that it inserted.
        if (insertFrame(pc_->edit().osc[s], addFrame_[s])) editFrames(i);
    });
    rl->addWidget(plus);
    auto* minus = segButton(QStringLiteral("\u2212"), row);
    setTip(minus, "Remove this frame");
    minus->setAccessibleName(tx("Remove this frame"));
    // The last remaining frame cannot be removed.
    minus->setEnabled(frames > 1);
    connect(minus, &QPushButton::clicked, this, [this, i, s] {
        if (removeFrame(pc_->edit().osc[s], addFrame_[s])) editFrames(i);
    });
    rl->addWidget(minus);

    // Shapes and sweeps: menus on buttons, so the keyboard reaches every entry.
    QWidget* shapesRow = nullptr;
    FlowLayout* sl = flowRow(body, {}, shapesRow);
    auto* shape = button(QStringLiteral("Shape this frame\u2026"), shapesRow);
    shape->setObjectName("svAddShape");
    auto* shapeMenu = new QMenu(shape);
    // Each action keeps the shape's name and looks the shape up again when triggered, so a name no
    // longer found does nothing.
    for (const AddShape& sh : ADD_SHAPES()) {
        auto* a = shapeMenu->addAction(tx(q(sh.name)));
        a->setData(q(sh.name));
        connect(a, &QAction::triggered, this, [this, i, s, name = sh.name] {
            const AddShape* found = findAddShape(name);
            Osc& osc = pc_->edit().osc[s];
            if (!found || osc.spec.empty()) return;
            // Replaces only the chosen frame, drawn through the tab's random generator.
            osc.spec[static_cast<size_t>(clampFrame(osc, addFrame_[s]))] = specOf(found->fn, rng_);
            editFrames(i);
        });
    }
    shape->setMenu(shapeMenu);
    sl->addWidget(shape);
    auto* sweep = button(QStringLiteral("Load a frame sweep\u2026"), shapesRow);
    sweep->setObjectName("svAddSweep");
    auto* sweepMenu = new QMenu(sweep);
    for (const AddMorph& m : ADD_MORPHS()) {
        auto* a = sweepMenu->addAction(tx(q(m.name)));
        a->setData(q(m.name));
        connect(a, &QAction::triggered, this, [this, i, s, name = m.name] {
            const AddMorph* found = findAddMorph(name);
            if (!found) return;
            // A sweep replaces the whole spectrum: an empty result is ignored, extra frames beyond
            // MAX_SPEC_FRAMES are dropped, and the selection returns to frame 0.
            std::vector<SpecFrame> frames = found->frames(rng_);
            if (frames.empty()) return;
            if (frames.size() > static_cast<size_t>(MAX_SPEC_FRAMES)) frames.resize(MAX_SPEC_FRAMES);
            pc_->edit().osc[s].spec = std::move(frames);
            addFrame_[s] = 0;
            editFrames(i);
        });
    }
    sweep->setMenu(sweepMenu);
    sl->addWidget(sweep);

    // The read-out reads the frame count at format time, so it follows later frame insertions and
    // removals.
    body->addWidget(ctls_->ctl({p + "pos", "Frame position", 0, 1, 0.005, [this, s](double v) {
                                    return fmtFramePos(v, static_cast<int>(pc_->patch().osc[s].spec.size()));
                                }}));
    body->addWidget(ctls_->ctl({p + "atilt", "Tilt", -12, 12, 0.1, [](double v) { return fmtTilt(v); }}));
    body->addWidget(ctls_->ctl({p + "aodd", QStringLiteral("Odd \u2194 even"), -1, 1, 0.01,
                                [](double v) { return fmtOddEven(v); }}));
    body->addWidget(
        ctls_->ctl({p + "astretch", "Stretch", -0.1, 0.1, 0.001, [](double v) { return fmtStretch(v); }}));
    body->addWidget(
        ctls_->ctl({p + "adamp", "Partial damping", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }}));

    resynthControls(i, body);

    body->addWidget(note(QStringLiteral(
        "Additive synthesis builds the tone from 64 sine partials. Draw their levels, or let Resynthesize "
        "measure them from a sample. Up to 8 frames morph by Frame position (route MSEG, an LFO or MPE slide "
        "to \u201cWT / grain / additive position\u201d). Tilt darkens or brightens, Stretch detunes partials "
        "into bells, Partial damping makes high partials die first like a real plucked string.")));
}

// Builds the resynthesis section; file, frame count, sweep flag and message live in tab members,
// so a rebuilt panel shows the same state.
void SynthTab::resynthControls(int i, QVBoxLayout* body) {
    const size_t s = static_cast<size_t>(i);
    // A heading of its own: what follows works on a sample, not on the drawn frames.
    body->addSpacing(6);
    auto* head = label("Resynthesize");
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    body->addWidget(head);

    // The sample: a file the user picks.
    QWidget* srcRow = nullptr;
    FlowLayout* sr = flowRow(body, "Sample to resynthesize", srcRow);
    auto* source = new QPushButton(srcRow);
    source->setObjectName("svResynthSource");
    // With no file chosen yet the button shows a prompt; once one is chosen, the file name with
    // the full path as tooltip.
    if (resynthFile_.isEmpty())
        setText(source, QStringLiteral("Choose a WAV file\u2026"));
    else
        source->setText(QFileInfo(resynthFile_).fileName()); // the user's own file name, untranslated
    source->setToolTip(resynthFile_);
    connect(source, &QPushButton::clicked, this, [this] { chooseResynthFile(); });
    sr->addWidget(source);

    QWidget* row = nullptr;
    FlowLayout* rl = flowRow(body, {}, row);
    auto* count = new QComboBox(row);
    count->setObjectName("svResynthFrames");
    for (int n : FRAME_CHOICES) {
        addItem(count, n == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(n), n);
        if (n == addFrames_[s]) count->setCurrentIndex(count->count() - 1);
    }
    // `activated` fires only on a user choice, so building the box does not overwrite the stored
    // count.
    connect(count, &QComboBox::activated, this,
            [this, s, count](int k) { addFrames_[s] = count->itemData(k).toInt(); });
    rl->addWidget(count);
    auto* sweepOn = checkBox("sweep frames over time", row);
    sweepOn->setObjectName("svResynthSweep");
    sweepOn->setChecked(addSweep_[s]);
    connect(sweepOn, &QCheckBox::toggled, this, [this, s](bool on) { addSweep_[s] = on; });
    rl->addWidget(sweepOn);
    auto* go = button("Analyse", row);
    go->setObjectName("svResynthAnalyse");
    connect(go, &QPushButton::clicked, this, [this, i] { analyse(i); });
    rl->addWidget(go);
    // Shown only where user wavetables can be saved.
    if (saveWavetable) {
        auto* save = button("Save as wavetable", row);
        save->setObjectName("svResynthSave");
        connect(save, &QPushButton::clicked, this, [this, i, s] {
            // The name uses the 1-based oscillator number, e.g. oscillator 0 saves as "Additive
            // 1"; the message shows the name the save returns, and a failed save shows nothing.
            const std::string name = "Additive " + std::to_string(i + 1);
            const auto saved = saveWavetable(name, pc_->patch().osc[s].spec);
            if (!saved) return;
            showAddMessage(
                i, tx(QStringLiteral("Saved as wavetable \u201c\u2605 {name}\u201d (pick it in any WT "
                                     "oscillator)."))
                       .replace("{name}", q(*saved)));
        });
        rl->addWidget(save);
    }

    // The "osc" property is how showAddMessage finds this oscillator's label among all panels; the
    // label stays hidden while the message is empty.
    auto* msg = new QLabel(addMsg_[s]);
    msg->setObjectName("svResynthMessage");
    msg->setProperty("osc", i);
    msg->setTextFormat(Qt::PlainText); // it may carry a file name
    msg->setWordWrap(true);
    msg->setVisible(!addMsg_[s].isEmpty());
    body->addWidget(msg);
}

// Uses the `pickSampleFile` hook when set instead of the dialog; a cancel keeps the previous file
// and returns false.
bool SynthTab::chooseResynthFile() {
    const QString path = pickSampleFile ? pickSampleFile() : chooseSampleFile(this);
    if (path.isEmpty()) return false;
    resynthFile_ = path;
    // Every additive panel analyses the same file.
    for (auto* src : mods_->findChildren<QPushButton*>(QStringLiteral("svResynthSource"))) {
        src->setText(QFileInfo(path).fileName()); // the user's own file name, untranslated
        src->setToolTip(path);
    }
    return true;
}

// Storing the text lets panels built later show it; labels of other oscillators are left
// untouched.
void SynthTab::showAddMessage(int i, const QString& text) {
    addMsg_[static_cast<size_t>(i)] = text;
    for (auto* l : mods_->findChildren<QLabel*>(QStringLiteral("svResynthMessage")))
        if (l->property("osc").toInt() == i) {
            l->setText(text);
            l->setVisible(!text.isEmpty());
        }
}

// Asks for a file first when none is chosen, and stops if that is cancelled.
void SynthTab::analyse(int i) {
    const size_t s = static_cast<size_t>(i);
    if (resynthFile_.isEmpty() && !chooseResynthFile()) return;
    const auto show = [this, i](const QString& text) { showAddMessage(i, text); };
    show(tx(QStringLiteral("Analysing\u2026")));
    // Let the message show before the work starts.
    QTimer::singleShot(0, this, [this, i, s, show, file = resynthFile_] {
        try {
            const auto buf = readAudioFile(file.toStdString());
            if (!buf) {
                show(tx("Could not analyse: ") + q(buf.error()));
                return;
            }
            const AudioBuffer& b = buf.value();
            if (b.numberOfChannels() < 1) {
                show(tx("The sample is too short to analyse (needs at least 50 ms)."));
                return;
            }
            // A mono file passes an empty span as the right channel.
            const std::span<const float> right = b.numberOfChannels() > 1
                                                     ? std::span<const float>(b.channelData(1))
                                                     : std::span<const float>();
            // The frame count is read when the work runs, not when Analyse was pressed.
            const ResynthResult r = resynth(b.channelData(0), right, b.sampleRate(), addFrames_[s]);
            if (!r.ok) {
                show(tx(q(r.why)));
                return;
            }
            // applyResynth writes into the editable patch and returns the message to show; the
            // selection then returns to frame 0 before the panel rebuilds.
            const std::string msg = applyResynth(pc_->edit(), i, r, addSweep_[s],
                                                 QFileInfo(file).completeBaseName().toStdString());
            addFrame_[s] = 0;
            show(q(msg));
            editFrames(i);
        } catch (const std::exception& e) {
            show(tx("Could not analyse: ") + q(e.what()));
        }
    });
}

} // namespace sv::gui
