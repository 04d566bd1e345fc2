// Writing FM Lab patches as DX7 files: file names, single-voice and bank files, and the texts the
// import row and the export panel show.
#pragma once

#include "core/instruments/fmlab/dx7_convert.hpp"

#include <string>
#include <vector>

namespace sv {

inline constexpr const char* DX7_EXPORT_CANCELLED = "Export was cancelled.";
inline constexpr const char* DX7_IMPORT_HINT =
    "Free DX7 banks (.syx) are all over the web; Dexed users share thousands.";

struct Dx7ExportFile {
    std::string bytes;    // the SysEx message
    std::string fileName; // suggested name, with ".syx"
    int algorithm = 1;    // 1..32
    std::string report;   // the panel's message after saving
};

// Letters, digits, underscores, hyphens and spaces, trimmed, space runs as "_", at most 40
// characters; "sonorvale" when nothing is left.
std::string dx7SafeFileName(const std::string& s);
// labName: the Lab patch's name ("Sonorvale" when empty).
Dx7ExportFile dx7ExportVoice(const Json& patch, const std::string& labName);
// The imported bank's 32 voices with this one in slot 1..32, or this voice in every slot when no
// bank of 32 was imported; bankName: the bank's file name (any folder and ".syx" are dropped).
Dx7ExportFile dx7ExportBank(const Json& patch, const std::string& labName, const std::vector<Dx7Voice>& bank,
                            int slot, const std::string& bankName);
// "Preview: {fit}." and up to three notes.
std::string dx7PreviewText(const Dx7Export& e);
std::string dx7LoadedText(int number, const std::string& name, int algorithm);

} // namespace sv
