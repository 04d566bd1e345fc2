// Opening the store for a run and describing whether the user's work is being saved.
#include "core/store/store_start.hpp"

#include "core/store/backup.hpp"

namespace sv {

StartedStore startStore(const std::filesystem::path& dataDir, bool safe, const std::string& build,
                        StoreConfig cfg) {
    StartedStore s;
    s.store = Store::openForStart(dataDir, safe, std::move(cfg));
    // The pre-start copy is taken before the upgrade backup, so it shows the store exactly as this
    // run found it; in safe start no backup runs and backupTaken stays false.
    s.preStart = s.store->raw();
    if (!safe) s.backupTaken = upgradeBackup(*s.store, s.preStart, build);
    return s;
}

SaveStatus saveStatus(const Store& store) {
    const StoreHealth h = store.health();
    // Safe start is tested before the in-memory case, so a safe run held in memory is not reported
    // as an error; an empty error text ends that explanation with a plain period.
    if (store.safeStart()) return {"safe", "Safe start: nothing is saved", ""};
    if (store.inMemoryMode())
        return {"error", "Not saved",
                "Storage is not available on this computer" + (h.error.empty() ? std::string(".") : ": " + h.error)};
    if (!h.ok) return {"error", "Not saved", "The last change could not be written to this computer: " + h.error};
    return {"local", "Saved on this computer", "Use Options \u2192 Sessions \u2192 Export backup to move your work to another computer."};
}

} // namespace sv
