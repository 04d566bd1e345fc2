// Starts the desktop program: options, folders, the window, the clean-exit marker.
#include "gui/shell/app_main.hpp"

#include "gui/shell/main_window.hpp"
#include "host/app_options.hpp"
#include "host/commands.hpp"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace sv::gui {

namespace {
constexpr const char* START_FAILURE = "error while running Sonorvale";

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    std::fprintf(stderr, "[Sonorvale] %s\n", msg.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        // Qt gives up (no display, no platform plugin): the program could not start.
        std::fprintf(stderr, "%s\n", START_FAILURE);
        std::_Exit(1);
    }
}

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("sonorvale");
    QCoreApplication::setApplicationVersion("2.0.0");

    std::vector<std::string> args;
    for (const auto& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
    auto parsed = host::parseAppOptions(args, std::getenv("SONORVALE_AUTOMATION"));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), host::APP_USAGE);
        return 2;
    }
    const auto& opts = parsed.options;
    if (opts.help) {
        std::fputs(host::APP_USAGE, stdout);
        return 0;
    }
    if (opts.version) {
        std::puts("Sonorvale 2.0.0");
        return 0;
    }

    host::HostPaths paths = host::detectPaths();
    if (!opts.dataDir.empty()) paths.dataDir = opts.dataDir;

    MainWindow window;
    window.show();

    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&paths] { host::writeCleanExitMarker(paths, host::systemNowMs()); });
    if (opts.exitAfterStart) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
} // namespace

int runApp(int argc, char** argv) {
    qInstallMessageHandler(messageHandler);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", START_FAILURE, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s\n", START_FAILURE);
    }
    return 1;
}

} // namespace sv::gui
