// The live drum target on the program's sound.
#include "core/instruments/drums/drum_live.hpp"

#include "core/audio/sound.hpp"

namespace sv {

DrumEngine* LiveDrumEngine::get() {
    Context& ctx = sound_.audio();
    // A new context (engine reset) starts with a fresh choke register and chip tables.
    if (!engine_ || engine_->ctx != &ctx || generation_ != sound_.generation()) {
        DrumEngine e;
        e.ctx = &ctx;
        e.id = sound_.generation();
        e.bus = sound_.bus().drumBus;
        e.noise = sound_.bus().noiseBuf;
        engine_ = std::move(e);
        generation_ = sound_.generation();
    }
    return &*engine_;
}

} // namespace sv
