// DX7 export files and texts.
#include "core/instruments/fmlab/dx7_export.hpp"
#include "core/util/text.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sv {

namespace {

// Empty names become "Sonorvale" before upper-casing, and both the voice name and the file name
// are built from the result, so an unnamed patch saves as "SONORVALE.syx".
std::string voiceName(const std::string& labName) {
    return asciiUpper(labName.empty() ? "Sonorvale" : labName);
}

// " {fit}." and, with notes, " Also: " and up to six of them.
std::string fitAndNotes(const Dx7Export& e) {
    std::string t = " " + e.matchTxt + ".";
    if (e.notes.empty()) return t;
    t += " Also: ";
    for (size_t i = 0; i < e.notes.size() && i < 6; ++i)
        t += (i ? "; " : "") + e.notes[i];
    if (e.notes.size() > 6) t += "; \u2026";
    return t + ".";
}

} // namespace

// Example: "  My  Bass/2 " keeps "  My  Bass2 " (the slash is dropped), trims to "My  Bass2", and
// squeezes to "My_Bass2".
std::string dx7SafeFileName(const std::string& s) {
    std::string kept;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_' || c == '-' || c == ' ') kept.push_back(c);
    }
    const size_t a = kept.find_first_not_of(' ');
    // Nothing but spaces, or nothing at all, survived the filter.
    if (a == std::string::npos) return "sonorvale";
    kept = kept.substr(a, kept.find_last_not_of(' ') - a + 1);
    std::string squeezed;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == ' ') {
            if (i == 0 || kept[i - 1] != ' ') squeezed.push_back('_');
        } else {
            squeezed.push_back(kept[i]);
        }
    }
    // The cut comes after squeezing, so a name can end in "_" when a space run falls at character
    // 40.
    squeezed.resize(std::min<size_t>(squeezed.size(), 40));
    return squeezed.empty() ? "sonorvale" : squeezed;
}

Dx7ExportFile dx7ExportVoice(const Json& patch, const std::string& labName) {
    const std::string name = voiceName(labName);
    const Dx7Export e = fmlToDX7(patch, name);
    Dx7ExportFile f;
    f.bytes = dx7SingleSyx(e.u);
    f.fileName = dx7SafeFileName(name) + ".syx";
    // match.alg counts from 0, while the file and its report use the DX7's 1..32 numbering.
    f.algorithm = e.match.alg + 1;
    f.report = "Saved a single-voice DX7 SysEx file (155-byte voice, algorithm " +
               std::to_string(f.algorithm) + ")." + fitAndNotes(e);
    return f;
}

Dx7ExportFile dx7ExportBank(const Json& patch, const std::string& labName, const std::vector<Dx7Voice>& bank,
                            int slot, const std::string& bankName) {
    // An out-of-range slot is moved to 1 or 32 rather than rejected.
    slot = std::clamp(slot, 1, 32);
    const Dx7Export e = fmlToDX7(patch, voiceName(labName));
    // Only a bank of exactly 32 voices is used; any other size, including empty, fills every slot
    // with the exported voice.
    const bool imported = bank.size() == 32;
    std::vector<Dx7Unpacked> voices;
    for (size_t i = 0; i < 32; ++i)
        voices.push_back(imported ? bank[i].u : e.u);
    voices[static_cast<size_t>(slot - 1)] = e.u;
    Dx7ExportFile f;
    f.bytes = dx7BankSyx(voices);
    // path::stem drops folders and the last extension, so "banks/rom1a.syx" with slot 5 becomes
    // "rom1a_5.syx".
    std::string stem = bankName.empty() ? "" : std::filesystem::path(bankName).stem().string();
    if (stem.empty()) stem = "bank";
    f.fileName = dx7SafeFileName(stem + "_" + std::to_string(slot)) + ".syx";
    f.algorithm = e.match.alg + 1;
    f.report = "Saved a 32-voice DX7 bank with this voice in slot " + std::to_string(slot) +
               (imported ? " (the other 31 are the bank you imported)."
                         : " (no bank was imported, so all 32 slots hold this voice).") +
               fitAndNotes(e);
    return f;
}

// Shows at most three notes, with neither "Also:" nor an ellipsis for the rest.
std::string dx7PreviewText(const Dx7Export& e) {
    std::string t = "Preview: " + e.matchTxt + ".";
    for (size_t i = 0; i < e.notes.size() && i < 3; ++i)
        t += (i ? "; " : " ") + e.notes[i];
    if (!e.notes.empty()) t += ".";
    return t;
}

std::string dx7LoadedText(int number, const std::string& name, int algorithm) {
    return "Loaded DX7 voice " + std::to_string(number) + " \u201C" + name + "\u201D (algorithm " +
           std::to_string(algorithm) +
           "). Envelopes, levels, ratios, feedback, keyboard scaling, the pitch envelope and the LFO are "
           "converted. Pitch-envelope and LFO timing follow the DX7\u2019s tables approximately, so a few "
           "voices will still differ from a real DX7.";
}

} // namespace sv
