// Painting and hit-testing of the fretboard and the drum grid.
#include "gui/compose/helper_views.hpp"

#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace sv::gui {

// ---- Fretboard ----

Fretboard::Fretboard(QWidget* parent) : QWidget(parent) {
    setObjectName("svFretboard");
    // The width stretches with the layout while the height stays fixed; 150 px matches the height
    // that sizeHint and minimumSizeHint report.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(150);
}

// Marks are keyed by pitch class (0-11). The whole set is replaced, and a repaint is scheduled.
void Fretboard::setMarks(std::map<int, Mark> marks) {
    marks_ = std::move(marks);
    update();
}

void Fretboard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double top = 20, bottom = height() - 10.0, left = 22, right = width() - 8.0;
    // Fifteen fretted positions plus half a fret for the open markers. For example, at width 720,
    // right is 712 and left is 22, so fretW = 690 / 15.5 ≈ 44.5 px.
    const double fretW = (right - left) / 15.5; // the open strings take half a fret
    // Six strings leave five gaps, so string s lies at top + rowH * s, with e at the top.
    const double rowH = (bottom - top) / 5;
    // A fretted marker sits midway between wires fret-1 and fret; fret 3 lands at left + 2.5
    // fretW. Fret 0 sits just left of the nut, at left - 0.1 fretW.
    const auto xOf = [&](int fret) { return fret == 0 ? left - fretW * 0.1 : left + fretW * (fret - 0.5); };
    const auto wireX = [&](int fret) { return left + fretW * fret; };
    p.fillRect(QRectF(left, top - 6, right - left, bottom - top + 12), tc(Tok::panel2));
    // Position dots between the strings.
    p.setPen(Qt::NoPen);
    p.setBrush(tc(Tok::line));
    const double mid = (top + bottom) / 2;
    for (int f : {3, 5, 7, 9, 15})
        p.drawEllipse(QPointF(wireX(f) - fretW / 2, mid), 4, 4);
    // The 12th fret gets two dots instead of one. One sits midway between strings 1 and 2, and the
    // other, mirrored from the bottom, sits midway between strings 3 and 4.
    p.drawEllipse(QPointF(wireX(12) - fretW / 2, top + rowH * 1.5), 4, 4);
    p.drawEllipse(QPointF(wireX(12) - fretW / 2, bottom - rowH * 1.5), 4, 4);
    // Frets and the nut.
    for (int f = 0; f <= 15; ++f) {
        // Wire 0 is the nut, drawn 3 px wide in ink; the other wires are 1 px and muted.
        p.setPen(QPen(tc(f == 0 ? Tok::ink : Tok::muted), f == 0 ? 3 : 1));
        p.drawLine(QPointF(wireX(f), top - 6), QPointF(wireX(f), bottom + 6));
    }
    QFont small = font();
    // Fret numbers and the default label size use 75% of the widget font, never below 6.5 pt.
    small.setPointSizeF(std::max(6.5, small.pointSizeF() * 0.75));
    p.setFont(small);
    p.setPen(tc(Tok::muted));
    for (int f : {1, 3, 5, 7, 9, 12, 15})
        p.drawText(QRectF(xOf(f) - 12, 0, 24, 14), Qt::AlignCenter, QString::number(f));
    static const char* const NAMES[6] = {"e", "B", "G", "D", "A", "E"};
    for (int s = 0; s < 6; ++s) {
        const double y = top + rowH * s;
        // Strings thicken downward, from 1 px for e to 2.25 px for the low E.
        p.setPen(QPen(tc(Tok::muted), 1 + s * 0.25));
        p.drawLine(QPointF(left, y), QPointF(right, y));
        p.setPen(tc(Tok::muted));
        p.drawText(QRectF(0, y - 8, 14, 16), Qt::AlignCenter, NAMES[s]);
    }
    // The marker radius is 42% of the smaller of fret width and string gap, capped at 9 px, so
    // markers on neighbouring strings or frets stay apart.
    const double r = std::min(9.0, std::min(fretW, rowH) * 0.42);
    for (int s = 0; s < 6; ++s)
        for (int f = 0; f <= 15; ++f) {
            // The pitch class at string s, fret f is (OPEN[s] + f) % 12; the G string (55) at fret
            // 2 gives 57 % 12 = 9. Each pitch class recurs across frets and strings, so one map
            // entry can draw many markers.
            auto it = marks_.find((OPEN[s] + f) % 12);
            if (it == marks_.end()) continue;
            const Mark& m = it->second;
            const QPointF c(xOf(f), top + rowH * s);
            // A chord tone wins over the root when both flags are set. Only tone and root markers
            // are outlined in their fill colour; plain markers get a muted outline.
            const Tok fill = m.tone ? Tok::hi : m.root ? Tok::accent : Tok::panel;
            p.setPen(QPen(tc(m.tone || m.root ? fill : Tok::muted), 1));
            p.setBrush(tc(fill));
            p.drawEllipse(c, r, r);
            if (m.label.isEmpty()) continue;
            // On tone and root fills, the text colour comes from inkOn applied to the fill's
            // colour name. Plain markers use ink.
            p.setPen(m.tone || m.root ? QColor(inkOn(tc(fill).name())) : tc(Tok::ink));
            QFont lf = small;
            // Labels longer than two characters shrink to 80% of the small size, others to 95%,
            // never below 6 pt.
            lf.setPointSizeF(std::max(6.0, small.pointSizeF() * (m.label.size() > 2 ? 0.8 : 0.95)));
            p.setFont(lf);
            // The text box is 8 px wider than the marker, so a long label can spill slightly past
            // the circle's sides.
            p.drawText(QRectF(c.x() - r - 4, c.y() - r, 2 * r + 8, 2 * r), Qt::AlignCenter, m.label);
            p.setFont(small);
        }
}

