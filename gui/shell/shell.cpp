// The frame every tab lives in: header, banner line, the tab panels, start-up and showTab.
#include "gui/shell/shell.hpp"

#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/store/store_start.hpp"
#include "core/store/backup.hpp"
#include "core/util/loop.hpp"
#include "gui/shell/app_info.hpp"
#include "gui/shell/banner.hpp"
#include "gui/shell/header.hpp"
#include "gui/shell/library_watch.hpp"
#include "gui/shell/options_panel.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shortcuts.hpp"
#include "gui/shell/splash.hpp"
#include "gui/shell/tab_strip.hpp"
#include "gui/shell/tabs.hpp"
#include "gui/widgets/inst_select.hpp"
#include "gui/widgets/input_policy.hpp"
#include "gui/widgets/overlay.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

namespace sv::gui {

namespace {
// Pointer to the live Shell, set by the constructor and cleared only by that same instance's
// destructor, so `currentShell()` returns null before any Shell exists and after it is gone.
Shell* g_shell = nullptr;

// Save-status texts used by `refreshSaveStatus` when the Shell was built without a store.
constexpr const char* SAVED_LOCAL = "Saved on this computer";
constexpr const char* SAVED_LOCAL_NOTE =
    "Use Options → Sessions → Export backup to move your work to another computer.";

// Works byte by byte, so each byte of a multi-byte UTF-8 character becomes its own %XX. For
// example, "my song.mid" becomes "my%20song.mid".
std::string percentEncode(const std::string& s) {
    // encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The `unsigned char` loop variable keeps bytes above 127 non-negative, which `std::isalnum`
    // requires.
    for (unsigned char c : s) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            // High nibble first, then low nibble: a space (0x20) gives '2' then '0'.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
} // namespace

Shell* currentShell() { return g_shell; }

// Header, banner and panel stack are stacked with no margins or spacing, and only the stack gets
// stretch 1, so the panels take all leftover height. The toast is a child outside the layout,
// positioned by hand in `placeToast` and transparent to mouse clicks.
Shell::Shell(ShellDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
    g_shell = this;
    setObjectName("svShell");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    header_ = new Header(this);
    banner_ = new Banner(this);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName("svPanels");
    lay->addWidget(header_);
    lay->addWidget(banner_);
    lay->addWidget(stack_, 1);

    toast_ = new QLabel(this);
    toast_->setObjectName("svToast");
    toast_->setTextFormat(Qt::PlainText);
    toast_->setWordWrap(true);
    toast_->setAlignment(Qt::AlignCenter);
    toast_->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast_->setAttribute(Qt::WA_StyledBackground);
    toast_->hide();
    toastTimer_ = new QTimer(this);
    toastTimer_->setSingleShot(true);
    // Fires once after the duration given to `say` and hides the toast.
    connect(toastTimer_, &QTimer::timeout, this, [this] {
        toast_->clear();
        toast_->hide();
    });

    // Single-shot, so restarting it before it fires pushes the redraw back. A burst of theme
    // changes within 50 ms of each other ends in one `redrawVisible` call.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);
    connect(redrawTimer_, &QTimer::timeout, this, &Shell::redrawVisible);
    connect(&Theme::instance(), &Theme::changed, this, [this] { redrawTimer_->start(50); });

    connect(header_->tabs(), &TabStrip::tabClicked, this, [this](const std::string& k) { showTab(k); });
    connect(header_, &Header::groupPressed, this, [this](const std::string& g) { pressGroup(g); });
    // The Options button toggles: a second press dismisses the panel that is already open.
    connect(header_->options(), &QPushButton::clicked, this, [this] {
        if (options_) closeOptions();
        else openOptions();
    });
    connect(header_->fullScreen(), &QPushButton::clicked, this, [this] {
        // The toggle goes through the services window when there is one. The indicator is also
        // refreshed from `eventFilter` on `WindowStateChange`, so it catches up if the state
        // changes later.
        if (auto* w = deps_.services ? deps_.services->window : nullptr) w->setFullscreen(!w->isFullscreen());
        header_->showFullScreenState(window()->isFullScreen());
    });
    header_->showFullScreenState(false);
    // Runs before the listeners are attached, so the label has text even if the store never
    // reports a health change.
    refreshSaveStatus();
    if (deps_.store) {
        // Both callbacks capture `this`, so the handles are kept for the destructor to remove them
        // before the Shell goes away.
        healthListener_ = deps_.store->onHealthChange([this](const StoreHealth&) { refreshSaveStatus(); });
        recoveryListener_ = deps_.store->onRecovery([this](const RecoveryReport& r) { showRecovery(r); });
    }
    // A recovery report deferred by `showRecovery` is shown once the other banner is dismissed.
    // `std::exchange` empties `pendingRecovery_`, so it is shown only once.
    connect(banner_, &Banner::dismissed, this, [this] {
        if (pendingRecovery_.isEmpty()) return;
        banner_->showMessage("recovered", std::exchange(pendingRecovery_, QString()),
                             {{"Sessions & backups", [this] { openOptions("sessions"); }}, {"Dismiss", nullptr, true}});
    });
    // An application-wide filter: `eventFilter` sees events for every object, which link routing
    // on Polish, the first-gesture signal and the '?' shortcut all rely on.
    qApp->installEventFilter(this);
    installInputPolicy();
    // Owned through its Qt parent, so it needs no separate pointer.
    if (deps_.lib && deps_.loop) new LibraryWatch(*deps_.lib, *deps_.loop, this);
}

Shell::~Shell() {
    qApp->removeEventFilter(this);
    if (deps_.store && healthListener_) deps_.store->removeListener(healthListener_);
    if (deps_.store && recoveryListener_) deps_.store->removeListener(recoveryListener_);
    // The check keeps a newer Shell's registration from being wiped by an older one being
    // destroyed.
    if (g_shell == this) g_shell = nullptr;
}

// Only the string "first" reads as "first". A missing, non-string or any other stored value reads
// as "all".
std::string Shell::learnMode() const {
    const Json v = store().get("learnMode", "all");
    return v.is_string() && v.get<std::string>() == "first" ? "first" : "all";
}

// The learn panel in first mode is shown under the "first" button. With curTab_ "learn" and mode
// "first" this returns "first"; every other case returns curTab_.
std::string Shell::selectedButton() const {
    return curTab_ == "learn" && learnMode() == "first" ? "first" : curTab_;
}

QWidget* Shell::panel(const std::string& key) const {
    auto it = panels_.find(key);
    return it == panels_.end() ? nullptr : it->second;
}

// Builds lazily and caches in `panels_`, so each key is built at most once. A null result is not
// cached, so the next `showTab` for that key tries again. If the build produced failures, the
// first message is shown as a six-second toast; a null result with no failure returns silently.
QWidget* Shell::buildPanel(const std::string& key) {
    if (QWidget* p = panel(key)) return p;
    const TabSpec* entry = findTab(key);
    if (!entry || !entry->build) return nullptr;
    QWidget* built = nullptr;
    std::vector<StartFailure> failed;
    runGuarded("build " + key, [&] { built = entry->build(*this); }, failed);
    if (!built) {
        if (!failed.empty())
            say(tx("This tab could not be shown: ") + QString::fromStdString(failed.front().message), 6000);
        return nullptr;
    }
    // For example, the key "learn" gives the object name "svPanel_learn".
    built->setObjectName(QString::fromStdString("svPanel_" + key));
    stack_->addWidget(built);
    panels_[key] = built;
    return built;
}

void Shell::showTab(const std::string& requested) {
    // The learn mode is stored before resolving, so `selectedButton` below already sees the new
    // mode. "first" stores "first"; "learn" stores "all".
    if (requested == "first" || requested == "learn") store().set("learnMode", requested == "first" ? "first" : "all");
    const std::string key = resolveTab(requested);
    if (key.empty()) return; // no tab exists yet
    const bool changed = key != curTab_;
    // Clocks stop only on a real tab change; showing the current tab again leaves them running.
    if (changed) stopClocks();
    curTab_ = key;
    const std::string shown = selectedButton();
    // The stored "tab" is the button name, not the resolved key, so restoring it at boot
    // re-selects the same button and mode.
    store().set("tab", shown);
    header_->tabs()->setSelected(shown);
    if (QWidget* p = buildPanel(key)) stack_->setCurrentWidget(p);

    // The selected tab's group becomes the active one and remembers it.
    const std::string group = groupOf(shown);
    // "tabLast" maps each group to its last button. A non-object value is replaced, and the store
    // is written only when the entry actually changes.
    Json last = store().get("tabLast", Json::object());
    if (!last.is_object()) last = Json::object();
    if (last.value(group, std::string()) != shown) {
        last[group] = shown;
        store().set("tabLast", last);
    }
    setActiveGroup(group, true);
    header_->tabs()->ensureSelectedVisible();

    // Steps run in ascending `order`; `stable_sort` keeps registry order among equal orders. Each
    // step is guarded, so one failure does not skip the rest, and the collected errors are
    // dropped.
    std::vector<ActivationStep> steps = activationRegistry();
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ActivationStep& a, const ActivationStep& b) { return a.order < b.order; });
    std::vector<StartFailure> errors;
    for (const auto& step : steps) runGuarded(step.name, [&] { step.run(*this, key, changed); }, errors);
    // Emitted only after every activation step has run, and only when the tab really changed.
    if (changed) emit tabChanged(QString::fromStdString(key));
}

