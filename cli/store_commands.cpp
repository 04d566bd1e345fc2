// sonorvale-cli store | lib | snapshot | backup: the program's saved data, on the program's own database.
#include "cli/command_registry.hpp"
#include "core/store/backup.hpp"
#include "core/store/database.hpp"
#include "core/store/files_ops.hpp"
#include "core/store/library.hpp"
#include "core/store/sessions.hpp"
#include "core/store/store.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace sv::cli {
namespace {

// Registers the store, lib, snapshot and backup command groups through addGroup. addGroup makes
// one subcommand per Sub entry, binds its positionals to the slots a, b, c in order, and calls the
// group's Handler with the subcommand name. Every run creates a fresh Session, which opens the
// data store only when a handler first asks for it and reports a pending recovery notice then.
// Session::finish turns a read failure into a failing exit code. Handlers print JSON or a one-line
// message through say, and they exit with 0 on success, 1 on failure and 2 for an unknown kind.
struct Args {
    // The positional slots, filled in the order the Sub lists them. Their meaning depends on the
    // command: for lib rename they hold the kind, the old name and the new name.
    std::string a, b, c;
    bool replace = false;
    // Parsed as JSON only when the command runs, so the default text "null" becomes a JSON null.
    std::string def = "null"; // store get: the default the reading tab would pass
};

// The store the program would use, opened on first need, with the recovery notice and read
// failures reported the way every command reports failures.
class Session {
  public:
    // Keeps a reference to the options, so common must outlive the Session. The callbacks create
    // the Session inside the call, which satisfies this.
    explicit Session(const CommonOptions& common) : common_(common) {}

    // Prints why and answers null when the store cannot be opened.
    Store* store() {
        // After the first attempt the result is reused. A failed open is not retried, and every
        // later call returns null again.
        if (store_ || failed_) return store_.get();
        store_ = openDataStore(common_);
        failed_ = !store_;
        if (!store_) return nullptr;
        // The recovery notice is printed only when the store is opened, and at most once per
        // Session.
        if (auto r = store_->recovery()) std::cerr << recoveryText(*r) << "\n";
        return store_.get();
    }

    // A read that failed answered like a missing entry; the command fails instead of printing it.
    int finish(int code) {
        // A success code of 0 becomes 1 when a read failed, and a nonzero code is kept. Example: a
        // handler returns 0 after a failed read, and finish returns 1.
        if (store_ && store_->takeReadFailure()) {
            std::cerr << "error: could not read the saved data: " << store_->database()->lastError() << "\n";
            return code ? code : 1;
        }
        return code;
    }

    const CommonOptions& common() const { return common_; }

