// Replays files (or standard input) through a fuzz target when libFuzzer is not available.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
// Reads the stream as raw bytes to its end and gives them to the fuzz target in one call.
void runOne(std::istream& in) {
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
} // namespace

int main(int argc, char** argv) {
    // With no file arguments, standard input is the single input.
    if (argc < 2) {
        runOne(std::cin);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        // An unreadable file ends the run with status 1; files before it have already been
        // replayed.
        if (!in) {
            std::cerr << "cannot read " << argv[i] << "\n";
            return 1;
        }
        runOne(in);
    }
    return 0;
}
