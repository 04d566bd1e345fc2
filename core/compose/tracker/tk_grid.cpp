// The tracker's grid model and clipboard operations.
#include "core/compose/tracker/tk_grid.hpp"

#include <algorithm>
#include <set>

namespace sv {

// Maps each screen to its lower-case key; a value outside the enum falls through the switch and
// gets "song".
const char* tkScreenKey(TkScreen s) {
    switch (s) {
    case TkScreen::Song:
        return "song";
    case TkScreen::Chain:
        return "chain";
    case TkScreen::Phrase:
        return "phrase";
    case TkScreen::Inst:
        return "inst";
    case TkScreen::Table:
        return "table";
    case TkScreen::Groove:
        return "groove";
    case TkScreen::Mixer:
        return "mixer";
    }
    return "song";
}

// Only Phrase and Inst have user-facing names that differ from their key. Every other screen
// reuses tkScreenKey, so tkPaste's refusal message names the data the way the user sees it.
const char* tkScreenNoun(TkScreen s) {
    switch (s) {
    case TkScreen::Phrase:
        return "pattern";
    case TkScreen::Inst:
        return "instrument";
    default:
        return tkScreenKey(s);
    }
}

// Inst and Mixer have no grid, which matches tkGridRows and tkGridCols returning 0 for them.
bool tkHasGrid(TkScreen s) {
    return s != TkScreen::Inst && s != TkScreen::Mixer;
}

// The song grid has one row per id (TK_IDS). The chain, phrase, table and groove grids each have
// TK_ROWS rows. The song argument is not needed for the row count.
int tkGridRows(const TkSong&, const TkGridRef& g) {
    switch (g.screen) {
    case TkScreen::Song:
        return TK_IDS;
    case TkScreen::Chain:
    case TkScreen::Phrase:
    case TkScreen::Table:
    case TkScreen::Groove:
        return TK_ROWS;
    default:
        return 0;
    }
}

// The song has one column per track (s.ch). A chain has a phrase column and a transpose column. A
// phrase has note, volume and instrument columns plus three effect code/value pairs, which makes
// 9. A table has note and volume plus three pairs, which makes 8. A groove has a single column of
// step lengths.
int tkGridCols(const TkSong& s, const TkGridRef& g) {
    switch (g.screen) {
    case TkScreen::Song:
        return s.ch;
    case TkScreen::Chain:
        return 2;
    case TkScreen::Phrase:
        return 9;
    case TkScreen::Table:
        return 8;
    case TkScreen::Groove:
        return 1;
    default:
        return 0;
    }
}

// Returns the value that means "nothing here" for a column. The chain transpose and every effect
// value column use 0; everything else uses -1. The table note column uses TK_NIL, because a table
// note is a signed offset clamped to -128..127, so -1 is a real value there. Example: in a phrase,
// column 4 gives (4-3)%2 == 1, so 0; column 3 gives -1.
int tkGridEmpty(const TkGridRef& g, int col) {
    switch (g.screen) {
    case TkScreen::Chain:
        return col == 1 ? 0 : -1;
    case TkScreen::Phrase:
        return col >= 3 && (col - 3) % 2 == 1 ? 0 : -1;
    case TkScreen::Table:
        if (col == 0) return TK_NIL;
        return col >= 2 && (col - 2) % 2 == 1 ? 0 : -1;
    default:
        return -1;
    }
}

// Because effect values and transposes use 0 as empty, writing 0 into one of those columns counts
// as a clear.
bool tkGridIsEmpty(const TkGridRef& g, int col, int value) {
    return value == tkGridEmpty(g, col);
}

int tkGridGet(const TkSong& s, const TkGridRef& g, int row, int col) {
    // Cells outside the grid read as their column's empty value. A copied block that hangs over an
    // edge therefore pastes as clears, not as garbage.
    if (row < 0 || row >= tkGridRows(s, g) || col < 0 || col >= tkGridCols(s, g)) return tkGridEmpty(g, col);
    switch (g.screen) {
    case TkScreen::Song:
        return tkSongCell(s, row, col);
    case TkScreen::Chain: {
        // Reading goes through tkChainAt, whereas tkGridSet uses tkChain, so reading a cell does
        // not go through the creating accessor.
        const auto& r = tkChainAt(s, g.id).rows[size_t(row)];
        return col == 0 ? r.p : r.t;
    }
    case TkScreen::Phrase: {
        const auto& r = tkPhraseAt(s, g.id).rows[size_t(row)];
        if (col == 0) return r.n;
        if (col == 1) return r.v;
        if (col == 2) return r.i;
        // Effect columns come in code/value pairs: phrase columns 3-4 map to fx[0], 5-6 to fx[1]
        // and 7-8 to fx[2]. An even offset is the code and an odd offset is the value.
        const auto& f = r.fx[size_t((col - 3) / 2)];
        return (col - 3) % 2 == 0 ? f.code : f.val;
    }
    case TkScreen::Table: {
        const auto& r = tkTableAt(s, g.id).rows[size_t(row)];
        if (col == 0) return r.n;
        if (col == 1) return r.v;
        const auto& f = r.fx[size_t((col - 2) / 2)];
        return (col - 2) % 2 == 0 ? f.code : f.val;
    }
    case TkScreen::Groove: {
        // A missing groove, or a row past its last step, reads as -1, which is also the groove
        // column's empty value.
        auto it = s.grooves.find(g.id);
        if (it == s.grooves.end() || size_t(row) >= it->second.size()) return -1;
        return it->second[size_t(row)];
    }
    default:
        return -1;
    }
}

void tkGridSet(TkSong& s, const TkGridRef& g, int row, int col, int v) {
    // Out-of-range writes are silently dropped, so callers may pass rows or columns past the edge.
    if (row < 0 || row >= tkGridRows(s, g) || col < 0 || col >= tkGridCols(s, g)) return;
    // Whether this write is a clear is decided once, from the column's empty value, before the
    // per-screen branches.
    const bool clear = tkGridIsEmpty(g, col, v);
    switch (g.screen) {
    case TkScreen::Song: {
        // Clearing a song cell whose row has no entry does nothing. Otherwise the cell is set to
        // -1 and tkPruneSong runs over the song.
        if (clear) {
            auto it = s.song.find(row);
            if (it == s.song.end()) return;
            it->second[size_t(col)] = -1;
            tkPruneSong(s);
        } else {
            // The row is fetched or created through tkSongRow and the value is clamped to 0..255.
            // tkChain is then called with the value, so the chain the cell names is brought into
            // the song.
            tkSongRow(s, row)[size_t(col)] = std::clamp(v, 0, 255);
            tkChain(s, v);
        }
        return;
    }
    case TkScreen::Chain: {
        // Writing goes through tkChain, so the chain this grid shows is created if it is missing.
        auto& r = tkChain(s, g.id).rows[size_t(row)];
        if (col == 0) {
            // Setting a phrase number also calls tkPhrase for it, the same way a song cell calls
            // tkChain.
            r.p = clear ? -1 : std::clamp(v, 0, 255);
            if (!clear) tkPhrase(s, r.p);
        } else {
            // Transpose has no separate clear path: its empty value is 0, which the clamp to
            // -48..48 keeps.
            r.t = std::clamp(v, -48, 48);
        }
        return;
    }
    case TkScreen::Phrase: {
        auto& r = tkPhrase(s, g.id).rows[size_t(row)];
        if (col == 0)
            r.n = clear ? -1 : v == TK_OFF ? TK_OFF : std::clamp(v, 0, 127);
        else if (col == 1)
            r.v = clear ? -1 : std::clamp(v, 0, 255);
        else if (col == 2)
            r.i = clear ? -1 : std::clamp(v, 0, 255);
        else {
            auto& f = r.fx[size_t((col - 3) / 2)];
            if ((col - 3) % 2 == 0) {
                // Clearing an effect code also zeroes its value, so a stray value never outlives
                // its command. A set code is clamped to a valid index below TK_FX_COUNT.
                f.code = clear ? -1 : std::clamp(v, 0, TK_FX_COUNT - 1);
                if (clear) f.val = 0;
            } else {
                f.val = std::clamp(v, 0, 255);
            }
        }
        return;
    }
    case TkScreen::Table: {
        // Table rows follow the phrase layout without the instrument column, so effect pairs start
        // at column 2.
        auto& r = tkTable(s, g.id).rows[size_t(row)];
        if (col == 0)
            r.n = clear ? TK_NIL : std::clamp(v, -128, 127);
        else if (col == 1)
            r.v = clear ? -1 : std::clamp(v, 0, 255);
        else {
            auto& f = r.fx[size_t((col - 2) / 2)];
            if ((col - 2) % 2 == 0) {
                f.code = clear ? -1 : std::clamp(v, 0, TK_FX_COUNT - 1);
                if (clear) f.val = 0;
            } else {
                f.val = std::clamp(v, 0, 255);
            }
        }
        return;
    }
    case TkScreen::Groove: {
        // The groove id is clamped to 0..255. Indexing with operator[] creates the groove if it
        // does not exist yet.
        auto& gv = s.grooves[std::clamp(g.id, 0, 255)];
        if (clear) {
            // Clearing a step truncates the groove there. For example, {7,5,6,6} cleared at row 1
            // becomes {7}. A groove emptied this way is reset to {6}, so the groove left by a
            // clear holds at least one step.
            if (size_t(row) < gv.size()) gv.resize(size_t(row));
            if (gv.empty()) gv = {6};
        } else {
            // Writing past the end pads the gap with 6s. For example, {7,5} written at row 4 with
            // 3 becomes {7,5,6,6,3}.
            if (size_t(row) >= gv.size()) gv.resize(size_t(row) + 1, 6);
            gv[size_t(row)] = std::clamp(v, 0, TK_MAX_GROOVE);
        }
        return;
    }
    default:
        return;
    }
}

// Writing the column's empty value routes into each screen's clear branch in tkGridSet.
void tkGridClear(TkSong& s, const TkGridRef& g, int row, int col) {
    tkGridSet(s, g, row, col, tkGridEmpty(g, col));
}

// Normalises two corners in any order into an inclusive rectangle. For example, tkRect(5,3,2,7)
// gives rows 2..5 and columns 3..7.
TkRect tkRect(int ar, int ac, int br, int bc) {
    return {std::min(ar, br), std::min(ac, bc), std::max(ar, br), std::max(ac, bc)};
}

// With a selection, the rectangle is copied row by row. Without one, song and groove copy the
// single cell under the cursor. Other screens copy the cursor's whole row and set wholeRow, so the
// paste lands from column 0 whatever the cursor column.
std::string tkCopy(const TkSong& s, const TkGridRef& g, const TkRect* sel, int row, int col, TkClip& clip) {
    // The clip is reset first so that no wholeRow flag or old cells from an earlier copy linger.
    clip = TkClip{};
    clip.screen = g.screen;
    if (sel) {
        for (int r = sel->r0; r <= sel->r1; ++r) {
            std::vector<int> line;
            for (int c = sel->c0; c <= sel->c1; ++c)
                line.push_back(tkGridGet(s, g, r, c));
            clip.cells.push_back(std::move(line));
        }
        // The size is reported as rows × columns, for example "Copied 3×2.".
        return "Copied " + std::to_string(sel->r1 - sel->r0 + 1) + "\u00d7" +
               std::to_string(sel->c1 - sel->c0 + 1) + ". Ctrl+V pastes at the cursor.";
    }
    if (g.screen == TkScreen::Song || g.screen == TkScreen::Groove) {
        clip.cells = {{tkGridGet(s, g, row, col)}};
    } else {
        std::vector<int> line;
        for (int c = 0; c < tkGridCols(s, g); ++c)
            line.push_back(tkGridGet(s, g, row, c));
        clip.cells = {line};
        clip.wholeRow = true;
    }
    return "Copied.";
}

std::string tkCut(TkSong& s, const TkGridRef& g, const TkRect& sel, TkClip& clip) {
    // Copying happens before any clear, so the clipboard keeps the original values.
    tkCopy(s, g, &sel, sel.r0, sel.c0, clip);
    // A groove cut clears from the bottom so each clear only cuts below what is kept.
    for (int r = sel.r1; r >= sel.r0; --r)
        for (int c = sel.c0; c <= sel.c1; ++c)
            tkGridClear(s, g, r, c);
    return "Deleted the selection (it is also on the clipboard).";
}

// The clip's top-left cell goes to the cursor row. The row is passed by reference and moved below
// the pasted block.
std::string tkPaste(TkSong& s, const TkGridRef& g, int& row, int col, const TkClip& clip, bool* changed) {
    if (changed) *changed = false;
    if (clip.empty()) return "Nothing to paste.";
    // Data copied from another screen is refused without writing anything, and changed stays
    // false.
    if (clip.screen != g.screen) {
        const std::string kind = tkScreenNoun(clip.screen);
        return "The clipboard holds " + kind + " data; paste it in the " + kind + " screen.";
    }
    const int c0 = clip.wholeRow ? 0 : col;
    const int rows = tkGridRows(s, g), cols = tkGridCols(s, g);
    for (size_t r = 0; r < clip.cells.size(); ++r)
        for (size_t c = 0; c < clip.cells[r].size(); ++c) {
            const int rr = row + int(r), cc = c0 + int(c);
            // Cells falling past the bottom or right edge are skipped. Negative positions are left
            // to tkGridSet, which drops them.
            if (rr >= rows || cc >= cols) continue;
            tkGridSet(s, g, rr, cc, clip.cells[r][c]);
        }
    // changed is set even if every cell was clipped off the grid.
    if (changed) *changed = true;
    // The cursor moves to the row after the block, capped at the last row. For example, in a
    // 16-row grid at row 14 with a 3-row clip, it goes to min(15, 17) = 15.
    row = std::min(rows - 1, row + int(clip.cells.size()));
    return "Pasted.";
}

std::string tkClone(TkSong& s, const TkGridRef& g, const TkRect& sel, bool* changed) {
    if (changed) *changed = false;
    const bool song = g.screen == TkScreen::Song;
    // In a chain only column 0 holds ids, so the selection must start there. Column 1 (transpose)
    // is never scanned.
    const bool chain = g.screen == TkScreen::Chain && sel.c0 == 0;
    if (!song && !chain)
        return "Clone works on chains in the song and patterns in the chain (first column). Use Copy here "
               "instead.";
    // The chain screen scans column 0 only, whatever sel.c1 is.
    const int c1 = song ? sel.c1 : 0;
    std::vector<int> ids;
    for (int r = sel.r0; r <= sel.r1; ++r)
        for (int c = sel.c0; c <= c1; ++c) {
            const int v = tkGridGet(s, g, r, c);
            // Collects the distinct ids in order of first appearance, skipping empty cells (-1).
            if (v >= 0 && std::find(ids.begin(), ids.end(), v) == ids.end()) ids.push_back(v);
        }
    if (ids.empty()) return "Nothing to clone in the selection.";
    // Pick every new id first (each reserved before the next) so a full document changes nothing.
    std::set<int> reserved;
    std::vector<std::pair<int, int>> pairs;
    for (int id : ids) {
        // The taken set is rebuilt for each id from the unchanged song. It counts an id as taken
        // if its content is in use or anything references it, then adds the ids already reserved
        // in this loop so no two clones share a number.
        std::array<bool, TK_IDS> taken{};
        if (song) {
            for (const auto& [k, c] : s.chains)
                if (tkChainUsed(c)) taken[size_t(k)] = true;
            for (const auto& [k, row] : s.song)
                for (int c : row)
                    if (c >= 0) taken[size_t(c)] = true;
        } else {
            for (const auto& [k, p] : s.phrases)
                if (tkPhraseUsed(p)) taken[size_t(k)] = true;
            for (const auto& [k, c] : s.chains)
                for (const auto& r : c.rows)
                    if (r.p >= 0) taken[size_t(r.p)] = true;
        }
        for (int r : reserved)
            taken[size_t(r)] = true;
        int fresh = -1;
        // The lowest free id is used.
        for (int i = 0; i < TK_IDS; ++i)
            if (!taken[size_t(i)]) {
                fresh = i;
                break;
            }
        // Nothing has been written yet at this point, so returning leaves the song untouched and
        // changed false.
        if (fresh < 0)
            return song ? "No free chain left: all 256 chain numbers are in use."
                        : "No free pattern left: all 256 pattern numbers are in use.";
        reserved.insert(fresh);
        pairs.push_back({id, fresh});
    }
    // Each copy gets the full content of its source chain or phrase.
    for (auto [from, to] : pairs) {
        if (song)
            s.chains[to] = tkChainAt(s, from);
        else
            s.phrases[to] = tkPhraseAt(s, from);
    }
    // Every cell in the selection holding a cloned id is repointed to its copy, so repeated ids
    // all share one new copy. Cells outside the selection keep the original.
    for (int r = sel.r0; r <= sel.r1; ++r)
        for (int c = sel.c0; c <= c1; ++c) {
            const int v = tkGridGet(s, g, r, c);
            // A new id was free while the old ones were referenced, so no new id equals any
            // collected id. A rewritten cell therefore cannot match a later pair.
            for (auto [from, to] : pairs)
                if (v == from) tkGridSet(s, g, r, c, to);
        }
    if (changed) *changed = true;
    std::string list;
    for (auto [from, to] : pairs) {
        if (!list.empty()) list += ' ';
        // Each pair is listed as old and new number in hex, for example "03→05".
        list += tkHex(from) + "\u2192" + tkHex(to);
    }
    const std::string noun = song ? "chain" : "pattern";
    return "Cloned " + std::to_string(pairs.size()) + " " + noun + (pairs.size() > 1 ? "s" : "") +
           " to new numbers: " + list + ". Edits now only change the copies.";
}

} // namespace sv
