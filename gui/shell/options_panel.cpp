// The Options panel: its sections in order, the last one shown reopening next time.
#include "gui/shell/options_panel.hpp"

#include "core/store/store.hpp"
#include "gui/shell/boot.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/overlay.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sv::gui {

namespace {
// resizeEvent compares the panel's own width against this: at 600 px or more the side list shows,
// below it the combo box does.
constexpr int SIDE_LIST_MIN_WIDTH = 600; // narrower panels pick sections from a list box
}

// Builds both pickers and one empty scroll area per section; section bodies are filled in later by
// select. Position i in keys_, the list rows, the combo items and the stack pages always names the
// same section, and select relies on that.
OptionsPanel::OptionsPanel(Shell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName("svOptionsPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    combo_ = new QComboBox(this);
    combo_->setObjectName("svOptionsCombo");
    outer->addWidget(combo_);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    list_ = new QListWidget(this);
    list_->setObjectName("svOptionsList");
    list_->setFixedWidth(190);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack_ = new QStackedWidget(this);
    row->addWidget(list_);
    row->addWidget(stack_, 1);
    outer->addLayout(row, 1);

    // optionsSections gives one entry per key in OPTIONS_ORDER rank, so a section with several
    // registered parts appears once here; its parts are gathered when it is first shown.
    for (const auto& s : optionsSections()) {
        keys_.push_back(s.key);
        auto* item = new QListWidgetItem(tx(s.title), list_);
        item->setData(Qt::UserRole, QString::fromStdString(s.key));
        item->setSizeHint(QSize(0, 34));
        addItem(combo_, s.title, QString::fromStdString(s.key));
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QString::fromStdString("svSection_" + s.key));
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        stack_->addWidget(scroll);
    }
    // Both pickers go through select, so building, storing opTab and the signal happen in one
    // place; select blocks their signals while it syncs them, so this does not loop back.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(keys_.size())) select(keys_[row]);
    });
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < int(keys_.size())) select(keys_[i]);
    });
}

std::vector<std::string> OptionsPanel::sectionKeys() const { return keys_; }

QWidget* OptionsPanel::section(const std::string& key) const {
    auto it = built_.find(key);
    return it == built_.end() ? nullptr : it->second;
}

// An unknown or empty key falls back to the first section: with keys startup, audio, … a request
// for "nope" gives index 0 and shows "startup". With no sections registered it does nothing.
void OptionsPanel::select(const std::string& requested) {
    if (keys_.empty()) return;
    auto it = std::find(keys_.begin(), keys_.end(), requested);
    const int index = it == keys_.end() ? 0 : int(it - keys_.begin());
    const std::string key = keys_[index];
    // Built only on first show. Each part runs through runGuarded; a part that throws is replaced
    // by a message label, and a part that returns null is dropped.
    if (!built_.count(key)) {
        const auto parts = optionsSectionParts(key);
        std::vector<QWidget*> built;
        std::vector<StartFailure> failed;
        for (const auto& s : parts) {
            QWidget* part = nullptr;
            // A part that fails leaves the others standing.
            if (!runGuarded("Options " + key, [&] { part = s.build(shell_); }, failed))
                part = label(QStringLiteral("This section could not be shown."));
            if (part) built.push_back(part);
        }
        QWidget* body = nullptr;
        // One part becomes the body itself; none or several go into a column ending in a stretch,
        // so a section with no usable parts still gets an empty page.
        if (built.size() == 1) {
            body = built.front();
        } else {
            body = new QWidget;
            auto* lay = new QVBoxLayout(body);
            lay->setContentsMargins(0, 0, 0, 0);
            lay->setSpacing(18);
            for (QWidget* part : built)
                lay->addWidget(part);
            lay->addStretch(1);
        }
        body->setObjectName(QString::fromStdString("svSectionBody_" + key));
        // The cast holds because the constructor put a QScrollArea at every stack index, in key
        // order.
        static_cast<QScrollArea*>(stack_->widget(index))->setWidget(body);
        // Later selections skip building; section() reads this map and answers null for sections
        // not yet shown.
        built_[key] = body;
    }
    // opTab is written only when the section really changes, so reselecting the current one leaves
    // the store alone, while sectionShown is emitted every time.
    const bool changed = current_ != key;
    current_ = key;
    // Without these blockers, moving the list and combo would fire their change signals and call
    // select again.
    QSignalBlocker b1(list_), b2(combo_);
    list_->setCurrentRow(index);
    combo_->setCurrentIndex(index);
    stack_->setCurrentIndex(index);
    if (changed) shell_.store().set("opTab", key);
    emit sectionShown(QString::fromStdString(key));
}

void OptionsPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const bool side = width() >= SIDE_LIST_MIN_WIDTH;
    list_->setVisible(side);
    combo_->setVisible(!side);
}

// Builds the overlay: a title row with Close, then the panel filling the rest of the card. Focus
// given to the card goes to Close. The start section is the argument, else the stored opTab when
// it is a string, else "startup".
Overlay* openOptionsPanel(Shell& shell, const std::string& section) {
    auto* o = new Overlay(shell.overlayHost(), 980);
    o->setObjectName("svOptions");
    o->setTopAligned(true);
    o->setFillHeight(true);
    auto* head = new QHBoxLayout;
    auto* title = label("Options");
    title->setProperty("heading", true);
    head->addWidget(title);
    head->addStretch(1);
    auto* close = button("Close");
    close->setObjectName("svOptionsClose");
    head->addWidget(close);
    o->cardLayout()->addLayout(head);
    auto* panel = new OptionsPanel(shell);
    o->cardLayout()->addWidget(panel, 1);
    o->card()->setFocusProxy(close);
    QObject::connect(close, &QPushButton::clicked, o, &Overlay::dismiss);
    std::string start = section;
    if (start.empty()) {
        const Json stored = shell.store().get("opTab", "startup");
        start = stored.is_string() ? stored.get<std::string>() : "startup";
    }
    // Selecting before open means the first section is already built when the overlay appears.
    panel->select(start);
    o->open();
    return o;
}

// Finds the panel among the overlay's children; an overlay without one is left unchanged.
void selectOptionsSection(Overlay& panel, const std::string& section) {
    if (auto* p = panel.findChild<OptionsPanel*>()) p->select(section);
}

} // namespace sv::gui
