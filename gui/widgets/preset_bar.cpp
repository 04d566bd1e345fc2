// The preset bar every tab that saves items of a library kind uses: list, Load, Delete, name, Save.
#include "gui/widgets/preset_bar.hpp"

#include "core/store/library.hpp"
#include "gui/widgets/ask.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/status_line.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

namespace {
// How long Delete stays armed as "Confirm delete" before the timer reverts it. A second press
// within 4000 ms deletes; a later press arms it again.
constexpr int ARM_MS = 4000;
// Upper bound on name length. The field takes the smaller of this and the kind's nameLimit, so a
// kind limit of 40 gives 40.
constexpr int NAME_LONGEST = 60;

// Wraps an item name in typographic quotes for status messages. The name is user text and is not
// translated.
QString curly(const std::string& name) {
    return QStringLiteral("“") + QString::fromStdString(name) + QStringLiteral("”");
}
} // namespace

QString pluralNoun(const QString& noun) { return QString::fromStdString(presetPlural(noun.toStdString())); }

// Builds the row in a flow layout with the status line below, connects the signals and fills the
// list once. List item 0 is always a heading with empty data, which chosen treats as no choice.
PresetBar::PresetBar(Library& lib, std::string kind, PresetBarOptions opts, QWidget* host, QWidget* parent)
    : QWidget(parent), lib_(lib), kind_(std::move(kind)), opts_(std::move(opts)), host_(host) {
    setObjectName("svPresetBar");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(row, 6, 6);
    list_ = new QComboBox(row);
    list_->setObjectName("svPresetList");
    list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    load_ = button("Load", row);
    del_ = button("Delete", row);
    name_ = new QLineEdit(row);
    name_->setObjectName("svPresetName");
    name_->setMaxLength(std::min(NAME_LONGEST, int(nameLimit(kind_))));
    name_->setMinimumWidth(160);
    // Goes through setPlaceholder so retranslate can show it again. With the default noun it reads
    // "Name this preset".
    setPlaceholder(name_, opts_.placeholder.isEmpty() ? QStringLiteral("Name this ") + opts_.noun : opts_.placeholder);
    save_ = button("Save", row);
    save_->setProperty("primary", true);
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(load_), static_cast<QWidget*>(del_),
                       static_cast<QWidget*>(name_), static_cast<QWidget*>(save_)})
        flow->addWidget(w);
    outer->addWidget(row);
    status_ = new StatusLine(this);
    outer->addWidget(status_);

    armTimer_ = new QTimer(this);
    armTimer_->setSingleShot(true);
    connect(armTimer_, &QTimer::timeout, this, [this] { disarm(); });

    // A new selection drops any armed delete, so a confirm armed for one item cannot delete
    // another.
    connect(list_, &QComboBox::currentIndexChanged, this, [this] {
        disarm();
        updateButtons();
    });
    connect(load_, &QPushButton::clicked, this, &PresetBar::pressLoad);
    connect(del_, &QPushButton::clicked, this, &PresetBar::pressDelete);
    connect(save_, &QPushButton::clicked, this, &PresetBar::pressSave);
    connect(name_, &QLineEdit::returnPressed, this, &PresetBar::pressSave);
    // The field stops taking characters at the limit; say so rather than drop them silently.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.size() >= name_->maxLength()) say(limitText());
    });
    // An empty kind in the event concerns every kind. The bar also refills this way after its own
    // saves and deletes. The returned id is removed in the destructor so the library stops calling
    // into a destroyed bar.
    listener_ = lib_.onChange([this](const LibEvent& ev) {
        if (ev.kind.empty() || ev.kind == kind_) refill();
    });
    refill();
}

PresetBar::~PresetBar() { lib_.removeListener(listener_); }

QString PresetBar::message() const { return status_->text(); }

std::string PresetBar::chosen() const {
    // Reads the item data, not the shown text, and returns "" for the heading at index 0.
    return list_->currentIndex() > 0 ? list_->currentData().toString().toStdString() : std::string();
}

void PresetBar::choose(const std::string& name) {
    // findData gives -1 for a missing name. Both that and the heading at 0 select the heading, so
    // a vanished item leaves no choice.
    const int i = list_->findData(QString::fromStdString(name));
    list_->setCurrentIndex(i > 0 ? i : 0);
}

