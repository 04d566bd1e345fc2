// sonorvale-cli dx7: lists and imports the voices of DX7 SysEx files, and exports FM Lab patches
// as single-voice or bank files.
#include "cli/command_registry.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_export.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sv::cli {
namespace {

// An FM Lab patch file is small; anything larger than this is not one.
constexpr std::uintmax_t MAX_PATCH_FILE = 4u << 20;

// Read errors pass through unchanged. A file that reads but yields no voices fails with
// DX7_NOT_A_VOICE.
Result<std::vector<Dx7Voice>> readVoices(const std::string& file) {
    auto bytes = dx7ReadFile(file);
    if (!bytes) return fail(bytes.error());
    auto voices = dx7Parse(*bytes);
    if (voices.empty()) return fail(DX7_NOT_A_VOICE);
    return voices;
}

// An FM Lab patch, or a synth patch whose first "fmx" oscillator holds one.
Result<Json> readFmlFile(const std::string& file) {
    // The size is checked before reading, so a file over 4 << 20 = 4194304 bytes is never loaded.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail("cannot read " + file);
    if (size > MAX_PATCH_FILE) return fail(file + ": the file is too large to be a patch");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    const Json j = parseJson(ss.str());
    // Unparsable text shows up as a discarded value and is rejected with any non-object JSON.
    if (j.is_discarded() || !j.is_object()) return fail(file + ": not a JSON object");
    // A top-level "ops" wins. Otherwise the first "osc" entry that is an object with wave "fmx"
    // and an "fmx" member is used, and later entries are ignored.
    if (j.contains("ops")) return fmxNorm(j);
    if (j.contains("osc") && j["osc"].is_array())
        for (const Json& o : j["osc"])
            if (o.is_object() && o.value("wave", "") == "fmx" && o.contains("fmx")) return fmxNorm(o["fmx"]);
    return fail(file + ": neither an FM Lab patch (\"ops\") nor a synth patch with an FM Lab oscillator");
}

int runList(const std::string& file) {
    auto v = readVoices(file);
    if (!v) return failWith(v.error());
    // Voices are numbered from 1 so they match --voice of import.
    for (size_t i = 0; i < v->size(); ++i)
        std::cout << i + 1 << "  " << (*v)[i].name << "\n";
    return 0;
}

int runImport(const std::string& file, int voice, bool synth) {
    auto v = readVoices(file);
    if (!v) return failWith(v.error());
    // --voice is 1-based and must lie between 1 and the bank's voice count, inclusive.
    if (voice < 1 || voice > static_cast<int>(v->size()))
        return failWith("--voice must be between 1 and " + std::to_string(v->size()));
    const Dx7Voice& dv = (*v)[static_cast<size_t>(voice - 1)];
    Json p = dx7ToFML(dv.u);
    p["name"] = dv.name;
    // The loaded-voice note goes to stderr so stdout carries only the JSON.
    std::cerr << dx7LoadedText(voice, dv.name, dv.u[134] + 1) << "\n";
    // --synth prints the patch wrapped by fmlPatch as a synth patch; otherwise the FM Lab patch
    // itself is printed.
    std::cout << (synth ? toJson(fmlPatch(p)) : p).dump(1) << "\n";
    return 0;
}

int runExport(const std::string& file, const std::string& bankFile, int slot, const std::string& out) {
    auto p = readFmlFile(file);
    if (!p) return failWith(p.error());
    // The slot is validated even without --bank, where only the bank export uses it.
    if (slot < 1 || slot > 32) return failWith("--slot must be between 1 and 32");
    std::vector<Dx7Voice> bank;
    if (!bankFile.empty()) {
        auto v = readVoices(bankFile);
        if (!v) return failWith(bankFile + ": " + v.error());
        bank = std::move(v.value());
    }
    // The name is empty when the patch lacks one or it is not a string.
    const std::string name =
        p->contains("name") && (*p)["name"].is_string() ? (*p)["name"].get<std::string>() : "";
    const Dx7ExportFile f =
        bankFile.empty() ? dx7ExportVoice(*p, name) : dx7ExportBank(*p, name, bank, slot, bankFile);
    std::ofstream o(out, std::ios::binary);
    o.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
    o.close();
    // Checked after close, so a failed open, write or flush all end up here.
    if (!o) return failWith("cannot write " + out);
    // The report is printed on stderr and repeated as the JSON "message".
    std::cerr << f.report << "\n";
    std::cout << Json{{"ok", true},
                      {"file", out},
                      {"bytes", f.bytes.size()},
                      {"suggestedName", f.fileName},
                      {"algorithm", f.algorithm},
                      {"message", f.report}}
                     .dump()
              << "\n";
    return 0;
}

// CommonOptions is unused because no dx7 command touches the store. One Args serves all three
// subcommands, and only one runs because exactly one is required.
const RegisterGroup dx7Group{
    {"dx7", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         auto* dx7 = app.add_subcommand("dx7", "DX7 SysEx banks and voices: list, import to FM Lab, export");
         dx7->require_subcommand(1);
         struct Args {
             std::string file, bank, out;
             int voice = 1, slot = 1;
             bool synth = false;
         };
         auto a = std::make_shared<Args>();

         auto* list = dx7->add_subcommand("list", "print the voice names of a .syx file");
         list->add_option("file", a->file, "DX7 .syx file")->required();
         list->callback([a, &exitCode] { exitCode = runList(a->file); });

         auto* imp = dx7->add_subcommand("import", "print a voice of a .syx file as an FM Lab patch");
         imp->add_option("file", a->file, "DX7 .syx file")->required();
         imp->add_option("--voice", a->voice, "voice number, 1 to the number of voices (default 1)");
         imp->add_flag("--synth", a->synth, "print the synth patch that plays it (for render-note --patch)");
         imp->callback([a, &exitCode] { exitCode = runImport(a->file, a->voice, a->synth); });

         auto* exp = dx7->add_subcommand("export", "write an FM Lab patch as a DX7 voice or into a bank");
         exp->add_option("patch", a->file, "FM Lab patch JSON (or a synth patch with an FM Lab oscillator)")
             ->required();
         exp->add_option("--bank", a->bank, "a 32-voice .syx bank to place the voice in");
         exp->add_option("--slot", a->slot, "bank slot 1-32 (default 1)");
         exp->add_option("-o,--output", a->out, ".syx file to write")->required();
         exp->callback([a, &exitCode] { exitCode = runExport(a->file, a->bank, a->slot, a->out); });
     }}};

} // namespace
} // namespace sv::cli
