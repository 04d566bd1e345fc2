// Chord and line timing: styles, velocity above three notes, skipped steps and the end time.
#include "gui/widgets/play_notes.hpp"
#include "../qtest_registry.hpp"

#include <QtTest>

using namespace sv::gui;

namespace play_notes_test {

class PlayNotesTest : public QObject {
    Q_OBJECT
private slots:
    void chordStyles() {
        auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
        // With default options all three notes start together at 10.03, last 1.3 s and have
        // velocity 0.7.
        auto block = chordEvents({60, 64, 67}, {}, 10.0);
        QCOMPARE(block.size(), size_t(3));
        for (const auto& e : block) QVERIFY(near(e.t, 10.03) && near(e.dur, 1.3) && near(e.vel, 0.7));

        ChordOptions strum;
        strum.style = "strum";
        strum.t = 2.0;
        // A strum from 2.0 spaces its notes 0.04 s apart, so the fourth note, index 3, starts at
        // 2.12.
        auto s = chordEvents({60, 64, 67, 71}, strum, 10.0);
        QVERIFY(near(s[3].t, 2.12));
        QVERIFY(near(s[3].vel, 0.56)); // four notes: 0.7 x 0.8

        ChordOptions arp;
        arp.style = "arp";
        arp.t = 0.0;
        arp.dur = 1.0;
        // With dur 1.0 the six notes fall 0.2 s apart and each ends at 1.0: index 2 starts at 0.4
        // and lasts 0.6, while the last one would have no time left and is raised to 0.25.
        auto a = chordEvents({48, 52, 55, 60, 64, 67}, arp, 0);
        QVERIFY(near(a[2].t, 0.4) && near(a[2].dur, 0.6));
        QVERIFY(near(a[5].t, 1.0) && near(a[5].dur, 0.25)); // shortened, but at least 0.25 s
    }

    void lineSkipsNullsAndAnswersTheEnd() {
        LineOptions o;
        o.t = 1.0;
        double end = 0;
        // A null step sounds nothing but still takes its time: 60 at 1.0, 64 two steps of 0.28
        // later at 1.56, and the end one step after that, 1.84.
        auto ev = lineEvents({60, std::nullopt, 64}, o, 0, &end);
        QCOMPARE(ev.size(), size_t(2));
        QVERIFY(std::abs(ev[1].t - 1.56) < 1e-9);
        QCOMPARE(ev[1].midi, 64);
        QVERIFY(std::abs(end - 1.84) < 1e-9);
        std::vector<std::string> heard;
        // Every played event goes to this lambda, which records the midi number and the
        // instrument; playLine answers the same end time.
        setNotePlayer([&](const NoteEvent& e, const std::string& inst) { heard.push_back(std::to_string(e.midi) + inst); });
        QVERIFY(std::abs(playLine({60, std::nullopt, 64}, o, 0, nullptr, "f:Bass") - 1.84) < 1e-9);
        QCOMPARE(heard, (std::vector<std::string>{"60f:Bass", "64f:Bass"}));
        // Resetting the player keeps later code from calling a lambda whose captured vector no
        // longer exists.
        setNotePlayer({});
    }
};

SV_QTEST(PlayNotesTest)

} // namespace play_notes_test

#include "play_notes.moc"
