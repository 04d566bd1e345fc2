// The synthesizer object that plays a patch: voices with caps, stealing and release tails; mono
// and legato play with glide and the note stack; performance controls; live updates.
#pragma once

#include "core/audio/fx/synth_fx.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/processors/upoly_patch.hpp"
#include "core/audio/synth/synth_sources.hpp"
#include "core/audio/synth/voice.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sv {

class Synth;

// Every live synth, in creation order (the engine guard walks it). Control thread only.
extern std::vector<Synth*> SYNTHS;

// What noteOn answers: the voice in poly mode; in mono and legato modes the key, since the
// one mono voice outlives single keys.
struct NoteHandle {
    std::shared_ptr<SynthVoice> voice;
    bool mono = false;
    int midi = 0;
    explicit operator bool() const { return voice || mono; }
};

// A cleaner's count of removed samples with the log line that reports it.
struct InvalidAudioReport {
    long long count = 0;
    std::string log;
};

class Synth {
  public:
    // Where the synth's chain ends on a context; by default the context's destination.
    using DestFn = std::function<AudioNode&(Context&)>;

    // Destroy a synth (or reset() it) before the context it was initialised on.
    explicit Synth(const Patch& patch = INIT_PATCH, double gain = 0.5, DestFn destFn = {}, Rng rng = Rng{});
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Normalised patch in; bumps the version and applies the synth-wide settings.
    void setPatch(const Patch& patch);
    const Patch& patch() const { return p_; }
    uint64_t version() const { return version_; }

    // Builds the synth-wide nodes on ctx the first time; a different context (an engine reset)
    // drops the old nodes and voices first.
    void init(Context& ctx);
    // Forgets every node and voice (the context is going away).
    void reset();
    Context* context() const { return ctx_; }
    // Where the voices meet, before the cleaner and the effects (for meters and taps).
    AudioNode* voiceBus() const { return out_.get(); }
    // The effect chain after the voices; null until init().
    SynthFx* fx() const { return fx_.get(); }
    // What the effect chain may ask of the program (delayed rebuilds, samples); kept across resets.
    void setFxServices(FxServices services);
    // The auto-level factor of the post gain; kept across resets.
    void setNormGain(double normGain, bool smooth = true);

    NoteHandle noteOn(int midi, double t, double vel = 0.8);
    void noteOff(const NoteHandle& h, double t);
    NoteHandle playNote(int midi, double t, double dur = 0.5, double vel = 0.8);
    // Empties the note stack and releases every sounding voice now.
    void allOff();
    // Empties the note stack and cuts every voice, release tails too, within a few milliseconds.
    void killAll();
    // Moves a voice to another key; time 0 uses the glide time (or 4 ms).
    void retune(SynthVoice& v, int midi, double t, double time = 0);

    void setBend(double v); // -1..1 of the patch's bend range
    void setMW(double v);   // 0..1
    void setAT(double v);   // 0..1
    void setVoiceBend(SynthVoice& v, double semis);
    // key "press" or "slide".
    void setVoiceSrc(SynthVoice& v, std::string_view key, double value);

    // Applies the current patch to the synth and every sounding voice.
    void liveUpdate();
    // Rebuilds the modulation wiring of every sounding voice.
    void rewire();
    double envAt(const SynthVoice& v, double t) const;

    // Every voice the synth holds: sounding and releasing, oldest first.
    const std::vector<std::shared_ptr<SynthVoice>>& voices() const { return voices_; }
    int activeVoices() const;
    // The summed cost of the held voices.
    double cost() const;
    // Disconnects the voices whose time has come; runs at every note and may run on a timer.
    void collect();

    // Offline renders keep every voice (no caps, no kills); set from the context in init().
    void setOfflineRender(bool on) { offline_ = on; }
    double gain() const { return gain_; }
    void setGain(double g);
    // Play another synth's patch: before each note its patch is taken, and re-applied when its
    // version changed.
    void follow(const Synth* other) { shadowOf_ = other; }
    // The synth the program plays from the Synthesis tab (named so in reports).
    void setMain(bool on) { main_ = on; }

    // Live notes of eligible patches that gain by it play inside one unified processor (the
    // "Synth engine (live playing)" choice). Voices keep the engine they started on.
    void setUnifiedEngine(bool on) { unifiedOn_ = on; }
    bool unifiedEngine() const { return unifiedOn_; }
    // Comparisons of the two engines (tests, benchmarks) may render the unified engine offline;
    // exports never do.
    void allowUnifiedOffline(bool on) { unifiedOffline_ = on; }
    // A drone layer's synth always plays the classic graph.
    void setDroneLayer(bool on) { drone_ = on; }
    // Whether a note started now would play on the unified engine.
    bool unifiedNow() const;
    // The unified processor node, once a note made it.
    ProcessorNode* unifiedNode() const { return upoly_.get(); }

    // Called on the control thread (from Context::pump) when the voice cleaner removed samples.
    std::function<void(const InvalidAudioReport&)> onInvalidAudio;

  private:
    std::shared_ptr<SynthVoice> voiceOn(int midi, double t, double vel, std::optional<double> glideFrom);
    std::shared_ptr<SynthVoice> unifiedOn(int midi, double t, double vel, std::optional<double> glideFrom);
    // Makes the unified node (connected to the sources and the voice bus) when it is missing.
    bool ensureUnified();
    void sendUnifiedPatch();
    void voiceOff(SynthVoice& v, double t);
    void kill(std::shared_ptr<SynthVoice> v); // by value: callers pass elements of voices_
    void steal(std::shared_ptr<SynthVoice> v, double t);
    void dropVoice(std::shared_ptr<SynthVoice> v);
    void applyGlobal();
    void applyBend();
    void syncShadow();
    bool ready() const { return ctx_ && out_; }
    void report(long long count, const char* place);
    double now() const;

    Patch p_;
    double gain_;
    DestFn destFn_;
    Rng rng_;
    uint64_t version_ = 0;
    Context* ctx_ = nullptr;
    bool offline_ = false;
    bool main_ = false;
    const Synth* shadowOf_ = nullptr;
    uint64_t shadowVersion_ = 0;

    std::vector<std::shared_ptr<SynthVoice>> voices_;
    std::vector<std::shared_ptr<SynthVoice>> leaving_; // out of the synth, awaiting disconnection
    std::optional<double> lastFreq_;
    double bend_ = 0; // the bend wheel, -1..1 of the bend range
    std::vector<int> stack_; // mono note stack, top last
    std::shared_ptr<SynthVoice> mono_;
    double monoVel_ = 0.8;
    std::shared_ptr<SynthVoice> oneShot_;
    double oneShotOff_ = 0; // when the one-shot voice is due to be released

    std::shared_ptr<GainNode> out_;
    std::shared_ptr<ProcessorNode> clean_;
    std::unique_ptr<SynthFx> fx_;
    FxServices fxServices_;
    double normGain_ = 1;
    SynthSources sources_;
    std::shared_ptr<const AudioBuffer> noise_;

    bool unifiedOn_ = false;
    bool unifiedOffline_ = false;
    bool drone_ = false;
    std::shared_ptr<ProcessorNode> upoly_;
    std::optional<CompactPatch> sentPatch_; // what the unified node plays
};

// The next voice id of the unified processors, one counter for every synth.
int nextUnifiedVoiceId();

} // namespace sv
