// The instrument lists: "Live", "Built-in", "Factory · …" and "Your patches", rebuilt on every
// library change.
#include "gui/widgets/inst_select.hpp"

#include "gui/widgets/texts.hpp"

#include <QStandardItemModel>

namespace sv::gui {

namespace {
// A function-local static, so there is one shared function for the program. It stays empty until
// setPresetCategories stores one.
std::function<std::vector<PresetCategory>()>& categoriesFn() {
    static std::function<std::vector<PresetCategory>()> fn;
    return fn;
}
} // namespace

void setPresetCategories(std::function<std::vector<PresetCategory>()> fn) { categoriesFn() = std::move(fn); }

std::vector<PresetCategory> presetCategories() {
    // An unset function yields an empty category list rather than a call on an empty
    // std::function.
    return categoriesFn() ? categoriesFn()() : std::vector<PresetCategory>{};
}

InstSelect::InstSelect(Library& lib, std::vector<InstOption> extras, QWidget* parent)
    : QComboBox(parent), lib_(lib), extras_(std::move(extras)) {
    // Only events with an empty kind or the kind "synth" rebuild the list. The listener id is kept
    // so the destructor can remove it.
    listener_ = lib_.onChange([this](const LibEvent& ev) {
        if (ev.kind.empty() || ev.kind == "synth") rebuild();
    });
    // activated fires only for a choice the user makes. Storing it in wanted_ keeps that choice
    // through later rebuilds.
    connect(this, &QComboBox::activated, this, [this](int) {
        wanted_ = value();
        emit picked(QString::fromStdString(wanted_));
    });
    rebuild();
}

// Removes the listener, so the library no longer calls rebuild on a destroyed combo box.
InstSelect::~InstSelect() { lib_.removeListener(listener_); }

std::string InstSelect::value() const { return currentData().toString().toStdString(); }

void InstSelect::setValue(const std::string& v) {
    wanted_ = v;
    rebuild();
}

void InstSelect::rebuild() {
    const auto groups = instOptions(extras_, presetCategories(), lib_);
    // Prefers wanted_ and falls back to the current value when it is empty. instFallback then
    // picks the entry to select from the new groups.
    const std::string target = instFallback(wanted_.empty() ? value() : wanted_, groups);
    // Blocks the combo box's own signals while it is cleared and refilled, so the temporary index
    // changes are not reported.
    QSignalBlocker block(this);
    clear();
    auto* model = qobject_cast<QStandardItemModel*>(this->model());
    for (const auto& g : groups) {
        if (!g.label.empty()) {
            // A group heading: shown, never chosen.
            addItem(tx(QString::fromStdString(g.label)));
            // If the model is not a QStandardItemModel, the heading is left as a normal,
            // selectable entry.
            if (auto* item = model ? model->item(count() - 1) : nullptr) {
                item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
        }
        const bool user = g.label == "Your patches";
        for (const auto& o : g.options) {
            // The user's own patch names are never translated.
            const QString shown = user || g.label.rfind("Factory", 0) == 0 ? QString::fromStdString(o.label)
                                                                          : tx(QString::fromStdString(o.label));
            // The two leading spaces indent options under their heading. The item data holds the
            // value that value() reads back.
            addItem(QStringLiteral("  ") + shown, QString::fromStdString(o.value));
        }
    }
    // findData returns -1 when the target is absent, and setCurrentIndex(-1) then leaves nothing
    // selected.
    const int i = findData(QString::fromStdString(target));
    setCurrentIndex(i);
}

} // namespace sv::gui
