// The library: kind -> name -> {ts, data} or a tombstone {ts, del: true}, kept in the store under `lib`.
#include "core/store/library.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <exception>

namespace sv {
namespace {

// One mutable static table that tbKind extends; its order is the order the kinds are listed in.
std::vector<LibKind>& kindTable() {
    static std::vector<LibKind> kinds = {
        {"synth", "Synth patches", "synth-patches"},
        {"fml", "FM Lab patches", "fm-lab-patches"},
        {"fmprog", "FM Lab programs", "fm-lab-programs"},
        {"drums", "Drum patterns", "drum-patterns"},
        {"dsqpat", "Drum Synth patterns", "drum-synth-patterns"},
        {"prog", "Chord progressions", "progressions"},
        {"hploop", "Producer Helper loops", "helper-loops"},
        {"melody", "Melodies", "melodies"},
        {"counter", "Counter-melodies", "counter-melodies"},
        {"bassline", "Basslines", "basslines"},
        {"motif", "Motifs", "motifs"},
        {"form", "Song forms", "song-forms"},
        {"wt", "Wavetables", "wavetables"},
        {"seq", "Step sequences", "step-sequences"},
        {"vox", "Vocal lines", "vocals"},
        {"vxsong", "Vocal songs", "vocal-songs"},
        {"sqsong", "Sequencer songs", "sequencer-songs"},
        {"trk", "Tracker songs", "tracker-songs"},
        {"code", "Code", "code"},
        {"sgsong", "Arranged songs", "arranged-songs"},
        {"stsong", "Studio songs", "studio-songs"},
    };
    return kinds;
}

// A missing or non-numeric "ts" counts as 0.
double itemTs(const Json& item) {
    auto it = item.find("ts");
    return it != item.end() && it->is_number() ? it->get<double>() : 0;
}

// Non-object entries are never live.
bool isLive(const Json& item) {
    if (!item.is_object()) return false;
    auto del = item.find("del");
    return !(del != item.end() && del->is_boolean() && del->get<bool>());
}

} // namespace

const std::vector<LibKind>& libKinds() {
    return kindTable();
}

const LibKind* findLibKind(std::string_view kind) {
    for (const auto& k : kindTable())
        if (k.kind == kind) return &k;
    return nullptr;
}

// A kind already present is ignored. A new kind goes right after `after`, or after "trk" when
// `after` is empty or unknown, or at the end when neither is found. Example: two kinds added with
// an empty `after` both follow "trk", the later one first.
void tbKind(const std::string& kind, const std::string& label, const std::string& folder,
            const std::string& after) {
    auto& t = kindTable();
    if (findLibKind(kind)) return;
    auto pos = std::find_if(t.begin(), t.end(),
                            [&](const LibKind& k) { return k.kind == (after.empty() ? "trk" : after); });
    if (pos == t.end())
        pos = std::find_if(t.begin(), t.end(), [](const LibKind& k) { return k.kind == "trk"; });
    t.insert(pos == t.end() ? t.end() : pos + 1, LibKind{kind, label, folder});
}

// Returns a copy of the table plus the three non-library kinds, which have empty folders.
std::vector<LibKind> filesKinds() {
    auto out = kindTable();
    out.push_back({"smp", "Samples", ""});
    out.push_back({"snap", "Sessions", ""});
    out.push_back({"theme", "Themes", ""});
    return out;
}

Library::Library(Store& store) : store_(store) {
    lib_ = store_.get("lib", Json::object());
    // writing_ hides this object's own writes from the listener, and identical content sends no
    // event. Other writes of "lib" replace the in-memory copy and notify with an empty event.
    storeListener_ = store_.onChange([this](const std::string& key) {
        if (key != "lib" || writing_) return;
        Json fresh = store_.get("lib", Json::object());
        if (fresh == lib_) return;
        lib_ = std::move(fresh);
        notify({});
    });
}

Library::~Library() {
    store_.removeListener(storeListener_);
}

// Discards unstored changes and notifies even when nothing differs.
void Library::reload() {
    lib_ = store_.get("lib", Json::object());
    notify({});
}

// Tombstones and non-object entries are skipped, and a missing "data" gives null.
std::vector<LibItem> Library::list(std::string_view kind) const {
    std::vector<LibItem> out;
    auto k = lib_.find(kind);
    if (k == lib_.end() || !k->is_object()) return out;
    for (auto it = k->begin(); it != k->end(); ++it) {
        if (!isLive(it.value())) continue;
        auto d = it.value().find("data");
        out.push_back({it.key(), itemTs(it.value()), d == it.value().end() ? Json() : *d});
    }
    std::vector<std::string_view> names;
    names.reserve(out.size());
    for (const auto& it : out)
        names.push_back(it.name);
    std::vector<LibItem> sorted;
    sorted.reserve(out.size());
    // localeOrder's index list is computed in full before the loop, so moving the names out does
    // not disturb it.
    for (size_t i : localeOrder(names))
        sorted.push_back(std::move(out[i]));
    return sorted;
}

Json Library::get(std::string_view kind, std::string_view name) const {
    auto k = lib_.find(kind);
    if (k == lib_.end() || !k->is_object()) return nullptr;
    auto it = k->find(name);
    if (it == k->end() || !isLive(*it)) return nullptr;
    auto d = it->find("data");
    return d == it->end() ? Json() : *d;
}

bool Library::has(std::string_view kind, std::string_view name) const {
    auto k = lib_.find(kind);
    if (k == lib_.end() || !k->is_object()) return false;
    auto it = k->find(name);
    return it != k->end() && isLive(*it);
}

// has() is checked first, so the lookup below only runs for an existing entry.
double Library::ts(std::string_view kind, std::string_view name) const {
    if (!has(kind, name)) return 0;
    return itemTs(lib_[std::string(kind)][std::string(name)]);
}

// Only the in-memory copy changes. A non-object kind value is replaced by an empty object.
void Library::putRaw(std::string_view kind, const std::string& name, const Json& item) {
    Json& k = lib_[std::string(kind)];
    if (!k.is_object()) k = Json::object();
    k[name] = item;
}

bool Library::save(std::string_view kind, std::string_view name, const Json& data) {
    // A name that is empty after cutting to 60 changes nothing and answers false.
    std::string n = cutName(name, 60);
    if (n.empty()) return false;
    putRaw(kind, n, Json{{"ts", jsNum(store_.now())}, {"data", data}});
    return changed({std::string(kind), n, true, false});
}

// Keeps the name and ts exactly as given, with no cutting.
bool Library::saveExact(std::string_view kind, const std::string& name, const Json& data, double ts) {
    if (name.empty()) return false;
    putRaw(kind, name, Json{{"ts", jsNum(ts)}, {"data", data}});
    return changed({std::string(kind), name, true, false});
}

bool Library::del(std::string_view kind, std::string_view name) {
    std::string n(name);
    // Writes a tombstone even for a name that never existed.
    putRaw(kind, n, Json{{"ts", jsNum(store_.now())}, {"del", true}});
    return changed({std::string(kind), n, false, true});
}

bool Library::merge(const Json& remote) {
    if (!remote.is_object()) return false;
    bool any = false;
    for (auto k = remote.begin(); k != remote.end(); ++k) {
        if (!k.value().is_object()) continue;
        for (auto it = k.value().begin(); it != k.value().end(); ++it) {
            if (!it.value().is_object()) continue;
            auto lk = lib_.find(k.key());
            const Json* local = nullptr;
            if (lk != lib_.end() && lk->is_object()) {
                auto li = lk->find(it.key());
                if (li != lk->end()) local = &*li;
            }
            // A remote entry wins when there is no local one or its ts is strictly greater,
            // tombstones included. Example: local 5 and remote 5 keeps the local entry; remote 6
            // replaces it.
            if (local && !(itemTs(it.value()) > itemTs(*local))) continue;
            putRaw(k.key(), it.key(), it.value());
            any = true;
        }
    }
    // All merged items are stored in one write with an empty event.
    if (any) changed({});
    return any;
}

bool Library::changed(const LibEvent& ev) {
    // writing_ makes the store listener in the constructor skip this write's own change event.
    writing_ = true;
    bool ok = store_.set("lib", lib_);
    writing_ = false;
    // Listeners are told even when the store refused the write; the return value carries the
    // failure.
    notify(ev);
    return ok;
}

void Library::notify(const LibEvent& ev) {
    // Iterates over a copy, so a listener may add or remove listeners during the call. A throwing
    // listener is logged and the others still run.
    for (auto& [id, fn] : std::vector(listeners_)) {
        try {
            fn(ev);
        } catch (const std::exception& e) {
            store_.log("library", std::string("listener failed: ") + e.what());
        } catch (...) {
            store_.log("library", "listener failed");
        }
    }
}

Library::ListenerId Library::onChange(std::function<void(const LibEvent&)> fn) {
    ListenerId id = nextId_++;
    listeners_.emplace_back(id, std::move(fn));
    return id;
}

void Library::removeListener(ListenerId id) {
    // An unknown id changes nothing.
    std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
}

} // namespace sv
