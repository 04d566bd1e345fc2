// The preset bar every tab that saves items of a library kind uses: list, Load, Delete, name, Save.
#pragma once

#include "core/util/json.hpp"

#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace sv {
class Library;
}

namespace sv::gui {

class StatusLine;

// "presets", "patches", "chord progressions": "es" after ch, sh, s and x, else "s".
QString pluralNoun(const QString& noun);

struct PresetBarOptions {
    std::function<Json()> get;                                      // the data to save
    std::function<void(const Json& data, const std::string& name)> apply; // loads an item
    QString noun = QStringLiteral("preset");
    QString placeholder;                          // "Name this " + noun unless given
    std::function<void(const std::string&)> onSave; // after a save
    // Whether unsaved work may be replaced (the tab's toolbar); answers through the callback.
    std::function<void(std::function<void(bool)>)> mayReplace;
};

class PresetBar final : public QWidget {
    Q_OBJECT
public:
    // host: where the replace question is shown.
    PresetBar(Library& lib, std::string kind, PresetBarOptions opts, QWidget* host, QWidget* parent = nullptr);
    ~PresetBar() override;

    QComboBox* list() const { return list_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* loadButton() const { return load_; }
    QPushButton* deleteButton() const { return del_; }
    QPushButton* saveButton() const { return save_; }
    QString message() const;
    // The chosen item's name ("" for none).
    std::string chosen() const;
    void choose(const std::string& name);

    void pressLoad();
    void pressDelete();
    void pressSave();

private:
    void refill();
    void say(const QString& english);
    // "Names are cut to 60 characters." with the kind's limit.
    QString limitText() const;
    void updateButtons();
    void disarm();

    Library& lib_;
    std::string kind_;
    PresetBarOptions opts_;
    QWidget* host_;
    QComboBox* list_;
    QPushButton* load_;
    QPushButton* del_;
    QLineEdit* name_;
    QPushButton* save_;
    StatusLine* status_;
    QTimer* armTimer_;
    bool armed_ = false;
    uint64_t listener_ = 0;
};

} // namespace sv::gui
