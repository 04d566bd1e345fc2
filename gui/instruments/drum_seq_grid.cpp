// The step sequencer's grid and its painted cells.
#include "gui/instruments/drum_seq_grid.hpp"

#include "core/instruments/drums/drum_seq.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace sv::gui {

namespace {
// Pixels between neighbouring cells; rows are set apart by twice this, and the label column is
// followed by twice this as well.
constexpr int GAP = 3;
// Height of one row of cells and of a voice button; a stacked row holds two of these plus one GAP.
constexpr int ROW_H = 26;
constexpr int MIN_CELL = 20; // narrower cells move the voice button above its row
} // namespace

DsqCell::DsqCell(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(12, 20);
}

// A null step means the cell is off. The shade maps velocity into 0.35–1 so a quiet hit stays
// visible: v = 0.5 gives 0.35 + 0.325 = 0.675. Off cells get shade 0. Locked means the step has
// parameter locks, and uncertain means its chance is below 1.
void DsqCell::setStep(const DsqStep* s, bool beat, bool selected, bool playing) {
    on_ = s != nullptr;
    beat_ = beat;
    selected_ = selected;
    playing_ = playing;
    locked_ = s && !s->pl.empty();
    uncertain_ = s && s->p < 1;
    shade_ = s ? 0.35 + 0.65 * s->v : 0;
    setText(QString::fromStdString(dsqCellText(s)));
    setToolTip(tx(QString::fromStdString(dsqCellTip(s))));
    update();
}

// Paint order matters: the playing highlight fills the whole rect first, and the body is inset by
// 1px, so a rim of the highlight shows around it. Beat cells rest on the line colour and others on
// panel2. On cells use accent with alpha set to the shade.
void DsqCell::paintEvent(QPaintEvent*) {
    const Theme& t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = t.c(beat_ ? Tok::line : Tok::panel2);
    if (on_) {
        fill = t.c(Tok::accent);
        fill.setAlphaF(shade_);
    }
    p.setPen(Qt::NoPen);
    if (playing_) {
        p.setBrush(t.c(Tok::hi));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    p.setBrush(fill);
    QPen border(t.c(selected_ ? Tok::ink : Tok::line), selected_ ? 2 : 1);
    // Selection wins over uncertainty: a selected cell always gets a solid 2px border.
    if (uncertain_ && !selected_) border.setStyle(Qt::DashLine);
    p.setPen(border);
    p.drawRoundedRect(r, 3, 3);
    if (locked_) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.c(Tok::warn));
        p.drawEllipse(QPointF(r.right() - 4, r.top() + 4), 2.5, 2.5);
    }
    if (!text().isEmpty()) {
        QFont f = font();
        // Text size follows width, clamped to 8–11px: width 24 gives 24/3 + 2 = 10, and width 40
        // gives 15, clamped to 11.
        f.setPixelSize(std::max(8, std::min(11, width() / 3 + 2)));
        p.setFont(f);
        // Dark fills (shade above 0.6) switch the text to the background colour so it stays
        // readable.
        p.setPen(t.c(on_ && shade_ > 0.6 ? Tok::bg : Tok::ink));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
}

// Left and right presses act at once and never reach QAbstractButton, so the button's own click
// handling does not run for them; only other buttons go to the base class.
void DsqCell::mousePressEvent(QMouseEvent* e) {
    // Shift-click or right-click edits; a plain click toggles.
    if (e->button() == Qt::RightButton ||
        (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier))) {
        if (onEdit) onEdit();
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        if (onToggle) onToggle();
        e->accept();
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

// The release is swallowed, so nothing more happens after a press has already toggled or edited.
void DsqCell::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}

