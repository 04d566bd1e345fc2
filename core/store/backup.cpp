// Backup documents, their import, and the backup table of upgrade and repair backups.
#include "core/store/backup.hpp"

#include "core/store/database.hpp"
#include "core/store/sessions.hpp"
#include "core/store/store_check.hpp"
#include "core/util/number.hpp"

#include <algorithm>

namespace sv {
namespace {

// A missing key or a value that is not a number reads as 0, so a snapshot without "ts" counts as
// the oldest possible in mergeSnaps.
double numField(const Json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

// A missing key or a non-string value reads as the empty string, which recordFrom treats as having
// no id.
std::string strField(const Json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only string values are kept; numbers, arrays and nested objects are dropped silently, and
// anything that is not an object gives an empty state.
RawState rawFromJson(const Json& o) {
    RawState out;
    if (!o.is_object()) return out;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().is_string()) out.emplace(it.key(), it.value().get<std::string>());
    return out;
}

Json rawToJson(const RawState& raw) {
    Json o = Json::object();
    for (const auto& [k, v] : raw)
        o[k] = v;
    return o;
}

// A record without an id is not a record at all; one without "raw" keeps an empty state.
std::optional<BackupRecord> recordFrom(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    BackupRecord r{strField(j, "id"), numField(j, "ts"), strField(j, "from"), strField(j, "to"), {}};
    if (r.id.empty()) return std::nullopt;
    if (auto raw = j.find("raw"); raw != j.end()) r.raw = rawFromJson(*raw);
    return r;
}

// Newer snapshots (or tombstones) of `incoming` replace the local ones.
bool mergeSnaps(Store& store, Json incoming) {
    Json check = std::move(incoming);
    // Snapshots that fail the store's check are skipped without failing the import, hence true.
    if (!storeCheck("snaps")(check)) return true;
    Json snaps = store.get("snaps", Json::object());
    bool any = false;
    for (auto it = check.begin(); it != check.end(); ++it) {
        auto local = snaps.find(it.key());
        // Ties keep the local copy: local ts 100 against incoming 100 is skipped, incoming 101
        // replaces it.
        if (local != snaps.end() && !(numField(it.value(), "ts") > numField(*local, "ts"))) continue;
        snaps[it.key()] = it.value();
        any = true;
    }
    // Nothing newer means no write, which counts as success.
    return !any || store.set("snaps", snaps);
}

} // namespace

Json backupDocument(const Store& store, const Library& lib) {
    Json state = Json::object();
    for (const auto& [k, v] : stateDump(store))
        state[k] = v;
    // Every state value is stored text from stateDump; "lib" and "snaps" are written as they are
    // held.
    return Json{
        {"app", "sonorvale"},        {"version", 3},     {"exported", isoTime(store.now())},
        {"state", std::move(state)}, {"lib", lib.raw()}, {"snaps", store.get("snaps", Json::object())}};
}

std::string backupText(const Json& doc) {
    return jsonText(doc, 1);
}

// The first ten characters of the ISO time are its date, so two backups on one day share a file
// name.
std::string backupFileName(double ms) {
    return "sonorvale-" + isoTime(ms).substr(0, 10) + ".json";
}

ImportResult importBackup(Store& store, Library& lib, std::string_view text) {
    auto doc = parseStored(text);
    if (!doc) return {false, "That is not valid JSON."};
    const Json& d = *doc;
    // Anything that is not an object, names another app or lacks an object "state" is refused
    // before the store is touched; "cobalt-and-clef" is accepted as well as "sonorvale".
    std::string app = d.is_object() ? strField(d, "app") : "";
    auto state = d.is_object() ? d.find("state") : d.end();
    if ((app != "sonorvale" && app != "cobalt-and-clef") || state == d.end() || !state->is_object())
        return {false, "That file is not a Sonorvale backup."};

    // Leaving safe start changes what the store holds, so the library is reloaded before anything
    // is merged into it.
    if (store.safeStart() && store.leaveSafeStart()) lib.reload();
    bool ok = store.transaction([&] {
        if (auto l = d.find("lib"); l != d.end()) {
            Json remote = *l;
            // A library that fails the check is ignored, and the rest of the import still goes
            // ahead.
            if (storeCheck("lib")(remote)) lib.merge(remote);
        }
        // A failed snapshot write aborts the whole transaction, so neither the state nor the
        // library merge is committed.
        if (auto s = d.find("snaps"); s != d.end() && !mergeSnaps(store, *s)) return false;
        return applyState(store, rawFromJson(*state));
    });
    if (!ok) {
        // The merge already changed the in-memory library; reloading brings it back to what
        // storage holds after the rollback.
        lib.reload();
        return {false, "Could not import: " + (store.health().error.empty() ? "storage refused the write"
                                                                            : store.health().error)};
    }
    return {true, "Imported. Reloading with the backed-up state\u2026"};
}

bool BackupDb::add(const BackupRecord& r) {
    if (!db_) return false;
    // The record goes to the table through putRecord's upsert, so adding an id that already exists
    // replaces that record.
    Json j{{"id", r.id}, {"ts", jsNum(r.ts)}, {"from", r.from}, {"to", r.to}, {"raw", rawToJson(r.raw)}};
    return db_->putRecord(BACKUP_DB, BACKUP_STORE, r.id, j);
}

std::vector<BackupRecord> BackupDb::list() const {
    std::vector<BackupRecord> out;
    if (!db_) return out;
    for (const auto& key : db_->recordKeys(BACKUP_DB, BACKUP_STORE))
        if (auto j = db_->getRecord(BACKUP_DB, BACKUP_STORE, key))
            if (auto r = recordFrom(*j)) out.push_back(std::move(*r));
    // Records that cannot be read or parsed are already left out; the stable sort keeps key order
    // among equal times.
    std::stable_sort(out.begin(), out.end(),
                     [](const BackupRecord& a, const BackupRecord& b) { return a.ts > b.ts; });
    return out;
}

std::optional<BackupRecord> BackupDb::get(std::string_view id) const {
    if (!db_) return std::nullopt;
    auto j = db_->getRecord(BACKUP_DB, BACKUP_STORE, id);
    return j ? recordFrom(*j) : std::nullopt;
}

bool BackupDb::remove(std::string_view id) {
    return db_ && db_->eraseRecord(BACKUP_DB, BACKUP_STORE, id);
}

// list() is newest first, so the first `keep` "auto-" records survive: with 7 of them and keep 5,
// the two oldest are removed, and keep 0 removes them all.
void BackupDb::pruneAuto(size_t keep) {
    size_t seen = 0;
    for (const auto& r : list()) {
        if (!r.id.starts_with("auto-")) continue;
        if (++seen > keep) remove(r.id);
    }
}

bool upgradeBackup(Store& store, const RawState& preStart, const std::string& build) {
    // Safe start and in-memory mode never write a backup or `__build`.
    if (store.safeStart() || store.inMemoryMode()) return false;
    std::string old;
    // `__build` is stored as JSON text, and either a string or a number is accepted as the old
    // build.
    if (auto it = preStart.find("__build"); it != preStart.end()) {
        auto v = parseStored(it->second);
        if (v && v->is_string())
            old = v->get<std::string>();
        else if (v && v->is_number())
            old = numText(v->get<double>());
    }
    // An empty old build (none stored, or some other type) always counts as an upgrade.
    if (!old.empty() && old == build) return false;
    // Only keys without the "__" prefix count as user data; a store holding nothing else gets
    // `__build` but no backup.
    bool hasData =
        std::any_of(preStart.begin(), preStart.end(), [](auto& e) { return !e.first.starts_with("__"); });
    BackupDb db(store.database());
    double now = store.now();
    bool added = false;
    bool committed = store.transaction([&] {
        if (!store.set("__build", build)) return false;
        if (hasData) {
            added = db.add({"auto-" + numText(now), now, old.empty() ? "older" : old, build, preStart});
            if (!added) return false;
            db.pruneAuto();
        }
        return true;
    });
    // A commit that only wrote `__build` still answers false, because no backup was added.
    return committed && added;
}

bool restoreBackup(Store& store, Library& lib, const BackupRecord& r) {
    if (store.safeStart() && store.leaveSafeStart()) lib.reload();
    bool ok = store.transaction([&] {
        // The library sits in the record as stored text under "lib" and is parsed and checked
        // before it is merged.
        if (auto l = r.raw.find("lib"); l != r.raw.end()) {
            auto remote = parseStored(l->second);
            if (remote && storeCheck("lib")(*remote)) lib.merge(*remote);
        }
        return applyState(store, r.raw);
    });
    // A failed transaction leaves the in-memory library merged, so it is reloaded from storage.
    if (!ok) lib.reload();
    return ok;
}

bool repairStore(Store& store, const std::string& build, const std::vector<std::string>& keys) {
    if (store.inMemoryMode()) return false;
    BackupDb db(store.database());
    double now = store.now();
    // The backup is written on its own before the transaction, so a failed backup leaves every key
    // in place.
    if (!db.add({"repair-" + numText(now), now, "repair", build, store.raw()})) {
        store.log("store", "repair backup could not be written; nothing was removed");
        return false;
    }
    // Removing the keys in one transaction means that one failed removal keeps all of them.
    return store.transaction([&] {
        for (const auto& k : keys)
            if (!store.remove(k)) return false;
        return true;
    });
}

} // namespace sv