  private:
    const CommonOptions& common_;
    std::unique_ptr<Store> store_;
    bool failed_ = false;
};

// Prints a result message: to standard output on success, as an error on standard error otherwise.
int say(bool ok, const std::string& message) {
    // Success with an empty message prints nothing. Failure with an empty message prints a generic
    // text instead.
    if (ok && !message.empty()) std::cout << message << "\n";
    if (!ok)
        std::cerr << "error: " << (message.empty() ? std::string("the command failed") : message) << "\n";
    return ok ? 0 : 1;
}

// With filesKindsToo, the kinds from filesKinds() are accepted as well as library kinds. The error
// is printed here, and the caller only returns 2.
bool knownKind(const std::string& kind, bool filesKindsToo) {
    if (findLibKind(kind)) return true;
    if (filesKindsToo)
        for (const auto& k : filesKinds())
            if (k.kind == kind) return true;
    std::cerr << "error: unknown kind \u201c" << kind << "\u201d\n";
    return false;
}

// "-" reads all of standard input. A file is read in binary mode, and nullopt means only that the
// file could not be opened.
std::optional<std::string> readInput(const std::string& file) {
    std::ostringstream ss;
    if (file == "-") {
        ss << std::cin.rdbuf();
        return ss.str();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    ss << in.rdbuf();
    return ss.str();
}

// The full integrity check, on the file as it is: nothing is recovered or moved.
int checkCommand(const CommonOptions& common) {
    // Works on the database file path directly without opening a Store, so no recovery runs and
    // nothing is moved. A missing data folder fails at once.
    auto dir = common.paths().dataDir;
    if (dir.empty()) return say(false, "no data folder; pass --data-dir");
    const IntegrityCheck c = checkDatabaseFile(std::filesystem::path(dir) / Store::DB_FILE);
    // c.error means the check itself could not run. A damaged file instead gives JSON output with
    // the problems and exit code 1.
    if (!c.error.empty()) return say(false, c.error);
    Json out = {{"ok", !c.damaged}};
    if (c.damaged) out["problems"] = c.problems;
    std::cout << jsonText(out) << "\n";
    return c.damaged ? 1 : 0;
}

int storeCommand(const std::string& op, const Args& a, Session& session) {
    // check is handled before session.store(), so the store is never opened for it.
    if (op == "check") return checkCommand(session.common());
    auto* s = session.store();
    if (!s) return 1;
    if (op == "get") {
        // The --default text is validated before anything is read from the store.
        auto def = parseStored(a.def);
        if (!def) return say(false, "That is not valid JSON.");
        const Json v = s->get(a.a, *def);
        // Checked before printing, so a failed read is reported instead of printing the default as
        // if it were the stored value.
        if (int rc = session.finish(0)) return rc;
        std::cout << jsonText(v) << "\n";
        return 0;
    }
    if (op == "set") {
        auto v = parseStored(a.b);
        if (!v) return say(false, "That is not valid JSON.");
        // If saving fails, the store's health error is shown, and the value is printed only after
        // a successful save.
        if (!s->set(a.a, *v)) return say(false, "Could not save: " + s->health().error);
        std::cout << jsonText(*v) << "\n";
        return 0;
    }
    // Reached only by "raw", the one remaining registered op. It copies every entry into a single
    // JSON object.
    Json out = Json::object();
    for (const auto& [k, v] : s->raw())
        out[k] = v;
    if (int rc = session.finish(0)) return rc;
    std::cout << jsonText(out, 1) << "\n";
    return 0;
}

int libCommand(const std::string& op, const Args& a, Session& session) {
    // Only these three ops accept the file kinds besides library kinds.
    bool filesOp = op == "delete" || op == "rename" || op == "duplicate";
    if (!knownKind(a.a, filesOp)) return 2;
    auto* s = session.store();
    if (!s) return 1;
    Library lib(*s);
    // The check runs after the Library is constructed, so a read failure during construction stops
    // the command before it lists or changes anything.
    if (int rc = session.finish(0)) return rc;
    if (op == "list") {
        Json out = Json::array();
        for (const auto& it : lib.list(a.a))
            out.push_back({{"name", it.name}, {"ts", jsNum(it.ts)}, {"data", it.data}});
        std::cout << jsonText(out, 1) << "\n";
        return 0;
    }
    if (op == "get") {
        if (!lib.has(a.a, a.b)) return say(false, "There is no saved item \u201c" + a.b + "\u201d.");
        std::cout << jsonText(lib.get(a.a, a.b), 1) << "\n";
        return 0;
    }
    if (op == "save") {
        // The name is cut to 60 by cutName before the empty check, so an input that cuts down to
        // nothing is refused.
        std::string name = cutName(a.b, 60);
        if (name.empty()) return say(false, "Type a name first.");
        auto data = parseStored(a.c);
        if (!data) return say(false, "That is not valid JSON.");
        bool existed = lib.has(a.a, name);
        // An existing name without --replace is left untouched and the command fails.
        if (existed && !a.replace) return say(false, "Not saved.");
        if (!lib.save(a.a, name, *data)) return say(false, "Could not save: " + s->health().error);
        return say(true, (existed ? "Updated \u201c" : "Saved \u201c") + name + "\u201d.");
    }
    FileResult r;
    if (op == "delete")
        r = fileDelete(*s, lib, a.a, a.b);
    else if (op == "duplicate")
        r = fileDuplicate(*s, lib, a.a, a.b);
    else
        r = fileRename(*s, lib, a.a, a.b, a.c, [&](const std::string&) { return a.replace; });
    return say(r.ok, r.message);
}

int snapshotCommand(const std::string& op, const Args& a, Session& session) {
    auto* s = session.store();
    if (!s) return 1;
    if (op == "list") {
        Json out = Json::array();
        for (const auto& it : snapList(*s))
            out.push_back({{"name", it.name},
                           {"ts", jsNum(it.ts)},
                           {"date", localDateTime(it.ts)},
                           {"entries", it.entries}});
        std::cout << jsonText(out, 1) << "\n";
        return 0;
    }
    // For save, a.a is the optional name and may be empty. Any op other than save and list loads
    // the named snapshot.
    SnapResult r = op == "save" ? snapSave(*s, a.a, a.replace) : snapLoad(*s, a.a);
    return say(r.ok, r.message);
}

int backupCommand(const std::string& op, const Args& a, Session& session) {
    auto* s = session.store();
    if (!s) return 1;
    Library lib(*s);
    if (op == "export") {
        // The whole store and library become one backup text, which is written to standard output
        // for "-" or to a file otherwise.
        std::string text = backupText(backupDocument(*s, lib));
        if (a.a == "-") {
            std::cout << text << "\n";
            return 0;
        }
        // With no file given, the name is built from the store's current time.
        std::filesystem::path file = a.a.empty() ? backupFileName(s->now()) : a.a;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        // The stream is closed before it is tested, so an error while flushing the last write is
        // caught as well.
        out.close();
        if (!out) return say(false, "Could not export: cannot write " + file.string());
        return say(true, "Backup saved as " + file.filename().string() + ".");
    }
    if (op == "import") {
        auto text = readInput(a.a);
        if (!text) return say(false, "Could not import: cannot read " + a.a);
        auto r = importBackup(*s, lib, *text);
        return say(r.ok, r.message);
    }
    // The remaining ops work on the automatic backups kept in the store's database, not on backup
    // files.
    BackupDb db(s->database());
    if (op == "list") {
        Json out = Json::array();
        for (const auto& r : db.list())
            out.push_back(
                {{"id", r.id},
                 {"text", "Before build " + r.to},
                 {"detail", localDateTime(r.ts) + " \u00b7 " + std::to_string(r.raw.size()) + " saved items"},
                 {"from", r.from},
                 {"to", r.to}});
        std::cout << jsonText(out, 1) << "\n";
        return 0;
    }
    if (op == "restore") {
        auto r = db.get(a.a);
        if (!r) return say(false, "No such backup.");
        bool ok = restoreBackup(*s, lib, *r);
        return say(ok, ok ? "Restored." : "Could not restore: " + s->health().error);
    }
    // start BUILD: what the program does first at start, for checking upgrade backups.
    bool added = upgradeBackup(*s, s->raw(), a.a);
    std::cout << jsonText(Json{{"build", a.a}, {"backup", added}}) << "\n";
    return 0;
}

using Handler = int (*)(const std::string&, const Args&, Session&);

struct Sub {
    const char* name;
    const char* help;
    // The "?" marks an optional positional. addGroup strips it from the option name and leaves
    // that option not required.
    std::vector<std::pair<const char*, const char*>> positionals; // name, help; "?" prefix = optional
    bool replaceFlag = false;
};

void addGroup(CLI::App& app, const CommonOptions& common, int& exitCode, const char* group, const char* help,
              const std::vector<Sub>& subs, Handler handler) {
    auto* g = app.add_subcommand(group, help);
    g->require_subcommand(1);
    for (const auto& sub : subs) {
        auto args = std::make_shared<Args>();
        auto* c = g->add_subcommand(sub.name, sub.help);
        // Gives three slots, so every Sub lists at most three positionals.
        std::string* slots[] = {&args->a, &args->b, &args->c};
        for (size_t i = 0; i < sub.positionals.size(); ++i) {
            std::string n = sub.positionals[i].first;
            bool optional = n.starts_with("?");
            auto* o = c->add_option(optional ? n.substr(1) : n, *slots[i], sub.positionals[i].second);
            if (!optional) o->required();
        }
        if (sub.replaceFlag) c->add_flag("--replace", args->replace, "answer Replace when the name exists");
        // Only store get takes --default.
        if (std::string(group) == "store" && std::string(sub.name) == "get")
            c->add_option("--default", args->def,
                          "the default as JSON; its type is the type rule's (default null)");
        std::string op = sub.name;
        // args and op are copied into the callback. Each run gets its own Session, and finish
        // wraps the handler's result so a read failure is caught even when the handler did not
        // check for one.
        c->callback([args, op, handler, &common, &exitCode] {
            Session session(common);
            exitCode = session.finish(handler(op, *args, session));
        });
    }
}

const RegisterGroup storeGroup{
    {"store", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         addGroup(app, common, exitCode, "store", "read and write the program's stored settings",
                  {{"get", "print a key's value as the program reads it", {{"key", "store key, e.g. tmBpm"}}},
                   {"set", "write a key's value", {{"key", "store key"}, {"json", "the value as JSON"}}},
                   {"raw", "print every entry as key -> JSON text", {}},
                   {"check", "run the full integrity check of the database and print the result (JSON)", {}}},
                  storeCommand);
     }}};

const RegisterGroup libGroup{
    {"lib", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         addGroup(
             app, common, exitCode, "lib", "the library of saved items",
             {{"list", "list a kind's items", {{"kind", "library kind, e.g. synth"}}},
              {"get", "print an item's data", {{"kind", "library kind"}, {"name", "item name"}}},
              {"save",
               "save an item",
               {{"kind", "library kind"}, {"name", "item name"}, {"json", "the data as JSON"}},
               true},
              {"delete", "delete an item", {{"kind", "kind (also smp, snap, theme)"}, {"name", "item name"}}},
              {"rename",
               "rename an item and every reference to it",
               {{"kind", "kind (also smp, snap, theme)"}, {"old", "current name"}, {"new", "new name"}},
               true},
              {"duplicate",
               "copy an item",
               {{"kind", "kind (also smp, snap, theme)"}, {"name", "item name"}}}},
             libCommand);
     }}};

const RegisterGroup snapshotGroup{
    {"snapshot", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         // save has an optional name, and --replace decides what happens when that name already
         // exists.
         addGroup(app, common, exitCode, "snapshot", "named copies of the whole state",
                  {{"save",
                    "save the current state",
                    {{"?name", "snapshot name (default: Snapshot + date)"}},
                    true},
                   {"list", "list snapshots, newest first", {}},
                   {"load", "apply a snapshot's state", {{"name", "snapshot name"}}}},
                  snapshotCommand);
     }}};

const RegisterGroup backupGroup{
    {"backup", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         // export takes an optional file, while import needs one. In both, "-" stands for the
         // standard stream.
         addGroup(app, common, exitCode, "backup", "backup files and automatic backups",
                  {{"export",
                    "write the backup file",
                    {{"?file", "file to write (default sonorvale-DATE.json; - for output)"}}},
                   {"import", "import a backup file", {{"file", "backup file (- for input)"}}},
                   {"list", "list automatic and repair backups", {}},
                   {"restore", "restore an automatic backup", {{"id", "backup id"}}},
                   {"start", "run the start-up upgrade check for a build", {{"build", "build number"}}}},
                  backupCommand);
     }}};

} // namespace
} // namespace sv::cli
