// The banner line under the header: start-up errors, safe start, crash notices and other messages.
#include "gui/shell/banner.hpp"

#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sv::gui {

// Builds the banner hidden: a wrapping label above a flow-layout row named "svBannerButtons",
// which showMessage later finds by that name; it stays hidden until a message is shown.
Banner::Banner(QWidget* parent) : QWidget(parent) {
    setObjectName("svBanner");
    setAttribute(Qt::WA_StyledBackground);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 8, 12, 8);
    lay->setSpacing(6);
    text_ = new QLabel(this);
    text_->setObjectName("svBannerText");
    // Plain text, so characters in a message that look like markup show as typed.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    lay->addWidget(text_);
    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(row, 6, 6);
    row->setLayout(flow);
    row->setObjectName("svBannerButtons");
    lay->addWidget(row);
    hide();
}

void Banner::showMessage(const QString& kind, const QString& text, std::vector<BannerButton> buttons) {
    kind_ = kind;
    text_->setText(text);
    auto* row = findChild<QWidget*>("svBannerButtons");
    // Old buttons stay children until the event loop deletes them, so each is taken from the
    // layout, flagged "svGone" and hidden at once; buttonFor skips flagged buttons, so a lookup
    // straight after a replace finds only the new ones.
    for (auto* b : row->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        row->layout()->removeWidget(b);
        b->setProperty("svGone", true);
        b->hide();
        b->deleteLater();
    }
    for (auto& item : buttons) {
        auto* b = button(item.english, row);
        row->layout()->addWidget(b);
        // The callback and the closes flag are copied into the lambda; dismiss runs before the
        // callback, so a callback that shows a new message is not hidden by it.
        connect(b, &QPushButton::clicked, this, [this, fn = item.onClick, closes = item.closes] {
            if (closes) dismiss();
            if (fn) fn();
        });
    }
    // With no buttons the row is hidden, so no empty gap shows under the text.
    row->setVisible(!buttons.empty());
    show();
}

bool Banner::showIfFree(const QString& kind, const QString& text, std::vector<BannerButton> buttons) {
    // A message counts as showing while kind_ is non-empty, so a message shown with an empty kind
    // never blocks this.
    if (!kind_.isEmpty()) return false;
    showMessage(kind, text, std::move(buttons));
    return true;
}

void Banner::dismiss() {
    // Only a dismiss that actually puts a message away emits dismissed; calling it again emits
    // nothing.
    const bool was = !kind_.isEmpty();
    kind_.clear();
    hide();
    if (was) emit dismissed();
}

// After dismiss the label still holds the old words, so the answer is taken from kind_ and is
// empty then.
QString Banner::text() const { return kind_.isEmpty() ? QString() : text_->text(); }

QPushButton* Banner::buttonFor(const QString& en) const {
    for (auto* b : findChildren<QPushButton*>())
        if (english(b) == en && !b->property("svGone").toBool()) return b;
    return nullptr;
}

} // namespace sv::gui