// The tab strip shows just the buttons whose group matches. The scroll reset and redraw happen
// only when the group actually changes and the caller asked for scrolling; boot passes false.
void Shell::setActiveGroup(const std::string& group, bool scroll) {
    const bool changed = group != activeGroup_;
    activeGroup_ = group;
    header_->setActiveGroup(group);
    std::vector<std::string> keys;
    for (const auto& k : buttonKeys())
        if (groupOf(k) == group) keys.push_back(k);
    header_->tabs()->setVisibleKeys(keys);
    if (changed && scroll) {
        header_->tabs()->scrollTo(0, false);
        // Drawings that depend on the bar's size redraw on the next turn.
        QTimer::singleShot(0, this, [this] { redrawTimer_->start(0); });
    }
}

// Pressing the current group does nothing. Otherwise the group's remembered button from "tabLast"
// (empty if none) goes to `groupTarget`, and an empty target leaves the tab unchanged.
void Shell::pressGroup(const std::string& group) {
    if (group == activeGroup_) return;
    const Json last = store().get("tabLast", Json::object());
    const std::string remembered = last.is_object() ? last.value(group, std::string()) : std::string();
    const std::string target = groupTarget(group, remembered);
    if (!target.empty()) showTab(target);
}

void Shell::wireTabBar() {
    std::vector<std::pair<std::string, QString>> tabs;
    // Expects `tabDef` to return an entry for every key from `buttonKeys`.
    for (const auto& k : buttonKeys()) tabs.emplace_back(k, QString::fromUtf8(tabDef(k)->label));
    header_->tabs()->setTabs(tabs);
    // With no buttons the strip is hidden rather than shown empty.
    header_->tabs()->setVisible(!tabs.empty());
    refreshGroups();
    // The Options button names the sections this build has.
    QStringList sections;
    for (const auto& sec : optionsSections()) sections << tx(sec.title);
    header_->options()->setToolTip(sections.join(QStringLiteral(", ")));
}

