// Auto-level chip.
#include "gui/level/level_chip.hpp"

#include "core/audio/level/level_tools.hpp"
#include "gui/level/level_store.hpp"
#include "gui/widgets/texts.hpp"

namespace sv::gui {

// level_ is looked up once by tool name and held as a reference, so the AutoLevel must outlive the
// chip.
LevelChip::LevelChip(LevelTools& levels, const std::string& tool, Store& store, QWidget* parent)
    : QPushButton(parent), levels_(levels), level_(levels.tool(tool)), store_(store) {
    setObjectName("svLevelChip");
    setProperty("flat", true);
    setCursor(Qt::PointingHandCursor);
    // A click toggles this tool, then stores the whole LevelTools configuration under "normCfg",
    // the other tool's settings included.
    connect(this, &QPushButton::clicked, this, [this] {
        level_.toggle();
        saveNormConfig(store_, levels_);
    });
    // The id is kept because the callback captures this; the destructor removes it, so it never
    // runs on a destroyed chip.
    listener_ = level_.listen([this] { refresh(); });
    refresh();
}

LevelChip::~LevelChip() {
    level_.unlisten(listener_);
}

void LevelChip::refresh() {
    // Text and tooltip both come from the AutoLevel, so the chip changes only through refresh().
    gui::setText(this, QString::fromStdString(level_.chipText()));
    setTip(this, QString::fromStdString(level_.chipTip()));
}

} // namespace sv::gui
