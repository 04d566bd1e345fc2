// Builders for every user-visible text: the English original stays on the widget, its translation
// is shown, and a language change shows every widget again.
#include "gui/widgets/texts.hpp"

#include "gui/widgets/wrap_check_box.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

namespace sv::gui {

namespace {
// Declared ahead so showTexts escapes button texts the same way setText does.
QString buttonText(const QString& shown);
} // namespace

namespace {
constexpr const char* TEXT = "svText";
constexpr const char* TIP = "svTip";
constexpr const char* PLACEHOLDER = "svPlaceholder";
// Combo items keep their English text under this role, above Qt::UserRole where QComboBox::addItem
// stores item data, so the two never collide.
constexpr int ENGLISH_ROLE = Qt::UserRole + 100;

// One static function serves every tx call. It stays empty until setTranslator installs one.
std::function<QString(const QString&)>& translator() {
    static std::function<QString(const QString&)> fn;
    return fn;
}

// Re-shows the translation of each stored English original. Widgets with no stored property keep
// their text, so plain labels and typed text stay as they are.
void showTexts(QWidget* w) {
    const QVariant text = w->property(TEXT);
    if (text.isValid()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(buttonText(tx(text.toString())));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(tx(text.toString()));
    }
    const QVariant tip = w->property(TIP);
    if (tip.isValid()) w->setToolTip(tx(tip.toString()));
    const QVariant ph = w->property(PLACEHOLDER);
    if (ph.isValid())
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setPlaceholderText(tx(ph.toString()));
    // Only items added through addItem carry the English role; other items keep their text.
    if (auto* box = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < box->count(); ++i) {
            const QVariant en = box->itemData(i, ENGLISH_ROLE);
            if (en.isValid()) box->setItemText(i, tx(en.toString()));
        }
}
} // namespace

QString tx(const QString& english) {
    const auto& fn = translator();
    return fn ? fn(english) : english;
}

void setTranslator(std::function<QString(const QString&)> fn) {
    translator() = std::move(fn);
}

QPushButton* button(const QString& english, QWidget* parent) {
    auto* b = new QPushButton(parent);
    setText(b, english);
    return b;
}

QLabel* label(const QString& english, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    setText(l, english);
    return l;
}

QCheckBox* checkBox(const QString& english, QWidget* parent) {
    auto* c = new WrapCheckBox(parent);
    setText(c, english);
    return c;
}

// Stores no English property, so retranslate leaves this label untouched.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

namespace {
// Buttons read "&" as a keyboard mnemonic; texts such as "Audio & display" must show it.
QString buttonText(const QString& shown) {
    // Doubles each '&': "Audio & display" becomes "Audio && display", which shows one '&' and
    // gives no mnemonic.
    QString s = shown;
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

void setText(QAbstractButton* w, const QString& english) {
    // The English is stored first, so a later retranslate starts from the original, not from an
    // earlier translation.
    w->setProperty(TEXT, english);
    w->setText(buttonText(tx(english)));
}

void setText(QLabel* w, const QString& english) {
    // Plain text, so a translation is never read as markup.
    w->setTextFormat(Qt::PlainText);
    w->setProperty(TEXT, english);
    w->setText(tx(english));
}

void setTip(QWidget* w, const QString& english) {
    w->setProperty(TIP, english);
    w->setToolTip(tx(english));
}

void setPlaceholder(QLineEdit* w, const QString& english) {
    w->setProperty(PLACEHOLDER, english);
    w->setPlaceholderText(tx(english));
}

void addItem(QComboBox* box, const QString& english, const QVariant& data) {
    box->addItem(tx(english), data);
    // The new item is the last one, so count() - 1 addresses it.
    box->setItemData(box->count() - 1, english, ENGLISH_ROLE);
}

void addItem(QComboBox* box, const QString& english) {
    // Using the English as data keeps findData and stored choices the same in every language.
    addItem(box, english, english);
}

QString english(const QWidget* w) {
    return w->property(TEXT).toString();
}

void retranslate(QWidget* root) {
    showTexts(root);
    // findChildren searches all descendants, not only direct children.
    for (auto* w : root->findChildren<QWidget*>())
        showTexts(w);
}

} // namespace sv::gui
