// The library of named items the user saved, by kind, with deletion tombstones and merging.
#pragma once

#include "core/store/store.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct LibKind {
    std::string kind;   // e.g. "synth"
    std::string label;  // Files label, e.g. "Synth patches"
    std::string folder; // project-folder name, e.g. "synth-patches"
};

// LIB_KINDS in Files order.
const std::vector<LibKind>& libKinds();
const LibKind* findLibKind(std::string_view kind);
// Adds a kind right after `after` (after "trk" when empty or unknown). Registering a kind twice
// keeps the first registration.
void tbKind(const std::string& kind, const std::string& label, const std::string& folder,
            const std::string& after = "");
// The Files list: LIB_KINDS, then "smp" Samples, "snap" Sessions, "theme" Themes.
std::vector<LibKind> filesKinds();

// Longest name of a kind, in UTF-16 units: wavetables 30, samples 40, everything else 60.
size_t nameLimit(std::string_view kind);
// Trims white space and cuts to `limit` UTF-16 units without splitting a character. Invalid
// UTF-8 bytes become U+FFFD.
std::string cutName(std::string_view name, size_t limit);

// The user's locale order for names (case and accents matter only to break ties).
bool localeLess(std::string_view a, std::string_view b);
// The permutation that puts `names` in locale order.
std::vector<size_t> localeOrder(const std::vector<std::string_view>& names);

// The preset bar's plural of a noun: "es" after ch, sh, s or x, else "s".
std::string presetPlural(std::string_view noun);
// The list's first entry: "Saved patches (3)" or "No saved patches yet".
std::string presetBarHeading(std::string_view noun, size_t count);

struct LibItem {
    std::string name;
    double ts = 0;
    Json data;
};

struct LibEvent {
    std::string kind; // empty when many kinds changed at once (merge, reload)
    std::string name; // the saved or deleted item, when there is one
    bool saved = false;
    bool deleted = false;
};

class Library {
  public:
    using ListenerId = uint64_t;

    // Loads `lib` from the store and follows later writes of it.
    explicit Library(Store& store);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // libList: live items, sorted by name in locale order.
    std::vector<LibItem> list(std::string_view kind) const;
    // libGet: a copy of the item's data, or null when missing or deleted.
    Json get(std::string_view kind, std::string_view name) const;
    bool has(std::string_view kind, std::string_view name) const;
    // The item's save time; 0 when missing or deleted.
    double ts(std::string_view kind, std::string_view name) const;
    // libSave: trims and cuts the name to 60; an empty name saves nothing and answers false.
    // Also answers false when storage refused the write.
    bool save(std::string_view kind, std::string_view name, const Json& data);
    // Saves under the exact name given (already cut to the kind's own limit), for wavetables,
    // renames and copies.
    bool saveExact(std::string_view kind, const std::string& name, const Json& data, double ts);
    // libDel: replaces the item by a tombstone with the current time.
    bool del(std::string_view kind, std::string_view name);
    // libMerge: remote items replace local ones that are missing or older; answers whether
    // anything changed.
    bool merge(const Json& remote);

    // libChanged: writes `lib`, then runs the library listeners.
    bool changed(const LibEvent& ev = {});
    // The whole library object (kind -> name -> item or tombstone).
    const Json& raw() const { return lib_; }
    // Replaces an item or tombstone without announcing; follow with changed().
    void putRaw(std::string_view kind, const std::string& name, const Json& item);
    // Re-reads `lib` from the store and runs the listeners.
    void reload();

    ListenerId onChange(std::function<void(const LibEvent&)> fn);
    void removeListener(ListenerId id);

    Store& store() const { return store_; }

  private:
    void notify(const LibEvent& ev);

    Store& store_;
    Json lib_ = Json::object();
    Store::ListenerId storeListener_ = 0;
    bool writing_ = false;
    uint64_t nextId_ = 1;
    std::vector<std::pair<ListenerId, std::function<void(const LibEvent&)>>> listeners_;
};

} // namespace sv
