// Options → "Sessions": snapshots, the backup file, "Reset all tabs", automatic backups, safe start.
#include "core/store/backup.hpp"
#include "core/store/library.hpp"
#include "core/store/sessions.hpp"
#include "core/store/store.hpp"
#include "core/store/store_start.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/ask.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/status_line.hpp"
#include "gui/widgets/texts.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {
namespace {
// The file name a successful save went to (the one chosen in the dialog), else the suggestion.
QString savedFileName(const SaveResult& r, const std::string& suggested) {
    // A non-object result, or one without a non-empty "path", gives the suggestion back; otherwise
    // only the last part of the path is shown, so "docs/b.json" gives "b.json".
    const std::string path = r.is_object() ? r.value("path", std::string()) : std::string();
    if (path.empty()) return QString::fromStdString(suggested);
    return QFileInfo(QString::fromStdString(path)).fileName();
}


// ARM_MS is how long an armed button waits for its second press; IMPORT_RELOAD_MS is how long
// after a successful import's message the shell reloads.
constexpr int ARM_MS = 4000;
constexpr int IMPORT_RELOAD_MS = 600;

// A destructive button: the first press shows the confirm text for 4000 ms, the second acts.
void armable(QPushButton* b, const QString& english, const QString& confirmEnglish, std::function<void()> act) {
    // The timer is a child of the button, so it goes when the button does. The button's "armed"
    // property is the only state: each click reads it to decide between arming and acting.
    auto* timer = new QTimer(b);
    timer->setSingleShot(true);
    // If no second press comes in time, the button disarms and its first text returns.
    QObject::connect(timer, &QTimer::timeout, b, [b, english] {
        b->setProperty("armed", false);
        setText(b, english);
    });
    // A second press while armed stops the timer and puts the button back at rest before act runs.
    QObject::connect(b, &QPushButton::clicked, b, [b, timer, english, confirmEnglish, act] {
        if (!b->property("armed").toBool()) {
            b->setProperty("armed", true);
            setText(b, confirmEnglish);
            timer->start(ARM_MS);
            return;
        }
        timer->stop();
        b->setProperty("armed", false);
        setText(b, english);
        act();
    });
}

// One is created each time a panel first shows the Sessions section. It keeps the store separately
// from the shell because the destructor needs it.
class SessionsSection final : public QWidget {
public:
    explicit SessionsSection(Shell& shell) : shell_(shell), store_(shell.store()) {
        setObjectName("svSessions");
        auto* lay = new QVBoxLayout(this);
        lay->setSpacing(10);

        auto* status = new QLabel(this);
        status->setObjectName("svSessionsStatus");
        status->setTextFormat(Qt::PlainText);
        status->setWordWrap(true);
        // The save status is read once, when the section is built, and is not updated afterwards.
        const SaveStatus st = saveStatus(shell_.store());
        status->setText(tx(q(st.text)) + (st.explanation.empty() ? QString() : ". " + tx(q(st.explanation))));
        lay->addWidget(status);
        auto* intro = label("Everything autosaves as you work. Snapshots keep named copies of the whole app (every "
                            "tab) that you can return to. Saved patches, drum patterns, progressions and motifs live "
                            "in your library and are kept across snapshots.");
        intro->setWordWrap(true);
        intro->setProperty("muted", true);
        lay->addWidget(intro);

        auto* row = new QHBoxLayout;
        name_ = new QLineEdit(this);
        name_->setObjectName("svSnapName");
        // Matches the 60 passed to cutName in saveSnapshot.
        name_->setMaxLength(60);
        setPlaceholder(name_, "Snapshot name");
        auto* save = button("Save snapshot", this);
        save->setObjectName("svSnapSave");
        save->setProperty("primary", true);
        row->addWidget(name_, 1);
        row->addWidget(save);
        lay->addLayout(row);
        QObject::connect(save, &QPushButton::clicked, this, [this] { saveSnapshot(); });
        QObject::connect(name_, &QLineEdit::returnPressed, this, [this] { saveSnapshot(); });

        snaps_ = new QWidget(this);
        snaps_->setObjectName("svSnapList");
        // The layouts set here are the ones fillSnapshots and fillBackups cast back to
        // QGridLayout.
        new QGridLayout(snaps_);
        lay->addWidget(snaps_);

        // The buttons wrap on narrow windows instead of widening the page past its edge.
        auto* filesRow = new QWidget(this);
        auto* files = new FlowLayout(filesRow, 6, 6);
        files->setContentsMargins(0, 0, 0, 0);
        auto* exp = button("Export backup (JSON)", filesRow);
        exp->setObjectName("svExportBackup");
        auto* impFile = button("Import file", filesRow);
        impFile->setObjectName("svImportFile");
        auto* impPaste = button("Import pasted", filesRow);
        impPaste->setObjectName("svImportPasted");
        files->addWidget(exp);
        files->addWidget(impFile);
        files->addWidget(impPaste);
        lay->addWidget(filesRow);
        paste_ = new QPlainTextEdit(this);
        paste_->setObjectName("svPasteBox");
        paste_->setPlaceholderText(tx("Paste a backup JSON here, then press Import pasted again."));
        paste_->setFixedHeight(110);
        paste_->hide();
        lay->addWidget(paste_);
        QObject::connect(exp, &QPushButton::clicked, this, [this] { exportBackup(); });
        QObject::connect(impFile, &QPushButton::clicked, this, [this] { importFile(); });
        // The first press only reveals an empty box and focuses it; later presses, while the box
        // is visible, import its text, and the box stays open.
        QObject::connect(impPaste, &QPushButton::clicked, this, [this] {
            if (paste_->isHidden()) {
                paste_->clear();
                paste_->show();
                paste_->setFocus();
                return;
            }
            importText(paste_->toPlainText().toStdString());
        });

        auto* reset = button("Reset all tabs", this);
        reset->setObjectName("svResetAll");
        // Two presses apply an empty state; on success the shell reloads outside safe start,
        // otherwise the store's health error is shown.
        armable(reset, "Reset all tabs", "Confirm reset", [this] {
            if (applyState(shell_.store(), {})) shell_.reloadSafe(false);
            else say(tx("Could not reset: ") + q(shell_.store().health().error));
        });
        lay->addWidget(reset, 0, Qt::AlignLeft);

        message_ = new StatusLine(this);
        message_->setObjectName("svSessionsMessage");
        lay->addWidget(message_);

        auto* autoTitle = label("Automatic backups");
        autoTitle->setProperty("heading", true);
        lay->addWidget(autoTitle);
        auto* autoText = label("Taken by itself whenever Sonorvale is updated, before the new version touches "
                               "anything. The last 5 are kept on this computer.");
        autoText->setWordWrap(true);
        autoText->setProperty("muted", true);
        lay->addWidget(autoText);
        backups_ = new QWidget(this);
        backups_->setObjectName("svBackupList");
        new QGridLayout(backups_);
        lay->addWidget(backups_);

        auto* safeTitle = label("Safe start");
        safeTitle->setProperty("heading", true);
        lay->addWidget(safeTitle);
        auto* safeText = label("If the program misbehaves after a change, start once with factory settings. "
                               "Nothing saved is deleted or changed, and nothing is saved until you leave it.");
        safeText->setWordWrap(true);
        safeText->setProperty("muted", true);
        lay->addWidget(safeText);
        // The label depends on whether the program is already in safe start; both choices call
        // reloadSafe(true).
        auto* safe = button(shell_.store().safeStart() ? "Reload in safe start" : "Restart in safe start", this);
        safe->setObjectName("svSafeStart");
        QObject::connect(safe, &QPushButton::clicked, this, [this] { shell_.reloadSafe(true); });
        lay->addWidget(safe, 0, Qt::AlignLeft);
        lay->addStretch(1);

        // Only changes to the "snaps" key matter. The rebuild is deferred with the section as
        // context, so it runs after the store change and is dropped if the section is destroyed
        // first.
        listener_ = shell_.store().onChange([this](const std::string& key) {
            if (key == "snaps") QTimer::singleShot(0, this, [this] { fillSnapshots(); });
        });
        // The backup list is filled only here; nothing refills it while the section exists.
        fillSnapshots();
        fillBackups();
    }
    // The shell may already be half gone (sections die with its children): use the kept store.
    ~SessionsSection() override { store_.removeListener(listener_); }

private:
    void say(const QString& text) { message_->say(text, 3500); }

