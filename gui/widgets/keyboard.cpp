// The one on-screen piano of every tab: keys, labels, octave markers, marks and multi-pointer play.
#include "gui/widgets/keyboard.hpp"

#include "core/util/loop.hpp"
#include "core/util/number.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTouchEvent>
#include <cmath>

namespace sv::gui {

namespace {
// Pointer id for the mouse in pointers_. Touch points are stored under the ids their QTouchEvent
// points carry.
constexpr int MOUSE_POINTER = -1;

// The hook lives in a function-local static, so one hook is shared by every Keyboard. It stays
// empty until setStartAudio sets it, and pointerDown calls it only when it is set.
std::function<void()>& startAudioHook() {
    static std::function<void()> fn;
    return fn;
}
} // namespace

// Pitch classes 1, 3, 6, 8 and 10 are the black keys; for example, 61 gives 1, a black key.
bool isBlackKey(int midi) {
    const int pc = mod(midi, 12);
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Example: start 48 with 1 octave covers 48..60 inclusive, which is 13 keys and 8 whites, so ww =
// 0.125. Black 49 follows white index 0, so its edge is 0.125, its left is 0.125 - 0.03875 =
// 0.08625 and its width is 0.0775. Negative octaves count as 0.
std::vector<KeyGeom> keyboardGeometry(int start, int octaves) {
    const int end = start + 12 * std::max(0, octaves);
    int whites = 0;
    for (int m = start; m <= end; ++m)
        if (!isBlackKey(m)) ++whites;
    std::vector<KeyGeom> keys;
    // With no whites (one black key, 0 octaves), the result is empty instead of dividing by zero.
    if (whites == 0) return keys;
    const double ww = 1.0 / whites;
    // A black start key sees index -1. Its edge is then 0, so its left is negative and it hangs
    // over the left border.
    int whiteIndex = -1; // index of the last white key at or below m
    for (int m = start; m <= end; ++m) {
        if (!isBlackKey(m)) {
            ++whiteIndex;
            keys.push_back({m, false, whiteIndex * ww, ww});
        } else {
            const double edge = (whiteIndex + 1) * ww;
            keys.push_back({m, true, edge - 0.31 * ww, 0.62 * ww});
        }
    }
    return keys;
}

// Example: width 800 with 15 whites gives 144. Width 300 gives 54, which is clamped up to 84.
int keyboardHeight(int width, int whiteCount) {
    if (whiteCount <= 0) return 84;
    return static_cast<int>(roundHalfUp(clamp(double(width) / whiteCount * 2.7, 84, 158)));
}

// floor keeps negative notes rounding down: 60 gives C4 and 0 gives C-1.
QString octaveName(int midi) {
    return QStringLiteral("C") + QString::number(static_cast<int>(std::floor(midi / 12.0)) - 1);
}

void Keyboard::setStartAudio(std::function<void()> fn) { startAudioHook() = std::move(fn); }

// keys_ holds width fractions built once from the options, so a resize only rescales them in
// keyRect.
Keyboard::Keyboard(Options opts, Loop* loop, QWidget* parent)
    : QWidget(parent), opts_(opts), loop_(loop), keys_(keyboardGeometry(opts.start, opts.octaves)) {
    setObjectName("svKeyboard");
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setMinimumWidth(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The default clock is the loop's milliseconds in seconds; with no loop it answers 0.
    audioNow_ = [this] { return loop_ ? loop_->nowMs() / 1000.0 : 0.0; };
    fitHeight();
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

int Keyboard::whiteCount() const {
    int n = 0;
    for (const auto& k : keys_)
        if (!k.black) ++n;
    return n;
}

void Keyboard::fitHeight() {
    const int h = keyboardHeight(width(), whiteCount());
    // The first call always applies the height, because lastHeight_ is still 0. After that, only
    // changes of more than 1 px apply: from 144, 145 is ignored and 146 applies.
    if (std::abs(h - lastHeight_) > 1 || lastHeight_ == 0) {
        lastHeight_ = h;
        setFixedHeight(h);
    }
}

void Keyboard::resizeEvent(QResizeEvent*) { fitHeight(); }

void Keyboard::show(const KeyMarks& marks) {
    marks_ = marks;
    update();
}

void Keyboard::clear() {
    marks_ = {};
    update();
}

// A label from the marks wins. Otherwise a C shows its octave name when showC is set. Any other
// key answers an empty string.
QString Keyboard::keyLabel(int midi) const {
    if (auto it = marks_.label.find(midi); it != marks_.label.end()) return *it;
    if (opts_.showC && mod(midi, 12) == 0) return octaveName(midi);
    return {};
}

// Only a C whose mark label differs from its octave name gets a marker. Label "R" on 60 gives
// marker "C4"; label "C4" gives none.
QString Keyboard::octaveMarker(int midi) const {
    if (mod(midi, 12) != 0) return {};
    auto it = marks_.label.find(midi);
    if (it == marks_.label.end() || *it == octaveName(midi)) return {};
    return octaveName(midi);
}

// Setting a key to the state it already has returns early, so there is no repaint.
void Keyboard::setDown(int midi, bool on) {
    if (on == down_.contains(midi)) return;
    if (on) down_.insert(midi);
    else down_.remove(midi);
    update();
}

void Keyboard::press(int midi, bool on) { setDown(midi, on); }

// Audio times become delays from now, and times already past get delay 0. Example: now 10.0, t
// 10.5, dur 0.05 gives down after 500 ms and up at 10.58, so after 580 ms.
void Keyboard::flash(int midi, double t, double dur) {
    if (!loop_) return;
    const double now = audioNow_ ? audioNow_() : 0.0;
    const double upAt = t + std::max(dur, 0.08);
    // If the widget is deleted before the timers fire, the QPointer is null and the callbacks do
    // nothing.
    QPointer<Keyboard> self(this);
    auto at = [&](double when, bool on) {
        const double ms = std::max(0.0, (when - now) * 1000.0);
        loop_->after(ms, [self, midi, on] {
            if (self) self->setDown(midi, on);
        });
    };
    at(t, true);
    at(upAt, false);
}

QRectF Keyboard::keyRect(const KeyGeom& k) const {
    const double w = width();
    const double h = height();
    // Black keys take the top 62% of the height and white keys the full height.
    return k.black ? QRectF(k.left * w, 0, k.width * w, h * 0.62) : QRectF(k.left * w, 0, k.width * w, h);
}

int Keyboard::keyAt(QPointF pos) const {
    // Black keys lie on top of the whites.
    for (const auto& k : keys_)
        if (k.black && keyRect(k).contains(pos)) return k.midi;
    for (const auto& k : keys_)
        if (!k.black && keyRect(k).contains(pos)) return k.midi;
    return -1;
}

// A press beside the keys (-1) is ignored. The start-audio hook runs before the note so that
// something can sound it.
void Keyboard::pointerDown(int pointer, int midi) {
    if (midi < 0) return;
    if (auto& fn = startAudioHook()) fn();
    pointers_[pointer] = midi;
    setDown(midi, true);
    emit noteDown(midi);
}

// A pointer that holds nothing (pressed off the keys) is ignored, and so is staying on the same
// key. Otherwise the old key is released and the new one pressed, unless the pointer left the
// keys.
void Keyboard::pointerMove(int pointer, int midi) {
    auto it = pointers_.find(pointer);
    if (it == pointers_.end() || *it == midi) return;
    const int old = *it;
    pointers_.erase(it);
    setDown(old, false);
    emit noteUp(old);
    if (midi >= 0) pointerDown(pointer, midi);
}

void Keyboard::pointerUp(int pointer) {
    auto it = pointers_.find(pointer);
    if (it == pointers_.end()) return;
    const int midi = *it;
    pointers_.erase(it);
    bool held = false;
    // The key stays lit while another pointer still holds it. noteUp is still emitted for each
    // release.
    for (int m : pointers_) held = held || m == midi;
    if (!held) setDown(midi, false);
    emit noteUp(midi);
}

void Keyboard::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pointerDown(MOUSE_POINTER, keyAt(e->position()));
}

void Keyboard::mouseMoveEvent(QMouseEvent* e) {
    // buttons() gives the buttons held during the move; press and release read button(), the one
    // that changed.
    if (e->buttons() & Qt::LeftButton) pointerMove(MOUSE_POINTER, keyAt(e->position()));
}

void Keyboard::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pointerUp(MOUSE_POINTER);
}

// Leaving the widget releases the mouse. pointerUp does nothing when the mouse holds no key.
void Keyboard::leaveEvent(QEvent*) { pointerUp(MOUSE_POINTER); }

bool Keyboard::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(e);
        for (const auto& p : te->points()) {
            const int id = p.id();
            const bool gone = p.state() == QEventPoint::Released || e->type() == QEvent::TouchCancel;
            // Points outside the widget map to -1, so a moving point that left the keyboard is
            // released.
            const int midi = rect().contains(p.position().toPoint()) ? keyAt(p.position()) : -1;
            if (gone) pointerUp(id);
            else if (p.state() == QEventPoint::Pressed) pointerDown(id, midi);
            else if (midi < 0) pointerUp(id); // left the keyboard
            else pointerMove(id, midi);
        }
        // Accepting and returning true claims the touch sequence, so later updates of each point
        // arrive here.
        e->accept();
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

void Keyboard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = tc(Tok::line), accent = tc(Tok::accent), hi = tc(Tok::hi);
    const QColor kwink = tc(Tok::kwink);
    const bool anyScale = !marks_.pcs.isEmpty();
    auto inScale = [&](int m) { return marks_.pcs.contains(mod(m, 12)); };
    auto isTone = [&](int m) { return marks_.tones.contains(m) || marks_.tonePcs.contains(mod(m, 12)); };
    auto isRoot = [&](int m) {
        return marks_.root && mod(m, 12) == mod(*marks_.root, 12) && (!anyScale || inScale(m));
    };
    QFont small = font();
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.72));

    // Pass 0 draws the whites and pass 1 the blacks, so black keys paint over their white
    // neighbours.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& k : keys_) {
            if (k.black != (pass == 1)) continue;
            QRectF r = keyRect(k).adjusted(0.5, 0.5, -0.5, -0.5);
            QColor fill = k.black ? tc(Tok::kb) : tc(Tok::kw);
            // Each colour channel is the average of the key colour and hi.
            if (k.black && anyScale && inScale(k.midi)) // in-scale black keys take half the highlight
                fill = QColor::fromRgbF((fill.redF() + hi.redF()) / 2, (fill.greenF() + hi.greenF()) / 2,
                                        (fill.blueF() + hi.blueF()) / 2);
            // A key that is down shows accent, whatever its scale tint.
            if (down_.contains(k.midi)) fill = accent;
            p.setPen(QPen(line, 1));
            p.setBrush(fill);
            p.drawRoundedRect(r, 3, 3);
            // In-scale whites get the lower 45% tinted with hi at 18% alpha. The tint is skipped
            // while the key is down.
            if (!k.black && anyScale && inScale(k.midi) && !down_.contains(k.midi)) {
                QColor soft = hi;
                soft.setAlphaF(0.18);
                p.fillRect(r.adjusted(1, r.height() * 0.55, -1, -1), soft);
            }
            // Chord tones and the root: a dot near the lower edge.
            if (isTone(k.midi) || isRoot(k.midi)) {
                // The dot is half the key width, capped at 12 px. It sits 6 px above the bottom on
                // blacks and 22 px on whites, which leaves room for the label.
                const double d = std::min(r.width() * 0.5, 12.0);
                QRectF dot(r.center().x() - d / 2, r.bottom() - d - (k.black ? 6 : 22), d, d);
                p.setPen(Qt::NoPen);
                p.setBrush(isRoot(k.midi) ? accent : hi);
                p.drawEllipse(dot);
            }
            const QString text = keyLabel(k.midi);
            const QString marker = octaveMarker(k.midi);
            // When a marker shows, the label moves up 13 px so the two do not overlap.
            const double markerRoom = marker.isEmpty() ? 0 : 13;
            if (!text.isEmpty()) {
                p.setFont(small);
                // Ink contrasts with the accent on a key that is down and with the black-key
                // colour on blacks. Whites use kwink.
                const QColor ink = down_.contains(k.midi) ? QColor(inkOn(accent.name()))
                                   : k.black             ? QColor(inkOn(tc(Tok::kb).name()))
                                                         : kwink;
                p.setPen(ink);
                const double bottom = r.bottom() - (k.black ? 4 : 6) - markerRoom;
                p.drawText(QRectF(r.left(), bottom - 18, r.width(), 18), Qt::AlignHCenter | Qt::AlignBottom, text);
            }
            if (!marker.isEmpty()) {
                QFont tiny = small;
                tiny.setPointSizeF(std::max(5.0, small.pointSizeF() * 0.8));
                p.setFont(tiny);
                p.setPen(kwink);
                p.drawText(QRectF(r.left(), r.bottom() - 16, r.width(), 14), Qt::AlignHCenter | Qt::AlignBottom,
                           marker);
            }
        }
    }
}

} // namespace sv::gui
