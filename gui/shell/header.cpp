// The header, left to right: brand, group and tab bars, "Instrument", "Vol", "Stop all", full
// screen, "⚙ Options" and the save status. It wraps onto a second row on narrow windows.
#include "gui/shell/header.hpp"

#include "gui/shell/tab_strip.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <array>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

namespace {
// A label and its control kept together when the row wraps.
QWidget* pair(QWidget* parent, QLabel* l, QWidget* control) {
    // Keeps a muted caption and its control in one widget so the flow layout moves them together;
    // setBuddy links the caption to the control.
    auto* w = new QWidget(parent);
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    l->setProperty("muted", true);
    lay->addWidget(l);
    lay->addWidget(control);
    l->setBuddy(control);
    return w;
}
} // namespace

// Row one holds the brand, group bar and tab strip; the right-aligned flow of controls is placed
// by arrange, either at the end of row one or as rows of its own below it.
Header::Header(QWidget* parent) : QWidget(parent) {
    setObjectName("svHeader");
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(12, 8, 12, 8);
    outer_->setSpacing(6);
    row1_ = new QHBoxLayout;
    row1_->setSpacing(10);
    outer_->addLayout(row1_);

    brand_ = plainLabel(QStringLiteral("Sonorvale"), this);
    brand_->setObjectName("svBrand");
    QFont bf = brand_->font();
    bf.setPointSizeF(bf.pointSizeF() * 1.2);
    brand_->setFont(bf);
    row1_->addWidget(brand_);

    groupBar_ = new QWidget(this);
    groupBar_->setObjectName("svGroupBar");
    auto* gl = new QHBoxLayout(groupBar_);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(2);
    row1_->addWidget(groupBar_);

    tabs_ = new TabStrip(this);
    row1_->addWidget(tabs_, 1);

    controls_ = new QWidget(this);
    controls_->setObjectName("svHeaderControls");
    auto* flow = new FlowLayout(controls_, 10, 6);
    flow->setRightAligned(true);

    inst_ = new QComboBox;
    inst_->setObjectName("svInstrument");
    inst_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    inst_->setMinimumContentsLength(12);
    setTip(inst_, "Instrument for theory, composition and default layers");
    captions_.push_back(label("Instrument"));
    flow->addWidget(pair(controls_, captions_.back(), inst_));

    vol_ = new QSlider(Qt::Horizontal);
    vol_->setObjectName("svVol");
    // Volume is held as a whole number 0 to 100; a page step of 10 is 0.1.
    vol_->setRange(0, 100); // hundredths: 0 to 1 in steps of 0.01
    vol_->setSingleStep(1);
    vol_->setPageStep(10);
    vol_->setFixedWidth(96);
    captions_.push_back(label("Vol"));
    setTip(vol_, "Vol");
    flow->addWidget(pair(controls_, captions_.back(), vol_));

    stop_ = button("Stop all", controls_);
    stop_->setObjectName("svStopAll");
    flow->addWidget(stop_);

    // The button is "⛶"; common fonts lack that sign, so the same corners are drawn as its icon.
    full_ = new QPushButton(controls_);
    full_->setObjectName("svFullScreen");
    full_->setAccessibleName(QStringLiteral("⛶"));
    paintFullScreenIcon();
    // The icon's pen uses the theme's ink colour, so it is repainted whenever the theme changes.
    connect(&Theme::instance(), &Theme::changed, full_, [this] { paintFullScreenIcon(); });
    full_->setCheckable(true);
    showFullScreenState(false);
    flow->addWidget(full_);

    options_ = button("⚙ Options", controls_);
    options_->setObjectName("svOptionsButton");
    flow->addWidget(options_);

    save_ = new QLabel(controls_);
    save_->setObjectName("svSaveStatus");
    save_->setTextFormat(Qt::PlainText);
    flow->addWidget(save_);

    // The filter watches the controls for LayoutRequest, which eventFilter uses to re-fit the
    // header.
    controls_->installEventFilter(this);
    // The first call always places the controls, since arranged_ is still false.
    arrange(true);
}

bool Header::eventFilter(QObject* o, QEvent* e) {
    // Controls change size when styled or retitled: the header follows once the layout settles.
    if (o == controls_ && e->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] {
            arrange(width() >= ONE_ROW_MIN_WIDTH);
            controls_->setMinimumWidth(oneRow_ ? controls_->layout()->sizeHint().width() : 0);
            fitHeight();
        });
    return QWidget::eventFilter(o, e);
}

QPushButton* Header::groupButton(const std::string& group) const {
    auto it = groupButtons_.find(group);
    return it == groupButtons_.end() ? nullptr : it->second;
}