void PresetBar::refill() {
    const std::string keep = chosen();
    const auto items = lib_.list(kind_);
    // Blocks currentIndexChanged while the list is rebuilt, so disarm and updateButtons are not
    // run for each step. updateButtons runs once at the end instead.
    QSignalBlocker block(list_);
    list_->clear();
    // The heading's data is an empty string, so chosen and choose never treat it as an item.
    list_->addItem(tx(QString::fromStdString(presetBarHeading(opts_.noun.toStdString(), items.size()))), QString());
    for (const auto& it : items) list_->addItem(QString::fromStdString(it.name), QString::fromStdString(it.name));
    choose(keep);
    updateButtons();
}

void PresetBar::updateButtons() {
    // Load and Delete need a real item. Save stays enabled and checks the name when pressed.
    const bool any = !chosen().empty();
    load_->setEnabled(any);
    del_->setEnabled(any);
}

void PresetBar::say(const QString& text) { status_->say(text, 3500); }

QString PresetBar::limitText() const {
    return tx("Names are cut to ") + QString::number(name_->maxLength()) + tx(" characters.");
}

void PresetBar::disarm() {
    armed_ = false;
    armTimer_->stop();
    setText(del_, "Delete");
}

void PresetBar::pressLoad() {
    const std::string name = chosen();
    if (name.empty()) return;
    // The name is captured by value and the bar through QPointer, because mayReplace may answer
    // later, when the bar may be gone or showing another choice.
    QPointer<PresetBar> self(this);
    auto go = [self, name](bool ok) {
        if (!self || !ok) return;
        const Json data = self->lib_.get(self->kind_, name);
        if (data.is_null()) return;
        if (self->opts_.apply) self->opts_.apply(data, name);
        // Filling the name field means a following Save targets the same item and asks before
        // replacing it.
        self->name_->setText(QString::fromStdString(name));
        self->say(tx("Loaded ") + curly(name) + QStringLiteral("."));
    };
    if (opts_.mayReplace) opts_.mayReplace(go);
    else go(true);
}

void PresetBar::pressDelete() {
    const std::string name = chosen();
    if (name.empty()) return;
    // The first press only arms: the label changes and the timer starts. The library is touched
    // only on a second press within the window.
    if (!armed_) {
        armed_ = true;
        setText(del_, "Confirm delete");
        armTimer_->start(ARM_MS);
        return;
    }
    disarm();
    // The list updates through the library listener. A failed delete shows no message.
    if (lib_.del(kind_, name)) say(tx("Deleted."));
}

void PresetBar::pressSave() {
    // typed is the name with no length limit and name is the same cut to the field's limit, so cut
    // is true only when the limit shortened it.
    const std::string typed = cutName(name_->text().toStdString(), std::string::npos);
    const std::string name = cutName(typed, size_t(name_->maxLength()));
    const bool cut = name != typed;
    if (name.empty()) {
        say(tx("Type a name first."));
        name_->setFocus();
        return;
    }
    QPointer<PresetBar> self(this);
    // Shared by both paths. replaced only picks "Updated" over "Saved". Without opts_.get, a
    // default Json is saved.
    auto save = [self, name, cut](bool replaced) {
        if (!self) return;
        const Json data = self->opts_.get ? self->opts_.get() : Json();
        if (!self->lib_.save(self->kind_, name, data)) {
            self->say(tx("Not saved."));
            return;
        }
        if (self->opts_.onSave) self->opts_.onSave(name);
        self->choose(name);
        self->say(tx(replaced ? "Updated " : "Saved ") + curly(name) + QStringLiteral(".") +
                  (cut ? QStringLiteral(" ") + self->limitText() : QString()));
    };
    // An existing name asks on host_ first. Declining reports "Not saved." and leaves the item
    // unchanged.
    if (lib_.has(kind_, name)) {
        askReplace(host_, QString::fromStdString(name), {}, [self, save](bool yes) {
            if (!self) return;
            if (yes) save(true);
            else self->say(tx("Not saved."));
        });
        return;
    }
    save(false);
}

} // namespace sv::gui
