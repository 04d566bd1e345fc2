// Options → "Files": every saved item by kind, with rename, duplicate and delete.
#include "gui/shell/files_section.hpp"

#include "core/store/files_ops.hpp"
#include "core/store/library.hpp"
#include "core/store/sessions.hpp"
#include "core/store/store.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/ask.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/status_line.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

namespace {
// Milliseconds between a rename whose result asks for a reload and the shell's reloadSafe call.
constexpr int RENAME_RELOAD_MS = 900;
} // namespace

// Store and Library are kept as references of their own because the destructor cannot rely on the
// shell still being whole.
FilesSection::FilesSection(Shell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell), store_(shell.store()), lib_(shell.lib()) {
    setObjectName("svFiles");
    auto* lay = new QVBoxLayout(this);
    lay->setSpacing(10);
    auto* intro = label("Everything you have saved in Sonorvale. Renaming updates every place that uses the file "
                        "(instruments, songs, sessions); deleting asks first.");
    intro->setWordWrap(true);
    intro->setProperty("muted", true);
    lay->addWidget(intro);
    auto* top = new QHBoxLayout;
    kinds_ = new QComboBox(this);
    kinds_->setObjectName("svFilesKinds");
    kinds_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kinds_->setMinimumContentsLength(13);
    filter_ = new QLineEdit(this);
    filter_->setObjectName("svFilesFilter");
    filter_->setMinimumWidth(80);
    setPlaceholder(filter_, "Filter by name");
    top->addWidget(kinds_);
    top->addWidget(filter_, 1);
    lay->addLayout(top);
    message_ = new StatusLine(this);
    message_->setObjectName("svFilesMessage");
    lay->addWidget(message_);
    rows_ = new QWidget(this);
    rows_->setObjectName("svFilesRows");
    auto* grid = new QGridLayout(rows_);
    grid->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(rows_);
    lay->addStretch(1);

    // Runs on a user's pick only; the kind is saved under "filesKind" so the next opening starts
    // on it.
    connect(kinds_, &QComboBox::activated, this, [this](int) {
        shell_.store().set("filesKind", kind());
        fillRows();
    });
    connect(filter_, &QLineEdit::textChanged, this, [this] { fillRows(); });
    // Library and store changes (from here or elsewhere) refresh counts and rows once per turn.
    auto queue = [this] {
        // Coalesces: while refillQueued_ is set, more change events in the same turn add nothing,
        // so a burst of events gives one fillKinds and fillRows; the timer's context is this, so
        // it is dropped if the section dies first.
        if (refillQueued_) return;
        refillQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refillQueued_ = false;
            fillKinds();
            fillRows();
        });
    };
    libListener_ = shell_.lib().onChange([queue](const LibEvent&) { queue(); });
    storeListener_ = shell_.store().onChange([queue](const std::string& key) {
        // Of store changes, only "snaps" and "themes" refresh the lists; other keys are ignored.
        if (key == "snaps" || key == "themes") queue();
    });
    // Kinds must be filled before selectKind looks one up; a stored non-string falls back to
    // "synth", and a kind not in the list falls back to the first entry.
    fillKinds();
    const Json stored = shell_.store().get("filesKind", "synth");
    selectKind(stored.is_string() ? stored.get<std::string>() : "synth");
}

FilesSection::~FilesSection() {
    // The shell may already be half gone (sections die with its children): use the kept references.
    lib_.removeListener(libListener_);
    store_.removeListener(storeListener_);
}

QString FilesSection::message() const { return message_->text(); }
std::string FilesSection::kind() const { return kinds_->currentData().toString().toStdString(); }
std::vector<std::string> FilesSection::shownNames() const { return shown_; }
void FilesSection::say(const QString& text) { message_->say(text, 3500); }

