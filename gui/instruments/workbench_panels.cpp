// The Workbench and Macros panels: thin views that call the core Workbench and show its texts.
#include "gui/instruments/workbench_panels.hpp"

#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/controls.hpp"
#include "core/instruments/presets.hpp"
#include "core/instruments/workbench/macros.hpp"
#include "core/instruments/workbench/mutate.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "core/store/library.hpp"
#include "core/util/number.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

// A row whose parts wrap onto more lines on a narrow window.
FlowLayout* flowRow(QVBoxLayout* into, QWidget* parent) {
    // The row is a plain widget parented to the panel and added to the column; callers fill the
    // FlowLayout it returns, which wraps its children onto new lines when the window is narrow.
    auto* row = new QWidget(parent);
    auto* l = new FlowLayout(row, 8, 6);
    l->setContentsMargins(0, 0, 0, 0);
    into->addWidget(row);
    return l;
}

// Each row title gets a muted look and a minimum width of 78, so short titles take as much room as
// longer ones.
QLabel* rowTitle(const QString& english, QWidget* parent) {
    auto* l = label(english, parent);
    l->setProperty("muted", true);
    l->setMinimumWidth(78);
    return l;
}

// Status labels are plain text, so messages and errors from the core Workbench are never read as
// rich text.
QLabel* status(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName("svStatus");
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// ---- Workbench ----

WorkbenchPanel::WorkbenchPanel(Workbench& wb, PatchController& pc, Library& library,
                               std::function<std::vector<SliderDesc>()> sliders, Rng& rng, QWidget* parent)
    : QWidget(parent), wb_(wb), pc_(pc), lib_(library), sliders_(std::move(sliders)), rng_(rng) {
    setObjectName("svWorkbench");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    FlowLayout* r1 = flowRow(col, this);
    // Both buttons go through undo() and redo(), so the history moves and refresh() then updates
    // the status text and which of the two buttons is enabled.
    undo_ = button(QStringLiteral("\u21b6 Undo"), this);
    redo_ = button(QStringLiteral("\u21b7 Redo"), this);
    histStatus_ = status(this);
    r1->addWidget(undo_);
    r1->addWidget(redo_);
    r1->addWidget(histStatus_);
    connect(undo_, &QPushButton::clicked, this, [this] { undo(); });
    connect(redo_, &QPushButton::clicked, this, [this] { redo(); });

    FlowLayout* r2 = flowRow(col, this);
    r2->addWidget(rowTitle("Compare", this));
    slotA_ = button("A", this);
    slotB_ = button("B", this);
    // A and B are checkable, so Qt flips their checked state on every click; the handlers below
    // always end in refresh(), which sets both checks from wb_.slot(), so clicking the active slot
    // leaves it checked.
    for (auto* b : {slotA_, slotB_}) {
        b->setCheckable(true);
        b->setProperty("seg", true);
        r2->addWidget(b);
    }
    connect(slotA_, &QPushButton::clicked, this, [this] {
        // The switch happens only when the slot differs, so clicking the slot already shown
        // changes nothing in the workbench.
        if (wb_.slot() != 'A') wb_.abSwitch('A');
        refresh();
    });
    connect(slotB_, &QPushButton::clicked, this, [this] {
        if (wb_.slot() != 'B') wb_.abSwitch('B');
        refresh();
    });
    copyOther_ = button("Copy to other", this);
    abStatus_ = status(this);
    r2->addWidget(copyOther_);
    r2->addWidget(abStatus_);
    // One single-shot timer clears the copy message 1.6 s after a copy; a second click calls
    // start() again, which restarts the countdown.
    abClear_ = new QTimer(this);
    abClear_->setSingleShot(true);
    abClear_->setTimerType(Qt::PreciseTimer);
    connect(abClear_, &QTimer::timeout, abStatus_, &QLabel::clear);
    connect(copyOther_, &QPushButton::clicked, this, [this] {
        abStatus_->setText(q(wb_.abCopy()));
        abClear_->start(1600);
    });

    FlowLayout* r3 = flowRow(col, this);
    r3->addWidget(rowTitle("Mutate", this));
    amount_ = new QSlider(Qt::Horizontal, this);
    amount_->setRange(2, 60); // hundredths: 0.02 ... 0.6 in steps of 0.01
    amount_->setValue(static_cast<int>(MUTATE_DEFAULT * 100));
    amount_->setMinimumWidth(120);
    amount_->setAccessibleName(tx("Mutate"));
    amountOut_ = status(this);
    amountOut_->setObjectName("svReadOut");
    amountOut_->setMinimumWidth(36);
    // The slider works in hundredths, so a value of 35 becomes 0.35 for fmtPercent. It is called
    // once here so the read-out is filled before the first change.
    const auto showAmount = [this](int v) { amountOut_->setText(q(fmtPercent(v / 100.0))); };
    showAmount(amount_->value());
    connect(amount_, &QSlider::valueChanged, this, showAmount);
    mutate_ = button("Mutate", this);
    keepTypes_ = checkBox("keep oscillator types", this);
    keepTypes_->setChecked(true);
    r3->addWidget(amount_);
    r3->addWidget(amountOut_);
    r3->addWidget(mutate_);
    r3->addWidget(keepTypes_);
    connect(mutate_, &QPushButton::clicked, this, [this] {
        // The amount goes back to a fraction, for example 12 becomes 0.12. sliders_ is called at
        // click time, so Mutate sees the controls shown at that moment.
        wb_.mutate(amount_->value() / 100.0, keepTypes_->isChecked(), sliders_(), rng_);
        refresh();
    });

    FlowLayout* r4 = flowRow(col, this);
    r4->addWidget(rowTitle("Morph to", this));
    targets_ = new QComboBox(this);
    targets_->setMinimumWidth(150);
    morph_ = new QSlider(Qt::Horizontal, this);
    morph_->setRange(0, 200); // 0 ... 1 in steps of 0.005
    morph_->setMinimumWidth(120);
    morph_->setAccessibleName(tx("Morph to"));
    morphOut_ = status(this);
    morphOut_->setObjectName("svReadOut");
    morphOut_->setMinimumWidth(64);
    morphOut_->setText(QStringLiteral("0%"));
    keep_ = button("Keep", this);
    r4->addWidget(targets_);
    r4->addWidget(morph_);
    r4->addWidget(morphOut_);
    r4->addWidget(keep_);
    fillTargets();
    // activated fires only on a user's choice, not on setCurrentIndex in fillTargets. The item
    // data holds MORPH_OTHER_SLOT, a factory preset name or a "u:" library name.
    connect(targets_, &QComboBox::activated, this, [this](int i) {
        wb_.setMorphTarget(targets_->itemData(i).toString().toStdString());
        refresh();
    });
    connect(morph_, &QSlider::valueChanged, this, [this](int v) {
        // refresh() sets this slider back to 0, which emits valueChanged; the flag stops that
        // reset from calling morphApply again.
        if (showingMorph_) return;
        // The 0 to 200 range maps to 0 to 1, so 100 morphs halfway. refresh() runs before the
        // read-out is set because it may write "0%" there, and the morph's own text must win.
        const std::string out = wb_.morphApply(v / 200.0);
        refresh();
        morphOut_->setText(tx(q(out)));
    });
    connect(keep_, &QPushButton::clicked, this, [this] {
        // A failed keep leaves the panel as it is. On success refresh() runs first, so its
        // possible reset of the read-out to "0%" does not hide "kept".
        if (!wb_.morphKeep()) return;
        refresh();
        setText(morphOut_, "kept");
    });

    FlowLayout* r5 = flowRow(col, this);
    r5->addWidget(rowTitle("Patch code", this));
    copyCode_ = button("Copy code", this);
    code_ = new QLineEdit(this);
    setPlaceholder(code_, "Paste a CB1: code");
    code_->setMinimumWidth(200);
    // Text up to twice MAX_CODE_CHARS reaches loadCode whole, so the core, not the field, judges
    // codes just over the limit.
    code_->setMaxLength(static_cast<int>(2 * MAX_CODE_CHARS));
    load_ = button("Load", this);
    r5->addWidget(copyCode_);
    r5->addWidget(code_);
    r5->addWidget(load_);
    codeMsg_ = status(this);
    codeMsg_->setWordWrap(true);
    col->addWidget(codeMsg_);
    connect(copyCode_, &QPushButton::clicked, this, [this] { copyCode(); });
    connect(load_, &QPushButton::clicked, this, [this] { loadCode(); });
    // Pressing Enter in the field loads the code the same way the Load button does.
    connect(code_, &QLineEdit::returnPressed, this, [this] { loadCode(); });

    refresh();
}

// histGo(-1) steps one entry back and histGo(1) one entry forward; refresh() then shows the new
// position.
void WorkbenchPanel::undo() {
    wb_.histGo(-1);
    refresh();
}

void WorkbenchPanel::redo() {
    wb_.histGo(1);
    refresh();
}

// Every value shown here is read back from wb_, so any caller can run refresh() after any change
// to the workbench.
void WorkbenchPanel::refresh() {
    const PatchHistory& h = wb_.history();
    histStatus_->setText(q(h.status()));
    undo_->setEnabled(h.canUndo());
    redo_->setEnabled(h.canRedo());
    slotA_->setChecked(wb_.slot() == 'A');
    slotB_->setChecked(wb_.slot() == 'B');
    keep_->setEnabled(wb_.morphing());
    // The slider is reset only when no morph is active and it still shows a position;
    // showingMorph_ makes the valueChanged handler ignore this reset.
    if (!wb_.morphing() && morph_->value() != 0) {
        showingMorph_ = true;
        morph_->setValue(0);
        showingMorph_ = false;
        morphOut_->setText(QStringLiteral("0%"));
    }
}

void WorkbenchPanel::fillTargets() {
    // The selection is kept by its data, not by its index, because the list grows or shrinks as
    // library patches come and go.
    const QString keepSel = targets_->currentData().toString();
    targets_->clear();
    addItem(targets_, MORPH_OTHER_SLOT, QString(MORPH_OTHER_SLOT));
    // Header rows can only be disabled through a QStandardItemModel; if the cast fails, headers
    // stay selectable but still carry empty data.
    auto* model = qobject_cast<QStandardItemModel*>(targets_->model());
    const auto header = [&](const char* english) {
        addItem(targets_, english, QString());
        if (model) model->item(targets_->count() - 1)->setEnabled(false);
    };
    header("Factory");
    for (const auto& p : PRESETS().all())
        targets_->addItem(QStringLiteral("  ") + q(p.name), q(p.name));
    const auto mine = lib_.list("synth");
    if (!mine.empty()) {
        header("My patches");
        for (const auto& it : mine)
            targets_->addItem(QStringLiteral("  ") + q(it.name), QStringLiteral("u:") + q(it.name));
    }
    // An empty saved selection, on the first fill or when a header was current, falls back to the
    // other slot. A target that has gone away makes findData return -1, so index 0, the other-slot
    // item, is chosen.
    const int at = targets_->findData(keepSel.isEmpty() ? QString(MORPH_OTHER_SLOT) : keepSel);
    targets_->setCurrentIndex(at >= 0 ? at : 0);
}

void WorkbenchPanel::copyCode() {
    const QString code = q(wb_.code());
    QClipboard* cb = QGuiApplication::clipboard();
    bool copied = false;
    if (cb) {
        cb->setText(code);
        // setText returns nothing, so the clipboard is read back to tell whether the copy took
        // effect.
        copied = cb->text() == code;
    }
    // The code is always put into the field, selected and focused, so it can be copied by hand
    // when the clipboard copy fails.
    code_->setText(code);
    code_->selectAll();
    code_->setFocus();
    // The count is QString::size, in UTF-16 units. A 120-unit code shows "Copied (120
    // characters).".
    const std::string n = std::to_string(code.size());
    codeMsg_->setText(
        copied ? tx("Copied ({n} characters).").replace("{n}", q(n))
               : tx("Code is in the box: select and copy it ({n} characters).").replace("{n}", q(n)));
}

void WorkbenchPanel::loadCode() {
    // The result is either a value or an error text; on an error, the text is shown and the panel
    // is not refreshed. On success, pc_.name() names the patch just loaded.
    const auto r = wb_.loadCode(code_->text().toStdString());
    if (!r) {
        codeMsg_->setText(tx(q(r.error())));
        return;
    }
    codeMsg_->setText(tx("Loaded {name}.").replace("{name}", q(pc_.name())));
    refresh();
}

// ---- Macros ----

MacrosPanel::MacrosPanel(Workbench& wb, PatchController& pc,
                         std::function<std::function<std::string(double)>(const std::string&)> fmt,
                         QWidget* parent)
    : QWidget(parent), wb_(wb), pc_(pc), fmt_(std::move(fmt)) {
    setObjectName("svMacros");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // The hint stays hidden until rebuild() finds a macro in assign mode.
    hint_ = new QLabel(this);
    hint_->setObjectName("svNote");
    hint_->setWordWrap(true);
    hint_->setTextFormat(Qt::PlainText);
    hint_->hide();
    col->addWidget(hint_);
    auto* rows = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(10);
    col->addWidget(rows);
    rebuild();
}

void MacrosPanel::rebuild() {
    // takeAt(0) empties the layout one item at a time. Deleting each row box also deletes its
    // child widgets, and the QPointers in rows_ become null.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // rows_ is reset to NMACROS empty rows before they are filled, so the lambdas below can index
    // rows_[k] for every k.
    rows_.assign(NMACROS, {});
    const Patch& p = pc_.patch();
    for (int k = 0; k < NMACROS; ++k) {
        Row& r = rows_[k];
        // The box has no parent until addWidget at the end of the loop puts it inside the rows
        // widget.
        auto* box = new QWidget;
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(4);
        auto* top = new QWidget(box);
        auto* tl = new FlowLayout(top, 8, 4);
        tl->setContentsMargins(0, 0, 0, 0);
        r.name = new QLineEdit(q(p.macros[k].name), top);
        r.name->setMaxLength(MACRO_NAME_MAX);
        r.name->setFixedWidth(130);
        // editingFinished also fires on focus loss. An unchanged name is skipped, so no empty
        // rename reaches the workbench. The rebuild renews the slider labels and the hint, which
        // use macroShownName.
        connect(r.name, &QLineEdit::editingFinished, this, [this, k] {
            if (refreshing_) return;
            const std::string n = rows_[k].name->text().toStdString();
            if (n == pc_.patch().macros[k].name) return;
            wb_.renameMacro(k, n);
            rebuild();
        });
        r.slider = new QSlider(Qt::Horizontal, top);
        r.slider->setRange(0, 200); // 0 ... 1 in steps of 0.005
        r.slider->setMinimumWidth(120);
        // The value is scaled to 0 to 200 and rounded half up, so 0.3325 gives 66.5, which becomes
        // 67.
        r.slider->setValue(static_cast<int>(roundHalfUp(p.macros[k].val * 200)));
        // MIDI learn finds a macro by its path and label.
        r.slider->setProperty("path", QStringLiteral("macros.%1.val").arg(k));
        r.slider->setProperty("label", QStringLiteral("Macro: ") + q(macroShownName(p, k)));
        r.slider->setAccessibleName(QStringLiteral("Macro: ") + q(macroShownName(p, k)));
        r.readOut = new QLabel(q(fmtPercent(p.macros[k].val)), top);
        r.readOut->setObjectName("svReadOut");
        r.readOut->setMinimumWidth(40);
        // Dragging only sets the macro and its read-out and does not rebuild, so the slider being
        // dragged stays alive. refreshing_ skips moves made by refreshValues().
        connect(r.slider, &QSlider::valueChanged, this, [this, k](int v) {
            if (refreshing_) return;
            wb_.setMacro(k, v / 200.0);
            rows_[k].readOut->setText(q(fmtPercent(v / 200.0)));
        });
        // The row whose index equals assigning() shows a checked "Done"; no row shows it when
        // assigning() is negative. Toggling rebuilds every row, so the other buttons and the hint
        // follow.
        const bool assigning = wb_.assigning() == k;
        r.assign = button(assigning ? "Done" : "Assign", top);
        r.assign->setCheckable(true);
        r.assign->setChecked(assigning);
        connect(r.assign, &QPushButton::clicked, this, [this, k] {
            wb_.assignToggle(k);
            rebuild();
        });
        tl->addWidget(r.name);
        tl->addWidget(r.slider);
        tl->addWidget(r.readOut);
        tl->addWidget(r.assign);
        bl->addWidget(top);

        r.chips = new QWidget(box);
        auto* cl = new FlowLayout(r.chips, 6, 4);
        cl->setContentsMargins(0, 0, 0, 0);
        const auto& targets = p.macros[k].targets;
        if (targets.empty()) {
            auto* none = label("no targets", r.chips);
            none->setProperty("muted", true);
            cl->addWidget(none);
        }
        for (size_t t = 0; t < targets.size(); ++t) {
            auto* chip = new QWidget(r.chips);
            chip->setObjectName("svChip");
            auto* chl = new QHBoxLayout(chip);
            chl->setContentsMargins(6, 2, 2, 2);
            chl->setSpacing(4);
            // fmt_ may be empty, and then an empty formatter goes to macroRangeText; fmt_ can also
            // return an empty one for a path with no control on screen.
            const auto f = fmt_ ? fmt_(targets[t].path) : std::function<std::string(double)>();
            auto* text =
                plainLabel(q(macroTargetName(targets[t].path) + " " + macroRangeText(targets[t], f)), chip);
            text->setObjectName("svChipText");
            auto* x = new QPushButton(QStringLiteral("\u00d7"), chip);
            x->setObjectName("svChipRemove");
            x->setFlat(true);
            x->setAccessibleName(tx("Remove"));
            // t is the target's index at build time. Removing it shifts the later indices, so all
            // chips are rebuilt. The rebuild is delayed to the next event-loop turn because it
            // deletes this button while its click handler is still running.
            connect(x, &QPushButton::clicked, this, [this, k, t] {
                wb_.removeTarget(k, t);
                QTimer::singleShot(0, this, [this] { rebuild(); });
            });
            chl->addWidget(text);
            chl->addWidget(x);
            cl->addWidget(chip);
        }
        bl->addWidget(r.chips);
        rowsLayout_->addWidget(box);
    }
    // A negative assigning() means no macro is in assign mode; otherwise the hint names the macro
    // being assigned.
    if (wb_.assigning() >= 0) {
        hint_->setText(tx(q(assignText(macroShownName(p, wb_.assigning())))));
        hint_->show();
    } else {
        hint_->hide();
    }
}

void MacrosPanel::refreshValues() {
    refreshing_ = true;
    // Sliders are moved under refreshing_, so their handlers do not write the values back through
    // setMacro. The loop stops at both NMACROS and rows_.size(), and null QPointers are skipped.
    for (int k = 0; k < NMACROS && k < static_cast<int>(rows_.size()); ++k) {
        const double v = pc_.patch().macros[k].val;
        if (rows_[k].slider) rows_[k].slider->setValue(static_cast<int>(roundHalfUp(v * 200)));
        if (rows_[k].readOut) rows_[k].readOut->setText(q(fmtPercent(v)));
    }
    refreshing_ = false;
}

std::vector<QString> MacrosPanel::chipTexts(int k) const {
    std::vector<QString> out;
    // Only labels named svChipText are collected, so the "no targets" label is left out and a row
    // with no targets gives an empty list. k is not range-checked.
    if (!rows_[k].chips) return out;
    for (auto* l : rows_[k].chips->findChildren<QLabel*>(QStringLiteral("svChipText")))
        out.push_back(l->text());
    return out;
}

} // namespace sv::gui
