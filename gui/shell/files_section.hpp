// Options → "Files": every saved item by kind, with rename, duplicate and delete.
#pragma once

#include <QWidget>
#include <string>

class QComboBox;
class QLineEdit;
class QGridLayout;

namespace sv {
class Library;
class Store;
} // namespace sv

namespace sv::gui {

class Shell;
class StatusLine;

class FilesSection final : public QWidget {
    Q_OBJECT
public:
    explicit FilesSection(Shell& shell, QWidget* parent = nullptr);
    ~FilesSection() override;

    QComboBox* kinds() const { return kinds_; }
    QLineEdit* filter() const { return filter_; }
    QString message() const;
    std::string kind() const;
    // The names listed now, in order.
    std::vector<std::string> shownNames() const;

    void selectKind(const std::string& kind);
    // Renaming as the row's field does it on Enter.
    void rename(const std::string& oldName, const std::string& newName);
    void duplicate(const std::string& name);
    void remove(const std::string& name);

private:
    void fillKinds();
    void fillRows();
    void say(const QString& text);
    void startRename(QWidget* row, const std::string& name);

    Shell& shell_;
    Store& store_;
    Library& lib_;
    QComboBox* kinds_;
    QLineEdit* filter_;
    QWidget* rows_;
    StatusLine* message_;
    std::vector<std::string> shown_;
    uint64_t libListener_ = 0;
    uint64_t storeListener_ = 0;
    bool refillQueued_ = false;
};

} // namespace sv::gui
