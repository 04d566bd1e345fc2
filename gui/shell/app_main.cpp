// Starts the desktop program: options, folders, the store, the window and the clean-exit marker.
#include "gui/shell/app_main.hpp"

#include "core/audio/level/level_tools.hpp"
#include "core/audio/level/note_render.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/sound.hpp"
#include "core/instruments/wt_library.hpp"
#include "core/util/number.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/store/store_start.hpp"
#include "gui/audio/sound_hooks.hpp"
#include "gui/audio/sound_settings.hpp"
#include "gui/instruments/live_synth.hpp"
#include "gui/level/level_store.hpp"
#include "gui/shell/app_info.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/qt_loop.hpp"
#include "gui/shell/quit_signals.hpp"
#include "gui/shell/save_dialog.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/play_notes.hpp"
#include "gui/widgets/context_menu.hpp"
#include "gui/widgets/theme.hpp"
#include "host/app_options.hpp"
#include "host/commands.hpp"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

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

constexpr const char* VERSION_LINE = "Sonorvale 2.0.0";

// --help and --version answer before Qt looks for a display, so they work on any terminal.
bool answeredWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(host::APP_USAGE, stdout);
            return true;
        }
        if (a == "--version") {
            std::puts(VERSION_LINE);
            return true;
        }
        // A value of an option is no option.
        if (a == "--tab" || a == "--data-dir" || a == "--capture") ++i;
    }
    return false;
}

int run(int argc, char** argv) {
    if (answeredWithoutWindow(argc, argv)) return 0;
    QApplication app(argc, argv);
    // A terminal's Ctrl+C or a session ending: the same way out as closing the window, so the
    // store, the capture file and the clean-exit marker are finished. Set up first, so a signal
    // during start-up waits for the event loop instead of killing the program.
    bool looping = false, quitAsked = false; // quit() does nothing before exec(): wait for it
    auto quitNow = [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    };
    QuitOnSignals signalQuit([&] {
        quitAsked = true;
        if (looping) quitNow();
    });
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

    host::HostPaths paths = host::detectPaths();
    if (!opts.dataDir.empty()) paths.dataDir = opts.dataDir;

    Theme::instance().applyAutomatic();

    // The store exists before any module runs; safe start keeps it in memory.
    // An update backs up the old data before any module writes (never in safe start).
    std::unique_ptr<Store> store = startStore(paths.dataDir, opts.safe, APP_BUILD).store;
    Library lib(*store);
    // The audio side plays the user's wavetables and follows their saves and deletions.
    followUserWavetables(lib);
    QtLoop loop;

    MainWindow window;
    host::HostServices services;
    services.paths = paths;
    services.saveDialog = makeSaveDialog(&window);
    services.window = &window;

    // Sound exists from the start but opens no device until the first gesture.
    registerDspProcessors();
    SoundSettings soundSettings = soundSettingsFromStore(*store);
    soundSettings.captureFile = opts.capture;
    Sound sound(loop, soundSettings);
    // Measuring renders wait in the sound's render queue, off the interface thread.
    LevelTools levels(loop, queuedNormRenderer(sound.renders()));
    levels.setConfig(loadNormConfig(*store));

    ShellDeps deps;
    deps.store = store.get();
    deps.sound = &sound;
    deps.levels = &levels;
    deps.lib = &lib;
    deps.loop = &loop;
    deps.services = &services;
    deps.options = opts;
    deps.relaunch = [&app](const host::AppOptions& o) {
        // Reload: the same program with the same arguments (safe start travels as one).
        QStringList a;
        for (const auto& s : host::appArguments(o)) a << QString::fromStdString(s);
        QProcess::startDetached(QCoreApplication::applicationFilePath(), a);
        app.quit();
    };
    auto* shell = new Shell(deps);
    window.setCentralWidget(shell);
    ContextMenuPolicy menus([shell](const QString& text, int ms) { shell->say(text, ms); });
    app.installEventFilter(&menus);

    connectSound(*shell, sound);
    shell->addStopAll([&sound, &store] {
        const bool heard = sound.settings().inHear;
        sound.stopAll(); // also turns an audible input monitor off
        if (heard) store->set("inHear", false);
    });
    // The main synth and the header's instruments play through the live context.
    LiveSynth live(sound, *store, lib);
    setMainSynthPort(&live);
    sound.onStopAll.push_back([&live] { live.stopAll(); });
    AutoLevel& synthLevel = levels.tool("synth");
    synthLevel.patch = [&live] { return live.synth().patch(); };
    synthLevel.apply = [&live](double normG, bool smooth) { live.synth().setNormGain(normG, smooth); };
    // The level the chip showed when the program last ran applies from the first note.
    const uint64_t keptLevel = keepAutoLevel(*store, synthLevel);
    setNotePlayer([&live](const NoteEvent& e, const std::string& instrument) {
        live.play(e.midi, e.t, e.dur, e.vel, instrument);
    });

    window.show();
    shell->boot();

    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&paths] { host::writeCleanExitMarker(paths, host::systemNowMs()); });

    if (opts.exitAfterStart) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &app, [&] {
        looping = true;
        if (quitAsked) quitNow();
    });
    const int rc = app.exec();
    delete window.takeCentralWidget();
    disconnectSound();
    setNotePlayer(nullptr);
    setMainSynthPort(nullptr);
    synthLevel.unlisten(keptLevel);
    synthLevel.apply = nullptr;
    synthLevel.patch = nullptr;
    return rc;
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