void Shell::wireInstrument() {
    auto* box = new InstSelect(lib());
    header_->setInstrumentBox(box);
    // Without a stored choice, someone who used the synth as their sound keeps it.
    const Json old = store().get("sound", nullptr);
    // Only when "sound" is the string "synth" does the default become "current"; otherwise it is
    // "f:Keys". A stored non-string "inst" also falls back to this default.
    const std::string def = old.is_string() && old.get<std::string>() == "synth" ? "current" : "f:Keys";
    const Json inst = store().get("inst", def);
    box->setValue(inst.is_string() ? inst.get<std::string>() : def);
    // Connected after `setValue`, so restoring the stored choice is not written back. Only later
    // picks are stored.
    connect(box, &InstSelect::picked, this, [this](const QString& v) { store().set("inst", v.toStdString()); });
}

void Shell::refreshGroups() {
    std::vector<std::pair<std::string, QString>> groups;
    const auto inUse = tabGroupsInUse();
    // Group buttons appear only when more than one group is in use; with one group the list stays
    // empty. Their order follows `TAB_GROUPS`, not `inUse`.
    if (inUse.size() > 1)
        for (const auto& g : TAB_GROUPS)
            if (std::find(inUse.begin(), inUse.end(), g.key) != inUse.end())
                groups.emplace_back(g.key, QString::fromUtf8(g.label));
    header_->setGroups(groups);
    // Reapplied because `setGroups` rebuilds the buttons.
    header_->setActiveGroup(activeGroup_);
}

void Shell::stopClocks() {
    // Each stopper runs guarded with its own error list, so one throwing stopper does not keep the
    // others from running; errors are discarded.
    for (auto& fn : clockStoppers_) {
        std::vector<StartFailure> errors;
        runGuarded("stop clock", fn, errors);
    }
}

