// Where the tests find the built programs and their fixture files. The paths live in one small
// generated file (tests/test_paths.cpp.in), so every other test file compiles the same in any
// checkout and the compiler cache can share it between folders.
#pragma once

namespace sv::test {

const char* binDir();
const char* fixturesDir();

} // namespace sv::test
