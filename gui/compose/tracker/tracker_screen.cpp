// Painting and input of the tracker screen.
#include "gui/compose/tracker/tracker_screen.hpp"

#include "core/util/number.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace sv::gui {
namespace {

// PAD is the outer margin in pixels. SONG_VISIBLE is how many song rows show at once, since the
// song screen scrolls.
constexpr int PAD = 8;
constexpr int SONG_VISIBLE = 16;

QColor alpha(Tok t, int a) {
    QColor c = tc(t);
    c.setAlpha(a);
    return c;
}

} // namespace

// Converts a Qt key press into the tracker's own key record, naming keys like browser key values
// ("ArrowUp", " "). It returns nullopt for keys the tracker does not know.
std::optional<TkKey> tkKeyFromQt(int key, Qt::KeyboardModifiers mods, const QString& text) {
    TkKey k;
    k.ctrl = mods.testFlag(Qt::ControlModifier);
    k.alt = mods.testFlag(Qt::AltModifier);
    k.shift = mods.testFlag(Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_Up:
        k.key = "ArrowUp";
        return k;
    case Qt::Key_Down:
        k.key = "ArrowDown";
        return k;
    case Qt::Key_Left:
        k.key = "ArrowLeft";
        return k;
    case Qt::Key_Right:
        k.key = "ArrowRight";
        return k;
    case Qt::Key_PageUp:
        k.key = "PageUp";
        return k;
    case Qt::Key_PageDown:
        k.key = "PageDown";
        return k;
    case Qt::Key_Home:
        k.key = "Home";
        return k;
    case Qt::Key_End:
        k.key = "End";
        return k;
    case Qt::Key_Tab:
        k.key = "Tab";
        return k;
    // Qt reports Shift+Tab as Backtab, so it is folded back into Tab with shift set.
    case Qt::Key_Backtab:
        k.key = "Tab";
        k.shift = true;
        return k;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        k.key = "Enter";
        return k;
    case Qt::Key_Escape:
        k.key = "Escape";
        return k;
    case Qt::Key_Backspace:
        k.key = "Backspace";
        return k;
    case Qt::Key_Delete:
        k.key = "Delete";
        return k;
    case Qt::Key_Insert:
        k.key = "Insert";
        return k;
    case Qt::Key_Space:
        k.key = " ";
        return k;
    default:
        break;
    }
    // Letters by key code, so Ctrl and Alt combinations read the same on every layout.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        k.key = std::string(1, char('a' + (key - Qt::Key_A)));
        return k;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        k.key = std::string(1, char('0' + (key - Qt::Key_0)));
        return k;
    }
    // For these four keys the Qt key code equals the ASCII character, so the code can be cast
    // directly.
    if (key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight || key == Qt::Key_Semicolon ||
        key == Qt::Key_QuoteLeft) {
        k.key = std::string(1, char(key));
        return k;
    }
    // The last fallback accepts a single printable ASCII character from the typed text,
    // lowercased.
    if (text.size() == 1 && text[0].unicode() < 128 && text[0].isPrint()) {
        k.key = std::string(1, char(text[0].toLower().unicode()));
        return k;
    }
    return std::nullopt;
}

