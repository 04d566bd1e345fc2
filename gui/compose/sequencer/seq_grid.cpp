// Sequencer step grid.
#include "gui/compose/sequencer/seq_grid.hpp"

#include "core/compose/sequencer/seq_scale.hpp"
#include "core/compose/sequencer/seq_tools.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/theory/notes.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace sv::gui {

namespace {
constexpr int ROW_H = 22;
constexpr int HEAD_H = 16;
} // namespace

SeqGrid::SeqGrid(SeqSession& s, QWidget* parent) : QWidget(parent), s_(s) {
    setObjectName("svSeqGrid");
    // With tracking off, mouseMoveEvent arrives only while a button is held, which the
    // drag-to-lengthen code relies on.
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hold_ = new QTimer(this);
    hold_->setSingleShot(true);
    // The single-shot timer fires onHold once a press on an existing note lasts HOLD_MS without a
    // drag.
    hold_->setInterval(HOLD_MS);
    connect(hold_, &QTimer::timeout, this, [this] { onHold(); });
}

const SqTrack& SeqGrid::track() const {
    return s_.doc().tracks[size_t(s_.doc().cur)];
}

SqPattern& SeqGrid::pat() const {
    SqTrack& t = s_.doc().tracks[size_t(s_.doc().cur)];
    return t.pats[size_t(t.pat)];
}

int SeqGrid::page() const {
    // The page count is len / STEPS rounded up, at least 1; a length of 2 * STEPS + 1 gives 3
    // pages. The stored "page" view value is clamped into that range.
    const int pages = std::max(1, (pat().len + STEPS - 1) / STEPS);
    return std::clamp(s_.doc().view.value("page", 0), 0, pages - 1);
}

std::vector<SeqGrid::Row> SeqGrid::rows() const {
    std::vector<Row> out;
    // Drum tracks get one row per DS_VOICES entry. A note value of -1 marks a voice row throughout
    // this class.
    if (sqIsDrum(track())) {
        for (const auto& v : DS_VOICES)
            out.push_back({v.key, -1, tx(QString::fromUtf8(v.label)), false});
        return out;
    }
    const SqDoc& d = s_.doc();
    const SqScale sc = sqScaleSet(d.key, d.scale);
    const int lo = sqViewLo(d);
    std::vector<int> notes;
    // In-key view: from sqViewLo it moves up to the first note in the scale, then takes up to 15
    // scale steps, stopping past 127.
    if (d.view.value("inKey", true)) {
        int n = lo;
        while (!sqInKey(sc, n))
            ++n;
        for (int i = 0; i < 15 && n <= 127; ++i) {
            notes.push_back(n);
            n = sqScaleStep(sc, n, 1);
        }
    } else {
        // Chromatic view: up to 25 consecutive semitones from sqViewLo, stopping past 127.
        for (int i = 0; i < 25 && lo + i <= 127; ++i)
            notes.push_back(lo + i);
    }
    // Reversed so the highest pitch is the top row.
    std::reverse(notes.begin(), notes.end());
    // Labels show the pitch shifted by the track's oct octaves, clamped to 0-127. A row is a root
    // row when its pitch class matches the scale root.
    for (int n : notes)
        out.push_back({"", n, QString::fromStdString(midiName(std::clamp(n + 12 * track().oct, 0, 127))),
                       (n - sc.root) % 12 == 0});
    return out;
}

int SeqGrid::noteAt(int step, const Row& r) const {
    const auto& ns = pat().notes;
    for (size_t i = 0; i < ns.size(); ++i) {
        const SqNote& n = ns[i];
        // Voice rows match only a note whose n.s equals the step exactly. Pitch rows match any
        // step from n.s to n.s + n.l - 1. The first matching index wins.
        if (r.note < 0 ? (n.s == step && n.k == r.voice) : (n.m == r.note && step >= n.s && step < n.s + n.l))
            return static_cast<int>(i);
    }
    return -1;
}

int SeqGrid::labelW() const {
    // The label column is an eighth of the width, kept within 44-96 px.
    return std::min(96, std::max(44, width() / 8));
}

QRect SeqGrid::cellRect(int col, int row) const {
    const double w = double(width() - labelW()) / STEPS;
    // Both edges are truncated from the same float positions, so the columns tile without gaps and
    // their widths differ by at most a pixel.
    const int x0 = labelW() + static_cast<int>(col * w), x1 = labelW() + static_cast<int>((col + 1) * w);
    return {x0, HEAD_H + row * ROW_H, x1 - x0, ROW_H};
}

QSize SeqGrid::sizeHint() const {
    // The height follows the row count: 15 in-key rows give 16 + 330 + 2 = 348 px.
    return {800, HEAD_H + ROW_H * static_cast<int>(rows().size()) + 2};
}
QSize SeqGrid::minimumSizeHint() const {
    return {300, sizeHint().height()};
}

