// A scroll area whose page takes the height its wrapping rows need at the viewport's width.
#pragma once

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace sv::gui {

class PageScroll final : public QScrollArea {
  public:
    explicit PageScroll(QWidget* parent) : QScrollArea(parent) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        setFrameShape(QFrame::NoFrame);
    }
    void setPage(QWidget* page) {
        setWidget(page);
        page->installEventFilter(this);
        fit();
    }
    void fit() {
        QWidget* page = widget();
        if (!page || !page->layout()) return;
        const int w = viewport()->width();
        const int h = page->layout()->hasHeightForWidth() ? page->layout()->heightForWidth(w)
                                                          : page->sizeHint().height();
        page->resize(w, std::max(h, viewport()->height()));
    }

  protected:
    // The viewport narrows when the vertical scroll bar appears; wrapped text then needs more height.
    bool viewportEvent(QEvent* e) override {
        const bool done = QScrollArea::viewportEvent(e);
        if (e->type() == QEvent::Resize) fit();
        return done;
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { fit(); });
        return QScrollArea::eventFilter(o, e);
    }
};

// A tab's scrolling page: the scroll area fills `tab`, the column lays out `page`. Call
// scroll->setPage(page) once the column is filled.
struct ScrolledPage {
    PageScroll* scroll;
    QWidget* page;
    QVBoxLayout* column;
};

inline ScrolledPage scrolledPage(QWidget* tab, const QMargins& margins, int spacing) {
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PageScroll(tab);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return {scroll, page, column};
}

} // namespace sv::gui
