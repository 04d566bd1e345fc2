// sonorvale-cli wt: list, import and export the wavetables, on the program's own database.
#include "cli/command_registry.hpp"
#include "core/audio/wavetable/wt_import.hpp"
#include "core/instruments/wt_library.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <algorithm>
#include <iostream>
#include <memory>

namespace sv::cli {
namespace {

// A single instance serves every wt subcommand. CLI11 runs exactly one of them, so the fields
// never conflict.
struct WtArgs {
    std::string file, name, out;
};

// The store and library the program would use, with the user tables loaded; null after printing
// why when the store cannot be opened.
struct WtSession {
    std::unique_ptr<Store> store;
    std::unique_ptr<Library> lib;
    // The Library must exist before syncUserWavetables runs. On failure lib stays null and false
    // is returned.
    bool open(const CommonOptions& common) {
        store = openDataStore(common);
        if (!store) return false;
        lib = std::make_unique<Library>(*store);
        syncUserWavetables(*lib);
        return true;
    }
};

// The session is opened only so that its sync runs. The names themselves come from wtNames(), not
// from s.
int wtList(const CommonOptions& common) {
    WtSession s;
    if (!s.open(common)) return 1;
    for (const std::string& n : wtNames())
        std::cout << n << "\n";
    return 0;
}

int wtImport(const CommonOptions& common, const WtArgs& a) {
    // The file is read and checked before the store is opened, so a bad file fails without
    // touching the store.
    WtImport r = importWtFile(a.file);
    if (!r.ok) {
        std::cerr << "error: " << r.message << "\n";
        return 1;
    }
    WtSession s;
    if (!s.open(common)) return 1;
    // An empty --name falls back to the name importWtFile derived from the file.
    const WtSaved saved = saveWT(*s.lib, a.name.empty() ? r.name : a.name, r.frames);
    if (!saved.ok) {
        std::cerr << "error: " << saved.message << "\n";
        return 1;
    }
    // The message names the table as it was saved.
    const std::string from = "\u201c" + r.name + "\u201d", to = "\u201c" + saved.name + "\u201d";
    std::string msg = r.message;
    // Only the first quoted occurrence is replaced. For example, a message naming “Pad” becomes
    // one naming the saved name. If the quoted import name is absent, the message is printed
    // unchanged.
    if (auto at = msg.find(from); at != std::string::npos) msg.replace(at, from.size(), to);
    std::cout << msg << "\n";
    return 0;
}

int wtExport(const CommonOptions& common, const WtArgs& a) {
    WtSession s;
    if (!s.open(common)) return 1;
    const std::vector<std::string> names = wtNames();
    std::string table;
    // The user-prefixed name is tried first, so a user table shadows a built-in table with the
    // same bare name. For example, "Pad" resolves to WT_USER_PREFIX + "Pad" when that exists.
    const std::string user = std::string(WT_USER_PREFIX) + a.name;
    if (std::find(names.begin(), names.end(), user) != names.end())
        table = user;
    else if (std::find(names.begin(), names.end(), a.name) != names.end())
        table = a.name;
    if (table.empty()) {
        std::cerr << "error: there is no wavetable named \u201c" << a.name << "\u201d\n";
        return 1;
    }
    auto written = exportWtFile(table, a.out);
    // exportWtFile returns a result that converts to false on failure and carries the reason in
    // error().
    if (!written) {
        std::cerr << "error: " << written.error() << "\n";
        return 1;
    }
    std::cout << "Exported \u201c" << table << "\u201d to " << a.out << "\n";
    return 0;
}

const RegisterGroup wtGroup{
    {"wt", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         auto* wt = app.add_subcommand("wt", "wavetables: list, import and export");
         wt->require_subcommand(1);
         // One args object serves import and export. Each registered callback copies the
         // shared_ptr, which keeps it alive.
         auto args = std::make_shared<WtArgs>();
         auto* list = wt->add_subcommand("list", "list every wavetable name");
         list->callback([&common, &exitCode] { exitCode = wtList(common); });
         auto* imp = wt->add_subcommand("import", "import a WAV as a user wavetable");
         imp->add_option("file", args->file, "audio file (one cycle, or 2048-sample frames)")->required();
         imp->add_option("--name", args->name, "table name (default: the file's name)");
         imp->callback([&common, &exitCode, args] { exitCode = wtImport(common, *args); });
         auto* exp = wt->add_subcommand("export", "write a wavetable as 2048-sample frames");
         exp->add_option("name", args->name, "table name (a user table without its star)")->required();
         exp->add_option("-o,--output", args->out, "WAV file to write")->required();
         exp->callback([&common, &exitCode, args] { exitCode = wtExport(common, *args); });
     }}};

} // namespace
} // namespace sv::cli