// ---- Drum grid ----

DrumGridView::DrumGridView(QWidget* parent) : QWidget(parent) {
    setObjectName("svDrumGrid");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Header plus six lanes plus a 4 px margin: 18 + 6 * 26 + 4 = 178 px. The same sum is used in
    // both size hints.
    setFixedHeight(HEAD + 6 * ROW + 4);
    // Painting uses this empty grid until setGrid is called.
    grid_ = emptyGrid();
    setCursor(Qt::PointingHandCursor);
}

// A fresh cell is drawn in the highlight colour only when it is also on in g.
void DrumGridView::setGrid(const DrumGrid& g, const std::set<DrumCell>& fresh) {
    grid_ = g;
    fresh_ = fresh;
    update();
}

void DrumGridView::setPlaying(std::optional<int> step) {
    // Skipping an unchanged step avoids repainting when the same playhead position is reported
    // again.
    if (step == playing_) return;
    playing_ = step;
    update();
}

int DrumGridView::nameWidth() const {
    // Below 480 px the lane-name column narrows from 92 to 58 px, leaving more room for the 16
    // steps.
    return width() < 480 ? 58 : 92;
}

QRect DrumGridView::laneRect(int lane) const {
    // The name box is the name column minus a 6 px gutter, and 3 px shorter than a row so the
    // lanes stay visibly apart.
    return QRect(0, HEAD + lane * ROW, nameWidth() - 6, ROW - 3);
}

QRect DrumGridView::cellRect(int lane, int step) const {
    // The 16 steps share the width right of the name column, less 2 px. At width 720, x0 = 92 and
    // w = 626 / 16 ≈ 39.1 px.
    const double x0 = nameWidth(), w = (width() - x0 - 2) / 16.0;
    // Steps 4, 8 and 12 start 3 px later to separate the beats; step 0 does not. The same gap is
    // taken off the width, so at w ≈ 39.1, step 4 starts at 251 and is max(4, 39 - 2 - 3) = 34 px
    // wide.
    const double gap = step % 4 == 0 && step ? 3 : 0;
    const int x = int(x0 + w * step + gap);
    return QRect(x, HEAD + lane * ROW, std::max(4, int(w) - 2 - int(gap)), ROW - 3);
}

