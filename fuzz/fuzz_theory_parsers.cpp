// Feeds arbitrary text to every theory parser: note names, formulas, numerals and chord symbols.
#include "fuzz/theory_parser_checks.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string failed = sv::checkTheoryParsers(text);
    if (!failed.empty()) {
        std::fprintf(stderr, "theory parsers: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
