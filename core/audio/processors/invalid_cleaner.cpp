// Invalid-audio cleaner "cb-clean".
#include "core/audio/processors/invalid_cleaner.hpp"

#include <cmath>

namespace sv {

// Clean has no per-rate state, so preparing only clears the counters and any pending report.
void Clean::prepare(double, const Options&) {
    reset();
}

void Clean::reset() {
    reports.clear();
    bad_ = 0;
    blocks_ = 0;
}

bool Clean::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    // With no input connected, the output is silenced, but the block still counts toward the
    // report interval.
    if (!in.connected()) {
        silence(out, n);
    } else {
        for (int c = 0; c < out.channels; ++c) {
            // An input with fewer channels than the output repeats its first channel, so a removed
            // sample counts once for each output channel it fills.
            const float* x = in.data[c < in.channels ? c : 0];
            float* y = out.data[c];
            for (int i = 0; i < n; ++i) {
                const float v = x[i];
                if (!std::isfinite(v)) {
                    y[i] = 0;
                    ++bad_;
                } else {
                    y[i] = v > LIMIT ? LIMIT : v < -LIMIT ? -LIMIT : v;
                }
            }
        }
    }
    // Removed samples add up over 40 blocks. A report is posted only when that total is nonzero.
    if (++blocks_ >= REPORT_BLOCKS) {
        blocks_ = 0;
        if (bad_ != 0) {
            reports.post({bad_});
            bad_ = 0;
        }
    }
    return true;
}

} // namespace sv
