// The 22 colour tokens every widget and drawing takes its colours from, and the automatic theme.
#include "gui/widgets/theme.hpp"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QPalette>
#include <QStyle>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleFactory>
#include <optional>
#include <QStyleHints>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>

namespace sv::gui {

// Each entry holds a key, a display name and a group. The position is the token's number:
// tokenByKey casts an index straight to Tok, and the hex lists in lightColours and darkColours
// must follow this same order.
const std::array<TokenInfo, TOKEN_COUNT> COLOR_TOKENS = {{
    {"bg", "Background", "App"},
    {"panel", "Panels", "App"},
    {"panel2", "Panel inset", "App"},
    {"line", "Lines", "App"},
    {"ink", "Text", "App"},
    {"muted", "Secondary text", "App"},
    {"accent", "Accent", "App"},
    {"hi", "Highlight", "App"},
    {"good", "Good", "App"},
    {"bad", "Bad", "App"},
    {"warn", "Warning", "App"},
    {"kw", "White keys", "Keyboard"},
    {"kb", "Black keys", "Keyboard"},
    {"kwink", "Key labels", "Keyboard"},
    {"tkbg", "Background", "Tracker screen"},
    {"tkink", "Text", "Tracker screen"},
    {"tkmute", "Labels", "Tracker screen"},
    {"tkdim", "Empty cells", "Tracker screen"},
    {"tkhi", "Cursor & titles", "Tracker screen"},
    {"tkfx", "Effect commands", "Tracker screen"},
    {"tkplay", "Play position", "Tracker screen"},
    {"tksel", "Selection", "Tracker screen"},
}};

namespace {
// Converts the hex strings position by position. A string QColor cannot parse leaves an invalid
// colour in that slot, which relLum counts as 0.2.
Colours fromHex(const std::array<const char*, TOKEN_COUNT>& hex) {
    Colours c;
    for (int i = 0; i < TOKEN_COUNT; ++i) c[i] = QColor(QString::fromLatin1(hex[i]));
    return c;
}

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Builds a CSS rgba() from the colour's 0..255 channels and a fractional alpha.
QString rgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}
// Style sheets take images only from files: the combo arrow is drawn in the token's colour, once
// per colour, into a private folder of this run.
QString arrowImage(const QColor& colour) {
    // Static, so the folder and its arrow files last for the whole run. If the folder cannot be
    // made, the path is empty and the sheet's url() gets nothing.
    static QTemporaryDir dir;
    if (!dir.isValid()) return {};
    // One file per colour, named from its hex without '#'. A colour seen before reuses its file; a
    // new colour gets a new file.
    const QString path = dir.filePath(QStringLiteral("arrow-%1.png").arg(colour.name().mid(1)));
    if (QFileInfo::exists(path)) return path;
    // A transparent 20 by 12 image with a filled downward triangle. The style sheet shows it at 10
    // by 6.
    QImage img(20, 12, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(18, 2), QPointF(10, 11)}));
    p.end();
    img.save(path);
    return path;
}
} // namespace

const Colours& lightColours() {
    // Built on the first call and returned by reference; the 22 strings follow COLOR_TOKENS order.
    // The last eight, the tracker screen, are identical in light and dark.
    static const Colours c = fromHex({"#E3E7ED", "#F5F7FA", "#EBEEF3", "#C8CFD9", "#131821", "#586274",
                                      "#C0410F", "#2C58DC", "#1B8653", "#C1352B", "#A87100", "#FCFDFE",
                                      "#1A1E26", "#6A7385", "#0D0F12", "#CFD6DF", "#7D8794", "#4A525C",
                                      "#6FE3FF", "#FFCB6B", "#FF6B4A", "#2C4A63"});
    return c;
}

const Colours& darkColours() {
    static const Colours c = fromHex({"#0E1115", "#171B21", "#1E232A", "#2A3039", "#E4E8EE", "#8C96A6",
                                      "#FF6A33", "#7090FF", "#3CC287", "#FF6C5F", "#E3A82B", "#CDD3DC",
                                      "#090B0E", "#4B5466", "#0D0F12", "#CFD6DF", "#7D8794", "#4A525C",
                                      "#6FE3FF", "#FFCB6B", "#FF6B4A", "#2C4A63"});
    return c;
}