    // takeAt(0) empties the layout item by item and hands each item over, so it is deleted here.
    // Widgets are hidden at once because deleteLater keeps them alive until the event loop runs
    // again.
    void clearGrid(QWidget* holder) {
        auto* grid = holder->layout();
        while (QLayoutItem* item = grid->takeAt(0)) {
            if (QWidget* w = item->widget()) {
            w->hide();
            w->setObjectName(QString()); // gone from lookups before the deferred delete
            w->deleteLater();
        }
            delete item;
        }
    }

    // If the cut name matches an existing snapshot, the user is asked first: yes saves with
    // replace, no reports "Not saved.". Otherwise, an empty name included, snapSave runs directly
    // and its message is shown. self guards every step in case the section is gone before the
    // answer comes.
    void saveSnapshot() {
        const std::string name = name_->text().toStdString();
        QPointer<SessionsSection> self(this);
        auto save = [self, name](bool replace) {
            if (!self) return;
            const SnapResult r = snapSave(self->shell_.store(), name, replace);
            self->say(tx(q(r.message)));
            // The name is cleared only on success, so a rejected name stays in the box to be
            // corrected.
            if (r.ok) self->name_->clear();
        };
        const std::string trimmed = cutName(name, 60);
        if (!trimmed.empty() && snapExists(shell_.store(), trimmed)) {
            askReplace(shell_.overlayHost(), q(trimmed), "Snapshot", [self, save](bool yes) {
                if (!self) return;
                if (yes) save(true);
                else self->say(tx("Not saved."));
            });
            return;
        }
        save(false);
    }

