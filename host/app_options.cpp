// The program's command-line options.
#include "host/app_options.hpp"

#include <string_view>

namespace sv::host {

// The help text lists every option that parseAppOptions accepts except "-h", which is taken as a
// short form of "--help".
const char* const APP_USAGE = R"(Usage: sonorvale [options]
  --tab KEY            show this tab first (for example synth, studio, learn)
  --safe               safe start: nothing is read from or written to saved data
  --automation         driven by automation: no splash screen, no startup sound
  --exit-after-start   start fully, then quit cleanly (smoke tests)
  --data-dir DIR       keep saved data in DIR instead of the per-user data folder
  --capture FILE.wav   also record everything played to FILE.wav
  --version            print the version
  --help               print this help
)";

// The environment turns automation on only when its value is exactly "1". No later argument turns
// it back off. Parsing stops at the first error and returns the options gathered so far, with
// error set.
ParsedOptions parseAppOptions(const std::vector<std::string>& args, const char* automationEnv) {
    ParsedOptions out;
    AppOptions& o = out.options;
    if (automationEnv && std::string_view(automationEnv) == "1") o.automation = true;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string inlineValue;
        bool hasInline = false;
        // Only arguments that begin with "--" are split, and the split is at the first '='. So
        // "--tab=a=b" gives the name "--tab" and the value "a=b". A flag written as "--safe=1"
        // still counts as "--safe", and its value is ignored.
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasInline = true;
        }
        // An inline value takes priority. Otherwise the next argument is consumed, and i moves
        // past it so the loop does not read it again. A trailing "--tab" fails with "--tab needs a
        // value". "--tab=" gives an empty value.
        auto value = [&](std::string& target) {
            if (hasInline) {
                target = inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                out.error = a + " needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        if (a == "--tab") {
            if (!value(o.tab)) return out;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return out;
        } else if (a == "--capture") {
            if (!value(o.capture)) return out;
        } else if (a == "--safe") o.safe = true;
        else if (a == "--automation") o.automation = true;
        else if (a == "--exit-after-start") o.exitAfterStart = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else {
            // The error quotes the argument as it was written, including any "=value", because a
            // holds only the stripped name.
            out.error = "unknown option: " + args[i];
            return out;
        }
    }
    return out;
}

// Help, version and exit-after-start are not passed on, so the restarted program starts normally.
// Empty strings are left out, which means "--tab=" is not repeated. Each value goes as a separate
// argument.
std::vector<std::string> appArguments(const AppOptions& o) {
    std::vector<std::string> a;
    if (!o.tab.empty()) a.insert(a.end(), {"--tab", o.tab});
    if (o.safe) a.push_back("--safe");
    if (o.automation) a.push_back("--automation");
    if (!o.dataDir.empty()) a.insert(a.end(), {"--data-dir", o.dataDir});
    if (!o.capture.empty()) a.insert(a.end(), {"--capture", o.capture});
    return a;
}

} // namespace sv::host
