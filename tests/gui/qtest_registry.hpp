// GUI test classes register here instead of each owning a main(): one binary can then hold many
// classes while ctest still runs each class in a process of its own (--class NAME).
#pragma once

#include <QtTest>
#include <map>
#include <string>

namespace sv::gui::test {

using QTestRun = int (*)(int argc, char** argv);

std::map<std::string, QTestRun>& qtestClasses();

struct RegisterQTest {
    RegisterQTest(const char* name, QTestRun run) { qtestClasses()[name] = run; }
};

} // namespace sv::gui::test

#define SV_QTEST(Class)                                                                                      \
    static const ::sv::gui::test::RegisterQTest svRegisterQTest##Class{#Class, [](int argc, char** argv) {   \
                                                                           Class test;                       \
                                                                           return QTest::qExec(&test, argc,  \
                                                                                               argv);        \
                                                                       }};
