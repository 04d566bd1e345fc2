// Builders for every user-visible text: the English original stays on the widget, its translation
// is shown, and a language change shows every widget again.
#pragma once

#include <QString>
#include <functional>
#include <string_view>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariant;
class QWidget;

namespace sv::gui {

// Core texts are UTF-8; every widget takes them through this one conversion.
inline QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The translation of an English text (the identity until a language is active).
QString tx(const QString& english);
// Installs the translation function; an empty function means English.
void setTranslator(std::function<QString(const QString&)> fn);

// Widgets whose text is program text (translated). Labels never interpret rich text.
QPushButton* button(const QString& english, QWidget* parent = nullptr);
QLabel* label(const QString& english, QWidget* parent = nullptr);
QCheckBox* checkBox(const QString& english, QWidget* parent = nullptr);
// A label showing the user's own words or imported text: plain, never translated.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// Changing the text later keeps the new English original.
void setText(QAbstractButton* w, const QString& english);
void setText(QLabel* w, const QString& english);
void setTip(QWidget* w, const QString& english);
void setPlaceholder(QLineEdit* w, const QString& english);
// A combo item with program text; data defaults to the English text.
void addItem(QComboBox* box, const QString& english, const QVariant& data);
void addItem(QComboBox* box, const QString& english);

// The English original of a widget's text ("" when it has none).
QString english(const QWidget* w);

// Shows every widget under root again in the current language.
void retranslate(QWidget* root);

} // namespace sv::gui
