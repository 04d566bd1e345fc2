// sonorvale-cli host NAME [JSON]: runs one native command and prints its JSON answer.
#include "cli/command_registry.hpp"
#include "host/commands.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace sv::cli {
namespace {

// hasXName separates a --name given as an empty string from no --name at all. bodyFile is empty
// when the bytes come from standard input.
struct HostArgs {
    std::string name;
    std::string json;
    std::string to;
    bool cancel = false;
    std::string xName;
    bool hasXName = false;
    std::string bodyFile;
};

std::string readAll(std::istream& in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// save_file without a JSON argument takes the request-body and dialog route. Every other call,
// including save_file with JSON, goes to callCommand. Unreadable input or bad JSON returns 2, a
// failed command returns 1.
int runHost(const HostArgs& a, const CommonOptions& common) {
    host::HostServices services;
    services.paths = common.paths();
    host::Answer answer;
    if (a.name == "save_file" && a.json.empty()) {
        host::SaveRequest req;
        if (!a.bodyFile.empty()) {
            std::ifstream in(a.bodyFile, std::ios::binary);
            if (!in) {
                std::cerr << "error: cannot read " << a.bodyFile << "\n";
                return 2;
            }
            // The body is read whole and in binary, so bytes pass through unchanged.
            req.body = readAll(in);
        } else {
            req.body = readAll(std::cin);
        }
        if (a.hasXName) req.xName = a.xName;
        // --to stands in for the Save dialog's choice, --cancel for closing it.
        host::SaveDialog dialog = [&](const host::SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
            host::Json shown{{"suggestedName", r.suggestedName}};
            // The pattern is read whenever a label is present.
            if (r.filterLabel) shown["filter"] = {{"label", *r.filterLabel}, {"pattern", *r.filterPattern}};
            std::cerr << "dialog: " << shown.dump() << "\n";
            if (a.cancel || a.to.empty()) return std::nullopt;
            return std::filesystem::path(a.to);
        };
        answer = host::saveFile(req, dialog);
    } else {
        // With no argument, the command gets an empty object.
        host::Json arg = host::Json::object();
        if (!a.json.empty()) {
            // Parsing with no callback and exceptions off yields a discarded value on bad input.
            arg = host::Json::parse(a.json, nullptr, false);
            if (arg.is_discarded()) {
                std::cerr << "error: the argument is not valid JSON\n";
                return 2;
            }
        }
        answer = host::callCommand(a.name, arg, services);
    }
    if (!answer.ok) {
        std::cerr << "error: " << answer.error << "\n";
        return 1;
    }
    // Only the answer's value reaches standard output, as one line of compact JSON.
    std::cout << answer.value.dump() << "\n";
    return 0;
}

const RegisterGroup hostGroup{
    {"host", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         auto args = std::make_shared<HostArgs>();
         auto* sub = app.add_subcommand("host", "run one native command and print its JSON answer");
         sub->add_option("name", args->name,
                         "save_file, diag_save, last_clean_exit, loc_list, proc_mem, open_url")
             ->required();
         sub->add_option("json", args->json, "the JSON argument");
         sub->add_option("--to", args->to, "save_file: the path chosen in the Save dialog");
         sub->add_flag("--cancel", args->cancel, "save_file: close the Save dialog without choosing");
         // The function runs only when --name appears, so hasXName is set only then. The comma
         // operator performs both assignments.
         sub->add_option_function<std::string>(
             "--name", [args](const std::string& v) { args->xName = v, args->hasXName = true; },
             "save_file: the x-name header (percent-encoded suggested name)");
         sub->add_option("--body", args->bodyFile,
                         "save_file: file holding the bytes (default: standard input)");
         sub->callback([args, &common, &exitCode] { exitCode = runHost(*args, common); });
     }}};

} // namespace
} // namespace sv::cli
