// main() of the GUI test binaries: runs the registered class named by --class, or all of them.
#include "../gui/qtest_registry.hpp"

#include <QApplication>
#include <cstdio>
#include <string_view>
#include <vector>

namespace sv::gui::test {

std::map<std::string, QTestRun>& qtestClasses() {
    static std::map<std::string, QTestRun> classes;
    return classes;
}

} // namespace sv::gui::test

int main(int argc, char** argv) {
    using sv::gui::test::qtestClasses;
    std::string only;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--class" && i + 1 < argc)
            only = argv[++i];
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    if (!only.empty() && !qtestClasses().count(only)) {
        std::fprintf(stderr, "no test class named %s\n", only.c_str());
        return 2;
    }
    // As QTEST_MAIN sets it up, so the classes behave as they did in binaries of their own.
    QApplication app(count, args.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    for (const auto& [name, run] : qtestClasses())
        if (only.empty() || name == only) failed += run(count, args.data());
    return failed;
}