// Clocks stop before the registered Stop-all handlers run.
void Shell::pressStopAll() {
    stopClocks();
    for (auto& fn : stopAll_) {
        std::vector<StartFailure> errors;
        runGuarded("Stop all", fn, errors);
    }
}

// The slider runs 0–100, so 70 gives 0.7.
double Shell::volume() const { return header_->volume()->value() / 100.0; }

void Shell::applyTheme() { Theme::instance().applyAutomatic(); }

void Shell::boot() {
    failures_.clear();
    // Start-up runs in two phases around the tab bar and instrument wiring. Failures from both
    // phases accumulate in `failures_`, which the startup banner and `repairDamaged` read.
    for (const auto& fn : startFunctions(1)) runGuarded(fn.name, [&] { fn.run(*this); }, failures_);

    wireTabBar();
    wireInstrument();

    for (const auto& fn : startFunctions(2)) runGuarded(fn.name, [&] { fn.run(*this); }, failures_);
    if (!failures_.empty()) showStartupBanner();
    // Coming after the startup banner, a recovery report is deferred into `pendingRecovery_`
    // whenever that banner is showing.
    if (auto r = store().recovery()) showRecovery(*r);

    // "Vol" and "Stop all".
    QSlider* vol = header_->volume();
    const Json v = store().get("vol", 0.7);
    // A non-number falls back to 0.7, then the value is clamped and scaled: 0.734 gives 73 and 1.5
    // gives 100. The handler is connected afterwards, so this initial value emits no
    // `volumeChanged`.
    vol->setValue(int(std::lround(std::clamp(v.is_number() ? v.get<double>() : 0.7, 0.0, 1.0) * 100)));
    connect(vol, &QSlider::valueChanged, this, [this](int x) {
        const double value = x / 100.0;
        store().set("vol", jsNum(value));
        emit volumeChanged(value);
    });
    connect(header_->stopAll(), &QPushButton::clicked, this, [this] { pressStopAll(); });

    const Json stored = store().get("tab", "first");
    // A non-string stored value is passed as empty; `startTab` chooses between the command-line
    // tab and the stored one.
    showTab(startTab(deps_.options.tab, stored.is_string() ? stored.get<std::string>() : std::string()));
    // "first" is checked as "learn", since both name the learn panel.
    if (const std::string& asked = deps_.options.tab; !asked.empty() && !isTab(asked == "first" ? "learn" : asked)) {
        // Said where the person who typed it looks; the window simply shows a tab that exists.
        std::string known;
        for (const auto& k : buttonKeys()) known += (known.empty() ? "" : ", ") + k;
        std::fprintf(stderr, "sonorvale: --tab %s: this version has no such tab (tabs: %s); showing %s.\n",
                     asked.c_str(), known.empty() ? "none" : known.c_str(),
                     curTab_.empty() ? "nothing" : curTab_.c_str());
    }
    // Covers the case where `showTab` found no tab to resolve and so set no group.
    if (!buttonKeys().empty() && activeGroup_.empty()) setActiveGroup("create", false);

    // The safe-start banner only appears when no other banner is already up.
    if (store().safeStart() && banner_->kind().isEmpty()) showSafeBanner();

    // Only a stored `true` turns the splash off. Automation runs skip the splash and never arm the
    // gesture. Without the splash, the next press or key emits `firstGesture`.
    const bool splashOff = store().get("splashOff", false) == Json(true);
    if (!splashOff && !deps_.options.automation) showSplash();
    else gestureArmed_ = !deps_.options.automation;
    booted_ = true;
}

void Shell::showStartupBanner() {
    std::vector<BannerButton> buttons;
    // Repair is offered only when the failures map to stored keys that can be repaired.
    if (!repairKeysFor(failures_).empty())
        buttons.push_back({"Repair damaged data", [this] { repairDamaged(); }});
    buttons.push_back({"Reset the synth patch", [this] { resetSynthPatch(); }});
    buttons.push_back({"Sessions & backups", [this] { openOptions("sessions"); }});
    buttons.push_back({"Safe start", [this] { reloadSafe(true); }});
    buttons.push_back({"Dismiss", nullptr, true});
    banner_->showMessage("boot", tx(startupBannerText(failures_)), std::move(buttons));
}

void Shell::showSafeBanner() {
    banner_->showMessage(
        "safe",
        tx("Safe start: factory settings for this visit. Your saved work is untouched and nothing you change "
           "now is saved."),
        {{"Leave safe start", [this] { reloadSafe(false); }}, {"Backups…", [this] { openOptions("sessions"); }}});
}

