// User wavetables in the library.
#include "core/instruments/wt_library.hpp"

#include "core/audio/synth/render_notes.hpp"
#include "core/store/files_ops.hpp"
#include "core/util/number.hpp"

#include <cmath>
#include <numbers>

namespace sv {
namespace {

// The library kind under which user wavetables are kept.
constexpr std::string_view KIND = "wt";

} // namespace

// Rebuilds the whole list each time; an item that normalizeWtItem rejects is left out without
// notice.
void syncUserWavetables(const Library& lib) {
    std::vector<UserWt> tables;
    for (const LibItem& item : lib.list(KIND))
        if (auto frames = normalizeWtItem(item.data)) tables.push_back({item.name, std::move(*frames)});
    setUserWavetables(std::move(tables));
}

Library::ListenerId followUserWavetables(Library& lib) {
    syncUserWavetables(lib);
    // The listener holds `lib` by reference, so the library must outlive it; an event with an
    // empty kind also triggers a resync.
    return lib.onChange([&lib](const LibEvent& ev) {
        if (ev.kind.empty() || ev.kind == KIND) syncUserWavetables(lib);
    });
}

std::string wtSaveName(const Library& lib, std::string_view name) {
    std::string n = cutName(name, WT_NAME_MAX);
    // An empty name becomes "Table" and one more than the count of tables, e.g. with 3 tables
    // "Table 4", before going through wtFreeName.
    if (n.empty()) n = "Table " + numText(static_cast<double>(lib.list(KIND).size() + 1));
    return wtFreeName(lib, n);
}

WtSaved saveWT(Library& lib, std::string_view name, const std::vector<WtFrame>& frames) {
    WtSaved r;
    // Refused before anything is named or stored.
    if (frames.empty()) {
        r.message = "The table has no frames.";
        return r;
    }
    r.name = wtSaveName(lib, name);
    if (!lib.save(KIND, r.name, wtItemJson(frames))) {
        r.message = "Could not save the table: storage refused the change.";
        return r;
    }
    // The listener may not be attached (command line): the audio side follows here too.
    syncUserWavetables(lib);
    r.ok = true;
    return r;
}

WtSaved deleteWT(Library& lib, std::string_view name) {
    WtSaved r;
    r.name = std::string(name);
    // Checked first so a missing table gets its own message rather than the storage one.
    if (!lib.has(KIND, name)) {
        r.message = "No table named \u201c" + r.name + "\u201d.";
        return r;
    }
    if (!lib.del(KIND, name)) {
        r.message = "Could not delete the table: storage refused the change.";
        return r;
    }
    syncUserWavetables(lib);
    r.ok = true;
    r.message = "Deleted \u201c" + r.name + "\u201d.";
    return r;
}

WtDrawing drawStartShape() {
    return drawShape("Sine", {});
}

WtDrawing drawEndShape() {
    WtDrawing d{};
    for (int i = 0; i < WT_DRAW_POINTS; ++i)
        d[static_cast<size_t>(i)] = static_cast<float>(1 - 2.0 * i / WT_DRAW_POINTS);
    return d;
}

WtDrawing drawShape(std::string_view shape, const WtDrawing& current) {
    WtDrawing d{};
    const int n = WT_DRAW_POINTS;
    for (int i = 0; i < n; ++i) {
        // p runs over [0, 1) in N equal steps; the point at p = 1 is never drawn.
        const double p = static_cast<double>(i) / n;
        double v;
        if (shape == "Sine")
            v = std::sin(2 * std::numbers::pi * p);
        else if (shape == "Saw")
            v = 1 - 2 * p;
        else if (shape == "Square")
            v = p < 0.5 ? 1 : -1;
        else if (shape == "Tri")
            v = p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
        else if (shape == "Smooth") {
            double s = 0;
            // A five-point moving average over i-2..i+2, with the indices taken through mod n so
            // the window reaches across the ends: point 0 averages points n-2, n-1, 0, 1 and 2.
            for (int k = -2; k <= 2; ++k)
                s += current[static_cast<size_t>(mod(i + k, n))];
            v = s / 5;
        } else
            v = current[static_cast<size_t>(i)];
        d[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return d;
}

std::vector<WtFrame> drawnTable(const WtDrawing& start, const WtDrawing& end) {
    std::vector<std::vector<float>> cycles;
    for (int k = 0; k < WT_FRAMES; ++k) {
        // Crossfade weight from 0 on the first frame to 1 on the last, so the first frame is
        // `start` and the last is `end`.
        const double w = static_cast<double>(k) / (WT_FRAMES - 1);
        std::vector<float> c(WT_DRAW_POINTS);
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = static_cast<float>(start[i] * (1 - w) + end[i] * w);
        cycles.push_back(std::move(c));
    }
    return tableFromCycles(cycles);
}

std::array<int, WT_FRAMES> resampleCycles(double f) {
    // The cycles read run evenly from ceil(0.04 f) to floor(1.75 f): at f = 100 from 4 to 175,
    // with each frame's cycle rounded with roundHalfUp.
    const double c0 = std::ceil(0.04 * f), c1 = std::floor(1.75 * f);
    std::array<int, WT_FRAMES> out{};
    for (int k = 0; k < WT_FRAMES; ++k)
        out[static_cast<size_t>(k)] = static_cast<int>(roundHalfUp(c0 + (c1 - c0) * k / (WT_FRAMES - 1)));
    return out;
}

std::vector<std::vector<float>> resampleFrames(const AudioBuffer& render, double f) {
    std::vector<std::vector<float>> frames;
    // No channel, or a frequency that is zero, negative or NaN, gives no frames.
    if (render.numberOfChannels() < 1 || !(f > 0)) return frames;
    const float* x = render.channel(0);
    const int64_t len = render.length();
    // T is samples per cycle: at 44100 Hz and f = 100 it is 441, so cycle 4 starts at sample 1764.
    const double T = render.sampleRate() / f;
    for (int cycle : resampleCycles(f)) {
        std::vector<float> fr(WT_SIZE);
        for (int n = 0; n < WT_SIZE; ++n) {
            const double at = cycle * T + T * n / WT_SIZE;
            const auto i = static_cast<int64_t>(std::floor(at));
            const double t = at - static_cast<double>(i);
            // Linear interpolation between neighbouring samples of channel 0; a position outside
            // the render reads as 0.
            const double a = i >= 0 && i < len ? x[i] : 0;
            const double b = i + 1 >= 0 && i + 1 < len ? x[i + 1] : 0;
            fr[static_cast<size_t>(n)] = static_cast<float>(a + (b - a) * t);
        }
        frames.push_back(std::move(fr));
    }
    return frames;
}

Result<std::vector<WtFrame>> resampleTable(const Patch& patch) {
    Patch p = patch;
    // The delay, reverb and chorus mixes are set to 0 and the voice mode to "poly" before
    // rendering.
    p.fx.dmix = 0;
    p.fx.rmix = 0;
    p.fx.chorus = 0;
    p.voice.mode = "poly";
    constexpr int NOTE = 36;
    NoteRenderOptions o;
    o.rate = 44100;
    o.tail = 2.2 - 1.81;
    auto rendered = renderNotes(p, {{NOTE, 0.01, 1.8, 0.85}}, o);
    if (!rendered) return fail(rendered.error());
    AudioBuffer b = std::move(rendered).value();
    // Every channel is scaled by 0.8, though only channel 0 is read afterwards.
    for (int c = 0; c < b.numberOfChannels(); ++c)
        for (int64_t i = 0; i < b.length(); ++i)
            b.channel(c)[i] *= 0.8f;
    return tableFromCycles(resampleFrames(b, mtof(NOTE)));
}

WtResampled saveResampled(Library& lib, const std::vector<WtFrame>& frames, std::string_view patchName) {
    WtResampled r;
    // The patch name is cut to 18 characters (an empty one becomes "patch") and saved as
    // "Resampled " plus it, under saveWT's naming rules.
    std::string base = cutName(patchName, 18);
    if (base.empty()) base = "patch";
    const WtSaved s = saveWT(lib, "Resampled " + base, frames);
    if (!s.ok) {
        r.message = "Resample failed: " + s.message;
        return r;
    }
    r.ok = true;
    r.name = s.name;
    r.message = "Saved \u201c" + s.name +
                "\u201d: 16 frames from the first 1.75 s of a C2 note (FX removed). Detuned or sub-octave "
                "oscillators do not repeat cleanly, so expect some roughness.";
    return r;
}

WtResampled resampleWT(Library& lib, const Patch& patch, std::string_view patchName) {
    auto frames = resampleTable(patch);
    // Render failures reach the caller with "Resample failed: " before the render's own text;
    // nothing is saved.
    if (!frames) {
        WtResampled r;
        r.message = "Resample failed: " + frames.error();
        return r;
    }
    return saveResampled(lib, frames.value(), patchName);
}

} // namespace sv
