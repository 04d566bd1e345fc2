// Keys read straight from the pages of a database file and its WAL, so a salvage can find rows no scan
// reaches.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sv {

// Keys of the rows whose cells still parse, from every page of the file and the newest copy of
// each page in its WAL. Both store tables keep their rows in index b-tree cells: a record of 2
// columns is a key-value entry (its name), one of 5 columns an indexed record (db, store, key).
// Keys are only candidates: the salvage reads each one through SQLite, which has the last word.
struct PageCells {
    std::vector<std::vector<std::string>> kvKeys;
    std::vector<std::vector<std::string>> recordKeys;
    int brokenCells = 0; // cells of index pages that no longer parse: rows lost whatever their key
};

// An empty answer when the file has no valid header (nothing in it can be read by key anyway).
PageCells readPageCells(const std::filesystem::path& file);

} // namespace sv
