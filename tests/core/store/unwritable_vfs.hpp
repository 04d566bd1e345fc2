// A folder nobody may write into, for tests: chmod where it works, else SQLite refusing to create files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sv::test {

// While alive, `dir` behaves as a read-only folder: new files cannot be created in it. As root,
// where permissions do not stop writes, SQLite's default file layer is swapped for one that
// refuses to create files and to delete them, which is what a read-only folder answers.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
        ::chmod(dir_.c_str(), 0555);
        if (!canCreate()) return;
        ::chmod(dir_.c_str(), 0755);
        real_ = sqlite3_vfs_find(nullptr);
        refusing_ = *real_;
        refusing_.zName = "sv-unwritable-folder";
        refusing_.pAppData = real_;
        refusing_.xOpen = &refuseOpen;
        refusing_.xDelete = &refuseDelete;
        sqlite3_vfs_register(&refusing_, 1);
    }
    ~UnwritableFolder() {
        if (real_) {
            sqlite3_vfs_register(real_, 1);
            sqlite3_vfs_unregister(&refusing_);
        }
        ::chmod(dir_.c_str(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // Whether the folder really is read-only (false: only SQLite is told so).
    bool byPermissions() const { return real_ == nullptr; }

  private:
    bool canCreate() const {
        const auto probe = dir_ / ".probe";
        bool made = static_cast<bool>(std::ofstream(probe));
        std::error_code ec;
        std::filesystem::remove(probe, ec);
        return made;
    }

    static int refuseOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
        std::error_code ec;
        if (name && (flags & SQLITE_OPEN_CREATE) && !std::filesystem::exists(name, ec))
            return SQLITE_CANTOPEN;
        return real->xOpen(real, name, file, flags, outFlags);
    }
    static int refuseDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

    std::filesystem::path dir_;
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs refusing_{};
};

} // namespace sv::test
