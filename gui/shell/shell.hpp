// The frame every tab lives in: header, banner line, the tab panels, start-up and showTab.
#pragma once

#include "core/util/json.hpp"
#include "gui/shell/boot.hpp"
#include "host/app_options.hpp"
#include "host/commands.hpp"
#include "gui/widgets/overlay.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QStackedWidget;
class QTimer;

namespace sv {
class LevelTools;
class Library;
class Loop;
class Sound;
class Store;
} // namespace sv

namespace sv::gui {

class Banner;
class Header;
class Overlay;

struct ShellDeps {
    Store* store = nullptr;
    Library* lib = nullptr;
    Loop* loop = nullptr;
    host::HostServices* services = nullptr;
    // The live sound and the tools' auto level; absent in tests that need no sound.
    Sound* sound = nullptr;
    LevelTools* levels = nullptr;
    host::AppOptions options;
    // Starts the program again with these options and ends this run ("Reload").
    std::function<void(const host::AppOptions&)> relaunch;
};

// The answer of saveFile: {ok: true, how, path} or {ok: false, code}.
using SaveResult = Json;

class Shell final : public QWidget {
    Q_OBJECT
public:
    explicit Shell(ShellDeps deps, QWidget* parent = nullptr);
    ~Shell() override;

    // Start-up: start functions in isolation, the start-up banner, the first tab, the splash.
    void boot();

    // showTab: shows a tab (or "first"), stores it, runs the activation steps.
    void showTab(const std::string& key);
    std::string currentTab() const { return curTab_; }
    // The key the bar marks: "first" while Learn is in First-steps mode.
    std::string selectedButton() const;
    std::string activeGroup() const { return activeGroup_; }
    std::string learnMode() const;
    // Pressing a group's button.
    void pressGroup(const std::string& group);
    // The tab's panel, when it has been built.
    QWidget* panel(const std::string& key) const;

    Store& store() const { return *deps_.store; }
    Library& lib() const { return *deps_.lib; }
    Loop& loop() const { return *deps_.loop; }
    const host::AppOptions& options() const { return deps_.options; }
    host::HostServices& services() const { return *deps_.services; }
    Sound* sound() const { return deps_.sound; }
    LevelTools* levels() const { return deps_.levels; }
    Header* header() const { return header_; }
    Banner* banner() const { return banner_; }
    // Where cards (questions, the Options panel, sheets) are laid over the window.
    QWidget* overlayHost() { return this; }

    // The failures of the last boot().
    const std::vector<StartFailure>& bootFailures() const { return failures_; }
    void showStartupBanner();

    // Options panel.
    void openOptions(const std::string& section = {});
    void closeOptions();
    Overlay* optionsPanel() const { return options_; }
    // Keyboard-shortcut sheet.
    void toggleShortcuts();
    Overlay* shortcutSheet() const { return shortcuts_; }
    Overlay* splash() const { return splash_; }

    // A short message at the bottom of the window.
    void say(const QString& text, int ms = 3500);
    QString toastText() const;

    // Reload: start the program again; safe start travels as an option.
    void reload();
    void reloadSafe(bool safe);

    // saveFile(name, data, mime): through the host's save_file with the Save dialog.
    SaveResult saveFile(const std::string& name, const std::string& data,
                        const std::string& mime = "application/octet-stream");
    // extOpen(url): only http:// and https:// addresses; answers whether it was handed on.
    bool extOpen(const std::string& url);
    // A link someone clicked and nobody handled: to extOpen, unless it points at this machine.
    // Labels and text views that handle their own links set the property "svOwnLinks".
    bool openClickedLink(const std::string& url);

    // Hooks later modules add: stopping every clock (on tab change), and "Stop all".
    void addClockStopper(std::function<void()> fn) { clockStoppers_.push_back(std::move(fn)); }
    void addStopAll(std::function<void()> fn) { stopAll_.push_back(std::move(fn)); }
    void stopClocks();
    void pressStopAll();
    // The volume the header shows (0 to 1).
    double volume() const;

    // Used by tests and the program: whether the automatic theme is followed.
    void applyTheme();

signals:
    void tabChanged(const QString& key);
    // The master volume changed (0 to 1); the engine glides to it.
    void volumeChanged(double vol);
    // 120 ms after the last resize and 50 ms after a colour change: redraw what is visible.
    void redrawVisible();
    // The window was hidden or minimised: release held notes.
    void windowHidden();
    // The first key or press of a start without the splash screen (the startup sound).
    void firstGesture();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void wireTabBar();
    void wireInstrument();
    void refreshGroups();
    void setActiveGroup(const std::string& group, bool scroll);
    void refreshSaveStatus();
    void showSplash();
    void showSafeBanner();
    void repairDamaged();
    void resetSynthPatch();
    void placeToast();
    QWidget* buildPanel(const std::string& key);
    bool keyShouldOpenSheet(QObject* target) const;
    void routeLinks(QObject* o);

    ShellDeps deps_;
    Header* header_;
    Banner* banner_;
    QStackedWidget* stack_;
    QLabel* toast_;
    QTimer* toastTimer_;
    QTimer* redrawTimer_;
    std::map<std::string, QWidget*> panels_;
    std::string curTab_;
    std::string activeGroup_;
    std::vector<StartFailure> failures_;
    std::vector<std::function<void()>> clockStoppers_;
    std::vector<std::function<void()>> stopAll_;
    QPointer<Overlay> options_;
    QPointer<Overlay> shortcuts_;
    QPointer<Overlay> splash_;
    bool gestureArmed_ = false;
    uint64_t storeListener_ = 0;
    uint64_t healthListener_ = 0;
    bool booted_ = false;
};

// The shell of the running program (set while one exists), for modules that have no reference.
Shell* currentShell();

} // namespace sv::gui
