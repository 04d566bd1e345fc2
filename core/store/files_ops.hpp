// The Files manager's operations as data functions: list, rename with reference rewriting, duplicate, delete.
#pragma once

#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Sample records live in this table of the database, keyed by name, each a JSON record with a
// `name` field and the audio as its body.
inline constexpr const char* SAMPLE_DB = "sonorvale-samples";
inline constexpr const char* SAMPLE_STORE = "samples";

// Answers whether an existing item named `name` may be replaced (the replace question).
using AskReplace = std::function<bool(const std::string& name)>;

struct FileEntry {
    std::string name;
    double ts = 0;
};

struct FileResult {
    bool ok = false;
    std::string message; // the exact text to show; empty when nothing happened
    std::string name;    // the new name after a rename or a copy
    int count = 0;       // references rewritten (rename) or found (delete)
    bool reload = false; // the current state changed: the program relaunches to show it
};

// The items of a Files kind (library kinds, "smp", "snap", "theme"), in locale order. Samples
// whose names begin with "◆" are not listed.
std::vector<FileEntry> filesList(Store& store, const Library& lib, std::string_view kind);
bool fileExists(Store& store, const Library& lib, std::string_view kind, std::string_view name);

// Places that refer to the item: "u:" + name for synth patches, "★ " + name for wavetables, a
// field `smp` equal to the name for samples; searched in the state, the library and snapshots.
int fileRefCount(Store& store, const Library& lib, std::string_view kind, std::string_view name);

// fileRename: moves the item and rewrites every reference, all in one transaction.
FileResult fileRename(Store& store, Library& lib, std::string_view kind, std::string_view oldName,
                      std::string_view newName, const AskReplace& ask);
// Copies the item to "<name> copy" (then " 2", " 3", …).
FileResult fileDuplicate(Store& store, Library& lib, std::string_view kind, std::string_view name);
// Deletes the item (tombstones for library items and snapshots); references are left as they are.
FileResult fileDelete(Store& store, Library& lib, std::string_view kind, std::string_view name);
// The delete question's text for an item used in `count` places.
std::string fileDeleteText(int count);

// The name a new wavetable is saved under: trimmed and cut to 30; when taken, cut to 26 and
// " 2", " 3", … appended until free.
std::string wtFreeName(const Library& lib, std::string_view name);

} // namespace sv
