// The keyboard-shortcut list: the sheet "?" opens, and the same list in Options → Keyboard.
#include "gui/shell/shortcuts.hpp"

#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/overlay.hpp"
#include "gui/widgets/texts.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

const std::vector<ShortcutGroup> SHORTCUTS = {
    {"Everywhere", "", {
        {"?", "Show this list"},
        {"F11", "Full screen on or off"},
        {"Ctrl+Q", "Quit"},
        {"Esc", "Close a panel or dialog"},
        {"← →", "Move between tabs (when a tab button has focus)"},
        {"Tab / Shift+Tab", "Move between controls"},
    }},
    {"Synthesis", "synth", {
        {"A W S E D F T G Y H U J K O L P", "Play notes (white keys on the A row, black keys above)"},
        {"Z / X", "Octave down / up"},
        {"Q", "Hold on or off"},
        {"Space", "Release held notes (while Hold is on)"},
    }},
    {"FM Lab", "fmlab", {
        {"A W S E D F T G Y H U J K", "Play notes"},
        {"Z / X", "Octave down / up"},
    }},
    {"Drum Synth", "drums", {
        {"1–9", "Pick and hear a drum voice"},
    }},
    {"Tracker", "tracker", {
        {"Arrows", "Move the cursor"},
        {"Shift+arrows", "Select"},
        {"Alt+arrows", "Change the value under the cursor"},
        {"Enter / Ctrl+←", "Open the item under the cursor / go back"},
        {"Ctrl+← →", "Switch screen"},
        {"Ctrl+↑ ↓", "Previous / next block"},
        {"Ctrl+Enter", "New block"},
        {"Insert", "Repeat the last value"},
        {"Delete", "Clear"},
        {"Backspace", "Step back a line and clear it"},
        {"A–K, ;", "Enter notes (while recording)"},
        {"1 / `", "Note off"},
        {"0–9, A–F", "Type values"},
        {"[ / ]", "Octave down / up"},
        {"Esc", "Recording on or off"},
        {"Space", "Play / stop"},
        {"Ctrl+C X V D A", "Copy, cut, paste, clone, select all"},
        {"Ctrl+I", "Interpolate the selection"},
        {"Ctrl+Shift+↑ ↓ or PgUp/PgDn", "Transpose"},
        {"Ctrl+Z / Ctrl+Y", "Undo / redo"},
        {"Home / End, Tab", "Jump"},
    }},
    {"Studio", "studio", {
        {"Space", "Play / stop"},
        {"Ctrl+Z / Ctrl+Y", "Undo / redo"},
        {"Ctrl+A", "Select all notes in the clip"},
        {"Ctrl+D", "Duplicate the clip"},
        {"Delete", "Delete the selected notes or clip"},
        {"S", "Split the clip at the playhead"},
        {"Arrows", "Move the selected notes (Shift: by an octave)"},
    }},
    {"Sampler", "sampler", {
        {"Space", "Play / stop (waveform focused)"},
        {"← →", "Move the cursor (Shift: bigger steps)"},
        {"M", "Mark a slice"},
        {"1–9", "Play a slice"},
        {"Delete", "Delete the selection"},
        {"Ctrl+Z", "Undo"},
    }},
    {"Vocals", "vocal", {
        {"↑ ↓", "Selected note: pitch"},
        {"← →", "Selected note: move (Shift: length)"},
        {"Delete", "Delete the selected note"},
    }},
    {"Code", "code", {
        {"Ctrl+Enter", "Run"},
        {"Ctrl+.", "Stop"},
    }},
    {"Learn", "learn", {
        {"Space", "Tap (rhythm exercises)"},
    }},
};

