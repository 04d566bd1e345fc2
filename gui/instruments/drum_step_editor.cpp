// The drum sequencer's step editor.
#include "gui/instruments/drum_step_editor.hpp"

#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/util/number.hpp"
#include "gui/instruments/module_grid.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

// Lock sliders hold positions as whole ticks: showValues turns a 0..1 position into ticks by
// multiplying by this and rounding, and the slider handler divides back. For example, position
// 0.4567 shows as tick 457 and is written back as 0.457.
constexpr int LOCK_STEPS = 1000; // lock sliders run 0..1 in thousandths

// StrongFocus lets the slider take keyboard focus by both tab and click. The minimum width keeps
// it usable when the grid's columns get narrow.
QSlider* makeSlider(int lo, int hi, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(lo, hi);
    s->setFocusPolicy(Qt::StrongFocus);
    s->setMinimumWidth(70);
    return s;
}

// A row: label, slider, read-out; kept whole in the editor's columns.
QWidget* sliderRow(const QString& english, QSlider* s, QLabel* out, QWidget* parent) {
    // The caller creates the slider and read-out with another parent, and they are reparented here
    // so the row moves as one widget in the grid. The slider alone gets stretch 1, so the label
    // and read-out keep their minimum widths.
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* l = label(english, row);
    l->setMinimumWidth(60);
    s->setParent(row);
    out->setParent(row);
    out->setObjectName("svReadOut");
    out->setMinimumWidth(80);
    h->addWidget(l);
    h->addWidget(s, 1);
    h->addWidget(out);
    return row;
}

// A "+" goes before zero and positive values so the sign always shows: 3 gives "+3", 0 gives "+0",
// and -5 gives "-5" because QString::number supplies the minus.
QString nudgeText(int n) {
    return (n >= 0 ? QStringLiteral("+") : QString()) + QString::number(n) + tx("/24 step");
}

} // namespace

