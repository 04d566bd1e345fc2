// Renaming, copying and deleting saved things while every reference to them stays intact.
#include "core/store/files_ops.hpp"

#include "core/store/database.hpp"
#include "core/store/sessions.hpp"
#include "core/util/number.hpp"

#include <algorithm>

namespace sv {
namespace {

bool isLibKind(std::string_view kind) {
    return kind != "smp" && kind != "snap" && kind != "theme";
}

// Only a boolean true "del" makes a tombstone; a "del" of any other type leaves the entry live.
bool isTombstone(const Json& e) {
    auto d = e.find("del");
    return d != e.end() && d->is_boolean() && d->get<bool>();
}

// How an item of a kind is referred to from elsewhere; kinds without references have none.
struct RefRule {
    // Value matches a whole string equal to `from`. SmpField matches a string field named "smp"
    // equal to `from`. None means the kind has no references, and findRefs returns at once.
    enum Type { None, Value, SmpField } type = None;
    std::string from, to;
};

// Renaming synth "Pad" to "Lead" turns the string "u:Pad" into "u:Lead", which is the same id form
// resolveInst reads for user patches. Wavetables use the "★ " prefix the same way, and samples are
// matched through their "smp" field.
RefRule refRule(std::string_view kind, const std::string& oldName, const std::string& newName) {
    if (kind == "synth") return {RefRule::Value, "u:" + oldName, "u:" + newName};
    if (kind == "wt") return {RefRule::Value, "\u2605 " + oldName, "\u2605 " + newName};
    if (kind == "smp") return {RefRule::SmpField, oldName, newName};
    return {};
}

// Rewrites every reference inside v; answers how many there were.
int rewrite(Json& v, const RefRule& rule) {
    // Object keys are never rewritten, only values. A matched "smp" field is replaced and not
    // searched further. Under SmpField, bare strings are left alone. Example:
    // {"smp":"kick","x":["kick"]} with kick→snare gives {"smp":"snare","x":["kick"]} and answers
    // 1.
    int n = 0;
    if (v.is_string()) {
        if (rule.type == RefRule::Value && v.get_ref<const std::string&>() == rule.from) {
            v = rule.to;
            ++n;
        }
    } else if (v.is_array()) {
        for (auto& e : v)
            n += rewrite(e, rule);
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (rule.type == RefRule::SmpField && it.key() == "smp" && it.value().is_string() &&
                it.value().get_ref<const std::string&>() == rule.from) {
                it.value() = rule.to;
                ++n;
            } else {
                n += rewrite(it.value(), rule);
            }
        }
    }
    return n;
}

// Rewrites references inside a stored JSON text; answers the count and updates the text.
int rewriteText(std::string& text, const RefRule& rule) {
    // Text that parseStored rejects counts as having no references and stays as it is.
    auto v = parseStored(text);
    if (!v) return 0;
    int n = rewrite(*v, rule);
    // Only changed entries are serialised again, so untouched entries keep their exact stored
    // text.
    if (n) text = jsonText(*v);
    return n;
}

// The result of findRefs. `state` holds only the entries that changed, mapped to their new text.
struct Rewritten {
    int count = 0;
    RawState state; // changed state entries
    Json lib;       // the library with rewritten items (new ts)
    Json snaps;     // the snapshots with rewritten data (new ts)
    bool libChanged = false;
    bool snapsChanged = false;
};

// Works on copies: lib.raw() and the snaps passed by value. Nothing is stored until the caller
// writes r.state, r.lib and r.snaps. fileRefCount passes a rule whose from equals to, and a time
// of 0, so that call only counts.
Rewritten findRefs(Store& store, const Library& lib, const RefRule& rule, Json snaps, double now) {
    Rewritten r;
    r.lib = lib.raw();
    r.snaps = std::move(snaps);
    if (rule.type == RefRule::None) return r;
    // The structured binding copies each pair, so rewriteText changes the local v and not the
    // store's own entry.
    for (auto [k, v] : store.raw()) {
        // "lib" and "snaps" are skipped here because the loops below handle them item by item,
        // skipping tombstones and stamping new times.
        if (k == "lib" || k == "snaps") continue;
        if (int n = rewriteText(v, rule)) {
            r.count += n;
            r.state[k] = v;
        }
    }
    // Each changed library item gets ts = now, so Library::merge, which keeps the entry with the
    // larger ts, prefers the rewritten item.
    for (auto& [kind, items] : r.lib.items()) {
        if (!items.is_object()) continue;
        for (auto& [name, item] : items.items()) {
            if (!item.is_object() || isTombstone(item) || !item.contains("data")) continue;
            if (int n = rewrite(item["data"], rule)) {
                r.count += n;
                item["ts"] = jsNum(now);
                r.libChanged = true;
            }
        }
    }
    // A snapshot's "data" maps keys to stored JSON texts. Non-string values are skipped, and each
    // text is rewritten like a state entry.
    for (auto& [name, snap] : r.snaps.items()) {
        if (isTombstone(snap) || !snap.contains("data")) continue;
        int n = 0;
        for (auto& [k, t] : snap["data"].items()) {
            if (!t.is_string()) continue;
            std::string text = t.get<std::string>();
            if (int m = rewriteText(text, rule)) {
                n += m;
                t = text;
            }
        }
        // A snapshot's ts is set once, however many of its texts changed.
        if (n) {
            r.count += n;
            snap["ts"] = jsNum(now);
            r.snapsChanged = true;
        }
    }
    return r;
}

// Builds a FileResult with count 0 and reload false.
FileResult says(bool ok, std::string message, std::string name = {}) {
    FileResult r;
    r.ok = ok;
    r.message = std::move(message);
    r.name = std::move(name);
    return r;
}

// Prefers the store's health error, then the database's last SQLite error text, and only then the
// fallback.
std::string reasonOf(const Store& store, const std::string& fallback) {
    if (!store.health().ok && !store.health().error.empty()) return store.health().error;
    if (store.database() && !store.database()->lastError().empty()) return store.database()->lastError();
    return fallback;
}

// Without a database there are no samples, so every sample lookup finds nothing.
std::optional<Json> sampleRecord(Store& store, std::string_view name) {
    if (!store.database()) return std::nullopt;
    return store.database()->getRecord(SAMPLE_DB, SAMPLE_STORE, name);
}

// Copies an item of any kind to `to` with a fresh time; the source is untouched.
bool copyItem(Store& store, Library& lib, std::string_view kind, const std::string& from,
              const std::string& to, double now) {
    // The record's "name" is set to the new key only when the record is an object. copyRecord
    // keeps the binary body.
    if (kind == "smp") {
        auto rec = sampleRecord(store, from);
        if (!rec) return false;
        if (rec->is_object()) (*rec)["name"] = to;
        return store.database()->copyRecord(SAMPLE_DB, SAMPLE_STORE, from, to, *rec);
    }
    // Copies only the snapshot's data, with a fresh ts. A tombstoned source counts as missing.
    if (kind == "snap") {
        Json snaps = store.get("snaps", Json::object());
        if (!snaps.contains(from) || isTombstone(snaps[from])) return false;
        snaps[to] = Json{{"ts", jsNum(now)}, {"data", snaps[from]["data"]}};
        return store.set("snaps", snaps);
    }
    // Themes are copied as they are; they carry no time.
    if (kind == "theme") {
        Json themes = store.get("themes", Json::object());
        if (!themes.contains(from)) return false;
        themes[to] = themes[from];
        return store.set("themes", themes);
    }
    // Changes only the in-memory library. The callers store it through lib.changed.
    if (!lib.has(kind, from)) return false;
    lib.putRaw(kind, to, Json{{"ts", jsNum(now)}, {"data", lib.get(kind, from)}});
    return true;
}

// Removes an item: samples and themes go, snapshots and library items become tombstones.
bool removeItem(Store& store, Library& lib, std::string_view kind, const std::string& name, double now) {
    // Fails when there is no database.
    if (kind == "smp")
        return store.database() && store.database()->eraseRecord(SAMPLE_DB, SAMPLE_STORE, name);
    // No existence check: the name always becomes a tombstone stamped with `now`.
    if (kind == "snap") {
        Json snaps = store.get("snaps", Json::object());
        snaps[name] = Json{{"ts", jsNum(now)}, {"del", true}};
        return store.set("snaps", snaps);
    }
    // Erasing a name that is not there still writes the themes entry.
    if (kind == "theme") {
        Json themes = store.get("themes", Json::object());
        themes.erase(name);
        return store.set("themes", themes);
    }
    // The tombstone is in memory only until the caller calls lib.changed.
    lib.putRaw(kind, name, Json{{"ts", jsNum(now)}, {"del", true}});
    return true;
}

} // namespace