void SeqGrid::select(int i) {
    sel_ = i;
    update();
    emit selectionChanged();
}

bool SeqGrid::hit(QPoint p, int& step, int& row) const {
    if (p.x() < labelW() || p.y() < HEAD_H) return false;
    const double w = double(width() - labelW()) / STEPS;
    // The column is clamped, so a point on the far right edge maps to the last column.
    const int col = std::clamp(static_cast<int>((p.x() - labelW()) / w), 0, STEPS - 1);
    row = (p.y() - HEAD_H) / ROW_H;
    if (row < 0 || row >= static_cast<int>(rows().size())) return false;
    // The returned step counts from the pattern start, across pages.
    step = page() * STEPS + col;
    return true;
}

void SeqGrid::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing, false);
    g.fillRect(rect(), tc(Tok::panel2));
    const auto rs = rows();
    const SqPattern& p = pat();
    const int pg = page();
    const int head = s_.playhead(s_.doc().cur);
    QFont f = font();
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
    g.setFont(f);
    for (int c = 0; c < STEPS; ++c) {
        const QRect r = cellRect(c, 0);
        g.setPen(tc(Tok::muted));
        g.drawText(QRect(r.x(), 0, r.width(), HEAD_H), Qt::AlignCenter, QString::number(pg * STEPS + c + 1));
    }
    for (size_t ri = 0; ri < rs.size(); ++ri) {
        const Row& row = rs[ri];
        const QRect lab(0, HEAD_H + int(ri) * ROW_H, labelW() - 4, ROW_H);
        g.setPen(row.root ? tc(Tok::accent) : tc(Tok::ink));
        g.drawText(lab.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   g.fontMetrics().elidedText(row.label, Qt::ElideRight, lab.width() - 4));
        for (int c = 0; c < STEPS; ++c) {
            const int step = pg * STEPS + c;
            const QRect cell = cellRect(c, int(ri)).adjusted(1, 1, -1, -1);
            QColor bg = tc(Tok::panel);
            // Root rows are tinted 10% toward the accent colour.
            if (row.root)
                bg = QColor::fromRgbF(bg.redF() * 0.9 + tc(Tok::accent).redF() * 0.1,
                                      bg.greenF() * 0.9 + tc(Tok::accent).greenF() * 0.1,
                                      bg.blueF() * 0.9 + tc(Tok::accent).blueF() * 0.1);
            // Steps past the pattern length are greyed out. Otherwise the playhead step is
            // darkened by 15%.
            if (step >= p.len)
                bg = tc(Tok::line);
            else if (step == head)
                bg = bg.darker(115);
            g.fillRect(cell, bg);
            // A separator line marks each four-step group.
            if (c % 4 == 0) {
                g.setPen(tc(Tok::line));
                g.drawLine(cell.left() - 1, cell.top(), cell.left() - 1, cell.bottom());
            }
        }
    }
    // Notes: one block from the start over the length, on the page.
    for (size_t i = 0; i < p.notes.size(); ++i) {
        const SqNote& n = p.notes[i];
        int ri = -1;
        for (size_t k = 0; k < rs.size(); ++k)
            if (rs[k].note < 0 ? rs[k].voice == n.k : rs[k].note == n.m) ri = int(k);
        if (ri < 0) continue;
        // a and b are the note's first and last columns relative to this page and may fall off
        // either side. With n.s = pg * STEPS - 2 and n.l = 4, a = -2 and b = 1, so columns 0-1 are
        // drawn.
        const int a = n.s - pg * STEPS, b = n.s + n.l - 1 - pg * STEPS;
        if (b < 0 || a >= STEPS) continue;
        const QRect ra = cellRect(std::max(0, a), ri), rb = cellRect(std::min(STEPS - 1, b), ri);
        const QRect box = QRect(ra.topLeft(), rb.bottomRight()).adjusted(2, 3, -2, -3);
        // Notes with an empty n.c use the accent colour, and the others use the highlight colour.
        QColor col = n.c.empty() ? tc(Tok::accent) : tc(Tok::hi);
        // Opacity rises with n.v: 0.3 at 0 and 1.0 at 1.
        col.setAlphaF(0.3 + 0.7 * n.v);
        g.fillRect(box, col);
        // The selected note gets a 2 px ink outline; the others get a 1 px outline darker than
        // their fill.
        QPen pen(int(i) == sel_ ? tc(Tok::ink) : col.darker(130));
        pen.setWidth(int(i) == sel_ ? 2 : 1);
        if (n.p) pen.setStyle(Qt::DashLine);
        g.setPen(pen);
        g.drawRect(box);
        g.setPen(tc(Tok::ink));
        // n.r - 1 ticks are spread across the note's first cell, and only when that cell is on
        // this page.
        if (n.r > 1 && a >= 0)
            for (int k = 1; k < n.r; ++k) {
                const int x = ra.x() + 2 + (ra.width() - 4) * k / n.r;
                g.drawLine(x, box.bottom() - 4, x, box.bottom());
            }
        if (!n.pl.empty()) g.drawEllipse(QPoint(box.right() - 4, box.top() + 4), 2, 2);
        if (n.sl && a >= 0) g.drawLine(box.left() + 2, box.bottom() - 2, box.left() + 7, box.top() + 2);
        if (n.rnd > 0) g.drawText(box, Qt::AlignCenter, "?");
    }
    // The step-record cursor is framed across every row, but only while stopped and when it lies
    // on this page.
    if (s_.player().stepRec() && !s_.playing()) {
        const int c = s_.player().cursor() - pg * STEPS;
        if (c >= 0 && c < STEPS) {
            const QRect top = cellRect(c, 0), bot = cellRect(c, int(rs.size()) - 1);
            g.setPen(QPen(tc(Tok::hi), 2));
            g.drawRect(QRect(top.topLeft(), bot.bottomRight()).adjusted(1, 1, -1, -1));
        }
    }
}

