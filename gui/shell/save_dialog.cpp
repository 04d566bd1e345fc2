// The Save dialog the host's save_file shows: a real file dialog with the file-type filter.
#include "gui/shell/save_dialog.hpp"

#include "gui/widgets/texts.hpp"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QPointer>
#include <QStandardPaths>

namespace sv::gui {

QString saveDialogFilter(const host::SaveDialogRequest& r) {
    if (!r.filterLabel || !r.filterPattern || r.filterPattern->empty()) return {};
    // The pattern comes from a file name: keep only characters that cannot break the filter.
    QString pattern;
    for (QChar c : QString::fromStdString(*r.filterPattern))
        if (c.isLetterOrNumber() || c == '_' || c == '-') pattern += c;
    if (pattern.isEmpty()) return {};
    return QString::fromStdString(*r.filterLabel).remove(QRegularExpression("[()*;]")) + " (*." + pattern + ")";
}

host::SaveDialog makeSaveDialog(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner](const host::SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty()) dir = QDir::homePath();
        QStringList filters;
        if (QString f = saveDialogFilter(r); !f.isEmpty()) filters << f;
        filters << tx("All files") + " (*)";
        const QString path = QFileDialog::getSaveFileName(owner, tx("Save"),
                                                          QDir(dir).filePath(QString::fromStdString(r.suggestedName)),
                                                          filters.join(";;"));
        if (path.isEmpty()) return std::nullopt;
        return std::filesystem::path(path.toStdString());
    };
}

} // namespace sv::gui
