// sonorvale-cli patch: patch codes, sanitising, Mutate and Morph on patch files.
#include "cli/command_registry.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/instruments/workbench/morph.hpp"
#include "core/instruments/workbench/mutate.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "core/instruments/workbench/schema.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sv::cli {
namespace {

// A patch file is read whole; anything larger than this is not a patch.
constexpr std::uintmax_t MAX_PATCH_FILE = 16u << 20;

// The size is checked before the file is opened, so a large file is never read. A file_size error,
// such as a missing file, reads as "cannot read". The text is parsed as a patch, then turned back
// into JSON.
Result<Json> readPatchFile(const std::string& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail("cannot read " + file);
    if (size > MAX_PATCH_FILE) return fail(file + ": the file is too large to be a patch");
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file);
    std::ostringstream ss;
    ss << in.rdbuf();
    auto p = readPatchText(ss.str());
    if (!p) return fail(file + ": " + p.error());
    // The stored form of the patch as read, so sanitize and morph see every field.
    return toJson(p.value());
}

void print(const Patch& p) {
    // One-space indent.
    std::cout << toJson(p).dump(1) << "\n";
}

// runCode normalises the JSON before encoding it. --plain is passed inverted, so the default is
// the compressed form.
int runCode(const std::string& file, const std::string& name, bool plain) {
    auto j = readPatchFile(file);
    if (!j) return failWith(j.error());
    std::cout << patchCode(normalizePatch(*j), name, !plain) << "\n";
    return 0;
}

int runDecode(const std::string& code) {
    auto r = patchFromCode(code);
    // An empty error message falls back to CODE_UNREADABLE.
    if (!r) return failWith(r.error().empty() ? CODE_UNREADABLE : r.error());
    // The name goes to standard error, so standard output holds only the patch JSON.
    std::cerr << "Loaded " << r->name << ".\n";
    print(r->patch);
    return 0;
}

int runSanitize(const std::string& file) {
    auto j = readPatchFile(file);
    if (!j) return failWith(j.error());
    // Sanitising works on the JSON as read, not on a normalised patch.
    print(sanitizePatch(*j));
    return 0;
}

int runMutate(const std::string& file, double amount, uint64_t seed, bool changeTypes) {
    auto j = readPatchFile(file);
    if (!j) return failWith(j.error());
    // The file is read and checked first, so file errors come before range errors. The negated
    // test also fails NaN.
    if (!(amount >= MUTATE_MIN && amount <= MUTATE_MAX))
        return failWith("--amount must be between 0.02 and 0.6");
    const Patch p = normalizePatch(*j);
    Rng rng(seed);
    // The sliders come from the patch's own schema. --change-types is passed inverted.
    print(mutate(p, schemaSliders(p), amount, !changeTypes, rng));
    return 0;
}

// Both files are read before --at is checked. 0 gives A, 1 gives B and 0.5 lies halfway.
int runMorph(const std::string& a, const std::string& b, double at) {
    auto base = readPatchFile(a);
    if (!base) return failWith(base.error());
    auto target = readPatchFile(b);
    if (!target) return failWith(target.error());
    if (!(at >= 0 && at <= 1)) return failWith("--at must be between 0 and 1");
    print(lerpPatch(normalizePatch(*base), normalizePatch(*target), at));
    return 0;
}

const RegisterGroup patchGroup{
    {"patch", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         auto* patch =
             app.add_subcommand("patch", "patch codes, sanitising, mutate and morph of synth patch files");
         patch->require_subcommand(1);

         // One set of arguments serves every patch subcommand. file is the input for code,
         // sanitize and mutate, and patch A for morph.
         struct Args {
             std::string file, fileB, code, name = "Patch";
             bool plain = false, changeTypes = false;
             double amount = MUTATE_DEFAULT, at = 0.5;
             uint64_t seed = 1;
         };
         auto a = std::make_shared<Args>();

         auto* code = patch->add_subcommand("code", "print the patch code of a patch file");
         code->add_option("file", a->file, "patch JSON")->required();
         code->add_option("--name", a->name, "the name the code carries (default Patch)");
         code->add_flag("--plain", a->plain, "an uncompressed CB1: code");
         code->callback([a, &exitCode] { exitCode = runCode(a->file, a->name, a->plain); });

         auto* decode = patch->add_subcommand("decode", "print the sanitised patch JSON of a patch code");
         decode->add_option("code", a->code, "CB1z: or CB1: code")->required();
         decode->callback([a, &exitCode] { exitCode = runDecode(a->code); });

         auto* sanitize =
             patch->add_subcommand("sanitize", "print a patch file forced into the allowed ranges");
         sanitize->add_option("file", a->file, "patch JSON")->required();
         sanitize->callback([a, &exitCode] { exitCode = runSanitize(a->file); });

         auto* mut = patch->add_subcommand("mutate", "print a patch file with every slider nudged at random");
         mut->add_option("file", a->file, "patch JSON")->required();
         mut->add_option("--amount", a->amount, "0.02 to 0.6 (default 0.15)");
         mut->add_option("--seed", a->seed, "random seed (default 1)");
         mut->add_flag("--change-types", a->changeTypes, "may also change one oscillator's wave");
         mut->callback([a, &exitCode] { exitCode = runMutate(a->file, a->amount, a->seed, a->changeTypes); });

         auto* morph = patch->add_subcommand("morph", "print the patch part of the way from A to B");
         morph->add_option("a", a->file, "patch JSON")->required();
         morph->add_option("b", a->fileB, "patch JSON")->required();
         morph->add_option("--at", a->at, "0 (A) to 1 (B), default 0.5");
         morph->callback([a, &exitCode] { exitCode = runMorph(a->file, a->fileB, a->at); });
     }}};

} // namespace
} // namespace sv::cli
