// The shared modal questions: replace an existing item, or confirm a free question.
#include "gui/widgets/ask.hpp"

#include "gui/widgets/overlay.hpp"
#include "gui/widgets/texts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace sv::gui {

namespace {
// Builds the card from the top down: the title, the name line only when it is given, the wrapping
// text, then a right-aligned Cancel and OK row. It opens the card and returns the overlay.
Overlay* ask(QWidget* host, const QString& title, const QString& nameLine, const QString& text,
             const QString& okLabel, std::function<void(bool)> done) {
    auto* o = new Overlay(host, 440);
    o->setObjectName("svAsk");
    auto* lay = o->cardLayout();
    auto* t = label(title);
    t->setProperty("heading", true);
    t->setObjectName("svAskTitle");
    lay->addWidget(t);
    // An empty nameLine adds no label at all, so the card has no empty gap.
    if (!nameLine.isEmpty()) {
        auto* n = plainLabel(nameLine); // the user's own name: never translated
        n->setObjectName("svAskName");
        n->setWordWrap(true);
        lay->addWidget(n);
    }
    auto* body = label(text);
    body->setWordWrap(true);
    body->setObjectName("svAskText");
    lay->addWidget(body);
    auto* row = new QHBoxLayout;
    // The stretch in front pushes both buttons to the right edge.
    row->addStretch(1);
    auto* cancel = button("Cancel");
    cancel->setObjectName("svAskCancel");
    auto* ok = button(okLabel);
    ok->setObjectName("svAskOk");
    ok->setProperty("primary", true);
    row->addWidget(cancel);
    row->addWidget(ok);
    lay->addLayout(row);
    // Focus lands on Cancel, so pressing Enter at once does not confirm.
    o->card()->setFocusProxy(cancel);

    // Held in a shared_ptr, so every lambda copy shares one slot; the first answer empties it. If
    // closed fires after an OK click, that later once(false) finds the slot empty and does
    // nothing.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto once = [answer](bool yes) {
        if (!*answer) return;
        // Moved out and cleared before the call, so a call re-entered from inside fn is already a
        // no-op.
        auto fn = std::move(*answer);
        *answer = nullptr;
        fn(yes);
    };
    QObject::connect(ok, &QPushButton::clicked, o, [o, once] {
        once(true);
        o->dismiss();
    });
    // Cancel does not call once itself; its false answer arrives only through the closed
    // connection below.
    QObject::connect(cancel, &QPushButton::clicked, o, [o] { o->dismiss(); });
    QObject::connect(o, &Overlay::closed, o, [once](bool) { once(false); });
    o->open();
    return o;
}

// Example: what "File" and name "a" give the translated "File" followed by ": “a”". An empty what
// gives just “a”.
QString quoted(const QString& what, const QString& name) {
    QString s = what.isEmpty() ? QString() : tx(what) + QStringLiteral(": ");
    return s + QStringLiteral("“") + name + QStringLiteral("”");
}
} // namespace

Overlay* askReplace(QWidget* host, const QString& name, const QString& what, std::function<void(bool)> done) {
    return ask(host, "Replace existing file?", quoted(what, name),
               "A file with this name already exists. Replacing it cannot be undone.", "Replace",
               std::move(done));
}

Overlay* askConfirm(QWidget* host, const QString& title, const QString& name, const QString& text,
                    std::function<void(bool)> done, const QString& okLabel) {
    // An empty name passes an empty name line, so the card shows no name label.
    return ask(host, title, name.isEmpty() ? QString() : quoted({}, name), text, okLabel, std::move(done));
}

} // namespace sv::gui