// Linear, case-sensitive search over the keys. An unknown key gives nullopt rather than a default
// token.
std::optional<Tok> tokenByKey(const QString& key) {
    for (int i = 0; i < TOKEN_COUNT; ++i)
        if (key == QLatin1String(COLOR_TOKENS[i].key)) return static_cast<Tok>(i);
    return std::nullopt;
}

// Relative luminance from 0 for black to 1 for white, weighting green most. An invalid colour
// counts as 0.2.
double relLum(const QColor& c) {
    if (!c.isValid()) return 0.2;
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double relLum(const QString& colour) {
    // Surrounding spaces are ignored, and an empty string also gives 0.2.
    const QString t = colour.trimmed();
    if (t.isEmpty()) return 0.2;
    return relLum(QColor(t)); // invalid colours give 0.2
}

QString inkOn(const QString& background) {
    const double l = relLum(background);
    // Picks white when its contrast with the background, 1.05 / (l + 0.05), reaches 4.5, which
    // holds for luminance up to about 0.183. Otherwise it picks the near-black ink. An unreadable
    // colour, at 0.2, gives 1.05 / 0.25 = 4.2, so dark ink.
    return 1.05 / (l + 0.05) >= 4.5 ? QStringLiteral("#fff") : QStringLiteral("#14161a");
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
namespace {
// GNOME and other GTK desktops: GTK_THEME "Name:dark", else the "color-scheme" setting (read
// once; a setting changed later is followed through the palette on the next ThemeChange).
std::optional<bool> gtkPrefersDark() {
    const QByteArray theme = qgetenv("GTK_THEME").toLower();
    // GTK_THEME wins when set. A name ending in ":dark" or "-dark" means dark; any other set value
    // means light, not unknown.
    if (!theme.isEmpty()) return theme.endsWith(":dark") || theme.endsWith("-dark");
    // Only these desktops are asked through gsettings. Elsewhere the answer is unknown and the
    // caller falls back to the palette.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toLower();
    if (!desktop.contains("gnome") && !desktop.contains("unity") && !desktop.contains("budgie") &&
        !desktop.contains("cinnamon") && !desktop.contains("mate") && !desktop.contains("xfce"))
        return std::nullopt;
    // Computed once, on the first call that reaches here. GTK_THEME is still checked on every call
    // before this cached answer.
    static const std::optional<bool> answer = [] () -> std::optional<bool> {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (tool.isEmpty()) return std::nullopt;
        QProcess p;
        p.start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")});
        // Waits at most 500 ms. A timeout, a failed start or a non-zero exit all give unknown, and
        // kill ends a process that is still running.
        if (!p.waitForFinished(500) || p.exitCode() != 0) {
            p.kill();
            return std::nullopt;
        }
        const QByteArray out = p.readAllStandardOutput().trimmed();
        if (out.contains("prefer-dark")) return true;
        if (out.contains("prefer-light")) return false;
        return std::nullopt; // "default": the palette decides
    }();
    return answer;
}
} // namespace
#endif

Theme& Theme::instance() {
    static Theme* theme = new Theme(); // lives as long as the program; widgets may read it at exit
    return *theme;
}

Theme::Theme() {
    // Starts on the light colours without installing them; nothing is applied until applyAutomatic
    // or apply runs. The filter is installed only if an application object already exists when
    // instance() is first called.
    colours_ = lightColours();
    if (qApp) qApp->installEventFilter(this);
}

bool Theme::systemPrefersDark() {
    // The SONORVALE_COLOR_SCHEME variable is checked first. Only "dark" or "light" count; any
    // other value falls through to the platform.
    if (const char* env = std::getenv("SONORVALE_COLOR_SCHEME")) {
        const QByteArray v(env);
        if (v == "dark") return true;
        if (v == "light") return false;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const auto scheme = QGuiApplication::styleHints()->colorScheme();
    // An Unknown scheme falls through to the palette test below.
    if (scheme != Qt::ColorScheme::Unknown) return scheme == Qt::ColorScheme::Dark;
#else
    // Older Qt does not report the desktop's scheme; GTK desktops say it in their settings.
    if (const auto gtk = gtkPrefersDark()) return *gtk;
#endif
    // The platform's own palette (read before ours is installed) tells light from dark.
    static const QPalette system = QGuiApplication::palette();
    // Dark when the window background is darker than the window text. The palette is captured only
    // by the first call, which install makes before setting ours, so later calls still see the
    // platform's palette.
    return system.color(QPalette::Window).lightness() < system.color(QPalette::WindowText).lightness();
}

void Theme::applyAutomatic() {
    // Clearing custom_ lets later system theme changes be followed again.
    custom_ = false;
    colours_ = systemPrefersDark() ? darkColours() : lightColours();
    install();
}

void Theme::apply(const Colours& colours) {
    // Marks the colours as custom, so eventFilter stops replacing them when the system switches
    // between light and dark.
    custom_ = true;
    colours_ = colours;
    install();
}

bool Theme::eventFilter(QObject* o, QEvent* e) {
    // The system switched between light and dark: the automatic theme follows it.
    if (o == qApp && e->type() == QEvent::ThemeChange && !custom_) {
        const bool dark = systemPrefersDark();
        if (dark != isDark()) applyAutomatic();
    }
    // Always false: the filter only watches and never consumes an event.
    return false;
}

void Theme::install() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        systemPrefersDark(); // the system palette is captured before ours replaces it
        // Switches to Fusion unless it is already the style; the name is compared
        // case-insensitively so an existing Fusion is not recreated.
        if (app->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette p;
        auto set = [&](QPalette::ColorRole role, Tok t) { p.setColor(role, c(t)); };
        set(QPalette::Window, Tok::bg);
        set(QPalette::WindowText, Tok::ink);
        set(QPalette::Base, Tok::panel2);
        set(QPalette::AlternateBase, Tok::panel);
        set(QPalette::Text, Tok::ink);
        set(QPalette::Button, Tok::panel2);
        set(QPalette::ButtonText, Tok::ink);
        set(QPalette::BrightText, Tok::bad);
        set(QPalette::Highlight, Tok::hi);
        // No token is meant for text on the highlight, so inkOn picks white or dark ink against
        // the hi colour.
        p.setColor(QPalette::HighlightedText, QColor(inkOn(hex(Tok::hi))));
        set(QPalette::ToolTipBase, Tok::panel);
        set(QPalette::ToolTipText, Tok::ink);
        set(QPalette::PlaceholderText, Tok::muted);
        set(QPalette::Link, Tok::hi);
        set(QPalette::LinkVisited, Tok::hi);
        set(QPalette::Light, Tok::panel);
        set(QPalette::Midlight, Tok::panel2);
        set(QPalette::Mid, Tok::line);
        set(QPalette::Dark, Tok::line);
        set(QPalette::Shadow, Tok::line);
        // Disabled text in all three text roles takes the muted colour.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, c(Tok::muted));
        app->setPalette(p);
        // The sheet is rebuilt from the current colours on every install.
        app->setStyleSheet(styleSheet());
    }
    // Emitted even when there is no QApplication, after the palette and sheet are in place when
    // there is one.
    emit changed();
}

QString Theme::styleSheet() const {
    // Text colours for filled accent and highlight backgrounds, chosen by contrast just like
    // HighlightedText in install.
    const QString onAccent = inkOn(hex(Tok::accent));
    const QString onHi = inkOn(hex(Tok::hi));
    QString s = QStringLiteral(R"(
QWidget { color: %ink; }
QToolTip { background: %panel; color: %ink; border: 1px solid %line; }
QPushButton, QToolButton {
  background: %panel2; color: %ink; border: 1px solid %line; border-radius: 6px; padding: 4px 10px;
}
QPushButton:hover, QToolButton:hover { border-color: %accent; }
QPushButton:focus, QToolButton:focus { border-color: %hi; }
QPushButton:disabled, QToolButton:disabled { color: %muted; background: %panel; }
QPushButton[primary="true"] { background: %accent; color: %onAccent; border-color: %accent; }
QPushButton[primary="true"]:disabled { background: %panel; color: %muted; border-color: %line; }
QPushButton[flat="true"], QToolButton[flat="true"] { background: transparent; border-color: transparent; }
QPushButton[flat="true"]:hover, QToolButton[flat="true"]:hover { border-color: %line; }
QPushButton:checked, QToolButton:checked, QPushButton[selected="true"], QToolButton[selected="true"] {
  background: %accent; color: %onAccent; border-color: %accent;
}
QPushButton[link="true"] { background: transparent; border: none; color: %hi; padding: 2px 0; text-decoration: underline; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: %panel2; color: %ink; border: 1px solid %line; border-radius: 6px; padding: 3px 6px;
  selection-background-color: %hi; selection-color: %onHi;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus { border-color: %hi; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 18px; border: none; }
QComboBox::down-arrow { image: url(%arrow); width: 10px; height: 6px; }
QComboBox QAbstractItemView { background: %panel; color: %ink; border: 1px solid %line;
  selection-background-color: %hi; selection-color: %onHi; }
QMenu { background: %panel; color: %ink; border: 1px solid %line; padding: 4px; }
QMenu::item { padding: 4px 18px; border-radius: 4px; }
QMenu::item:selected { background: %hi; color: %onHi; }
QMenu::item:disabled { color: %muted; }
QCheckBox, QRadioButton, QLabel { background: transparent; }
QLabel[muted="true"] { color: %muted; }
QLabel[heading="true"] { font-weight: 600; }
QLabel[status="good"] { color: %good; }
QLabel[status="bad"] { color: %bad; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: %panel; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %line; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: %panel; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: %line; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QSlider::groove:horizontal { height: 4px; background: %line; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %accent; border-radius: 2px; }
QSlider::handle:horizontal { background: %ink; width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; }
#svHeader { background: %panel; border-bottom: 1px solid %line; }
#svBrand { color: %accent; font-weight: 700; }
#svSaveStatus { color: %good; }
#svSaveStatus[state="error"] { color: %bad; }
#svSaveStatus[state="safe"] { color: %warn; }
#svBanner { background: %panel2; border-bottom: 1px solid %warn; }
#svBanner QLabel { color: %ink; }
#svCard { background: %panel; border: 1px solid %line; border-radius: 10px; }
#svSideList { background: %panel2; border: 1px solid %line; border-radius: 8px; }
#svTabBarArrow { padding: 2px 6px; }
#svEmptyTabs { color: %muted; }
#svShortcutGroupMarked { background: %panel2; border: 1px solid %accent; border-radius: 8px; }
#svShortcutKeys { color: %accent; font-family: monospace; }
#svToast { background: %ink; color: %bg; border-radius: 8px; padding: 6px 12px; }
#svOptionsList { background: %panel2; border: 1px solid %line; border-radius: 8px; }
#svOptionsList::item { padding: 6px 10px; border-radius: 6px; }
#svOptionsList::item:selected { background: %accent; color: %onAccent; }
QTabBar::tab { background: %panel2; color: %ink; border: 1px solid %line; padding: 5px 12px; margin-right: 2px; border-top-left-radius: 6px; border-top-right-radius: 6px; }
QTabBar::tab:selected { background: %accent; color: %onAccent; border-color: %accent; }
QTabWidget::pane { border: 1px solid %line; border-radius: 6px; top: -1px; }
QListWidget { background: %panel2; border: 1px solid %line; border-radius: 6px; }
)");
    auto tokens = [&](Tok t) { return hex(t); };
    // The compound placeholders and the arrow path are substituted before the plain token keys.
    s.replace(QLatin1String("%onAccent"), onAccent);
    s.replace(QLatin1String("%arrow"), arrowImage(c(Tok::muted)));
    s.replace(QLatin1String("%onHi"), onHi);
    // Longer keys first so "%panel2" is not eaten by "%panel".
    static const Tok order[] = {Tok::panel2, Tok::panel, Tok::bg, Tok::line, Tok::ink, Tok::muted,
                                Tok::accent, Tok::hi, Tok::good, Tok::bad, Tok::warn};
    // Only the eleven App tokens are substituted; each %key becomes that token's current hex, so
    // "%line" becomes the line colour.
    for (Tok t : order) s.replace(QLatin1Char('%') + QLatin1String(COLOR_TOKENS[int(t)].key), tokens(t));
    s.replace(QLatin1String("%soft"), rgba(c(Tok::accent), 0.15));
    return s;
}

} // namespace sv::gui
