// Feeds arbitrary bytes to the DX7 SysEx reader and checks that every voice found is in range,
// packs back to itself, and converts to an FM Lab patch and back without leaving its ranges.
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_sysex.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool finiteTree(const sv::Json& j) {
    if (j.is_number()) return std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& v : j)
            if (!finiteTree(v)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto voices = sv::dx7Parse(bytes);
    sv::Json first;
    for (const auto& v : voices) {
        check(!v.name.empty() && v.name.size() <= 10);
        sv::Dx7Unpacked c = v.u;
        sv::dx7Clamp(c);
        check(c == v.u);
        check(sv::dx7Unpack(sv::dx7Pack(v.u)) == v.u);
        sv::Json fml = sv::dx7ToFML(v.u);
        check(finiteTree(fml));
        if (first.is_null()) first = std::move(fml);
    }
    // The export search is costly: one voice per input is enough to reach it.
    if (!voices.empty()) {
        const sv::Dx7Export e = sv::fmlToDX7(first, voices.front().name);
        sv::Dx7Unpacked c = e.u;
        sv::dx7Clamp(c);
        check(c == e.u && !e.matchTxt.empty());
        check(sv::dx7Parse(sv::dx7SingleSyx(e.u)).size() == 1);
    }
    return 0;
}
