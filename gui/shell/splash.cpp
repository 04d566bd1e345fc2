// The start screen: a picture, the About & licences text, "Donate" and "OK".
#include "gui/shell/splash.hpp"

#include "gui/shell/app_info.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/overlay.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <cmath>

namespace sv::gui {

namespace {
// Used both as the fade length and as the delay before dismiss(), so the splash is removed just as
// it becomes fully transparent.
constexpr int FADE_MS = 380;

// A function-local static, so there is one hook for the whole program. Each setSplashOkHook call
// replaces the previous hook, and an empty hook is skipped when OK is pressed.
std::function<void()>& okHook() {
    static std::function<void()> fn;
    return fn;
}
} // namespace

void setSplashOkHook(std::function<void()> fn) { okHook() = std::move(fn); }

SplashPicture::SplashPicture(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Every colour is read from the theme tokens at each paint, so a repaint after a theme change
// shows the new colours.
void SplashPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect().adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(tc(Tok::panel2));
    p.drawRoundedRect(r, 10, 10);
    // Keys along the bottom, a wave above them: sound made visible.
    const int keys = std::max(7, int(r.width() / 26));
    const double kw = r.width() / keys;
    // The keyboard fills the bottom 38% of the picture. The wave is centred in the space above it
    // and uses 32% of that height as its amplitude.
    const double top = r.bottom() - r.height() * 0.38;
    for (int i = 0; i < keys; ++i) {
        p.setBrush(tc(Tok::kw));
        p.setPen(QPen(tc(Tok::line), 1));
        p.drawRect(QRectF(r.left() + i * kw, top, kw, r.bottom() - top));
    }
    static const bool black[7] = {true, true, false, true, true, true, false};
    p.setPen(Qt::NoPen);
    p.setBrush(tc(Tok::kb));
    // Each black key is centred on the boundary after key i: it is 62% of a key wide and 60% as
    // tall. The loop ends at keys-1, so no black key hangs past the right edge. The pattern
    // repeats every seven boundaries.
    for (int i = 0; i < keys - 1; ++i)
        if (black[i % 7]) p.drawRect(QRectF(r.left() + (i + 1) * kw - kw * 0.31, top, kw * 0.62, (r.bottom() - top) * 0.6));
    QPainterPath wave;
    const double mid = r.top() + (top - r.top()) * 0.5;
    const double amp = (top - r.top()) * 0.32;
    // The wave is sampled every 2 px and runs 2.5 periods across the width. The sin(πt) envelope
    // scales the height from 0.35 at the ends to 1.0 at the middle (t = 0.5).
    for (int x = 0; x <= int(r.width()); x += 2) {
        const double t = x / r.width();
        const double y = mid - amp * std::sin(t * 6.283 * 2.5) * (0.35 + 0.65 * std::sin(t * 3.1416));
        if (x == 0) wave.moveTo(r.left() + x, y);
        else wave.lineTo(r.left() + x, y);
    }
    // The wave is drawn twice, first as a 7 px translucent glow (alpha 0.25) and then as a sharp
    // 2.5 px line on top of it.
    p.setBrush(Qt::NoBrush);
    QColor glow = tc(Tok::accent);
    glow.setAlphaF(0.25);
    p.setPen(QPen(glow, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
    p.setPen(QPen(tc(Tok::accent), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    p.setFont(f);
    p.setPen(tc(Tok::ink));
    p.drawText(r.adjusted(14, 8, -14, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Sonorvale"));
}

// The overlay is not dismissable, so only OK closes the splash.
Overlay* openSplash(Shell& shell) {
    auto* o = new Overlay(shell.overlayHost(), 520);
    o->setObjectName("svSplash");
    o->setDismissable(false);
    auto* lay = o->cardLayout();
    lay->addWidget(new SplashPicture);
    auto* text = label(aboutText());
    text->setObjectName("svSplashText");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setContentsMargins(0, 4, 8, 4);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(text);
    scroll->setMinimumHeight(80);
    lay->addWidget(scroll, 1);
    auto* row = new QHBoxLayout;
    auto* donate = button("Donate");
    donate->setObjectName("svSplashDonate");
    auto* ok = button("OK");
    ok->setObjectName("svSplashOk");
    ok->setProperty("primary", true);
    ok->setDefault(true);
    row->addWidget(donate);
    row->addStretch(1);
    row->addWidget(ok);
    lay->addLayout(row);
    o->card()->setFocusProxy(ok);
    o->setMaxCardHeight(470);
    o->setFillHeight(true);

    // The Donate lambda has o as its context, so it cannot run after the splash is gone.
    Shell* sh = &shell;
    QObject::connect(donate, &QPushButton::clicked, o, [sh] { sh->extOpen(DONATE_URL); });
    // Both buttons are disabled first, so a second click during the fade cannot run the hook
    // again. The hook runs before the fade starts. The animation deletes itself when it ends, and
    // the timer's context o drops the dismiss call if the overlay is already gone.
    QObject::connect(ok, &QPushButton::clicked, o, [o, ok, donate] {
        ok->setEnabled(false);
        donate->setEnabled(false);
        if (auto& fn = okHook()) fn();
        auto* fx = new QGraphicsOpacityEffect(o);
        o->setGraphicsEffect(fx);
        auto* anim = new QPropertyAnimation(fx, "opacity", o);
        anim->setDuration(FADE_MS);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        QTimer::singleShot(FADE_MS, o, [o] { o->dismiss(); });
    });
    o->open();
    return o;
}

} // namespace sv::gui
