// Notices when another process (sonorvale-cli, a second window) changes the saved library.
#include "gui/shell/library_watch.hpp"

#include "core/store/database.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <QApplication>
#include <QEvent>

namespace sv::gui {

LibraryWatch::LibraryWatch(Library& lib, Loop& loop, QObject* parent) : QObject(parent), lib_(lib), loop_(loop) {
    Store& store = lib_.store();
    if (store.inMemoryMode() || !store.database()) return; // nobody else can write a memory store
    version_ = store.database()->dataVersion();
    timer_ = loop_.every(CHECK_MS, [this] { check(); });
    if (qApp) qApp->installEventFilter(this);
}

LibraryWatch::~LibraryWatch() {
    if (timer_) loop_.cancel(timer_);
}

bool LibraryWatch::check() {
    Store& store = lib_.store();
    if (store.inMemoryMode() || !store.database()) return false;
    const int64_t v = store.database()->dataVersion();
    if (v == version_) return false;
    version_ = v;
    if (store.get("lib", Json::object()) == lib_.raw()) return false; // someone else's key changed
    lib_.reload();
    return true;
}

bool LibraryWatch::eventFilter(QObject* o, QEvent* e) {
    if (o == qApp && e->type() == QEvent::ApplicationActivate) check();
    return false;
}

} // namespace sv::gui