void SeqGrid::onHold() {
    // A hold selects only if a note was pressed, no drag has begun and the index is still valid.
    if (pressNote_ < 0 || dragged_ || pressNote_ >= static_cast<int>(pat().notes.size())) return;
    held_ = true;
    select(pressNote_);
}

void SeqGrid::mousePressEvent(QMouseEvent* e) {
    int step = 0, row = 0;
    pressNote_ = -1;
    pressStep_ = -1;
    // Every press clears the gesture state that the move and release handlers read.
    added_ = dragged_ = held_ = false;
    hold_->stop();
    if (!hit(e->pos(), step, row)) return;
    const auto rs = rows();
    SqPattern& p = pat();
    // Clicks past the pattern length do nothing.
    if (step >= p.len) return;
    const int at = noteAt(step, rs[size_t(row)]);
    // A right-click, or a click with Shift or Alt, only selects an existing note and never adds,
    // drags or deletes.
    const bool open =
        e->button() == Qt::RightButton || (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
    if (open) {
        if (at >= 0) select(at);
        return;
    }
    pressStep_ = step;
    // Pressing an existing note arms the hold timer. A release with no drag or hold then deletes
    // it.
    if (at >= 0) {
        pressNote_ = at;
        hold_->start();
        return;
    }
    // The new note starts at the pressed step with lastVel and takes its voice or pitch from the
    // row.
    SqNote n;
    n.s = step;
    n.v = lastVel;
    if (rs[size_t(row)].note < 0)
        n.k = rs[size_t(row)].voice;
    else
        n.m = rs[size_t(row)].note;
    p.notes.push_back(n);
    pressNote_ = static_cast<int>(p.notes.size()) - 1;
    added_ = true;
    s_.audition(s_.doc().cur, n);
    select(pressNote_);
    s_.changed();
    emit edited();
}

void SeqGrid::mouseMoveEvent(QMouseEvent* e) {
    // Only pitched notes can be lengthened by dragging.
    if (pressNote_ < 0 || sqIsDrum(track())) return;
    int step = 0, row = 0;
    // y is clamped just below the header, so a drag across the header still maps. If the point
    // still misses, the step comes from x alone.
    if (!hit(QPoint(e->pos().x(), std::max(e->pos().y(), HEAD_H + 1)), step, row)) {
        const double w = double(width() - labelW()) / STEPS;
        step = page() * STEPS + std::clamp(static_cast<int>((e->pos().x() - labelW()) / w), 0, STEPS - 1);
    }
    SqPattern& p = pat();
    if (pressNote_ >= static_cast<int>(p.notes.size())) return;
    SqNote& n = p.notes[size_t(pressNote_)];
    // The length runs from the note's start to the cursor, at least 1 and at most up to the
    // pattern end. With n.s = 4 and the cursor on step 7, the length is 4.
    const int len = std::clamp(step - n.s + 1, 1, p.len - n.s);
    // After a hold has selected the note, moving no longer resizes it.
    if (held_) return;
    // Resizing begins once the cursor leaves the pressed step, and continues even if it comes
    // back.
    if (step != pressStep_ || dragged_) {
        dragged_ = true;
        hold_->stop();
        if (len != n.l) {
            n.l = len;
            s_.changed();
            update();
            emit edited();
        }
    }
}

void SeqGrid::mouseReleaseEvent(QMouseEvent*) {
    const int at = pressNote_;
    pressNote_ = -1;
    hold_->stop();
    // Only a plain click on an existing note deletes it, one that added nothing, was not dragged
    // and was not held.
    if (at < 0 || added_ || dragged_ || held_) return;
    SqPattern& p = pat();
    if (at >= static_cast<int>(p.notes.size())) return;
    p.notes.erase(p.notes.begin() + at);
    // The selection is cleared because erasing shifts the indices of later notes.
    sel_ = -1;
    s_.changed();
    update();
    emit selectionChanged();
    emit edited();
}

} // namespace sv::gui
