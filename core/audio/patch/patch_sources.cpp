// Which wavetable and sample names a patch from outside may keep.
#include "core/audio/patch/patch_sources.hpp"

#include "core/audio/patch/patch_fields.hpp"

#include <algorithm>

namespace sv {

namespace {
// A function-local static exists before the first setter runs, whatever the static initialisation
// order. It starts empty.
NameSource& wavetableNames() {
    static NameSource fn;
    return fn;
}
NameSource& sampleNames() {
    static NameSource fn;
    return fn;
}
} // namespace

void setWavetableNames(NameSource fn) {
    // Setting an empty function switches the library's names off again.
    wavetableNames() = std::move(fn);
}
void setSampleSourceNames(NameSource fn) {
    sampleNames() = std::move(fn);
}

std::vector<std::string> sampleSourceNames() {
    // With no source set, the list is empty.
    return sampleNames() ? sampleNames()() : std::vector<std::string>{};
}

namespace patch_fields {

// Built-ins are checked first without calling the library. The library's list is fetched anew on
// every call.
bool knownWavetable(std::string_view name) {
    if (std::find(std::begin(BUILTIN_WAVETABLES), std::end(BUILTIN_WAVETABLES), name) !=
        std::end(BUILTIN_WAVETABLES))
        return true;
    if (!wavetableNames()) return false;
    const auto names = wavetableNames()();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool knownSampleSource(std::string_view name) {
    const auto names = sampleSourceNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string firstSampleSource() {
    const auto names = sampleSourceNames();
    // With no sample sources, a fixed default name is used.
    return names.empty() ? std::string("\u25c6 Choir") : names.front();
}

} // namespace patch_fields
} // namespace sv
