// The one on-screen piano of every tab: keys, labels, octave markers, marks and multi-pointer play.
#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace sv {
class Loop;
}

namespace sv::gui {

struct KeyGeom {
    int midi = 0;
    bool black = false;
    double left = 0;  // fraction of the keyboard's width
    double width = 0; // fraction of the keyboard's width
};

bool isBlackKey(int midi);
// Keys from start to start + 12 * octaves inclusive. Whites are even; a black key is 0.62 of a white
// wide, centred on the boundary (index of the white below + 1) / number of whites.
std::vector<KeyGeom> keyboardGeometry(int start, int octaves);
// round(clamp(width / whites * 2.7, 84, 158))
int keyboardHeight(int width, int whiteCount);
// "C4" for 60: C and the octave (MIDI / 12, rounded down, minus 1).
QString octaveName(int midi);

// What show() marks. Empty sets mean "none given".
struct KeyMarks {
    QSet<int> pcs;      // in-scale pitch classes
    QSet<int> tones;    // chord tones by MIDI note
    QSet<int> tonePcs;  // chord tones by pitch class
    std::optional<int> root;
    QMap<int, QString> label; // per-key labels by MIDI note
};

class Keyboard final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int start = 48;
        int octaves = 2;
        bool showC = true;
    };
    // loop times flash(); audioNow answers the audio clock in seconds (flash times use it).
    explicit Keyboard(Options opts, Loop* loop = nullptr, QWidget* parent = nullptr);

    using QWidget::show;
    void show(const KeyMarks& marks);
    void clear();
    void press(int midi, bool on);
    // Marks the key down at audio time t and up at t + max(dur, 0.08).
    void flash(int midi, double t, double dur);
    void setAudioClock(std::function<double()> now) { audioNow_ = std::move(now); }
    // Called before a key starts a note, so the audio engine exists (set by the shell).
    static void setStartAudio(std::function<void()> fn);

    // State read by painters and tests.
    bool isDown(int midi) const { return down_.contains(midi); }
    QString keyLabel(int midi) const;      // the text shown on the key ("" for none)
    QString octaveMarker(int midi) const;  // the small marker near the lower edge ("" for none)
    int keyAt(QPointF pos) const;          // -1 when no key is there
    int start() const { return opts_.start; }
    int end() const { return opts_.start + 12 * opts_.octaves; }
    int whiteCount() const;
    const KeyMarks& marks() const { return marks_; }

signals:
    void noteDown(int midi);
    void noteUp(int midi);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    void pointerDown(int pointer, int midi);
    void pointerMove(int pointer, int midi);
    void pointerUp(int pointer);
    void setDown(int midi, bool on);
    QRectF keyRect(const KeyGeom& k) const;
    void fitHeight();

    Options opts_;
    Loop* loop_;
    std::function<double()> audioNow_;
    std::vector<KeyGeom> keys_;
    KeyMarks marks_;
    QHash<int, int> pointers_; // pointer id -> key it holds
    QHash<int, int> downCount_; // midi -> holders (pointers, press(), flashes)
    QSet<int> down_;
    int lastHeight_ = 0;
};

} // namespace sv::gui
