// Note renders on an offline context, with the same Synth the program plays live.
#include "core/audio/synth/render_notes.hpp"

#include "core/audio/engine/offline_context.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sv {
namespace {

// Strips only spaces and tabs from both ends, so " 60 " becomes "60"; a newline or other
// whitespace stays and later makes the number fail to parse.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Accepts a value only when the whole trimmed text parses and is finite: "0.5" gives 0.5, while
// "0.5s", "" or "inf" give nullopt; from_chars also refuses a leading '+'.
std::optional<double> number(std::string_view s) {
    s = trim(s);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Keeps empty pieces: "60,,64" yields three items with an empty middle one, and an empty text
// yields one empty item, which the callers then reject as a malformed note.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

// Rejects fractions and out-of-range values, so "60.5" and "128" fail while "60.0" gives 60.
Result<int> noteNumber(std::string_view s) {
    const auto v = number(s);
    if (!v || *v != std::floor(*v) || *v < 0 || *v > 127)
        return fail("note \"" + std::string(trim(s)) + "\" is not a MIDI note 0-127");
    return static_cast<int>(*v);
}

} // namespace

// Each comma item must split into exactly three colon fields, and the first bad item ends the
// parse with its message, so no partial list is returned. Start and duration are only checked for
// being numbers here; renderNotes rejects negative starts and non-positive durations.
Result<std::vector<NoteEvent>> parseNoteSequence(std::string_view text, double vel) {
    std::vector<NoteEvent> out;
    for (std::string_view item : split(text, ',')) {
        const auto f = split(item, ':');
        if (f.size() != 3)
            return fail("sequence item \"" + std::string(trim(item)) + "\" is not note:start:duration");
        auto midi = noteNumber(f[0]);
        if (!midi) return fail(midi.error());
        const auto start = number(f[1]);
        const auto dur = number(f[2]);
        if (!start || !dur)
            return fail("sequence item \"" + std::string(trim(item)) + "\" has a time that is not a number");
        out.push_back({midi.value(), *start, *dur, vel});
    }
    return out;
}

// Every note starts at 0 with the same duration and velocity; the ranges of dur and vel are
// checked later by renderNotes.
Result<std::vector<NoteEvent>> parseChord(std::string_view text, double dur, double vel) {
    std::vector<NoteEvent> out;
    for (std::string_view item : split(text, ',')) {
        auto midi = noteNumber(item);
        if (!midi) return fail(midi.error());
        out.push_back({midi.value(), 0, dur, vel});
    }
    return out;
}

Result<AudioBuffer> renderNotes(const Patch& patch, const std::vector<NoteEvent>& notes,
                                const NoteRenderOptions& o) {
    // The ranges are written as negated conditions so that a NaN rate or tail also fails.
    if (!(o.rate >= 8000 && o.rate <= 192000)) return fail("rate must be between 8000 and 192000 Hz");
    if (!(o.tail >= 0 && o.tail <= 60)) return fail("tail must be between 0 and 60 seconds");
    if (notes.empty()) return fail("no notes to render");
    // end becomes the latest note-off; notes ending at 0.5 s and 1.0 s with a 1.5 s tail give 2.5
    // s, which is 120000 frames at 48000 Hz.
    double end = 0;
    for (const NoteEvent& n : notes) {
        if (n.midi < 0 || n.midi > 127) return fail("note " + numText(n.midi) + " is not a MIDI note 0-127");
        if (!(n.start >= 0)) return fail("a note starts before 0 s");
        if (!(n.dur > 0)) return fail("a note's duration must be above 0 s");
        if (!(n.vel >= 0 && n.vel <= 1)) return fail("velocity must be between 0 and 1");
        end = std::max(end, n.start + n.dur);
    }
    end += o.tail;
    if (!(end <= MAX_RENDER_SECONDS)) return fail("the render would last more than 600 seconds");
    // Two channels, with the frame count rounded up and never below 1.
    OfflineContext ctx(2, std::max<int64_t>(1, static_cast<int64_t>(std::ceil(end * o.rate))), o.rate);
    // The seed decides both the master bus and, through one drawn value, the synth's own Rng.
    Rng rng(o.seed);
    MasterBus bus;
    Synth::DestFn dest;
    // Without master, dest stays empty; the lambda captures bus by reference, so bus has to
    // outlive the synth.
    if (o.master) {
        bus = buildMasterBus(ctx, DEFAULT_MASTER_VOLUME, rng);
        dest = [&bus](Context&) -> AudioNode& { return *bus.master; };
    }
    AudioBuffer out;
    {
        Synth synth(patch, 0.5, dest, Rng(rng.nextU64()));
        synth.setNormGain(o.normGain, false);
        synth.init(ctx);
        std::vector<NoteEvent> sorted = notes;
        // A stable sort by start keeps notes with equal starts in their given order before they
        // are scheduled.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.start < b.start; });
        for (const NoteEvent& n : sorted)
            synth.playNote(n.midi, n.start, n.dur, n.vel);
        // The synth lives in an inner scope, so it is destroyed right after rendering and before
        // bus.
        out = ctx.render();
    }
    return out;
}

} // namespace sv
