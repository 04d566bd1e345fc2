// Notices when another process (sonorvale-cli, a second window) changes the saved library.
#pragma once

#include "core/util/loop.hpp"

#include <QObject>

namespace sv {
class Library;
}

namespace sv::gui {

// Every CHECK_MS, and when the program becomes the active one again, asks the database whether
// another connection committed; if the stored library then differs from the one in memory, the
// library reloads and its listeners (browsers, lists) show the new state.
class LibraryWatch final : public QObject {
public:
    static constexpr double CHECK_MS = 2000;
    LibraryWatch(Library& lib, Loop& loop, QObject* parent = nullptr);
    ~LibraryWatch() override;
    // Checks now; answers whether the library was reloaded.
    bool check();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    Library& lib_;
    Loop& loop_;
    Loop::TimerId timer_ = 0;
    int64_t version_ = -1;
};

} // namespace sv::gui
