// A Synthesis tab on a fresh shell with a recording synth port, shown at 1400 x 900.
#pragma once

#include "../shell/shell_fixture.hpp"
#include "fake_synth.hpp"

#include "gui/instruments/synth_tab.hpp"

#include <QApplication>
#include <functional>
#include <memory>

namespace sv::gui::test {

struct TabBench {
    ShellFixture f;
    FakeSynth synth;
    std::unique_ptr<SynthTab> tab;

    // more: what the shell needs beyond the defaults (sound, auto level).
    explicit TabBench(const std::function<void(ShellDeps&)>& more = {}) : f(ShellFixture::automation(), true, more) {}
    // Builds and shows the tab: call once the store and the synth are set up.
    void open() {
        tab = std::make_unique<SynthTab>(*f.shell, &synth);
        tab->resize(1400, 900);
        tab->show();
        QApplication::setActiveWindow(tab.get());
        QApplication::processEvents();
    }
    const Patch& patch() const { return tab->controller().patch(); }
};

} // namespace sv::gui::test
