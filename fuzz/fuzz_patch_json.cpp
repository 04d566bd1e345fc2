// Feeds arbitrary text through the patch reader and checks what comes out is complete and stable.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Every number in the stored form is finite and every list holds its documented length.
void check(bool ok) {
    if (!ok) std::abort();
}

void checkPatch(const sv::Patch& p) {
    for (const auto& o : p.osc) {
        check(o.uni >= 1 && o.uni <= sv::MAX_UNISON);
        check(o.alg >= 1 && o.alg <= 8);
        check(!o.spec.empty() && o.spec.size() <= sv::MAX_SPEC_FRAMES);
        check(std::isfinite(o.level) && std::isfinite(o.detune));
    }
    check(p.voice.count >= 1 && p.voice.count <= sv::MAX_VOICES);
    check(p.mseg.pts.size() >= 2 && p.mseg.pts.size() <= sv::MAX_MSEG_POINTS);
    check(p.mseg.sus >= -1 && p.mseg.sus < static_cast<int>(p.mseg.pts.size()));
    check(p.rack.size() <= sv::MAX_RACK);
    check(p.lfo3.len >= 1 && p.lfo3.len <= 16);
    for (const auto& m : p.macros)
        check(m.targets.size() <= sv::MAX_MACRO_TARGETS && m.val >= 0 && m.val <= 1);
    check(p.trim >= -30 && p.trim <= 18);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = sv::readPatchText(text);
    if (!read.ok()) return 0;
    checkPatch(*read);
    // Writing and reading again gives the same patch: the normaliser is a fixed point.
    const std::string once = sv::writePatchText(*read);
    auto again = sv::readPatchText(once);
    check(again.ok());
    check(sv::writePatchText(*again) == once);
    // The same text as a factory description.
    checkPatch(sv::mkPatch(sv::parseJson(text)));
    return 0;
}
