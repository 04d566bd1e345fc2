// The auto-level chip shown next to the patch name (Synthesis) and in the FM Lab: what auto level
// is doing for the patch; a click switches it on or off.
#pragma once

#include <QPushButton>
#include <cstdint>

namespace sv {
class AutoLevel;
class LevelTools;
class Store;
} // namespace sv

namespace sv::gui {

class LevelChip final : public QPushButton {
    Q_OBJECT
  public:
    // tool: "synth" or "fmlab". The click stores the new setting under "normCfg".
    LevelChip(LevelTools& levels, const std::string& tool, Store& store, QWidget* parent = nullptr);
    ~LevelChip() override;
    void refresh();

  private:
    LevelTools& levels_;
    AutoLevel& level_;
    Store& store_;
    uint64_t listener_ = 0;
};

} // namespace sv::gui
