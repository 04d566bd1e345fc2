// Loop and song exports.
#include "core/compose/scene_export.hpp"

#include <memory>

namespace sv {

// The prepared song or scene is held in a shared_ptr that the lambda captures, so it outlives this
// call and copies of the job share it. A loop repeats 1-64 times, and its vocal counts as on
// unless the helper's layers hold an explicit false.
Result<ExportJob> exportJob(const std::string& kind, const HpState& hp, const Song& song, int loops) {
    ExportJob job;
    job.kind = kind;
    job.fileBase = hpFileBase(hp);
    const SceneDefaults def = hpDefaults(hp);
    int64_t steps = 0;
    if (kind == "song") {
        if (song.secs.empty()) return fail(MSG_NO_SECTIONS);
        auto p = std::make_shared<const PreparedSong>(prepSong(song, hp));
        steps = int64_t(p->totalBars) * 16;
        job.playStep = [p, def](int64_t k, double t, double dur, SceneEmitter& out) {
            songStepPlay(*p, k, t, dur, def, out);
        };
    } else if (kind == "loop") {
        auto scene = std::make_shared<const Scene>(hpScene(hp));
        const bool vocalOn = hp.layers.count("vocal") ? hp.layers.at("vocal") : true;
        steps = int64_t(sceneLoopBars(*scene, vocalOn)) * 16 * std::clamp(loops, 1, 64);
        job.playStep = [scene, def](int64_t k, double t, double dur, SceneEmitter& out) {
            playScene(*scene, k, t, dur, PlayOptions{}, def, out);
        };
    } else {
        return fail("unknown export kind \u201c" + kind + "\u201d");
    }
    job.plan = simulateSteps(steps, hp.bpm, hp.swing);
    // The length counts whole steps and ignores swing: 32 steps at 120 BPM gives 4 s.
    job.musicSeconds = double(steps) * job.plan.stepDur;
    return job;
}

// Runs every planned step in order into a collector with the fixed step length. The reported count
// covers all collected events, drums included.
MidiExport exportMidi(const ExportJob& job) {
    CollectEmitter c;
    for (size_t k = 0; k < job.plan.times.size(); ++k)
        job.playStep(int64_t(k), job.plan.times[k], job.plan.stepDur, c);
    MidiExport m;
    m.events = c.events.size();
    m.data = midiFileFromEvents(c.events, job.plan.bpm, job.plan.stepDur);
    m.fileName = job.fileBase + "-" + job.kind + ".mid";
    return m;
}

std::string midiSavedMessage(const std::string& name, size_t events) {
    return "Saved " + name + " (" + std::to_string(events) +
           " notes; tracks: chords ch1, melody ch2, counter ch3, bass ch4, vocal ch5 with lyrics, drums "
           "ch10).";
}

// Every step gets the same duration. The request keeps a pointer to the caller's `drums`, so that
// object must outlive the render. Progress, cancel, prepare and finish stay at their defaults.
RenderRequest wavRequest(const ExportJob& job, int oversample, const MixSettings& mix, Drums& drums,
                         InstPatchFn patchFor) {
    RenderRequest r;
    r.times = job.plan.times;
    r.durs.assign(r.times.size(), job.plan.stepDur);
    r.musicSeconds = job.musicSeconds;
    r.playStep = job.playStep;
    r.oversample = oversample;
    r.mix = mix;
    r.drums = &drums;
    r.patchFor = std::move(patchFor);
    return r;
}

std::string wavFileName(const ExportJob& job) {
    return job.fileBase + "-" + job.kind + ".wav";
}

// Known failure codes get fixed text, and any other code, "failed" included, shows the result's
// own message.
std::string wavResultMessage(const RenderWavResult& r, const std::string& name, double seconds) {
    if (r.ok) return wavSavedMessage(name, r.data.size(), seconds, r.gain);
    if (r.code == "too_large") return "The file is too large to save; export a shorter loop.";
    if (r.code == "too_long") return "Audio export is limited to 8 minutes.";
    if (r.code == "cancelled") return "Rendering cancelled.";
    return "Rendering failed: " + r.message;
}

} // namespace sv