// Samples take their time from the record's numeric "ts", or 0. Themes always list with 0.
std::vector<FileEntry> filesList(Store& store, const Library& lib, std::string_view kind) {
    std::vector<FileEntry> out;
    if (kind == "smp") {
        if (!store.database()) return out;
        for (const auto& key : store.database()->recordKeys(SAMPLE_DB, SAMPLE_STORE)) {
            if (key.starts_with("\u25c6")) continue;
            double ts = 0;
            if (auto rec = sampleRecord(store, key); rec && rec->is_object() && (*rec)["ts"].is_number())
                ts = (*rec)["ts"].get<double>();
            out.push_back({key, ts});
        }
    } else if (kind == "snap") {
        for (const auto& s : snapList(store))
            out.push_back({s.name, s.ts});
    } else if (kind == "theme") {
        Json themes = store.get("themes", Json::object());
        for (auto it = themes.begin(); it != themes.end(); ++it)
            out.push_back({it.key(), 0});
    } else {
        for (const auto& item : lib.list(kind))
            out.push_back({item.name, item.ts});
    }
    // Every kind is re-sorted by localeLess here, including library items that lib.list already
    // ordered.
    std::sort(out.begin(), out.end(),
              [](const FileEntry& a, const FileEntry& b) { return localeLess(a.name, b.name); });
    return out;
}

