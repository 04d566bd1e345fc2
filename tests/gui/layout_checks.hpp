// Layout checks the tab tests share: nothing cut off at the right, no wrapped text clipped.
#pragma once

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace sv::gui::test {

// Lays the widget out at a size; saves a picture (and the whole scrolled page) when SV_GRAB_DIR
// is set.
inline void grabAt(QWidget* w, int width, int height, const QString& name) {
    w->resize(width, height);
    QApplication::processEvents();
    QApplication::processEvents();
    const QByteArray dir = qgetenv("SV_GRAB_DIR");
    if (dir.isEmpty()) return;
    w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
    if (auto* scroll = w->findChild<QScrollArea*>())
        scroll->widget()->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + "_page.png"));
}

inline QWidget* pageOf(QWidget* tab) {
    auto* scroll = tab->findChild<QScrollArea*>();
    return scroll ? scroll->widget() : tab;
}

inline QString describe(const QWidget* w) {
    return QStringLiteral("%1 '%2'").arg(w->metaObject()->className(), w->objectName());
}

// Shown widgets reaching past the page's left or right edge.
inline QStringList cutOff(QWidget* tab) {
    QStringList out;
    QWidget* page = pageOf(tab);
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || qobject_cast<QScrollBar*>(w)) continue;
        const QPoint at = w->mapTo(page, QPoint(0, 0));
        if (at.x() < 0 || at.x() + w->width() > page->width())
            out << describe(w) + QStringLiteral(" %1..%2").arg(at.x()).arg(at.x() + w->width());
    }
    return out;
}

// Shown wrapping labels given fewer lines than their text needs at their width.
inline QStringList clippedText(QWidget* tab) {
    QStringList out;
    QWidget* page = pageOf(tab);
    for (QLabel* l : page->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(page) || !l->wordWrap() || l->text().isEmpty()) continue;
        const int need = l->heightForWidth(l->width());
        if (need > l->height())
            out << describe(l) +
                       QStringLiteral(" '%1' %2 < %3").arg(l->text().left(30)).arg(l->height()).arg(need);
    }
    return out;
}

} // namespace sv::gui::test