void Header::setGroups(const std::vector<std::pair<std::string, QString>>& groups) {
    // Old buttons are deleted later, but the map is cleared at once, so groupButton finds only the
    // new ones.
    for (auto& [k, b] : groupButtons_) b->deleteLater();
    groupButtons_.clear();
    for (const auto& [key, en] : groups) {
        auto* b = button(en, groupBar_);
        b->setObjectName(QString::fromStdString("svGroup_" + key));
        groupBar_->layout()->addWidget(b);
        groupButtons_[key] = b;
        connect(b, &QPushButton::clicked, this, [this, key] { emit groupPressed(key); });
    }
    // An empty group list hides the bar, so it takes no room.
    groupBar_->setVisible(!groups.empty());
}

void Header::setActiveGroup(const std::string& group) {
    for (auto& [k, b] : groupButtons_) {
        b->setProperty("selected", k == group);
        // A style does not redraw on a dynamic property change by itself; unpolish and polish make
        // rules on "selected" apply again.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

// An outside combo box takes the built-in one's place with the same name, size rules and tip; the
// caption's buddy moves to it, and the minimum width is redone because the new box may differ in
// width.
void Header::setInstrumentBox(QComboBox* box) {
    QWidget* holder = inst_->parentWidget();
    box->setObjectName("svInstrument");
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    setTip(box, "Instrument for theory, composition and default layers");
    holder->layout()->replaceWidget(inst_, box);
    if (auto* l = holder->findChild<QLabel*>()) l->setBuddy(box);
    inst_->deleteLater();
    inst_ = box;
    controls_->setMinimumWidth(oneRow_ ? controls_->layout()->sizeHint().width() : 0);
}

void Header::paintFullScreenIcon() {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels, so the 16×16 icon stays sharp on high-density screens.
    QPixmap pm(QSize(16, 16) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tc(Tok::ink), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Each tuple is a corner with its inward directions; with a=2, b=14, k=4.5 the corner (14, 2,
    // -1, 1) draws from (14,2) to (9.5,2) and down to (14,6.5), the top-right bracket.
    const double a = 2, b = 14, k = 4.5;
    for (auto [x, y, dx, dy] : {std::array<double, 4>{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1}}) {
        p.drawLine(QPointF(x, y), QPointF(x + dx * k, y));
        p.drawLine(QPointF(x, y), QPointF(x, y + dy * k));
    }
    p.end();
    full_->setIcon(QIcon(pm));
    full_->setIconSize(QSize(16, 16));
}

void Header::showFullScreenState(bool on) {
    full_->setChecked(on);
    // The accessible description reads "pressed" only while full screen is on.
    full_->setAccessibleDescription(on ? QStringLiteral("pressed") : QString());
    setTip(full_, on ? "Exit full screen (F11)" : "Full screen (F11)");
}

void Header::arrange(bool oneRow) {
    // Returns early unless this is the first call or the mode changes, so ordinary resizes do not
    // move widgets between layouts.
    if (arranged_ && oneRow == oneRow_) return;
    arranged_ = true;
    oneRow_ = oneRow;
    // Removing from both layouts clears the controls from whichever one holds them, so they are
    // added back only once.
    row1_->removeWidget(controls_);
    outer_->removeWidget(controls_);
    // The tab bar keeps the brand's row at every width (it scrolls sideways); narrow windows give
    // the controls rows of their own below it.
    if (row1_->indexOf(tabs_) < 0) row1_->insertWidget(2, tabs_, 1);
    // In one row the controls keep their natural width; below it they wrap within the header.
    controls_->setMinimumWidth(oneRow ? controls_->layout()->sizeHint().width() : 0);
    // In one row the controls sit last on the brand's row with no stretch; wrapped, they become
    // the outer layout's second item.
    if (oneRow) row1_->addWidget(controls_, 0);
    else outer_->addWidget(controls_);
    fitHeight();
}

void Header::fitHeight() {
    // The wrapped controls decide the header's height; layouts alone do not pass it up.
    const QMargins m = outer_->contentsMargins();
    // Height is the margins plus row one, plus spacing and the controls' wrapped height at the
    // inner width; with margins 8 and 8, row one 30, spacing 6 and controls 60, that is 112.
    int h = m.top() + m.bottom() + row1_->sizeHint().height();
    if (!oneRow_) h += outer_->spacing() + controls_->layout()->heightForWidth(width() - m.left() - m.right());
    // The height is set only when it changes, so setting it does not start another round of
    // layout.
    if (h != height()) setFixedHeight(h);
}

void Header::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Captions and brand hide below their width limits to leave room for the controls.
    for (QLabel* c : captions_) c->setVisible(width() >= CAPTIONS_MIN_WIDTH);
    brand_->setVisible(width() >= BRAND_MIN_WIDTH);
    arrange(width() >= ONE_ROW_MIN_WIDTH);
    // arrange may return early without fitting, but a new width changes how far the controls wrap,
    // so the height is refitted every time.
    fitHeight();
}

} // namespace sv::gui
