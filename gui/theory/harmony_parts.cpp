// Small pieces the harmony tab's panels share: text conversion, chips, fact rows and the tab's look.
#include "gui/theory/harmony_parts.hpp"

#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QVariant>

namespace sv::gui::harmony {

// WA_StyledBackground makes a plain QWidget paint the sheet's background and border. The root
// property is what the #svNoteChip[root="true"] selectors match to draw the accent border and name
// colour.
QWidget* noteChip(const QString& name, const QString& token, bool root, QWidget* parent) {
    auto* chip = new QWidget(parent);
    chip->setObjectName("svNoteChip");
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setProperty("root", root);
    auto* col = new QVBoxLayout(chip);
    col->setContentsMargins(10, 5, 10, 5);
    col->setSpacing(0);
    auto* top = plainLabel(name, chip);
    top->setObjectName("svNoteChipName");
    top->setAlignment(Qt::AlignHCenter);
    auto* bottom = plainLabel(token, chip);
    bottom->setObjectName("svNoteChipToken");
    bottom->setAlignment(Qt::AlignHCenter);
    col->addWidget(top);
    col->addWidget(bottom);
    return chip;
}

// Zero contents margins let the flow's spacing alone separate the items.
FlowLayout* flowIn(QWidget* box, int hSpacing, int vSpacing) {
    auto* flow = new FlowLayout(box, hSpacing, vSpacing);
    flow->setContentsMargins(0, 0, 0, 0);
    return flow;
}

// Only column 1 stretches, so the key column stays as narrow as its longest caption and values
// take the spare width.
QGridLayout* factGrid(QWidget* box) {
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(1, 1);
    return grid;
}

// Keys sit top-left so they line up with the first line of a wrapped value. The value is returned
// empty; callers fill it with setText. The value label is mouse-selectable, so its text can be
// copied.
QLabel* factRow(QGridLayout* grid, int row, const QString& english, QWidget* parent) {
    auto* key = label(english, parent);
    key->setObjectName("svFactKey");
    auto* value = label("", parent);
    value->setObjectName("svFactValue");
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(key, row, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(value, row, 1, Qt::AlignTop);
    return value;
}

// The object name ties the label to the sheet's #svTheoryNote rule.
QLabel* noteLabel(const QString& english, QWidget* parent) {
    auto* l = label(english, parent);
    l->setObjectName("svTheoryNote");
    l->setWordWrap(true);
    return l;
}

// Builds the tab's style sheet by substituting theme colours into %name placeholders. The three
// on-colours are derived from the accent, good and bad hex colours.
QString harmonyStyle() {
    const Theme& t = Theme::instance();
    const QString onAccent = inkOn(t.hex(Tok::accent));
    const QString onGood = inkOn(t.hex(Tok::good));
    const QString onBad = inkOn(t.hex(Tok::bad));
    QString s = QStringLiteral(R"(
#svHarmonyTab { background: %bg; }
#svTheoryCard { background: %panel; border: 1px solid %line; border-radius: 12px; }
#svCardTitle { color: %ink; font-size: 15px; font-weight: 700; }
#svCardSub { color: %muted; font-size: 11px; }
#svIntroTitle { color: %ink; font-size: 22px; font-weight: 700; }
#svIntro { color: %muted; }
#svTheoryNote { color: %muted; font-size: 11px; }
#svFieldLabel { color: %muted; font-size: 11px; font-weight: 600; }
#svFactKey { color: %muted; font-weight: 600; padding-right: 10px; }
#svCaption { color: %ink; font-weight: 700; font-size: 13px; }
#svKeyHeading { color: %ink; font-size: 20px; font-weight: 700; }
#svEnharmonic { color: %warn; }
#svChordBig { font-size: 24px; font-weight: 700; color: %accent; }
#svChordFull { color: %muted; }
#svNoteChip { background: %panel2; border: 1px solid %line; border-radius: 10px; }
#svNoteChip[root="true"] { border: 2px solid %accent; }
#svNoteChipName { font-weight: 700; font-size: 14px; }
#svNoteChip[root="true"] #svNoteChipName { color: %accent; }
#svNoteChipToken { color: %muted; font-size: 11px; }
QPushButton#svChordChip { padding: 6px 12px; border-radius: 10px; text-align: center; min-width: 44px; }
QPushButton#svChordChip[harmonic="true"] { border: 1px dashed %warn; }
#svProgHead { color: %muted; font-size: 11px; font-weight: 700; }
QPushButton#svProgName { background: transparent; border: 1px solid transparent; text-align: left; padding: 3px 6px; }
QPushButton#svProgName:hover { border-color: %line; }
QPushButton#svProgName[picked="true"] { color: %accent; font-weight: 700; border-color: %accent; }
#svProgNumerals { color: %muted; font-family: monospace; }
#svProgChord { padding: 1px 6px; border-radius: 6px; background: %panel2; }
#svProgChord[playing="true"] { background: %accent; color: %onAccent; font-weight: 700; }
QPushButton#svProgPlay { padding: 3px 12px; }
#svRowLine { background: %line; max-height: 1px; min-height: 1px; }
#svReadout { color: %ink; font-weight: 600; min-width: 58px; }
#svArpStatus { color: %accent; font-weight: 700; }
#svArpNotice { color: %warn; font-size: 12px; }
#svEarScore { font-size: 20px; font-weight: 700; color: %accent; }
QPushButton#svEarAnswer { padding: 5px 10px; border-radius: 8px; }
QPushButton#svEarAnswer[mark="right"] { background: %good; color: %onGood; border-color: %good; }
QPushButton#svEarAnswer[mark="wrong"] { background: %bad; color: %onBad; border-color: %bad; }
#svEarFeedback[status="good"] { color: %good; font-weight: 600; }
#svEarFeedback[status="bad"] { color: %bad; font-weight: 600; }
)");
    // The on-colour placeholders are replaced before the token loop runs.
    s.replace(QLatin1String("%onAccent"), onAccent);
    s.replace(QLatin1String("%onGood"), onGood);
    s.replace(QLatin1String("%onBad"), onBad);
    // Because substitution is plain text replacement, a placeholder that is a prefix of another
    // must be replaced after the longer one. Here %panel2 comes before %panel, or %panel2 would
    // become the panel colour followed by a stray "2".
    static const Tok order[] = {Tok::panel2, Tok::panel,  Tok::bg,   Tok::line, Tok::ink,
                                Tok::muted,  Tok::accent, Tok::good, Tok::bad,  Tok::warn};
    for (Tok tok : order)
        s.replace(QLatin1Char('%') + QLatin1String(COLOR_TOKENS[int(tok)].key), t.hex(tok));
    return s;
}

} // namespace sv::gui::harmony
