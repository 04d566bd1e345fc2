// The Sequencer's library bar: whole songs saved by name (kind "sqsong"), loaded only after asking
// when the song in the tab holds unsaved notes.
#pragma once

#include "core/util/json.hpp"

#include <functional>
#include <string>

class QWidget;

namespace sv::gui {

class PresetBar;
class SeqSession;
class Shell;

inline constexpr const char* SQ_LIB_KIND = "sqsong";

class SeqSaves {
  public:
    // afterLoad: the tab redraws from the loaded song.
    SeqSaves(Shell& shell, SeqSession& s, QWidget* host, std::function<void()> afterLoad);
    PresetBar* bar() const { return bar_; }
    // True when the song has notes and matches neither the last load or save nor any saved song.
    bool dirty() const;
    // The song as it is now counts as saved.
    void mark();
    // Stands in for the question in tests (null: the shared card).
    std::function<void(std::function<void(bool)>)> ask;

  private:
    Shell& shell_;
    SeqSession& s_;
    QWidget* host_;
    PresetBar* bar_ = nullptr;
    std::string base_;
};

} // namespace sv::gui