    // Rebuilds the list at construction and after each "snaps" change. With no snapshots, one
    // muted text spans four columns. Each snapshot gets a holder with a flow layout, so its name,
    // time and buttons wrap on narrow pages.
    void fillSnapshots() {
        clearGrid(snaps_);
        auto* grid = static_cast<QGridLayout*>(snaps_->layout());
        const auto list = snapList(shell_.store());
        if (list.empty()) {
            auto* none = label("No snapshots yet. A snapshot captures every tab: synth patch, progressions, drums, "
                               "melody, structure, settings.");
            none->setWordWrap(true);
            none->setProperty("muted", true);
            grid->addWidget(none, 0, 0, 1, 4);
            return;
        }
        int row = 0;
        for (const auto& s : list) {
            auto* holder = new QWidget;
            auto* flow = new FlowLayout(holder, 6, 4);
            auto* name = plainLabel(q(s.name));
            name->setMinimumWidth(140);
            auto* when = plainLabel(q(localDateTime(s.ts)));
            when->setProperty("muted", true);
            auto* load = button("Load");
            auto* del = button("Delete");
            // The name is copied so the lambdas do not point into the list, which goes out of
            // scope when this function returns.
            const std::string n = s.name;
            QPointer<SessionsSection> self(this);
            QObject::connect(load, &QPushButton::clicked, this, [this, n] { loadSnapshot(n); });
            // Deleting needs two presses; self keeps a press after the section is gone from
            // touching it.
            armable(del, "Delete", "Confirm", [self, n] {
                if (self && snapDel(self->shell_.store(), n)) self->say(tx("Deleted."));
            });
            for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(when), static_cast<QWidget*>(load),
                               static_cast<QWidget*>(del)})
                flow->addWidget(w);
            grid->addWidget(holder, row, 0);
            ++row;
        }
    }

    // Asks first; on yes a loaded snapshot reloads the shell outside safe start, and a failure
    // shows snapLoad's message instead.
    void loadSnapshot(const std::string& name) {
        QPointer<SessionsSection> self(this);
        askConfirm(shell_.overlayHost(), "Load this snapshot?", q(name),
                   "Every tab goes back to the state kept in this snapshot. Your library stays as it is.",
                   [self, name](bool yes) {
                       if (!self || !yes) return;
                       const SnapResult r = snapLoad(self->shell_.store(), name);
                       if (r.ok) self->shell_.reloadSafe(false);
                       else self->say(tx(q(r.message)));
                   },
                   "Load");
    }

    // The file name comes from the store's clock. An ok result names the file actually written;
    // code "declined" reports "Not saved."; anything else shows the code, or "error" when there is
    // none.
    void exportBackup() {
        Store& store = shell_.store();
        const std::string fileName = backupFileName(store.now());
        const std::string text = backupText(backupDocument(store, shell_.lib()));
        const SaveResult r = shell_.saveFile(fileName, text, "application/json");
        if (r.value("ok", false)) say(tx("Backup saved as ") + savedFileName(r, fileName) + ".");
        else if (r.value("code", "") == "declined") say(tx("Not saved."));
        else say(tx("Could not export: ") + q(r.value("code", "error")));
    }

    // Only .json files are offered. Cancelling gives an empty path and does nothing; an open
    // failure shows Qt's error text.
    void importFile() {
        const QString path = QFileDialog::getOpenFileName(this, tx("Import file"), {}, tx("Backup") + " (*.json)");
        if (path.isEmpty()) return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            say(tx("Could not import: ") + f.errorString());
            return;
        }
        importText(f.readAll().toStdString());
    }

    // Two checks come before the question: the text must parse, and it must be an object whose
    // "app" is "sonorvale" or "cobalt-and-clef" and that has a "state" key. A non-object gives an
    // empty app and is rejected. The raw text, not the parsed document, is handed to importBackup.
    void importText(const std::string& text) {
        // Importing replaces every tab's state: ask first, unless the text is not even a backup.
        const auto doc = parseStored(text);
        if (!doc) {
            say(tx("That is not valid JSON."));
            return;
        }
        const std::string app = doc->is_object() ? doc->value("app", std::string()) : std::string();
        if ((app != "sonorvale" && app != "cobalt-and-clef") || !doc->contains("state")) {
            say(tx("That file is not a Sonorvale backup."));
            return;
        }
        QPointer<SessionsSection> self(this);
        askConfirm(shell_.overlayHost(), "Import this backup?", {},
                   "Every tab goes back to the state kept in the backup. Saved items and snapshots are merged "
                   "into yours.",
                   [self, text](bool yes) {
                       if (!self || !yes) return;
                       const ImportResult r = importBackup(self->shell_.store(), self->shell_.lib(), text);
                       self->say(tx(q(r.message)));
                       if (!r.ok) return;
                       // The reload timer has the shell as its context and captures it directly,
                       // so it does not depend on the section still existing when it fires.
                       Shell* sh = &self->shell_;
                       QTimer::singleShot(IMPORT_RELOAD_MS, sh, [sh] { sh->reloadSafe(false); });
                   },
                   "Import");
    }

    // Lists the automatic backups from the store's database. With none there is one muted "None
    // yet."; each backup shows its b.to value, its time and the count of entries in raw.
    void fillBackups() {
        clearGrid(backups_);
        auto* grid = static_cast<QGridLayout*>(backups_->layout());
        BackupDb db(shell_.store().database());
        const auto list = db.list();
        if (list.empty()) {
            auto* none = label("None yet.");
            none->setProperty("muted", true);
            grid->addWidget(none, 0, 0);
            return;
        }
        int row = 0;
        for (const auto& b : list) {
            auto* holder = new QWidget;
            auto* flow = new FlowLayout(holder, 6, 4);
            auto* title = plainLabel(tx("Before build ") + q(b.to));
            auto* info = plainLabel(q(localDateTime(b.ts)) + " · " + QString::number(b.raw.size()) + tx(" saved items"));
            info->setProperty("muted", true);
            auto* restore = button("Restore");
            const std::string id = b.id;
            QPointer<SessionsSection> self(this);
            // Two presses are needed. The record is fetched again by id when the action runs; a
            // missing record or a failed restore shows a message, and a success reloads the shell
            // outside safe start.
            armable(restore, "Restore", "Confirm restore", [self, id] {
                if (!self) return;
                BackupDb db(self->shell_.store().database());
                auto rec = db.get(id);
                if (rec && restoreBackup(self->shell_.store(), self->shell_.lib(), *rec)) self->shell_.reloadSafe(false);
                else self->say(tx("Could not restore this backup."));
            });
            flow->addWidget(title);
            flow->addWidget(info);
            flow->addWidget(restore);
            grid->addWidget(holder, row, 0);
            ++row;
        }
    }

    // shell_ serves every action; store_ is the same store, kept for the destructor.
    Shell& shell_;
    Store& store_;
    QLineEdit* name_;
    QWidget* snaps_;
    QWidget* backups_;
    QPlainTextEdit* paste_;
    StatusLine* message_;
    // Holds the id from onChange, which the destructor passes back to removeListener.
    uint64_t listener_ = 0;
};

// Registers under "sessions", sixth in OPTIONS_ORDER; the panel builds one SessionsSection the
// first time it shows this section.
const RegisterOptionsSection sessions{{"sessions", "Sessions", [](Shell& s) -> QWidget* { return new SessionsSection(s); }}};

} // namespace
} // namespace sv::gui