void FilesSection::fillKinds() {
    // The whole list is rebuilt because each label carries a count; the current kind is kept
    // across the rebuild, and signals are blocked while it changes.
    const std::string keep = kinds_->count() ? kind() : std::string();
    QSignalBlocker block(kinds_);
    kinds_->clear();
    for (const auto& k : filesKinds()) {
        const size_t n = filesList(shell_.store(), shell_.lib(), k.kind).size();
        kinds_->addItem(tx(q(k.label)) + " (" + QString::number(n) + ")", q(k.kind));
    }
    // If the kept kind is gone, findData gives -1 and max turns that into index 0.
    if (!keep.empty()) kinds_->setCurrentIndex(std::max(0, kinds_->findData(q(keep))));
}

void FilesSection::selectKind(const std::string& k) {
    const int i = kinds_->findData(q(k));
    kinds_->setCurrentIndex(i >= 0 ? i : 0);
    fillRows();
}

void FilesSection::fillRows() {
    auto* grid = static_cast<QGridLayout*>(rows_->layout());
    // takeAt(0) empties the grid one item at a time; the layout item is deleted now, and its
    // widget is hidden, unnamed and deleted later.
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setObjectName(QString()); // gone from lookups before the deferred delete
            w->deleteLater();
        }
        delete item;
    }
    shown_.clear();
    const QString needle = filter_->text().trimmed();
    const auto all = filesList(shell_.store(), shell_.lib(), kind());
    int row = 0;
    for (const auto& e : all) {
        // Filtering is a case-insensitive substring match on the trimmed text; an empty filter
        // shows every entry.
        if (!needle.isEmpty() && !q(e.name).contains(needle, Qt::CaseInsensitive)) continue;
        shown_.push_back(e.name);
        auto* holder = new QWidget(rows_);
        holder->setObjectName("svFileRow");
        // Name and date, then the buttons; the buttons wrap under the name on narrow windows.
        auto* flow = new FlowLayout(holder, 6, 4);
        flow->setContentsMargins(0, 2, 0, 2);
        auto* text = new QWidget(holder);
        auto* tl = new QVBoxLayout(text);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(0);
        auto* name = plainLabel(q(e.name), text); // the user's own name: never translated
        name->setObjectName("svFileName");
        name->setMinimumWidth(180);
        // A timestamp of zero or less leaves the date line blank.
        auto* when = plainLabel(e.ts > 0 ? q(localDateTime(e.ts)) : QString(), text);
        when->setProperty("muted", true);
        tl->addWidget(name);
        tl->addWidget(when);
        auto* ren = button("Rename", holder);
        auto* dup = button("Duplicate", holder);
        auto* del = button("Delete", holder);
        flow->addWidget(text);
        flow->addWidget(ren);
        flow->addWidget(dup);
        flow->addWidget(del);
        // The name is copied for the lambdas, since the entry and the row are rebuilt on every
        // refill.
        const std::string n = e.name;
        connect(ren, &QPushButton::clicked, this, [this, holder, n] { startRename(holder, n); });
        connect(dup, &QPushButton::clicked, this, [this, n] { duplicate(n); });
        connect(del, &QPushButton::clicked, this, [this, n] { remove(n); });
        grid->addWidget(holder, row++, 0);
    }
    if (shown_.empty()) {
        // The empty text tells apart "no files of this kind" and "files exist but none match the
        // filter".
        auto* none = label(all.empty() ? "Nothing saved here yet." : "Nothing matches.", rows_);
        none->setObjectName("svFilesEmpty");
        none->setProperty("muted", true);
        grid->addWidget(none, 0, 0);
    }
}