DrumStepEditor::DrumStepEditor(DsqState& seq, DrumKitState& kit, Hooks hooks, QWidget* parent)
    : QWidget(parent), seq_(seq), kit_(kit), hooks_(std::move(hooks)) {
    setObjectName("svDsqEditor");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // hint_ and body_ are always shown in opposition by showStep: the hint when no step resolves,
    // the body when one does.
    hint_ = label(dsqtext::NO_SELECTION, this);
    hint_->setWordWrap(true);
    hint_->setObjectName("svNote");
    v->addWidget(hint_);

    body_ = new QWidget(this);
    auto* bv = new QVBoxLayout(body_);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(8);
    auto* headRow = new QWidget(body_);
    auto* hf = new FlowLayout(headRow, 8, 6);
    head_ = new QLabel(headRow);
    head_->setObjectName("svDrumVoiceName");
    head_->setTextFormat(Qt::PlainText);
    hear_ = button("\u25b6 Hear this hit", headRow);
    clearLocks_ = button("Clear locks", headRow);
    delete_ = button("Delete step", headRow);
    hf->addWidget(head_);
    hf->addWidget(hear_);
    hf->addWidget(clearLocks_);
    hf->addWidget(delete_);
    bv->addWidget(headRow);

    auto* rows = new QWidget(body_);
    auto* grid = new ModuleGrid(rows, 300, 10);
    grid->setInOrder(true);
    grid->setContentsMargins(0, 0, 0, 0);
    // Velocity and chance are whole percents here but fractions on the step, so slider 80 stores
    // 0.8. The velocity floor of 5 means this slider cannot set a step below 0.05.
    vel_ = makeSlider(5, 100, rows);
    chance_ = makeSlider(0, 100, rows);
    // Nudge is stored on the step as the slider's integer unchanged, from -11 to 11, and read out
    // by nudgeText.
    nudge_ = makeSlider(-11, 11, rows);
    velOut_ = new QLabel(rows);
    chanceOut_ = new QLabel(rows);
    nudgeOut_ = new QLabel(rows);
    grid->addWidget(sliderRow("Velocity", vel_, velOut_, rows));
    grid->addWidget(sliderRow("Chance", chance_, chanceOut_, rows));
    grid->addWidget(sliderRow("Nudge", nudge_, nudgeOut_, rows));
    // Same shape as sliderRow for combo boxes: the box is created without a parent and reparented
    // into the row.
    auto pickRow = [rows](const QString& english, QComboBox* box) {
        auto* row = new QWidget(rows);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* l = label(english, row);
        l->setMinimumWidth(60);
        box->setParent(row);
        box->setFocusPolicy(Qt::StrongFocus);
        h->addWidget(l);
        h->addWidget(box, 1);
        return row;
    };
    // Each condition item carries its code as item data, and showValues selects by that data
    // rather than by label.
    cond_ = new QComboBox;
    for (const auto& c : DSQ_CONDS)
        addItem(cond_, c.label, QString(c.code));
    ratchet_ = new QComboBox;
    // The first ratchet entry carries 1, so a step whose r is 1 selects "no ratchet".
    addItem(ratchet_, "no ratchet", 1);
    for (int n : DSQ_RATCHETS)
        addItem(ratchet_, QStringLiteral("\u00d7%1 repeats").arg(n), n);
    grid->addWidget(pickRow("Condition", cond_));
    grid->addWidget(pickRow("Ratchet", ratchet_));
    bv->addWidget(rows);

    auto* locksHead = label("Parameter locks (only this hit)", body_);
    locksHead->setObjectName("svGroupHead");
    bv->addWidget(locksHead);
    // noLocks_ replaces the lock grid whenever the selected voice has an empty model string.
    noLocks_ = label(dsqtext::CLASSIC_LOCKS, body_);
    noLocks_->setWordWrap(true);
    noLocks_->setObjectName("svNote");
    bv->addWidget(noLocks_);
    lockBox_ = new QWidget(body_);
    lockGrid_ = new ModuleGrid(lockBox_, 260, 14);
    lockGrid_->setInOrder(true);
    lockGrid_->setContentsMargins(0, 0, 0, 0);
    bv->addWidget(lockBox_);
    v->addWidget(body_);

    // Every edit except locks goes through here. While filling_ is set, showValues's own setValue
    // calls would otherwise write the step back and fire hooks_.changed. If the step still
    // resolves, fn changes it, the controls and read-outs are resynced, and the owner is told.
    auto edit = [this](auto fn) {
        if (filling_) return;
        if (DsqStep* s = step()) {
            fn(*s);
            showValues();
            hooks_.changed();
        }
    };
    // Integer percent to fraction, e.g. 80 becomes 0.8.
    connect(vel_, &QSlider::valueChanged, this,
            [edit](int x) { edit([x](DsqStep& s) { s.v = x / 100.0; }); });
    connect(chance_, &QSlider::valueChanged, this,
            [edit](int x) { edit([x](DsqStep& s) { s.p = x / 100.0; }); });
    connect(nudge_, &QSlider::valueChanged, this, [edit](int x) { edit([x](DsqStep& s) { s.n = x; }); });
    // activated fires only on user picks, so showValues's setCurrentIndex never re-enters these
    // handlers.
    connect(cond_, &QComboBox::activated, this, [this, edit](int i) {
        const std::string code = cond_->itemData(i).toString().toStdString();
        edit([code](DsqStep& s) { s.c = code; });
    });
    connect(ratchet_, &QComboBox::activated, this, [this, edit](int i) {
        const int r = ratchet_->itemData(i).toInt();
        edit([r](DsqStep& s) { s.r = r; });
    });
    // Hear and delete are left entirely to the hooks, and each does nothing when its hook is
    // empty. The editor never removes a step itself.
    connect(hear_, &QPushButton::clicked, this, [this] {
        if (hooks_.hear) hooks_.hear();
    });
    // Clearing goes through edit, so showValues then unchecks every lock box and disables every
    // lock slider.
    connect(clearLocks_, &QPushButton::clicked, this,
            [edit](bool) { edit([](DsqStep& s) { s.pl.clear(); }); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (hooks_.deleted) hooks_.deleted();
    });
    // Starts with no selection: the hint shows and the body stays hidden.
    showStep("", -1);
}

