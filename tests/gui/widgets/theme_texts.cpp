// Colour tokens, the automatic light/dark theme, contrast helpers, and texts kept in English.
#include "../qtest_registry.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace sv::gui;

namespace theme_texts_test {

class ThemeTextsTest : public QObject {
    Q_OBJECT
private slots:
    void tokensAndPresetValues() {
        // The count and the keys at fixed positions pin the token order, which the colour tables
        // follow since they are indexed by int(Tok::...).
        QCOMPARE(COLOR_TOKENS.size(), size_t(22));
        QCOMPARE(QString(COLOR_TOKENS[2].key), QString("panel2"));
        QCOMPARE(QString(COLOR_TOKENS[18].label), QString("Cursor & titles"));
        QCOMPARE(lightColours()[int(Tok::accent)].name(), QString("#c0410f"));
        QCOMPARE(darkColours()[int(Tok::bg)].name(), QString("#0e1115"));
        QCOMPARE(darkColours()[int(Tok::tksel)].name(), QString("#2c4a63"));
        // An unknown key yields an empty result rather than a token.
        QVERIFY(tokenByKey("kwink") == Tok::kwink);
        QVERIFY(!tokenByKey("nope"));
    }

    void contrastHelpers() {
        // Relative luminance runs from 0 for black to 1 for white; text that is no colour gives
        // 0.2.
        QCOMPARE(relLum(QString("#ffffff")), 1.0);
        QCOMPARE(relLum(QString("#000000")), 0.0);
        QCOMPARE(relLum(QString("not a colour")), 0.2);
        // 128/255 converted to linear light gives about 0.2159 per channel, and for grey that is
        // also the luminance.
        QVERIFY(std::abs(relLum(QString("#808080")) - 0.2158605) < 1e-6);
        struct Case {
            const char* bg;
            const char* ink;
        } cases[] = {{"#C0410F", "#fff"}, {"#2C58DC", "#fff"}, {"#FF6A33", "#14161a"},
                     {"#ffffff", "#14161a"}, {"garbage", "#14161a"}};
        for (const auto& c : cases) QCOMPARE(inkOn(c.bg), QString(c.ink));
    }

    void automaticThemeFollowsTheSystem() {
        // The environment variable fixes the scheme, so the result does not depend on the machine
        // running the test; it is unset at the end so later tests see the system again.
        qputenv("SONORVALE_COLOR_SCHEME", "dark");
        Theme::instance().applyAutomatic();
        QVERIFY(Theme::instance().isDark());
        QVERIFY(Theme::instance().isAutomatic());
        QCOMPARE(tc(Tok::ink), darkColours()[int(Tok::ink)]);
        // Applying a theme also sets the application palette from the tokens: Window takes bg and
        // Text takes ink.
        QCOMPARE(qApp->palette().color(QPalette::Window), darkColours()[int(Tok::bg)]);
        qputenv("SONORVALE_COLOR_SCHEME", "light");
        Theme::instance().applyAutomatic();
        QVERIFY(!Theme::instance().isDark());
        QCOMPARE(qApp->palette().color(QPalette::Text), lightColours()[int(Tok::ink)]);
        // Every colour in the style sheet comes from the tokens: no placeholder is left unreplaced.
        QVERIFY(!Theme::instance().styleSheet().contains('%'));
        qunsetenv("SONORVALE_COLOR_SCHEME");
    }

    void textsKeepTheEnglishAndShowTheTranslation() {
        // These helpers keep the English source beside the widget, so retranslate can apply a new
        // translator and english() still answers the source after a translation.
        auto* b = button("Stop all");
        auto* l = label("Vol");
        auto* e = new QLineEdit;
        setPlaceholder(e, "Filter by name");
        auto* box = new QComboBox;
        addItem(box, "Keys", "f:Keys");
        auto* amp = button("Sessions & backups");
        QWidget root;
        for (QWidget* w : std::initializer_list<QWidget*>{b, l, e, box, amp}) w->setParent(&root);
        QCOMPARE(english(b), QString("Stop all"));
        QCOMPARE(amp->text(), QString("Sessions && backups")); // shows "&", not a mnemonic
        // An upper-casing translator makes every translated text easy to recognise; retranslate
        // goes through the children of root.
        setTranslator([](const QString& en) { return en.toUpper(); });
        retranslate(&root);
        QCOMPARE(b->text(), QString("STOP ALL"));
        QCOMPARE(l->text(), QString("VOL"));
        QCOMPARE(e->placeholderText(), QString("FILTER BY NAME"));
        QCOMPARE(box->itemText(0), QString("KEYS"));
        // Only the shown text is translated; the item's data stays as given.
        QCOMPARE(box->itemData(0).toString(), QString("f:Keys"));
        QCOMPARE(english(b), QString("Stop all"));
        // An empty translator brings back the English text.
        setTranslator({});
        retranslate(&root);
        QCOMPARE(b->text(), QString("Stop all"));
        // User text is never read as markup.
        QLabel* user = plainLabel("<b>my patch</b>");
        QCOMPARE(user->textFormat(), Qt::PlainText);
        // The label has no parent, so it is deleted by hand.
        delete user;
    }
};

SV_QTEST(ThemeTextsTest)

} // namespace theme_texts_test

#include "theme_texts.moc"