void FilesSection::startRename(QWidget* row, const std::string& name) {
    // The name turns into a field; Enter renames, Esc or leaving it keeps the old name.
    auto* label = row->findChild<QLabel*>("svFileName");
    // The field takes the label's place in the same layout slot; its length is capped by nameLimit
    // for the current kind.
    auto* edit = new QLineEdit(q(name), row);
    edit->setObjectName("svFileRenameField");
    edit->setMaxLength(int(nameLimit(kind())));
    label->parentWidget()->layout()->replaceWidget(label, edit);
    label->hide();
    edit->selectAll();
    edit->setFocus();
    // The field can be deleted by a refill before its signals are handled, so each handler checks
    // the guard first.
    QPointer<QLineEdit> guard(edit);
    connect(edit, &QLineEdit::returnPressed, this, [this, guard, name] {
        if (!guard) return;
        const std::string to = guard->text().toStdString();
        // Enter emits returnPressed and then editingFinished; disabling the field here stops the
        // second handler from refilling over the rename.
        guard->setEnabled(false);
        rename(name, to);
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, guard] {
        // Only a field still enabled that has lost focus refills, which puts the plain name label
        // back unchanged.
        if (guard && guard->isEnabled() && !guard->hasFocus()) fillRows();
    });
}

void FilesSection::rename(const std::string& oldName, const std::string& newName) {
    const std::string k = kind();
    // The new name is cut to the kind's limit; if that leaves it empty or equal to the old name,
    // the rows are just redrawn.
    const std::string to = cutName(newName, nameLimit(k));
    if (to.empty() || to == oldName) {
        fillRows();
        return;
    }
    // Both the replace prompt and the later reload can outlive the section, so the work holds a
    // QPointer and stops if it is gone.
    QPointer<FilesSection> self(this);
    auto act = [self, k, oldName, newName](bool replaceOk) {
        if (!self) return;
        // The overwrite callback answers the same replaceOk for any name it is asked about.
        const FileResult r = fileRename(self->shell_.store(), self->shell_.lib(), k, oldName, newName,
                                        [replaceOk](const std::string&) { return replaceOk; });
        if (!r.message.empty()) self->say(tx(q(r.message)));
        self->fillKinds();
        self->fillRows();
        if (r.reload) {
            Shell* sh = &self->shell_;
            // The timer uses the shell as its context, so the delayed reload is dropped if the
            // shell is gone; it passes the store's safeStart value on.
            QTimer::singleShot(RENAME_RELOAD_MS, sh, [sh] { sh->reloadSafe(sh->store().safeStart()); });
        }
    };
    // A taken target name asks first: yes renames with replacing allowed, no says "Not renamed."
    // and redraws the rows.
    if (fileExists(shell_.store(), shell_.lib(), k, to)) {
        askReplace(shell_.overlayHost(), q(to), {}, [self, act](bool yes) {
            if (!self) return;
            if (yes) act(true);
            else {
                self->say(tx("Not renamed."));
                self->fillRows();
            }
        });
        return;
    }
    act(false);
}

void FilesSection::duplicate(const std::string& name) {
    const FileResult r = fileDuplicate(shell_.store(), shell_.lib(), kind(), name);
    // When the result carries no message, a default is chosen from ok.
    say(tx(q(r.message.empty() ? (r.ok ? "Copied." : "Could not copy.") : r.message)));
    fillKinds();
    fillRows();
}

void FilesSection::remove(const std::string& name) {
    const std::string k = kind();
    // The reference count is taken before asking, so the confirm text can say how many places use
    // the file.
    const int count = fileRefCount(shell_.store(), shell_.lib(), k, name);
    QPointer<FilesSection> self(this);
    askConfirm(shell_.overlayHost(), "Delete this file?", q(name), q(fileDeleteText(count)),
               [self, k, name](bool yes) {
                   // Cancelling, or a section deleted while the prompt was open, does nothing.
                   if (!self || !yes) return;
                   const FileResult r = fileDelete(self->shell_.store(), self->shell_.lib(), k, name);
                   self->say(tx(q(r.message)));
                   self->fillKinds();
                   self->fillRows();
               },
               "Delete");
}

namespace {
// Registers this page as the "files" options section, titled "Files"; no order number is given,
// unlike the audio section's 50.
const RegisterOptionsSection files{{"files", "Files", [](Shell& s) -> QWidget* { return new FilesSection(s); }}};
}

} // namespace sv::gui