bool fileExists(Store& store, const Library& lib, std::string_view kind, std::string_view name) {
    if (kind == "smp") return sampleRecord(store, name).has_value();
    if (kind == "snap") return snapExists(store, name);
    if (kind == "theme") return store.get("themes", Json::object()).contains(name);
    return lib.has(kind, name);
}

// With from equal to to and a time of 0, rewrite only counts matches. The rewritten copies are
// discarded and nothing is written.
int fileRefCount(Store& store, const Library& lib, std::string_view kind, std::string_view name) {
    std::string n(name);
    return findRefs(store, lib, refRule(kind, n, n), store.get("snaps", Json::object()), 0).count;
}

FileResult fileRename(Store& store, Library& lib, std::string_view kind, std::string_view oldName,
                      std::string_view newName, const AskReplace& ask) {
    std::string from(oldName);
    // An empty name after cutting, or the same name, returns an empty FileResult: ok false and no
    // message, meaning nothing happened.
    std::string to = cutName(newName, nameLimit(kind));
    if (to.empty() || to == from) return {};
    if (!fileExists(store, lib, kind, from))
        return says(false, "Could not rename: \u201c" + from + "\u201d was not found.");
    // An existing target is replaced only when `ask` is set and answers yes.
    if (fileExists(store, lib, kind, to) && !(ask && ask(to))) return says(false, "Not renamed.", to);

    Rewritten refs;
    // Copy first, then tombstone or remove the source, then search for references. The search
    // reads the in-memory library and the snaps after both steps, so the old item is skipped and
    // the new one is searched. Any false rolls back the whole transaction.
    bool ok = store.transaction([&] {
        double now = store.now();
        if (!copyItem(store, lib, kind, from, to, now)) return false;
        if (!removeItem(store, lib, kind, from, now)) return false;
        refs = findRefs(store, lib, refRule(kind, from, to), store.get("snaps", Json::object()), now);
        if (!refs.state.empty()) {
            // "__ts" is stamped in a second write, and only when some state entry changed.
            if (!store.writeRaw(refs.state)) return false;
            if (!store.writeRaw({{"__ts", numText(now)}})) return false;
        }
        if (refs.snapsChanged && !store.set("snaps", refs.snaps)) return false;
        // Every item of the rewritten copy is put back, unchanged ones included, into the
        // in-memory library.
        if (refs.libChanged)
            for (auto& [k, items] : refs.lib.items())
                for (auto& [n, item] : items.items())
                    lib.putRaw(k, n, item);
        // One lib.changed stores "lib" and sends a saved event for the new name. Non-library kinds
        // without library references already stored their change.
        if (isLibKind(kind) || refs.libChanged) return lib.changed({std::string(kind), to, true, false});
        return true;
    });
    // reload reads "lib" back from the store, dropping the putRaw changes made in memory during
    // the failed transaction.
    if (!ok) {
        lib.reload();
        return says(false, "Could not rename: " + reasonOf(store, "storage refused the change"), to);
    }
    // reload is true when any current-state entry changed. Example: 3 references, one of them in
    // the state, gives "Renamed. 3 places that use it were updated; Sonorvale reloads…".
    FileResult r{true, "Renamed.", to, refs.count, !refs.state.empty()};
    std::string n = numText(refs.count);
    if (r.reload)
        r.message =
            "Renamed. " + n + " places that use it were updated; Sonorvale reloads to show the change\u2026";
    else if (refs.count)
        r.message = "Renamed. " + n + " places that use it were updated.";
    return r;
}