// The step is looked up again on every call, never cached, so each handler sees what the current
// pattern holds now. It returns null for an empty key, a missing row, an index out of range, or an
// empty slot.
DsqStep* DrumStepEditor::step() const {
    if (key_.empty()) return nullptr;
    auto& rows = seq_.current().rows;
    auto it = rows.find(key_);
    if (it == rows.end() || index_ < 0 || static_cast<size_t>(index_) >= it->second.size()) return nullptr;
    auto& s = it->second[static_cast<size_t>(index_)];
    return s ? &*s : nullptr;
}

// An unresolvable key/index is cleared to "" and -1, so refresh() and the handlers afterwards
// treat it as no selection.
void DrumStepEditor::showStep(const std::string& key, int i) {
    key_ = key;
    index_ = i;
    const DsqStep* s = step();
    if (!s) {
        key_.clear();
        index_ = -1;
    }
    hint_->setVisible(!s);
    body_->setVisible(s != nullptr);
    if (!s) return;
    // The step number is shown 1-based: index 0 reads as "step 1".
    head_->setText(tx(q(dsVoiceLabel(key_))) + QStringLiteral(" \u00b7 ") + tx("step") + " " +
                   QString::number(i + 1));
    const DrumVoice* voice = kit_.voice(key_);
    const std::string model = voice ? voice->m : "";
    // Two voices with the same model keep the existing lock rows. The second test also rebuilds
    // when the rows' emptiness disagrees with the model's, for example a model whose earlier
    // rebuild produced no rows.
    if (model != lockModel_ || lockRows_.empty() != model.empty()) rebuildLocks(model);
    noLocks_->setVisible(model.empty());
    lockBox_->setVisible(!model.empty());
    showValues();
}

// Deleting each row also deletes its check box, slider and read-out, since they are its children.
// The five vectors stay index-aligned: entry i of each belongs to parameter i of the model. An
// unknown model leaves them all empty.
void DrumStepEditor::rebuildLocks(const std::string& model) {
    for (auto* w : lockRows_)
        delete w;
    lockRows_.clear();
    lockBoxes_.clear();
    lockSliders_.clear();
    lockOuts_.clear();
    lockParams_.clear();
    lockModel_ = model;
    const DrumModel* m = dsModel(model);
    if (!m) return;
    for (const auto& spec : m->params) {
        // The check box above its slider and read-out, so a row fits a narrow window.
        auto* row = new QWidget(lockBox_);
        auto* rv = new QVBoxLayout(row);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->setSpacing(2);
        auto* box = checkBox(QStringLiteral("Lock %1").arg(spec.label), row);
        auto* h = new QHBoxLayout;
        auto* sl = makeSlider(0, LOCK_STEPS, row);
        auto* out = new QLabel(row);
        out->setObjectName("svReadOut");
        out->setMinimumWidth(80);
        rv->addWidget(box);
        h->addWidget(sl, 1);
        h->addWidget(out);
        rv->addLayout(h);
        lockGrid_->addWidget(row);
        // A child added to an already visible parent stays hidden until it is shown, so each new
        // row is shown explicitly.
        row->show();
        const std::string param = spec.key;
        // sp points into the model's params list; the slider handler passes it to dsqLockValue.
        const DrumParamSpec* sp = &spec;
        connect(box, &QCheckBox::toggled, this, [this, param](bool on) {
            if (filling_) return;
            DsqStep* s = step();
            const DrumVoice* v = kit_.voice(key_);
            if (!s || !v) return;
            // Checking takes the voice's own value; unchecking shows it again.
            if (on)
                s->pl[param] = v->p.count(param) ? v->p.at(param) : dsModel(v->m)->templ.at(param);
            else
                s->pl.erase(param);
            showValues();
            hooks_.changed();
        });
        // The slider writes only while the parameter is locked. Tick 250 becomes position 0.25,
        // which dsqLockValue maps to the parameter's value.
        connect(sl, &QSlider::valueChanged, this, [this, param, sp](int pos) {
            if (filling_) return;
            DsqStep* s = step();
            if (!s || !s->pl.count(param)) return;
            s->pl[param] = dsqLockValue(*sp, pos / double(LOCK_STEPS));
            showValues();
            hooks_.changed();
        });
        // The hook fires on release rather than on every value change, so a drag plays once.
        connect(sl, &QSlider::sliderReleased, this, [this] {
            if (hooks_.lockPlay) hooks_.lockPlay();
        });
        lockRows_.push_back(row);
        lockBoxes_.push_back(box);
        lockSliders_.push_back(sl);
        lockOuts_.push_back(out);
        lockParams_.push_back(param);
    }
}

