// The audition patterns as data, and what each step of them plays.
#include "core/instruments/audition.hpp"

#include "core/util/number.hpp"

namespace sv {

namespace {

// Each event is (step, offsets above the root, length in steps). The chord, the stabs and the arp
// all use the minor-seventh offsets 0, 3, 7 and 10. Only the lead phrase spans 2 bars, so its
// steps run 0..31 while the others run 0..15.
std::vector<AuditionPattern> buildPatterns() {
    const std::vector<int> minor7{0, 3, 7, 10};
    std::vector<AuditionPattern> out;
    out.push_back({"Audition: note", 1, {{0, {0}, 12}}});
    out.push_back({"Audition: chord", 1, {{0, minor7, 14}}});
    // The stabs land on the offbeat steps 2, 6, 10 and 14, and each lasts one step.
    AuditionPattern stabs{"Audition: offbeat stabs", 1, {}};
    for (int s : {2, 6, 10, 14})
        stabs.events.push_back({s, minor7, 1});
    out.push_back(stabs);
    AuditionPattern arp{"Audition: 16th arp", 1, {}};
    // The arp climbs the minor seventh to the octave and back down, repeating every 8 steps, so
    // step 9 plays offset up[1] = 3.
    const int up[] = {0, 3, 7, 10, 12, 10, 7, 3};
    for (int i = 0; i < AUDITION_BAR_STEPS; ++i)
        arp.events.push_back({i, {up[i % 8]}, 0.9});
    out.push_back(arp);
    out.push_back({"Audition: bass line",
                   1,
                   {{0, {-12}, 1.5},
                    {2, {-12}, 0.8},
                    {3, {0}, 0.8},
                    {6, {-12}, 1.5},
                    {8, {-12}, 0.8},
                    {10, {-9}, 1},
                    {11, {-12}, 0.8},
                    {14, {-5}, 1.5}}});
    out.push_back({"Audition: lead phrase",
                   2,
                   {{0, {12}, 3},
                    {4, {15}, 2},
                    {6, {14}, 2},
                    {8, {10}, 6},
                    {16, {7}, 3},
                    {20, {10}, 2},
                    {22, {12}, 8}}});
    return out;
}

} // namespace

const std::vector<AuditionPattern>& AUDITION_PATTERNS() {
    // The patterns are built once, on the first call, and then shared. findAuditionPattern hands
    // out pointers into this vector, which stay valid because it is never changed afterwards.
    static const std::vector<AuditionPattern> patterns = buildPatterns();
    return patterns;
}

const AuditionPattern* findAuditionPattern(std::string_view name) {
    for (const auto& p : AUDITION_PATTERNS())
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<AuditionNote> auditionStep(std::string_view pattern, int r, int step) {
    std::vector<AuditionNote> out;
    const AuditionPattern* p = findAuditionPattern(pattern);
    if (!p) return out;
    // The clock step is wrapped to the pattern's length before events are matched. For example,
    // the lead phrase at step 36 wraps to 36 mod 32 = 4 and plays r + 15 for 2 steps, while step
    // 35 wraps to 3, which has no event, so nothing plays.
    const int at = mod(step, p->bars * AUDITION_BAR_STEPS);
    for (const auto& e : p->events)
        if (e.step == at)
            for (int off : e.offsets)
                out.push_back({r + off, e.length});
    return out;
}

double auditionStepSeconds(double bpm) {
    // At 120 BPM a sixteenth lasts 60 / 120 / 4 = 0.125 s. A tempo of 300 is held to 200 first,
    // which gives 0.075 s.
    return 60.0 / clamp(bpm, AUDITION_MIN_TEMPO, AUDITION_MAX_TEMPO) / 4.0;
}

} // namespace sv
