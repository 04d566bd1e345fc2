// A start without sound hardware: nothing opens until the first gesture, which opens the null
// device; under automation a gesture starts nothing.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/sound.hpp"
#include "gui/audio/sound_hooks.hpp"

#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace first_gesture_test {

SoundSettings nullDevice() {
    registerDspProcessors();
    SoundSettings s;
    s.forceNullDevice = true;
    return s;
}

host::AppOptions asUser() {
    host::AppOptions o;
    o.automation = false;
    return o;
}

class FirstGestureTest : public QObject {
    Q_OBJECT
private slots:
    void firstKeyStartsTheNullDevice() {
        ManualLoop soundLoop;
        Sound sound{soundLoop, nullDevice()};
        ShellFixture f{asUser(), false};
        f.store->set("splashOff", true); // the splash's own "OK" starts audio otherwise
        connectSound(*f.shell, sound);
        f.shell->boot();
        QVERIFY(!sound.started());
        QTest::keyClick(f.window.get(), Qt::Key_Shift);
        QVERIFY(sound.started());
        QVERIFY(sound.context() != nullptr);
        const double t0 = sound.now();
        QTRY_VERIFY_WITH_TIMEOUT(sound.now() > t0, 2000); // the null device keeps real-time pace
        disconnectSound();
    }

    void automationStartsNothing() {
        ManualLoop soundLoop;
        Sound sound{soundLoop, nullDevice()};
        ShellFixture f{ShellFixture::automation(), false};
        connectSound(*f.shell, sound);
        f.shell->boot();
        QTest::keyClick(f.window.get(), Qt::Key_Shift);
        QTest::mouseClick(f.window.get(), Qt::LeftButton);
        QVERIFY(!sound.started());
        disconnectSound();
    }
};

SV_QTEST(FirstGestureTest)

} // namespace first_gesture_test

#include "first_gesture.moc"
