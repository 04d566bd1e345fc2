// Feeds arbitrary text to the patch-code reader, as itself and wrapped as plain and compressed
// codes, and checks that whatever loads is sanitised and survives being written again.
#include "core/instruments/workbench/patch_code.hpp"
#include "core/instruments/workbench/schema.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkLoaded(const sv::Result<sv::CodePatch>& r) {
    if (!r.ok()) {
        check(!r.error().empty());
        return;
    }
    const sv::Patch& p = r->patch;
    check(!r->name.empty() && r->name.size() <= 4 * sv::CODE_NAME_MAX);
    check(p.rack.size() <= sv::MAX_RACK);
    for (const auto& m : p.macros) {
        check(m.targets.size() <= sv::MAX_MACRO_TARGETS && m.name.size() <= 4 * sv::MACRO_NAME_MAX);
        for (const auto& t : m.targets)
            check(sv::macroTargetAllowed(t.path) && std::isfinite(t.min) && std::isfinite(t.max));
    }
    // Sanitising a loaded patch changes nothing, and its own code loads back.
    check(sv::sanitizePatch(p) == p);
    const auto again = sv::patchFromCode(sv::patchCode(p, r->name));
    check(again.ok() && again->name == r->name);
    check(sv::minimalPatch(again->patch) == sv::minimalPatch(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkLoaded(sv::patchFromCode(text));
    checkLoaded(sv::patchFromCode("CB1:" + sv::base64UrlEncode(text)));
    // The bytes as a DEFLATE stream reach the inflater's limits, including bombs.
    checkLoaded(sv::patchFromCode("CB1z:" + sv::base64UrlEncode(text)));
    return 0;
}