DsqGrid::DsqGrid(QWidget* parent) : QWidget(parent) {
    setObjectName("svDsqGrid");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy sp = sizePolicy();
    // Height-for-width lets layouts give the grid more height when rows stack.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Widgets are rebuilt from scratch, with one button and CELLS cells per voice. cells_ is
// row-major, so cell (r, c) sits at r*CELLS + c.
void DsqGrid::rebuild(const std::vector<std::string>& voices) {
    for (auto* b : buttons_)
        delete b;
    for (auto* c : cells_)
        delete c;
    buttons_.clear();
    cells_.clear();
    voices_ = voices;
    for (const auto& key : voices_) {
        auto* b = button(QString::fromStdString(dsVoiceLabel(key)), this);
        b->setObjectName("svDsqVoice");
        b->setFocusPolicy(Qt::NoFocus);
        setTip(b, QStringLiteral("Play %1").arg(QString::fromStdString(dsVoiceLabel(key))));
        connect(b, &QPushButton::clicked, this, [this, key] {
            if (onVoice) onVoice(key);
        });
        b->show();
        buttons_.push_back(b);
        for (int c = 0; c < CELLS; ++c) {
            auto* cell = new DsqCell(this);
            // The lambda reads page_ when clicked, so the same cell maps to the page shown: page
            // 1, column 3 is step 19.
            cell->onToggle = [this, key, c] {
                if (onToggle) onToggle(key, page_ * CELLS + c);
            };
            cell->onEdit = [this, key, c] {
                if (onEdit) onEdit(key, page_ * CELLS + c);
            };
            cell->show();
            cells_.push_back(cell);
        }
    }
    // The row count changed, so the height for a given width has too.
    updateGeometry();
}

void DsqGrid::showPattern(const DsqPattern& p, const std::vector<std::string>& voices, int page,
                          const std::string& selKey, int selStep, int playing) {
    // Widgets are only rebuilt when the voice list differs, so redrawing on every playing column
    // reuses them.
    if (voices != voices_) rebuild(voices);
    page_ = page;
    for (size_t r = 0; r < voices_.size(); ++r) {
        const std::string& key = voices_[r];
        const QString voice = tx(QString::fromStdString(dsVoiceLabel(key)));
        for (int c = 0; c < CELLS; ++c) {
            const int i = page * CELLS + c;
            DsqCell* cell = cells_[r * CELLS + static_cast<size_t>(c)];
            // Cells past the pattern length are hidden: with length 12, columns 12–15 of page 0
            // disappear.
            cell->setVisible(i < p.len);
            const DsqStep* s = i < p.len ? p.step(key, i) : nullptr;
            // Beats fall on every fourth absolute step. Selection needs both the voice and the
            // step to match, and `playing` is compared as an absolute step.
            cell->setStep(s, i % 4 == 0, key == selKey && i == selStep, i == playing);
            cell->setAccessibleName(
                QString::fromStdString(dsqCellLabel(voice.toStdString(), i, s != nullptr)));
        }
    }
    place();
}

int DsqGrid::labelWidth() const {
    // The label column is never narrower than 60px.
    int w = 60;
    for (auto* b : buttons_)
        w = std::max(w, b->sizeHint().width());
    return w;
}

bool DsqGrid::stackedAt(int w) const {
    // Stacks when the cells beside a label would fall below MIN_CELL. With label 60 and w = 500,
    // (500 − 60 − 6 − 45) / 16 = 24, so rows are not stacked. With w = 400 the result is 18, so
    // they stack.
    return (w - labelWidth() - GAP * 2 - (CELLS - 1) * GAP) / CELLS < MIN_CELL;
}

int DsqGrid::heightForWidth(int w) const {
    const int rows = static_cast<int>(voices_.size());
    if (!rows) return 0;
    const int rowH = stackedAt(w) ? ROW_H * 2 + GAP : ROW_H;
    // Matches place(). Three unstacked rows are 3·26 + 2·6 = 90. Stacked rows are 55 each: button,
    // GAP, then cells.
    return rows * rowH + (rows - 1) * GAP * 2;
}

QSize DsqGrid::sizeHint() const {
    // The preferred width gives 28px cells beside the label.
    const int w = labelWidth() + CELLS * (28 + GAP);
    return {w, heightForWidth(w)};
}

QSize DsqGrid::minimumSizeHint() const {
    // The minimum allows 12px cells with no label; at that width stackedAt is true, since
    // labelWidth is at least 60.
    return {CELLS * (12 + GAP), heightForWidth(CELLS * (12 + GAP))};
}

void DsqGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void DsqGrid::place() {
    const int w = width();
    stacked_ = stackedAt(w);
    // When stacked, the cells start at x = 0 beneath their button, so no label width is reserved.
    const int lw = stacked_ ? 0 : labelWidth() + GAP * 2;
    // Cell width is clamped to 12–40px, so very wide windows do not stretch cells and narrow ones
    // keep them clickable.
    const int cell = std::max(12, std::min(40, (w - lw - (CELLS - 1) * GAP) / CELLS));
    int y = 0;
    for (size_t r = 0; r < voices_.size(); ++r) {
        QPushButton* b = buttons_[r];
        if (stacked_) {
            b->setGeometry(0, y, std::min(w, b->sizeHint().width()), ROW_H);
            y += ROW_H + GAP;
        } else {
            b->setGeometry(0, y, labelWidth(), ROW_H);
        }
        for (int c = 0; c < CELLS; ++c)
            cells_[r * CELLS + static_cast<size_t>(c)]->setGeometry(lw + c * (cell + GAP), y + 1, cell,
                                                                    ROW_H - 2);
        y += ROW_H + GAP * 2;
    }
}

} // namespace sv::gui