FileResult fileDuplicate(Store& store, Library& lib, std::string_view kind, std::string_view name) {
    std::string from(name);
    // Three characters are kept free for a numeric suffix, " 2" through " 99".
    std::string base = cutName(from + " copy", nameLimit(kind) - 3);
    std::string to = base;
    // "Pad copy", then "Pad copy 2", then "Pad copy 3", until a name is free.
    for (int i = 2; fileExists(store, lib, kind, to); ++i)
        to = base + " " + std::to_string(i);
    // A missing source short-circuits, so no transaction starts.
    bool ok = fileExists(store, lib, kind, from) && store.transaction([&] {
        if (!copyItem(store, lib, kind, from, to, store.now())) return false;
        return !isLibKind(kind) || lib.changed({std::string(kind), to, true, false});
    });
    if (!ok) {
        lib.reload();
        return says(false, "Could not copy.");
    }
    return says(true, "Copied.", to);
}

FileResult fileDelete(Store& store, Library& lib, std::string_view kind, std::string_view name) {
    std::string n(name);
    if (!fileExists(store, lib, kind, n))
        return says(false, "Could not delete: \u201c" + n + "\u201d was not found.");
    // References are counted for the message only; deleting leaves them as they are.
    int count = fileRefCount(store, lib, kind, n);
    bool ok = store.transaction([&] {
        if (!removeItem(store, lib, kind, n, store.now())) return false;
        return !isLibKind(kind) || lib.changed({std::string(kind), n, false, true});
    });
    if (!ok) {
        lib.reload();
        return says(false, "Could not delete: " + reasonOf(store, "storage refused the change"));
    }
    return {true, "Deleted.", n, count};
}

// A count of 0 gives only the second sentence. A count of 2 gives "It is used in 2 places, which
// will fall back to a default. This cannot be undone…".
std::string fileDeleteText(int count) {
    std::string t;
    if (count > 0) t = "It is used in " + numText(count) + " places, which will fall back to a default. ";
    return t + "This cannot be undone (unless you have a backup).";
}

// When "Bass" is taken, this tries "Bass 2", then "Bass 3"; 26 plus " NN" stays within 30.
std::string wtFreeName(const Library& lib, std::string_view name) {
    std::string n = cutName(name, 30);
    if (!lib.has("wt", n)) return n;
    std::string base = cutName(n, 26);
    for (int i = 2;; ++i) {
        std::string c = base + " " + std::to_string(i);
        if (!lib.has("wt", c)) return c;
    }
}

} // namespace sv
