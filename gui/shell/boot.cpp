// Start-up pieces that need no window: guarded start functions, the start-up error banner's text
// and the repair table.
#include "gui/shell/boot.hpp"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>

namespace sv::gui {

// Only a throw counts as failure: a std::exception gives its what() text, anything else gives
// "unknown error"; either way the pair is appended to failures, printed to stderr and false is
// returned.
bool runGuarded(const std::string& name, const std::function<void()>& fn, std::vector<StartFailure>& failures) {
    std::string message;
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown error";
    }
    failures.push_back({name, message});
    std::fprintf(stderr, "[Sonorvale] %s failed: %s\n", name.c_str(), message.c_str());
    return false;
}

QString startupBannerText(const std::vector<StartFailure>& failures) {
    QStringList shown;
    // At most the first two records are listed while the count shows them all; with failures A, B
    // and C the text reads "(3): A: … · B: …".
    for (size_t i = 0; i < failures.size() && i < 2; ++i) shown << QString::fromStdString(failures[i].record());
    return QStringLiteral("Part of Sonorvale failed to start (") + QString::number(failures.size()) +
           QStringLiteral("): ") + shown.join(QStringLiteral(" · ")) +
           QStringLiteral(". Your saved work is untouched.");
}

// The table is built once on first call; an unknown name gets a shared static empty vector, so the
// returned reference stays valid.
const std::vector<std::string>& repairKeys(const std::string& startFn) {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"initHelperTab", {"hp"}},
        {"initVocal", {"hp"}},
        {"initTheoryTab", {"thKey"}},
        {"initComposeTab", {"motif", "ss"}},
        {"initLearn", {"learn", "curLesson", "learnMode"}},
        {"initSongTab", {"song", "mix"}},
        {"initSampler", {"smpSrc", "smpTrim"}},
        {"initStudio", {"studio"}},
        {"initTabGroups", {"tabLast", "tab"}},
        {"initFMLab", {"fmlab", "fmlMorph", "fmlMut", "fmlProg", "fmlXY"}},
        {"initTracker", {"tracker"}},
        {"initDrumSynth", {"dsWork", "dsWorkName", "dsSeq", "dsGroove"}},
        {"initSynthTab", {"patch", "patchName"}},
        {"initTimeTab", {"tmBpm"}},
        {"initTheme", {"theme"}},
        {"initCatalogueTab", {"catId", "catInst"}},
        {"initPractice", {"match", "kidmel"}},
        {"initMidi", {"midi"}},
        {"initOptions", {"opTab"}},
    };
    static const std::vector<std::string> none;
    auto it = table.find(startFn);
    return it == table.end() ? none : it->second;
}

// Keys are merged without duplicates in first-met order; if initHelperTab and initVocal both fail,
// the result is just ["hp"].
std::vector<std::string> repairKeysFor(const std::vector<StartFailure>& failures) {
    std::vector<std::string> keys;
    for (const auto& f : failures)
        for (const auto& k : repairKeys(f.name))
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    return keys;
}

} // namespace sv::gui
