// The Options panel: its sections in order, the last one shown reopening next time.
#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QStackedWidget;

namespace sv::gui {

class Overlay;
class Shell;

// Opens the panel at section (or at the stored opTab when empty).
Overlay* openOptionsPanel(Shell& shell, const std::string& section = {});
// Shows a section of an open panel.
void selectOptionsSection(Overlay& panel, const std::string& section);

class OptionsPanel final : public QWidget {
    Q_OBJECT
public:
    explicit OptionsPanel(Shell& shell, QWidget* parent = nullptr);
    void select(const std::string& key);
    std::string current() const { return current_; }
    std::vector<std::string> sectionKeys() const;
    QWidget* section(const std::string& key) const;

signals:
    // A section was shown (after it was built).
    void sectionShown(const QString& key);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    Shell& shell_;
    QListWidget* list_;
    QComboBox* combo_;
    QStackedWidget* stack_;
    std::vector<std::string> keys_;
    std::map<std::string, QWidget*> built_;
    std::string current_;
};

} // namespace sv::gui