TrackerScreen::TrackerScreen(TkEditor& ed, QWidget* parent) : QWidget(parent), ed_(ed) {
    setObjectName("svTrackerScreen");
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole rectangle itself, so Qt can skip clearing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QFont TrackerScreen::mono() const {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system fixed-width font is used at the widget's point size, but never below 9 points.
    f.setPointSizeF(std::max(9.0, font().pointSizeF()));
    return f;
}

// Every column and cell position is measured in multiples of this width of a "0".
int TrackerScreen::cw() const {
    return QFontMetrics(mono()).horizontalAdvance(QLatin1Char('0'));
}
int TrackerScreen::rh() const {
    return QFontMetrics(mono()).height() + 4;
}
// Above the grid sit the breadcrumbs, the heading and a blank line. The column titles are drawn at
// gridTop, and the first data row starts one row height below it.
int TrackerScreen::gridTop() const {
    return PAD + 3 * rh();
}

std::vector<TrackerScreen::Column> TrackerScreen::columns() const {
    std::vector<Column> c;
    switch (ed_.screen) {
    case TkScreen::Song:
    case TkScreen::Mixer:
        for (int t = 0; t < ed_.doc.ch; ++t)
            c.push_back({t, 3, 0, QString::number(t + 1)});
        break;
    case TkScreen::Chain:
        c = {{0, 2, 0, "PH"}, {1, 3, 0, "TSP"}};
        break;
    case TkScreen::Phrase:
        c = {{0, 3, 0, "N"},   {1, 2, 0, "V"}, {2, 2, 0, "I"},   {3, 3, 0, "FX1"}, {4, 2, 0, ""},
             {5, 3, 0, "FX2"}, {6, 2, 0, ""},  {7, 3, 0, "FX3"}, {8, 2, 0, ""}};
        break;
    case TkScreen::Table:
        c = {{0, 2, 0, "N"},   {1, 2, 0, "V"}, {2, 3, 0, "FX1"}, {3, 2, 0, ""},
             {4, 3, 0, "FX2"}, {5, 2, 0, ""},  {6, 3, 0, "FX3"}, {7, 2, 0, ""}};
        break;
    case TkScreen::Groove:
        c = {{0, 5, 0, "TICKS"}};
        break;
    case TkScreen::Inst:
        c = {{0, 18, 0, ""}};
        break;
    }
    // The row label column: two hex digits, or a field name on the instrument and mixer screens.
    const int label = ed_.screen == TkScreen::Inst ? 7 : ed_.screen == TkScreen::Mixer ? 4 : 3;
    int x = PAD + label * cw();
    for (auto& col : c) {
        col.x = x;
        x += (col.chars + 1) * cw();
    }
    return c;
}

int TrackerScreen::visibleRows() const {
    return ed_.screen == TkScreen::Song ? SONG_VISIBLE : ed_.rows();
}

QSize TrackerScreen::sizeHint() const {
    const auto c = columns();
    // The Groove screen adds room for its bar graph. The width never drops below 44 characters,
    // and the height allows at least 16 rows plus the title row.
    int w = c.empty() ? 200 : c.back().x + (c.back().chars + 1) * cw() + PAD;
    if (ed_.screen == TkScreen::Groove) w += 25 * cw();
    w = std::max(w, PAD * 2 + 44 * cw());
    return {w, gridTop() + (std::max(visibleRows(), 16) + 1) * rh() + PAD};
}

// Only the song screen scrolls. The top row moves just enough to keep the cursor in view. For
// example, with top_ 0 and the cursor on row 20, top_ becomes 5.
void TrackerScreen::follow() {
    if (ed_.screen != TkScreen::Song) {
        top_ = 0;
        return;
    }
    const int r = ed_.here().row;
    if (r < top_) top_ = r;
    if (r >= top_ + SONG_VISIBLE) top_ = r - SONG_VISIBLE + 1;
    top_ = std::clamp(top_, 0, TK_IDS - SONG_VISIBLE);
}

void TrackerScreen::refresh() {
    follow();
    updateGeometry();
    update();
}

void TrackerScreen::setMarks(const TkPlayMarks& m) {
    marks_ = m;
    update();
}

QRect TrackerScreen::cellRect(int row, int col) const {
    const auto c = columns();
    for (const auto& x : c)
        if (x.col == col)
            return {x.x - cw() / 2, gridTop() + (row - top_ + 1) * rh(), (x.chars + 1) * cw(), rh()};
    return {};
}

std::optional<std::pair<int, int>> TrackerScreen::cellAt(const QPoint& p) const {
    // Integer division truncates toward zero, so points just above gridTop would map to a real
    // row. The explicit y check rejects them, and the title row as well.
    const int r = (p.y() - gridTop()) / rh() - 1 + top_;
    if (p.y() < gridTop() + rh() || r >= top_ + visibleRows() || r >= ed_.rows()) return std::nullopt;
    for (const auto& x : columns())
        if (p.x() >= x.x - cw() / 2 && p.x() < x.x + (x.chars + 1) * cw() - cw() / 2)
            return std::make_pair(r, x.col);
    return std::nullopt;
}

QString TrackerScreen::cellText(int row, int col, bool& empty) const {
    const TkSong& s = ed_.doc;
    empty = false;
    switch (ed_.screen) {
    case TkScreen::Inst: {
        const TkInst& in = tkInstAt(s, ed_.inst);
        const std::string f = ed_.instFields()[size_t(row)];
        // Values are cut to the 18 characters of the instrument screen's single column.
        auto cut = [](std::string t) {
            if (t.size() > 18) t.resize(18);
            return q(t);
        };
        if (f == "NAME") return q(in.name);
        if (f == "TYPE") return q(in.type).toUpper();
        if (f == "PATCH") {
            if (in.src == "current") return "SYNTH TAB";
            // The stored source has its first two characters dropped when it is longer than two.
            return cut(in.src.size() > 2 ? in.src.substr(2) : in.src);
        }
        if (f == "CHAN") return QString::number(in.ch);
        if (f == "BANK") return in.bank == 1 ? "1 PERC" : "0 KIT";
        if (f == "KIT") return in.kit.empty() ? QString("GLOBAL") : cut(in.kit);
        if (f == "SAMPLE") {
            empty = in.smp.empty();
            return empty ? QString("--") : cut(in.smp);
        }
        if (f == "MODE") return in.mode == "slice" ? "SLICE" : "PITCH";
        if (f == "VOL") return q(tkHex(in.vol));
        if (f == "TSP") return q(tkHexSigned(in.tsp));
        if (f == "TABLE") return q(tkHex(tkInstTable(s, ed_.inst)));
        if (f == "SPD") return q(tkHex(in.tic));
        return {};
    }
    case TkScreen::Mixer: {
        // Mixer rows are fixed: 0 is volume, 1 is mute and 2 is solo, matching the labels in
        // paintEvent.
        const auto& t = s.tracks[size_t(col)];
        if (row == 0) return q(tkHex(t.vol));
        const bool on = row == 1 ? t.mute : t.solo;
        empty = !on;
        return on ? "ON" : "--";
    }
    default:
        break;
    }
    const TkGridRef g = ed_.grid();
    const int v = tkGridGet(s, g, row, col);
    empty = tkGridIsEmpty(g, col, v);
    const bool cmd = tkIsCmdCol(ed_.screen, col);
    if (ed_.screen == TkScreen::Phrase && col == 0) {
        if (v == -1) return "---";
        if (v == TK_OFF) return "OFF";
        const int i = tkPhraseAt(s, g.id).rows[size_t(row)].i;
        // A row with no instrument (-1) is shown using instrument 0.
        const TkInst& in = tkInstAt(s, i < 0 ? 0 : i);
        if (in.type == "drum") return q(tkDrumAbbrev(tkDrumVoice(v, in.bank))) + " ";
        if (in.type == "sample" && in.mode == "slice")
            return QStringLiteral("S%1").arg(mod(v - 60, 100) + 1, 2, 10, QChar('0'));
        return q(tkNoteName(v));
    }
    if (cmd) return v < 0 ? QString("---") : QString(TK_FX[size_t(v)].shown);
    // The columns after each command hold its parameter. A parameter shows as empty whenever the
    // command to its left is unset, whatever value is stored.
    if ((ed_.screen == TkScreen::Phrase && col >= 4) || (ed_.screen == TkScreen::Table && col >= 3)) {
        const int code = tkGridGet(s, g, row, col - 1);
        empty = code < 0;
        return code < 0 ? QString("--") : q(tkHex(v));
    }
    if (ed_.screen == TkScreen::Chain && col == 1) {
        // A transpose counts as empty only when the row has no phrase and the value is 0.
        empty = tkChainAt(s, g.id).rows[size_t(row)].p < 0 && v == 0;
        return empty ? QString("--") : q(tkHexSigned(v));
    }
    if (ed_.screen == TkScreen::Table && col == 0) return empty ? QString("--") : q(tkHexSigned(v));
    return empty ? QString("--") : q(tkHex(v));
}

std::vector<std::pair<QRect, TkScreen>> TrackerScreen::crumbRects() const {
    std::vector<std::pair<QRect, TkScreen>> out;
    int x = PAD;
    const QFontMetrics fm(mono());
    for (const auto& [text, s] : ed_.crumbs()) {
        const int w = fm.horizontalAdvance(q(text));
        out.push_back({QRect(x, PAD, w, rh()), s});
        // The breadcrumbs are laid out left to right, each advanced by its text width plus the
        // separator's width, so clicks hit the same boxes paint uses.
        x += w + fm.horizontalAdvance(QStringLiteral(" \u203a "));
    }
    return out;
}

void TrackerScreen::paintEvent(QPaintEvent*) {
    // The scroll position is fixed here too, so a repaint without refresh() still keeps the cursor
    // in view.
    follow();
    QPainter p(this);
    p.fillRect(rect(), tc(Tok::tkbg));
    const QFont f = mono();
    QFont bold = f;
    bold.setBold(true);
    p.setFont(f);
    const int w = cw(), h = rh();
    const QFontMetrics fm(f);
    auto text = [&](int x, int y, const QString& s, Tok colour) {
        p.setPen(tc(colour));
        p.drawText(QRect(x, y, fm.horizontalAdvance(s) + 2, h), Qt::AlignLeft | Qt::AlignVCenter, s);
    };
    // Breadcrumbs, with the record mark on the right.
    const auto crumbs = ed_.crumbs();
    const auto rects = crumbRects();
    for (size_t i = 0; i < crumbs.size(); ++i) {
        const bool here = crumbs[i].second == ed_.screen;
        text(rects[i].first.x(), PAD, q(crumbs[i].first), here ? Tok::tkink : Tok::tkdim);
        if (i + 1 < crumbs.size())
            text(rects[i].first.right() + 1, PAD, QStringLiteral(" \u203a "), Tok::tkdim);
    }
    if (ed_.rec) {
        const QString rec = tx("\u25cf REC");
        text(width() - PAD - fm.horizontalAdvance(rec) - 2, PAD, rec, Tok::tkplay);
    }
    p.setFont(bold);
    const QString head = q(ed_.heading());
    text(PAD, PAD + h, head, Tok::tkink);
    p.setFont(f);
    text(PAD + QFontMetrics(bold).horizontalAdvance(head) + w * 2, PAD + h, q(ed_.subtitle()), Tok::tkdim);

    const auto cols = columns();
    const int gy = gridTop();
    const TkScreen scr = ed_.screen;
    for (const auto& c : cols) {
        Tok colour = Tok::tkdim;
        // On the Song and Mixer screens, each muted track's title is dimmed and struck through.
        if ((scr == TkScreen::Song || scr == TkScreen::Mixer) && (ed_.doc.tracks[size_t(c.col)].mute))
            colour = Tok::tkmute;
        text(c.x, gy, c.title, colour);
        if ((scr == TkScreen::Song || scr == TkScreen::Mixer) && ed_.doc.tracks[size_t(c.col)].mute) {
            p.setPen(tc(Tok::tkmute));
            p.drawLine(c.x, gy + h / 2, c.x + fm.horizontalAdvance(c.title), gy + h / 2);
        }
    }
    const auto sel = ed_.rect();
    const auto& cur = ed_.here();
    const int rows = std::min(visibleRows(), ed_.rows() - top_);
    static const char* MIX_ROWS[] = {"VOL", "MUT", "SOL"};
    for (int i = 0; i < rows; ++i) {
        const int row = top_ + i;
        const int y = gy + (i + 1) * h;
        // The row label: beats marked on every fourth row.
        QString lab;
        if (scr == TkScreen::Inst)
            lab = q(ed_.instFields()[size_t(row)]);
        else if (scr == TkScreen::Mixer)
            lab = MIX_ROWS[row];
        else
            lab = q(tkHex(row));
        // Every fourth row gets a faint band, except on the Inst and Mixer screens where rows are
        // fields.
        const bool beat = scr != TkScreen::Inst && scr != TkScreen::Mixer && row % 4 == 0;
        if (beat) p.fillRect(QRect(0, y, width(), h), alpha(Tok::tkdim, 28));
        text(PAD, y, lab, beat ? Tok::tkhi : Tok::tkdim);
        for (const auto& c : cols) {
            const QRect cell(c.x - w / 2, y, (c.chars + 1) * w, h);
            bool playing = false;
            // A cell is marked as playing when any active track is at this row of the same chain,
            // phrase, table or groove being edited. On the Song screen the track must also own the
            // column.
            if (marks_.on) {
                for (int t = 0; t < TK_TRACKS && !playing; ++t) {
                    if (!marks_.active[size_t(t)]) continue;
                    switch (scr) {
                    case TkScreen::Song:
                        playing = c.col == t && marks_.songRow[size_t(t)] == row;
                        break;
                    case TkScreen::Chain:
                        playing = marks_.chain[size_t(t)] == ed_.chain && marks_.chainRow[size_t(t)] == row;
                        break;
                    case TkScreen::Phrase:
                        playing =
                            marks_.phrase[size_t(t)] == ed_.phrase && marks_.phraseRow[size_t(t)] == row;
                        break;
                    case TkScreen::Table:
                        playing = marks_.table[size_t(t)] == ed_.table && marks_.tableRow[size_t(t)] == row;
                        break;
                    case TkScreen::Groove:
                        playing = marks_.groove[size_t(t)] == ed_.groove &&
                                  mod(marks_.groovePos[size_t(t)] - 1,
                                      int(tkGrooveValues(ed_.doc, ed_.groove).size())) == row;
                        break;
                    default:
                        break;
                    }
                }
            }
            const bool inSel =
                sel && row >= sel->r0 && row <= sel->r1 && c.col >= sel->c0 && c.col <= sel->c1;
            const bool isCur = row == cur.row && c.col == cur.col;
            // The play mark, the selection and the cursor are painted in that order, so the cursor
            // covers the others. Its text is drawn in the background colour to stay readable.
            if (playing) p.fillRect(cell, alpha(Tok::tkplay, 70));
            if (inSel) p.fillRect(cell, alpha(Tok::tksel, 90));
            if (isCur) {
                p.fillRect(cell, tc(Tok::tksel));
            }
            bool empty = false;
            const QString s = cellText(row, c.col, empty);
            Tok colour = empty ? Tok::tkdim : tkIsCmdCol(scr, c.col) ? Tok::tkfx : Tok::tkink;
            if (isCur) colour = Tok::tkbg;
            text(c.x, y, s, colour);
        }
        if (scr == TkScreen::Groove) {
            const int v = tkGridGet(ed_.doc, ed_.grid(), row, 0);
            // The groove bar shows one block per tick, capped at 24. A value of 0 reads "skip",
            // and negative values draw nothing.
            const int x = cols[0].x + 7 * w;
            if (v == 0)
                text(x, y, QStringLiteral("skip"), Tok::tkdim);
            else if (v > 0)
                text(x, y, QString(std::min(v, 24), QChar(0x2588)), Tok::tkhi);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(tc(Tok::tkhi), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

bool TrackerScreen::event(QEvent* e) {
    // Accepting ShortcutOverride keeps window shortcuts from taking keys the screen has an action
    // for.
    if (e->type() == QEvent::ShortcutOverride) {
        // The screen's own keys win over window shortcuts while it has the focus.
        auto* k = static_cast<QKeyEvent*>(e);
        if (auto key = tkKeyFromQt(k->key(), k->modifiers(), k->text())) {
            if (tkKeyAction(*key, {ed_.screen, ed_.here().col}).act != TkAct::None) {
                e->accept();
                return true;
            }
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab and Backtab would otherwise move focus inside QWidget::event, so they are sent to
        // keyPressEvent directly.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void TrackerScreen::keyPressEvent(QKeyEvent* e) {
    auto key = tkKeyFromQt(e->key(), e->modifiers(), e->text());
    // Held keys repeat moves and values, never notes or playback.
    if (!key) {
        QWidget::keyPressEvent(e);
        return;
    }
    const TkAction a = tkKeyAction(*key, {ed_.screen, ed_.here().col});
    if (e->isAutoRepeat() &&
        (a.act == TkAct::Note || a.act == TkAct::PlayScreen || a.act == TkAct::PlaySong)) {
        e->accept();
        return;
    }
    // If the editor does not use the action, the key goes on to the base class and from there to
    // the parent.
    if (!ed_.apply(a)) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    refresh();
    emit edited();
}

void TrackerScreen::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pt = e->position().toPoint();
    const auto rects = crumbRects();
    // Breadcrumb clicks are tested before grid cells.
    for (const auto& [r, s] : rects)
        if (r.contains(pt)) {
            ed_.view(s);
            refresh();
            emit edited();
            return;
        }
    if (auto c = cellAt(pt)) {
        ed_.here() = {c->first, c->second};
        // Holding Shift keeps the selection while the cursor moves.
        if (!e->modifiers().testFlag(Qt::ShiftModifier)) ed_.sel.reset();
        refresh();
        emit edited();
    }
}

void TrackerScreen::mouseDoubleClickEvent(QMouseEvent* e) {
    const auto c = cellAt(e->position().toPoint());
    if (!c) return;
    ed_.here() = {c->first, c->second};
    const TkScreen s = ed_.screen;
    // Double-click opens the item under the cursor when there is one: a filled song cell, a
    // chain's phrase cell, the phrase instrument column, or any instrument field. Otherwise it
    // inserts.
    const bool opens = (s == TkScreen::Song && tkSongCell(ed_.doc, c->first, c->second) >= 0) ||
                       (s == TkScreen::Chain && c->second == 0 &&
                        tkChainAt(ed_.doc, ed_.chain).rows[size_t(c->first)].p >= 0) ||
                       (s == TkScreen::Phrase && c->second == 2) || s == TkScreen::Inst;
    if (opens)
        ed_.open();
    else
        ed_.insert();
    refresh();
    emit edited();
}

void TrackerScreen::wheelEvent(QWheelEvent* e) {
    const auto c = cellAt(e->position().toPoint());
    // The wheel event is ignored off the grid or on a purely horizontal scroll, so it passes on to
    // the parent.
    if (!c || e->angleDelta().y() == 0) {
        e->ignore();
        return;
    }
    ed_.here() = {c->first, c->second};
    // One wheel event steps the value by 1 in the wheel's direction, with Shift passed on to
    // change.
    ed_.change(e->angleDelta().y() > 0 ? 1 : -1, e->modifiers().testFlag(Qt::ShiftModifier));
    e->accept();
    refresh();
    emit edited();
}

} // namespace sv::gui
