// The tracker song (store key `tracker`): chains, phrases, tables, grooves, instruments and track
// mixer; its normaliser `tkFix`, its writer, the hex and note texts, the effect commands and the
// drum note maps.
#pragma once

#include "core/util/json.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

inline constexpr const char* TK_KEY = "tracker";
inline constexpr const char* TK_REC_KEY = "tkRec";
inline constexpr const char* TK_STEP_KEY = "tkStep";
inline constexpr int TK_ROWS = 16;
inline constexpr int TK_TRACKS = 16;
inline constexpr int TK_IDS = 256;    // chains, phrases, tables, song rows
inline constexpr int TK_GROOVES = 16; // the groove screen's range
inline constexpr int TK_OFF = -2;     // a phrase note-off
inline constexpr int TK_NIL = -1000;  // an empty table transpose (-1 is a real value there)
inline constexpr int TK_VOL = 0xC0;   // "as played"
inline constexpr int TK_MAX_SPD = 0xFB;
inline constexpr int TK_MAX_GROOVE = 48;

// Effect commands in display-name order (the picker's list); a stored effect keeps `code`.
struct TkFxDef {
    const char* code;
    const char* shown;
    const char* help;
};
inline constexpr int TK_FX_COUNT = 16;
extern const std::array<TkFxDef, TK_FX_COUNT> TK_FX;
// Indices into TK_FX.
enum TkFxId : int {
    FX_ARP,
    FX_BPM,
    FX_CUT,
    FX_DLY,
    FX_GLD,
    FX_GRV,
    FX_JMP,
    FX_PRB,
    FX_RTG,
    FX_SPD,
    FX_TAB,
    FX_TB2,
    FX_TRN,
    FX_TRW,
    FX_VIB,
    FX_VOL
};
// The index of a stored code or a shown name; -1 when unknown.
int tkFxByCode(const std::string& code);
int tkFxByShown(const std::string& shown);
// Every shown name joined by spaces.
std::string tkFxNames();

struct TkFx {
    int code = -1; // index into TK_FX; -1 empty
    int val = 0;   // 0-255
    bool operator==(const TkFx&) const = default;
};
using TkFx3 = std::array<TkFx, 3>;

struct TkChainRow {
    int p = -1; // phrase id or -1
    int t = 0;  // transpose -48..48
    bool operator==(const TkChainRow&) const = default;
};
struct TkChain {
    std::array<TkChainRow, TK_ROWS> rows;
    bool operator==(const TkChain&) const = default;
};

struct TkPhraseRow {
    int n = -1; // 0-127, TK_OFF, or -1 empty
    int v = -1; // 0-255 or -1
    int i = -1; // instrument number or -1
    TkFx3 fx;
    bool operator==(const TkPhraseRow&) const = default;
};
struct TkPhrase {
    std::array<TkPhraseRow, TK_ROWS> rows;
    bool operator==(const TkPhrase&) const = default;
};

struct TkTableRow {
    int n = TK_NIL; // transpose -128..127 or TK_NIL
    int v = -1;
    TkFx3 fx;
    bool operator==(const TkTableRow&) const = default;
};
struct TkTable {
    std::array<TkTableRow, TK_ROWS> rows;
    bool operator==(const TkTable&) const = default;
};

struct TkInst {
    std::string name;
    std::string type = "synth"; // "drum", "synth", "midi", "sample"
    int vol = TK_VOL;
    std::string src;            // synth: "current", "f:" + preset, "u:" + patch
    int ch = 1;                 // midi 1-16
    int bank = 0;               // drum: 0 KIT, 1 PERC
    std::string kit;            // drum: empty = the global kit
    std::string smp;            // sample
    std::string mode = "pitch"; // sample: "pitch" or "slice"
    int tsp = 0;                // -48..48
    int tbl = -1;               // -1: the table with the instrument's own number
    int tic = 1;                // 0..0xFB
    bool operator==(const TkInst&) const = default;
};

struct TkTrack {
    bool mute = false, solo = false;
    int vol = TK_VOL;
    bool operator==(const TkTrack&) const = default;
};

using TkSongRow = std::array<int, TK_TRACKS>;

struct TkSong {
    int v = 2;
    int ch = 16;
    int bpm = 122;
    std::map<int, std::vector<int>> grooves = {{0, {6, 6}}};
    std::map<int, TkSongRow> song;
    std::map<int, TkChain> chains;
    std::map<int, TkPhrase> phrases;
    std::map<int, TkTable> tables;
    std::vector<TkInst> inst;
    std::array<TkTrack, TK_TRACKS> tracks;
};

std::vector<TkInst> tkDefaultInst();
// A new empty song: default instruments, 16 tracks, tempo 122, groove 00 = 6 6.
TkSong tkNewSong();
// Stored fields laid over an empty song, each clamped or dropped to its range.
TkSong tkFix(const Json& stored);
Json tkToJson(const TkSong& s);

// Created on first reference with empty rows.
TkChain& tkChain(TkSong& s, int id);
TkPhrase& tkPhrase(TkSong& s, int id);
TkTable& tkTable(TkSong& s, int id);
TkSongRow& tkSongRow(TkSong& s, int row);
// Read without creating (an empty one when absent).
const TkChain& tkChainAt(const TkSong& s, int id);
const TkPhrase& tkPhraseAt(const TkSong& s, int id);
const TkTable& tkTableAt(const TkSong& s, int id);
int tkSongCell(const TkSong& s, int row, int track);
// Removes song rows whose cells are all empty.
void tkPruneSong(TkSong& s);

bool tkChainUsed(const TkChain& c);
bool tkPhraseUsed(const TkPhrase& p);
bool tkTableUsed(const TkTable& t);
// The lowest id not in use and not placed (in the song / in a chain); nothing when all are taken.
std::optional<int> tkFirstFreeChain(const TkSong& s);
std::optional<int> tkFirstFreePhrase(const TkSong& s);
// 255 when all are taken.
int tkFirstFreeChainId(const TkSong& s);
int tkFirstFreePhraseId(const TkSong& s);

// The groove's row lengths read up to its end ([6] when it has none).
std::vector<int> tkGrooveValues(const TkSong& s, int id);
// The instrument a number plays: instrument 00 when it is past the list.
const TkInst& tkInstAt(const TkSong& s, int i);
// The table an instrument's notes start.
int tkInstTable(const TkSong& s, int i);

// "3C"; "--" for an empty value.
std::string tkHex(int v);
// Two's complement byte: "0C" for 12, "F4" for -12.
std::string tkHexSigned(int v);
// "C-4", "C#4", "OFF", "---".
std::string tkNoteName(int n);
// The byte read as signed: 0xF4 -> -12.
int tkSigned(int byteValue);

// Drum notes: the voice key for a pitch class and bank, its abbreviation and GM note.
std::string tkDrumVoice(int note, int bank);
std::string tkDrumAbbrev(const std::string& voice);
int tkDrumGm(const std::string& voice);

} // namespace sv
