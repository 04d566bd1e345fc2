// Sequencer named songs.
#include "gui/compose/sequencer/seq_saves.hpp"

#include "core/compose/sequencer/seq_model.hpp"
#include "core/store/library.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/ask.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/status_line.hpp"

namespace sv::gui {

namespace {

// True as soon as any pattern on any track holds a note; a song with no notes never counts as
// unsaved work, so loading over it needs no question.
bool hasNotes(const SqDoc& d) {
    for (const auto& t : d.tracks)
        for (const auto& p : t.pats)
            if (!p.notes.empty()) return true;
    return false;
}

} // namespace

SeqSaves::SeqSaves(Shell& shell, SeqSession& s, QWidget* host, std::function<void()> afterLoad)
    : shell_(shell), s_(s), host_(host) {
    PresetBarOptions o;
    o.get = [this] { return seqToJson(s_.doc()); };
    // Loading replaces the session's song and then marks it as the saved state, so dirty() is
    // false straight after; the tab redraws through afterLoad only after both have happened.
    o.apply = [this, afterLoad](const Json& data, const std::string&) {
        s_.load(data);
        mark();
        if (afterLoad) afterLoad();
    };
    o.onSave = [this](const std::string&) { mark(); };
    o.noun = "sequencer song";
    o.placeholder = "Name this song";
    // The bar hands over go: it gets true at once when nothing would be lost, and otherwise
    // whatever answer the test hook or the confirm card gives.
    o.mayReplace = [this](std::function<void(bool)> go) {
        if (!dirty()) {
            go(true);
            return;
        }
        if (ask) {
            ask(std::move(go));
            return;
        }
        askConfirm(host_, "Load and replace your work?", "Sequencer song",
                   "What you have now is not saved. Loading replaces it.", std::move(go), "Load anyway");
    };
    bar_ = new PresetBar(shell_.lib(), SQ_LIB_KIND, o, host_);
    // The message line keeps its height when it clears, so the page below does not jump.
    if (auto* line = bar_->findChild<StatusLine*>())
        line->setMinimumHeight(line->fontMetrics().lineSpacing());
}

// Checks run cheapest first: no notes, then equal to the last load or save, then equal to any
// stored song of this kind. Library entries are normalised and serialised the same way as the
// current song, so equal songs compare as equal text.
bool SeqSaves::dirty() const {
    const SqDoc& d = s_.doc();
    if (!hasNotes(d)) return false;
    const std::string now = seqToJson(d).dump();
    if (now == base_) return false;
    for (const auto& it : shell_.lib().list(SQ_LIB_KIND))
        if (seqToJson(normalizeSeq(it.data)).dump() == now) return false;
    return true;
}

void SeqSaves::mark() {
    base_ = seqToJson(s_.doc()).dump();
}

} // namespace sv::gui
