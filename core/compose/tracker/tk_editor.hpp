// The tracker's editor state and editing operations: screens, cursors, last values, clipboard,
// selection, record, edit step, octave, and the 60-step undo with its merge window.
#pragma once

#include "core/compose/tracker/tk_keys.hpp"
#include "core/compose/tracker/tk_ops.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sv {

inline constexpr int TK_UNDO_MAX = 60;
inline constexpr double TK_MERGE_MS = 700;
inline constexpr int TK_STEPS[] = {0, 1, 2, 3, 4, 8, 16};

struct TkCursor {
    int row = 0, col = 0;
};

struct TkSelection {
    TkScreen screen = TkScreen::Song;
    int row = 0, col = 0; // the anchor
};

// What a snapshot holds: the song's data; a whole-document replacement also keeps the tempo,
// the track count and the mixer.
struct TkSnapshot {
    std::string text;
    bool whole = false;
};

// The services the editor calls out to (all optional).
struct TkEditorHooks {
    std::function<double()> nowMs; // the merge window's clock
    std::function<void(int track, int note, double vel)> audition;
    std::function<bool()> playing;
    std::function<void(const std::string& mode)> play; // "screen" or "song" (toggles)
    std::function<void()> stop;
    std::function<void()> changed;                     // the document changed: save it
    std::function<void()> dropVoices;                  // the sounds changed
    std::function<std::vector<std::string>()> sounds;  // "current", "f:...", "u:..."
    std::function<std::vector<std::string>()> kits;    // drum kit names
    std::function<std::vector<std::string>()> samples; // the Sampler's library
};

class TkEditor {
  public:
    explicit TkEditor(TkSong song = tkNewSong(), TkEditorHooks hooks = {});

    TkSong doc;
    TkEditorHooks hooks;

    // Editor state.
    TkScreen screen = TkScreen::Song;
    std::array<TkCursor, 7> cur{};
    int chain = 0, phrase = 0, inst = 0, table = 0, groove = 0;
    int lastChain = 0, lastPhrase = 0, lastNote = 48, lastVol = 0xC0, lastInst = 0, lastCmd = FX_ARP,
        lastFxVal = 0, lastChainTsp = 0, lastTableTsp = 0, lastGroove = 6;
    TkClip clip;
    std::optional<TkSelection> sel;
    int octave = 4;
    bool rec = true;
    int step = 1;
    std::string message;

    TkCursor& here() { return cur[size_t(screen)]; }
    const TkCursor& here() const { return cur[size_t(screen)]; }
    TkGridRef grid() const;
    int rows() const;
    int cols() const;
    // The selection's rectangle on this screen.
    std::optional<TkRect> rect() const;
    // The instrument screen's fields for the open instrument.
    std::vector<std::string> instFields() const;

    // Runs a key; false when the key means nothing here (so it may do something else).
    bool key(const TkKey& k);
    bool apply(const TkAction& a);

    // Editing operations.
    void nav(int dr, int dc);
    void select(int dr, int dc);
    void toggleSelect();
    void view(TkScreen s);
    // A screen button: Chain from the song takes the chain under the cursor, and so on.
    void screenButton(TkScreen s);
    void vert(int dir);
    void open();
    void back();
    void tab(int dir);
    void change(int dir, bool coarse);
    void hexDigit(int d);
    void cmdLetter(char letter);
    void noteKey(int offset);
    void enterOff();
    void insert();
    void newBlock();
    void del();
    void backspace();
    void escape();
    void copy();
    void cut();
    void paste();
    void clone();
    void selectAll();
    void interpolate();
    void transpose(int amount);
    void setRec(bool on);
    void setOctave(int o);
    void setStep(int s);
    void undo();
    void redo();
    // Track count 8 or 16.
    void setCh(int n);
    void setBpm(const std::string& text);
    void renameInst(const std::string& text);
    void grooveFill(int a, int b);
    void newSong();
    void clearSong();
    void loadDemo();
    void importHelper(const HpState& hp);
    // A saved song: repaired, no undo snapshot.
    void loadSaved(const Json& j);

    // Undo bookkeeping (merge: value changes within the merge window join the last snapshot).
    void undoPush(bool merge = false, bool whole = false);
    size_t undoSize() const { return undo_.size(); }
    size_t redoSize() const { return redo_.size(); }

    // Texts the screen shows.
    std::string heading() const;
    std::string subtitle() const;
    std::string hint() const;
    std::string info() const;
    std::vector<std::pair<std::string, TkScreen>> crumbs() const;

  private:
    void edited();
    void replaceDoc(TkSong s, const std::string& msg);
    void clampCursors();
    void moveDownByStep();
    void audition(int note, double vel);
    int lastInstNumber() const { return std::max(0, int(doc.inst.size()) - 1); }
    TkSnapshot snapshot(bool whole) const;
    void restore(const TkSnapshot& s);
    void changeInst(int dir, bool coarse);

    std::vector<TkSnapshot> undo_, redo_;
    double lastPush_ = -1e18;
};

} // namespace sv
