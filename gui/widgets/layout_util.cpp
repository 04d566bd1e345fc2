// Small layout pieces the tabs share.
#include "gui/widgets/layout_util.hpp"

#include "gui/widgets/texts.hpp"

#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QWidget>

namespace sv::gui {

QLabel* fieldLabel(const QString& english, QWidget* parent) {
    auto* l = label(english, parent);
    l->setObjectName("svFieldLabel");
    l->setWordWrap(true);
    return l;
}

void WrapLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    setMinimumHeight(wordWrap() ? heightForWidth(width()) : 0);
}

void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once, so nothing finds or shows it before it is deleted.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace sv::gui