std::optional<DrumCell> DrumGridView::hitTest(QPoint p) const {
    for (int l = 0; l < 6; ++l) {
        // A lane-name hit carries step -1, which mousePressEvent uses to tell audition clicks from
        // toggles.
        if (laneRect(l).contains(p)) return DrumCell{LANES_D[size_t(l)], -1};
        // Each cell is tested on a rect grown 1 px left and up and 2 px right and down, so a click
        // in the thin gap between cells still lands on one.
        for (int s = 0; s < 16; ++s)
            if (cellRect(l, s).adjusted(-1, -1, 2, 2).contains(p)) return DrumCell{LANES_D[size_t(l)], s};
    }
    // The header row, the gutters and the space below the last lane hit nothing.
    return std::nullopt;
}

void DrumGridView::mousePressEvent(QMouseEvent* e) {
    auto hit = hitTest(e->position().toPoint());
    if (!hit) return;
    // A negative step means the lane name was hit.
    if (hit->second < 0)
        emit laneClicked(QString::fromStdString(hit->first));
    else
        emit cellClicked(QString::fromStdString(hit->first), hit->second);
}

void DrumGridView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSizeF(std::max(6.5, small.pointSizeF() * 0.8));
    p.setFont(small);
    for (int s = 0; s < 16; ++s) {
        // The step labels use lane 0's cell positions, so they line up with the beat gaps.
        const QRect r = cellRect(0, s);
        p.setPen(tc(s % 4 == 0 ? Tok::ink : Tok::muted));
        // Beat starts show their beat number, 1 to 4; the other steps show a middle dot.
        p.drawText(QRect(r.x(), 0, r.width(), HEAD - 2), Qt::AlignCenter,
                   s % 4 == 0 ? QString::number(s / 4 + 1) : QStringLiteral("\u00b7"));
    }
    for (int l = 0; l < 6; ++l) {
        const std::string lane = LANES_D[size_t(l)];
        const QRect nr = laneRect(l);
        p.setPen(Qt::NoPen);
        p.setBrush(tc(Tok::panel2));
        p.drawRoundedRect(nr, 5, 5);
        p.setPen(tc(Tok::ink));
        // A narrow grid breaks "Closed hat" over two smaller lines rather than cutting it short.
        const QString name = tx(QString::fromStdString(laneName(lane)));
        const QRect textBox = nr.adjusted(6, 0, -2, 0);
        const int oneLine = Qt::AlignVCenter | Qt::AlignLeft;
        // The name is drawn on one line when it fits at the small font. Otherwise it is retried at
        // 85% size with word wrap, and if the wrapped block still overflows the box, it is elided
        // on one line at that size.
        if (p.fontMetrics().horizontalAdvance(name) <= textBox.width()) {
            p.drawText(textBox, oneLine, name);
        } else {
            QFont tiny = small;
            tiny.setPointSizeF(small.pointSizeF() * 0.85);
            p.setFont(tiny);
            const QRect wrapped = p.fontMetrics().boundingRect(textBox, Qt::TextWordWrap, name);
            if (wrapped.height() <= textBox.height() && wrapped.width() <= textBox.width())
                p.drawText(textBox, oneLine | Qt::TextWordWrap, name);
            else
                p.drawText(textBox, oneLine,
                           p.fontMetrics().elidedText(name, Qt::ElideRight, textBox.width()));
            // The small font is restored for the next lane's name and later text.
            p.setFont(small);
        }
        // A lane missing from grid_ is painted as all steps off.
        const auto& row = grid_.count(lane) ? grid_.at(lane) : std::array<bool, 16>{};
        for (int s = 0; s < 16; ++s) {
            const QRect r = cellRect(l, s);
            const bool on = row[size_t(s)];
            // Fresh counts only for cells that are on, so a fresh entry for an off cell paints
            // nothing special.
            const bool fresh = on && fresh_.count({lane, s});
            // Off cells alternate background by beat: steps 0-3 and 8-11 use bg, and steps 4-7 and
            // 12-15 use panel2.
            QColor fill = on ? tc(fresh ? Tok::hi : Tok::accent) : tc(s / 4 % 2 ? Tok::panel2 : Tok::bg);
            // The playing step gets a 2 px ink outline in every lane, marking the playhead column.
            p.setPen(QPen(tc(playing_ == s ? Tok::ink : Tok::line), playing_ == s ? 2 : 1));
            p.setBrush(fill);
            // The half-pixel inset keeps the antialiased outline inside the cell rect.
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
}

} // namespace sv::gui