// Builds a new, unparented widget tree on every call, so the caller owns the returned list; every
// box and label below is parented to it. When no group matches markTab, marked is left as it was,
// so callers should set it to nullptr first, as openShortcutSheet does.
QWidget* buildShortcutList(const std::string& markTab, QWidget** marked) {
    auto* list = new QWidget;
    list->setObjectName("svShortcutList");
    auto* lay = new QVBoxLayout(list);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);
    for (const auto& g : SHORTCUTS) {
        // *g.tab is false only for an empty tab key, so the "Everywhere" group is never filtered
        // out. Any other group appears only when findTab finds its tab.
        if (*g.tab && !findTab(g.tab)) continue; // only tabs this build has
        auto* box = new QWidget(list);
        // The empty check matters: without it, passing an empty markTab would mark the
        // "Everywhere" group, whose tab key is also empty. Marking compares tab keys exactly, so a
        // group is marked only when its tab field equals the shell's current tab key.
        const bool mark = !markTab.empty() && markTab == g.tab;
        // The object name selects the stylesheet rule for the box. A plain QWidget paints a
        // stylesheet background only with WA_StyledBackground set.
        box->setObjectName(mark ? "svShortcutGroupMarked" : "svShortcutGroup");
        box->setProperty("groupTab", QString::fromLatin1(g.tab));
        box->setAttribute(Qt::WA_StyledBackground);
        auto* grid = new QGridLayout(box);
        // Only the marked box gets inner padding (10 px at the sides, 8 px top and bottom), so its
        // highlighted background does not touch the text.
        grid->setContentsMargins(mark ? 10 : 0, mark ? 8 : 0, mark ? 10 : 0, mark ? 8 : 0);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(4);
        auto* title = label(QString::fromUtf8(g.title));
        title->setProperty("heading", true);
        // The group title spans both columns in row 0; the shortcut rows start at row 1.
        grid->addWidget(title, 0, 0, 1, 2);
        int row = 1;
        for (const auto& s : g.items) {
            auto* keys = plainLabel(QString::fromUtf8(s.keys)); // key names are not translated
            keys->setObjectName("svShortcutKeys");
            keys->setWordWrap(true);
            auto* meaning = label(QString::fromUtf8(s.meaning));
            meaning->setWordWrap(true);
            grid->addWidget(keys, row, 0, Qt::AlignTop);
            grid->addWidget(meaning, row, 1, Qt::AlignTop);
            ++row;
        }
        // Spare width is shared 2:3 between keys and meanings, so 500 extra pixels give 200 to the
        // keys column and 300 to the meanings.
        grid->setColumnStretch(0, 2);
        grid->setColumnStretch(1, 3);
        lay->addWidget(box);
        // If several groups had the same tab key, the last one would be the one reported.
        if (mark && marked) *marked = box;
    }
    // The note on Ctrl and Alt is always added last, after all shown groups.
    auto* note = label(SHORTCUTS_MAC_NOTE);
    note->setProperty("muted", true);
    note->setWordWrap(true);
    lay->addWidget(note);
    return list;
}

// Clicking Close dismisses the sheet. Because the card's focus proxy is Close, giving the card
// focus puts it on that button.
Overlay* openShortcutSheet(Shell& shell) {
    auto* o = new Overlay(shell.overlayHost(), 620);
    o->setObjectName("svShortcutSheet");
    auto* head = new QHBoxLayout;
    auto* title = label("Keyboard shortcuts");
    title->setProperty("heading", true);
    head->addWidget(title);
    head->addStretch(1);
    auto* close = button("Close");
    close->setObjectName("svShortcutClose");
    head->addWidget(close);
    o->cardLayout()->addLayout(head);

    QWidget* marked = nullptr;
    // The First-steps button belongs to the Learn group of the list.
    QWidget* list = buildShortcutList(shell.currentTab(), &marked);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // The horizontal bar is off and the widget is resizable, so the list is held to the sheet's
    // width and long meanings wrap instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    o->cardLayout()->addWidget(scroll, 1);
    o->setFillHeight(true);
    o->card()->setFocusProxy(close);
    QObject::connect(close, &QPushButton::clicked, o, &Overlay::dismiss);
    o->open();
    // Scrolling waits for the event loop, after open() and layout, because the marked box has no
    // final position before that. With scroll as the timer's context, the call is dropped if the
    // sheet is destroyed first. The 12 px margin keeps some space above and below the box.
    if (marked)
        QTimer::singleShot(0, scroll, [scroll, marked] { scroll->ensureWidgetVisible(marked, 0, 12); });
    return o;
}

} // namespace sv::gui