// Every control is set under filling_. Percents round half up, e.g. v = 0.125 becomes 12.5 and
// then 13.
void DrumStepEditor::showValues() {
    const DsqStep* s = step();
    if (!s) return;
    filling_ = true;
    vel_->setValue(static_cast<int>(roundHalfUp(s->v * 100)));
    chance_->setValue(static_cast<int>(roundHalfUp(s->p * 100)));
    nudge_->setValue(s->n);
    velOut_->setText(QString::number(roundHalfUp(s->v * 100)) + "%");
    chanceOut_->setText(QString::number(roundHalfUp(s->p * 100)) + "%");
    nudgeOut_->setText(nudgeText(s->n));
    // Data that no item carries gives -1 from findData, which std::max turns into the first entry.
    cond_->setCurrentIndex(std::max(0, cond_->findData(q(s->c))));
    ratchet_->setCurrentIndex(std::max(0, ratchet_->findData(s->r)));
    const DrumVoice* v = kit_.voice(key_);
    // Lock rows are filled only when the voice exists. A parameter with no spec from dsParamSpec
    // is skipped, leaving its row as it was.
    for (size_t i = 0; i < lockParams_.size() && v; ++i) {
        const std::string& param = lockParams_[i];
        const DrumParamSpec* spec = dsParamSpec(v->m, param);
        if (!spec) continue;
        const bool locked = s->pl.count(param) > 0;
        const double own = v->p.count(param) ? v->p.at(param) : dsModel(v->m)->templ.at(param);
        // An unlocked parameter shows the voice's own value on a disabled slider, so it can be
        // seen but not edited.
        const double x = locked ? s->pl.at(param) : own;
        lockBoxes_[i]->setChecked(locked);
        lockSliders_[i]->setEnabled(locked);
        lockSliders_[i]->setValue(static_cast<int>(roundHalfUp(dsqLockPos(*spec, x) * LOCK_STEPS)));
        lockOuts_[i]->setText(q(dsqLockText(*spec, x)));
    }
    filling_ = false;
}

// isVisibleTo checks visibility relative to this editor only, so these texts do not depend on
// whether the editor itself is on screen.
QString DrumStepEditor::hintText() const {
    return hint_->isVisibleTo(this) ? hint_->text() : QString();
}
QString DrumStepEditor::heading() const {
    return body_->isVisibleTo(this) ? head_->text() : QString();
}
// No bounds check: i must be below lockCount().
QString DrumStepEditor::lockReadOut(int i) const {
    return lockOuts_[static_cast<size_t>(i)]->text();
}
QString DrumStepEditor::noLocksText() const {
    return noLocks_->isVisibleTo(this) ? noLocks_->text() : QString();
}

} // namespace sv::gui
