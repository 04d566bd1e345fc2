// A shell built as the program builds it, on an in-memory store and a manual loop, for tests.
#pragma once

#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/util/manual_loop.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/theme.hpp"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace sv::gui::test {

struct ShellFixture {
    // A store on disk in a folder of its own, as the program has (safe start keeps it in memory).
    QTemporaryDir dataDir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Library> lib;
    ManualLoop loop;
    host::HostServices services;
    std::optional<host::AppOptions> relaunched;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    Shell* shell = nullptr;

    // more: adds what a test needs to the shell's dependencies (the sound, auto level).
    explicit ShellFixture(host::AppOptions opts = automation(), bool boot = true,
                          const std::function<void(ShellDeps&)>& more = {}) {
        store = Store::openForStart(dataDir.path().toStdString(), opts.safe);
        lib = std::make_unique<Library>(*store);
        Theme::instance().applyAutomatic();
        services.window = window.get();
        ShellDeps deps;
        deps.store = store.get();
        deps.lib = lib.get();
        deps.loop = &loop;
        deps.services = &services;
        deps.options = opts;
        deps.relaunch = [this](const host::AppOptions& o) { relaunched = o; };
        if (more) more(deps);
        shell = new Shell(deps);
        window->setCentralWidget(shell);
        window->resize(1400, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        if (boot) shell->boot();
    }
    ~ShellFixture() {
        delete window->takeCentralWidget(); // the shell goes before the store it listens to
    }

    static host::AppOptions automation() {
        host::AppOptions o;
        o.automation = true;
        return o;
    }

    std::string stored(const std::string& key) const { return store->get(key).dump(); }

    // Saves a picture of the window when SV_GRAB_DIR is set (for looking at the frame by eye).
    void grab(const QString& name) {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (dir.isEmpty()) return;
        QApplication::processEvents();
        window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
    }
};

} // namespace sv::gui::test
