// The 22 colour tokens every widget and drawing takes its colours from, and the automatic theme.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <optional>

namespace sv::gui {

enum class Tok {
    bg, panel, panel2, line, ink, muted, accent, hi, good, bad, warn,
    kw, kb, kwink,
    tkbg, tkink, tkmute, tkdim, tkhi, tkfx, tkplay, tksel,
};
inline constexpr int TOKEN_COUNT = 22;

struct TokenInfo {
    const char* key;   // "panel2"
    const char* label; // "Panel inset"
    const char* group; // "App", "Keyboard", "Tracker screen"
};
extern const std::array<TokenInfo, TOKEN_COUNT> COLOR_TOKENS;

using Colours = std::array<QColor, TOKEN_COUNT>;

// The values of the two presets the automatic theme uses.
const Colours& lightColours();
const Colours& darkColours();

std::optional<Tok> tokenByKey(const QString& key);

// WCAG relative luminance of a colour text; a text that is not a colour counts as 0.2.
double relLum(const QString& colour);
double relLum(const QColor& colour);
// The text colour for a background: "#fff" when white reaches 4.5:1, else "#14161a".
QString inkOn(const QString& background);

// The colours in force. The automatic theme follows the system's light or dark setting; a stored
// theme (applied by the theme editor) replaces it.
class Theme final : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    QColor c(Tok t) const { return colours_[static_cast<int>(t)]; }
    QString hex(Tok t) const { return c(t).name(); }
    const Colours& colours() const { return colours_; }
    bool isDark() const { return relLum(c(Tok::bg)) < 0.2; }
    bool isAutomatic() const { return !custom_; }

    // Follows the system; call again when the system's setting changes.
    void applyAutomatic();
    void apply(const Colours& colours);

    // Whether the system prefers dark colours. SONORVALE_COLOR_SCHEME=dark|light overrides it.
    static bool systemPrefersDark();
    // The application-wide style sheet built from the tokens.
    QString styleSheet() const;

signals:
    void changed();

private:
    Theme();
    void install();
    bool eventFilter(QObject* o, QEvent* e) override;
    Colours colours_;
    bool custom_ = false;
};

// Shorthand for painters: the colour of a token in force.
inline QColor tc(Tok t) { return Theme::instance().c(t); }
// The token's colour at an opacity from 0 to 1.
inline QColor tc(Tok t, double alpha) {
    QColor c = tc(t);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace sv::gui