void Shell::showRecovery(const RecoveryReport& report) {
    const QString text = tx(QString::fromStdString(recoveryText(report)));
    // While a different kind of banner is up, the text waits in `pendingRecovery_` (a later report
    // replaces an earlier one). A "recovered" banner is simply replaced.
    if (!banner_->kind().isEmpty() && banner_->kind() != "recovered") {
        pendingRecovery_ = text;
        return;
    }
    banner_->showMessage("recovered", text,
                         {{"Sessions & backups", [this] { openOptions("sessions"); }}, {"Dismiss", nullptr, true}});
}

void Shell::refreshSaveStatus() {
    QLabel* s = header_->saveStatus();
    // Without a store, the label shows the fixed local texts.
    const SaveStatus st = deps_.store ? saveStatus(*deps_.store) : SaveStatus{"local", SAVED_LOCAL, SAVED_LOCAL_NOTE};
    s->setProperty("state", QString::fromStdString(st.state));
    setText(s, QString::fromStdString(st.text));
    if (!st.explanation.empty()) setTip(s, QString::fromStdString(st.explanation));
    else s->setToolTip(QString());
    // Unpolishing and polishing again makes style-sheet rules keyed on the "state" property take
    // effect.
    s->style()->unpolish(s);
    s->style()->polish(s);
}

void Shell::reload() {
    if (deps_.relaunch) deps_.relaunch(deps_.options);
}

void Shell::reloadSafe(bool safe) {
    // A copy of the launch options with only `safe` changed.
    host::AppOptions o = deps_.options;
    o.safe = safe;
    if (deps_.relaunch) deps_.relaunch(o);
}

void Shell::resetSynthPatch() {
    // Without a stored patch the synth starts from its initial patch. The whole store is backed up
    // first, so the old patch can be restored from Sessions.
    if (!repairStore(store(), APP_BUILD, {"patch"})) {
        say(tx("Could not back up the saved data, so nothing was reset."), 6000);
        return;
    }
    reload();
}

void Shell::repairDamaged() {
    QPushButton* b = banner_->buttonFor("Repair damaged data");
    // Disabled so the repair cannot start twice, and re-enabled only if it fails. On success the
    // app relaunches.
    if (b) b->setEnabled(false);
    if (!repairStore(store(), APP_BUILD, repairKeysFor(failures_))) {
        say(tx("Could not back up the saved data, so nothing was reset."), 6000);
        if (b) b->setEnabled(true);
        return;
    }
    reload();
}

void Shell::openOptions(const std::string& section) {
    // An open panel is reused: only its section changes, and only if one was named.
    if (options_) {
        if (!section.empty()) selectOptionsSection(*options_, section);
        return;
    }
    options_ = openOptionsPanel(*this, section);
}

void Shell::closeOptions() {
    if (options_) options_->dismiss();
}

void Shell::toggleShortcuts() {
    if (shortcuts_) {
        shortcuts_->dismiss();
        return;
    }
    shortcuts_ = openShortcutSheet(*this);
}

void Shell::showSplash() { splash_ = openSplash(*this); }

// Empty text hides the toast. A duration of zero or less keeps the text until the next call.
// Stopping the timer first keeps an earlier timeout from hiding the new text.
void Shell::say(const QString& text, int ms) {
    toast_->setText(text);
    toast_->setVisible(!text.isEmpty());
    toastTimer_->stop();
    if (ms > 0 && !text.isEmpty()) toastTimer_->start(ms);
    placeToast();
}

void Shell::placeToast() {
    // The width is text width + 40 with a minimum of 240, capped at the shell width − 24, and
    // never below 80. For a 600-px shell: 100-px text gives 240, 300-px text gives 340, and a
    // 200-px shell caps the width at 176.
    const int w = std::min(width() - 24, std::max(240, toast_->fontMetrics().horizontalAdvance(toast_->text()) + 40));
    toast_->setFixedWidth(std::max(80, w));
    toast_->setFixedHeight(toast_->heightForWidth(toast_->width()) + 16);
    // Centred horizontally, 16 px above the bottom edge; `raise` keeps it above the panels.
    toast_->move((width() - toast_->width()) / 2, height() - toast_->height() - 16);
    toast_->raise();
}

QString Shell::toastText() const { return toast_->text(); }

