// Options → "About & licences": the about text, the contact link, the version line and the changelog.
#include "gui/shell/app_info.hpp"
#include "gui/shell/tabs.hpp"
#include "gui/shell/options_panel.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/texts.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

// A note about something this build may not have says when it applies.
struct ChangeNote {
    const char* text;
    // A null applies means the note always shows.
    bool (*applies)() = nullptr;
};
struct ChangeGroup {
    const char* title;
    std::vector<ChangeNote> notes;
};

// True when more than one tab group is in use; it decides whether the note about two groups
// appears.
bool twoTabGroups() { return tabGroupsInUse().size() > 1; }
struct Release {
    const char* version;
    std::vector<ChangeGroup> groups;
};

// Newest first. Never translated.
const std::vector<Release> CHANGELOG = {
    {"2.0.0",
     {{"New",
       {{"Sonorvale is now one program for your computer: it opens in its own window and keeps your work "
         "in one file in your user folder."},
        {"Tabs come in two groups, Create and Theory; each group remembers the tab you used last.", twoTabGroups},
        {"Press ? anywhere to see every keyboard shortcut."},
        {"Ctrl+Q quits, as closing the window does."}}},
      {"Safer with your work",
       {{"If part of the program fails to start, the rest keeps working and a banner offers a repair that "
         "backs up your data first."},
        {"Safe start opens the program with factory settings without touching what you saved."}}}}},
};

// Each call builds a new widget: a heading, then for each release a version heading, its group
// titles and their bullet notes.
QWidget* buildChangelog() {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    auto* heading = plainLabel(QStringLiteral("Changelog"));
    heading->setProperty("heading", true);
    lay->addWidget(heading);
    for (const auto& r : CHANGELOG) {
        QString title = QString::fromUtf8(r.version);
        // Only the release equal to APP_VERSION gets the "this version" mark.
        if (QString::fromUtf8(r.version) == QLatin1String(APP_VERSION)) title += QStringLiteral("  ·  this version");
        auto* v = plainLabel(title);
        v->setProperty("heading", true);
        v->setObjectName("svChangelogVersion");
        lay->addWidget(v);
        for (const auto& g : r.groups) {
            auto* gt = plainLabel(QString::fromUtf8(g.title));
            gt->setProperty("muted", true);
            lay->addWidget(gt);
            for (const ChangeNote& n : g.notes) {
                // A note whose applies answers false is skipped; its group title still shows even
                // if every note in it is skipped.
                if (n.applies && !n.applies()) continue;
                auto* l = plainLabel(QStringLiteral("• ") + QString::fromUtf8(n.text));
                l->setWordWrap(true);
                lay->addWidget(l);
            }
        }
    }
    // The stretch keeps the entries at the top when the page is taller than they are.
    lay->addStretch(1);
    return w;
}

// Two inner tabs: the about page, and a changelog filled in only when it is first viewed.
QWidget* buildAbout(Shell& shell) {
    auto* tabs = new QTabWidget;
    tabs->setObjectName("svAboutTabs");
    auto* about = new QWidget;
    auto* lay = new QVBoxLayout(about);
    auto* text = label(aboutText());
    text->setWordWrap(true);
    text->setObjectName("svAboutText");
    lay->addWidget(text);
    auto* contact = button("Contact the maker");
    contact->setObjectName("svAboutContact");
    contact->setProperty("link", true);
    contact->setCursor(Qt::PointingHandCursor);
    setTip(contact, QString::fromLatin1(CONTACT_URL));
    // A plain pointer is captured so the click lambda does not hold a reference to the parameter.
    Shell* sh = &shell;
    QObject::connect(contact, &QPushButton::clicked, contact, [sh] { sh->extOpen(CONTACT_URL); });
    lay->addWidget(contact, 0, Qt::AlignLeft);
    auto* version = plainLabel(versionLine());
    version->setObjectName("svVersionLine");
    version->setProperty("muted", true);
    version->setWordWrap(true);
    // The version line can be selected, so it can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(version);
    lay->addStretch(1);
    // The "&" is doubled so the tab shows a literal ampersand instead of taking it as a shortcut
    // mark.
    tabs->addTab(about, tx("About & licences").replace("&", "&&"));
    auto* changelogHolder = new QWidget;
    changelogHolder->setLayout(new QVBoxLayout);
    tabs->addTab(changelogHolder, tx("Changelog"));
    // The changelog is built on first view.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs, changelogHolder](int i) {
        // The empty-layout check builds the changelog at most once, however often the tab is
        // revisited.
        if (tabs->widget(i) == changelogHolder && changelogHolder->layout()->count() == 0)
            changelogHolder->layout()->addWidget(buildChangelog());
    });
    // Opening the section from the menu shows the first inner tab.
    if (auto* panel = qobject_cast<OptionsPanel*>(shell.findChild<OptionsPanel*>())) {
        QObject::connect(panel, &OptionsPanel::sectionShown, tabs, [tabs](const QString& key) {
            if (key == QLatin1String("about")) tabs->setCurrentIndex(0);
        });
    }
    return tabs;
}

// This registration passes no order number, unlike the audio sections.
const RegisterOptionsSection about{{"about", "About & licences", buildAbout}};

} // namespace
} // namespace sv::gui
