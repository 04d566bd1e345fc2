// Backup import and checked reads of arbitrary stored text must never crash.
#include "core/store/backup.hpp"
#include "core/store/files_ops.hpp"
#include "core/store/sessions.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    sv::StoreConfig cfg;
    cfg.nowMs = [] { return 1700000000000.0; };
    cfg.log = [](const std::string&, const std::string&) {};
    auto store = sv::Store::inMemory(cfg);
    sv::Library lib(*store);
    sv::importBackup(*store, lib, text);
    // The same text as a damaged value under every validated key.
    for (const char* key :
         {"studio", "hp", "lib", "snaps", "motif", "ss", "thKey", "learn", "song", "theme"}) {
        store->writeRaw({{key, text}});
        store->get(key, nullptr);
    }
    lib.reload();
    for (const auto& k : sv::libKinds())
        lib.list(k.kind);
    sv::snapList(*store);
    sv::fileRename(*store, lib, "synth", "a", "b", [](const std::string&) { return true; });
    return 0;
}