SaveResult Shell::saveFile(const std::string& name, const std::string& data, const std::string& mime) {
    (void)mime; // the dialog's filter follows the name's extension
    // Any exception becomes `code` "error". An answer that is not ok, or whose value lacks `ok:
    // true`, becomes "declined".
    try {
        host::SaveRequest req;
        req.body = data;
        req.xName = percentEncode(name);
        const host::SaveDialog dialog = deps_.services ? deps_.services->saveDialog : host::SaveDialog{};
        const host::Answer a = host::saveFile(req, dialog);
        if (a.ok && a.value.is_object() && a.value.value("ok", false)) return a.value;
        return Json{{"ok", false}, {"code", "declined"}};
    } catch (...) {
        return Json{{"ok", false}, {"code", "error"}};
    }
}

bool Shell::extOpen(const std::string& url) {
    const QString u = QString::fromStdString(url);
    // Only http and https URLs are opened, in any letter case; anything else returns false.
    if (!u.startsWith("http://", Qt::CaseInsensitive) && !u.startsWith("https://", Qt::CaseInsensitive))
        return false;
    if (deps_.services) {
        // The host's open_url command is tried first. Without services, or when it fails, the
        // desktop default handler opens the URL.
        const host::Answer a = host::callCommand("open_url", Json{{"url", url}}, *deps_.services);
        if (a.ok) return true;
    }
    return QDesktopServices::openUrl(QUrl(u));
}

bool Shell::openClickedLink(const std::string& url) {
    const QString u = QUrl(QString::fromStdString(url)).host().toLower();
    if (u.startsWith("localhost") || u.startsWith("127.")) return false;
    return extOpen(url);
}

// Every label and text view of the window hands its links here instead of opening them itself.
void Shell::routeLinks(QObject* o) {
    // "svOwnLinks" lets a widget opt out. "svLinksRouted" marks widgets already handled, so a
    // repeated Polish does not connect the same signal twice. Only widgets in this shell's window
    // are touched.
    if (o->property("svOwnLinks").toBool() || o->property("svLinksRouted").toBool()) return;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->window() != window()) return;
    auto open = [this](const QString& link) { openClickedLink(link.toStdString()); };
    if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setOpenExternalLinks(false);
        connect(l, &QLabel::linkActivated, this, open);
    } else if (auto* b = qobject_cast<QTextBrowser*>(o)) {
        b->setOpenLinks(false);
        connect(b, &QTextBrowser::anchorClicked, this, [open](const QUrl& url) { open(url.toString()); });
    } else {
        return;
    }
    o->setProperty("svLinksRouted", true);
}

bool Shell::keyShouldOpenSheet(QObject* target) const {
    auto* w = qobject_cast<QWidget*>(target);
    if (!w || w->window() != window()) return false;
    // Typing '?' into an editable field or combo box must insert or select text rather than open
    // the sheet.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QComboBox*>(w))
        return false;
    // Also walks the parent chain, so a child inside a text edit or combo box counts as that
    // editor.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QTextEdit*>(p) || qobject_cast<QPlainTextEdit*>(p) || qobject_cast<QComboBox*>(p))
            return false;
    return true;
}

bool Shell::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Polish) routeLinks(o);
    // The first mouse press or key press after arming emits `firstGesture` once and disarms.
    if (gestureArmed_ && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress)) {
        gestureArmed_ = false;
        emit firstGesture();
    }
    // The '?' shortcut is ignored while the splash is open. Shift is not masked out, so a shifted
    // '?' still counts, but Ctrl, Meta or Alt blocks it.
    if (e->type() == QEvent::KeyPress && !splash_) {
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
        if (k->text() == QStringLiteral("?") && !mods && keyShouldOpenSheet(o)) {
            // Only the sheet itself or nothing modal may be showing.
            if (!options_ || shortcuts_) {
                toggleShortcuts();
                // This is the only path that consumes an event; everything else returns false and
                // passes through.
                return true;
            }
        }
    }
    if (o == window() && e->type() == QEvent::WindowStateChange) {
        // Minimizing and hiding both emit `windowHidden`, so listeners may get it twice for one
        // action.
        if (window()->isMinimized()) emit windowHidden();
        header_->showFullScreenState(window()->isFullScreen());
    }
    if (o == window() && e->type() == QEvent::Hide) emit windowHidden();
    return false;
}

void Shell::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Redraws during a drag-resize collapse into one, 120 ms after the last size change; a visible
    // toast is re-placed immediately.
    redrawTimer_->start(120);
    if (toast_->isVisible()) placeToast();
}

} // namespace sv::gui
