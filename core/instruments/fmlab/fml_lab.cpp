// The FM Lab's model.
#include "core/instruments/fmlab/fml_lab.hpp"

#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_export.hpp"
#include "core/instruments/fmlab/fml_breed.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// The synth rebuilds this long after the last copy into a linked oscillator.
constexpr double LINK_SETTLE_MS = 120;

const char* B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with = padding. A tail of one or two bytes is written as four characters: "ab"
// becomes three characters and one =, "a" two characters and two =.
std::string base64(const std::string& in) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(B64[(v >> s) & 63]);
    }
    if (i < in.size()) {
        unsigned v = uint8_t(in[i]) << 16;
        if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
        out.push_back(B64[(v >> 18) & 63]);
        out.push_back(B64[(v >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? B64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Decoding stops at the first =; any character outside the alphabet, whitespace included, makes
// the whole result nullopt. Leftover bits of fewer than 8 are dropped.
std::optional<std::string> unbase64(const std::string& in) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        const char* p = std::char_traits<char>::find(B64, 64, c);
        if (!p) return std::nullopt;
        v = (v << 6) | static_cast<unsigned>(p - B64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((v >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

Json fmlStoredPatch(const Store& store) {
    const Json p = store.get(KEY_FMLAB, nullptr);
    return p.is_object() ? fmxNorm(p) : fmxNorm(findFmlPreset("Classic 2-op")->patch);
}

// Stored state is loaded at once, so a new lab shows the last patch, axes, morph slots, mutation
// and bank.
FmlLab::FmlLab(Store& store, Loop& loop, FmlLabHooks hooks)
    : store_(store), loop_(loop), hooks_(std::move(hooks)) {
    loadStored();
}

// The link timer's callback captures this, so a pending one must be cancelled before the object
// goes away.
FmlLab::~FmlLab() {
    if (linkTimer_) loop_.cancel(linkTimer_);
}

void FmlLab::loadStored() {
    patch_ = fmlStoredPatch(store_);
    if (patch_.contains("name") && patch_["name"].is_string()) name_ = patch_["name"].get<std::string>();
    const Json xy = store_.get(KEY_FML_XY, nullptr);
    if (xy.is_object()) {
        const std::string x = xy.value("x", ""), y = xy.value("y", "");
        // Axes are taken only when findFmlAxis knows them, so an unknown stored axis leaves the
        // current one.
        if (findFmlAxis(x)) xAxis_ = x;
        if (findFmlAxis(y)) yAxis_ = y;
    }
    const Json m = store_.get(KEY_FML_MORPH, nullptr);
    if (m.is_object()) {
        if (m.contains("A") && m["A"].is_object()) morphA_ = fmxNorm(m["A"]);
        if (m.contains("B") && m["B"].is_object()) morphB_ = fmxNorm(m["B"]);
        if (m.contains("x") && m["x"].is_number()) morphX_ = clamp(m["x"].get<double>(), 0, 1);
    }
    const Json mu = store_.get(KEY_FML_MUT, nullptr);
    if (mu.is_number()) mut_ = clamp(mu.get<double>(), 0, 1);
    const Json bank = store_.get(KEY_DX7_BANK, nullptr);
    // A stored bank is decoded only if its text is under twice DX7_STORE_MAX; base64 grows data by
    // 4/3, so every bank importDx7 stored passes. Bad text leaves the lab without a bank.
    if (bank.is_object() && bank.contains("d") && bank["d"].is_string() &&
        bank["d"].get<std::string>().size() < DX7_STORE_MAX * 2) {
        if (auto bytes = unbase64(bank["d"].get<std::string>())) {
            voices_ = dx7Parse(*bytes);
            bankName_ = bank.contains("n") && bank["n"].is_string() ? bank["n"].get<std::string>() : "";
        }
    }
}

void FmlLab::apply(bool structural) {
    // The name lives in name_ and is added only to the stored copy; patch_ itself carries no name.
    Json stored = patch_;
    stored["name"] = name_;
    store_.set(KEY_FMLAB, stored);
    if (link_ && hooks_.copyToSynth) {
        // A failed copy unlinks and tells the user. A good one restarts the timer, so synthChanged
        // fires once, LINK_SETTLE_MS after the last of a burst of copies.
        if (!hooks_.copyToSynth(*link_, patch_)) {
            checkLink(false);
        } else {
            if (linkTimer_) loop_.cancel(linkTimer_);
            linkTimer_ = loop_.after(LINK_SETTLE_MS, [this] {
                linkTimer_ = 0;
                if (hooks_.synthChanged) hooks_.synthChanged();
            });
        }
    }
    if (hooks_.sound) hooks_.sound(patch_, structural);
}

void FmlLab::replace(const Json& fml, const std::string& name) {
    // flush runs before patch_ changes. Any name inside fml is dropped in favour of the name
    // argument.
    if (hooks_.flush) hooks_.flush();
    patch_ = fmxNorm(fml);
    patch_.erase("name");
    name_ = name;
    apply(true);
}

void FmlLab::unlink() {
    link_.reset();
    if (linkTimer_) loop_.cancel(linkTimer_);
    linkTimer_ = 0;
}

void FmlLab::mainPatchReplaced() {
    if (!link_) return;
    // The 1-based oscillator number is read before unlink clears link_.
    const int n = *link_ + 1;
    unlink();
    if (hooks_.say)
        hooks_.say("The FM Lab is no longer linked to the synth: its patch was replaced, so OSC " +
                   std::to_string(n) + " is not this sound any more.");
}

// Returns whether the lab is still linked; passing false drops the link and says why.
bool FmlLab::checkLink(bool oscIsFmx) {
    if (!link_) return false;
    if (oscIsFmx) return true;
    const int n = *link_ + 1;
    unlink();
    if (hooks_.say)
        hooks_.say("The FM Lab is no longer linked to the synth: OSC " + std::to_string(n) +
                   " is no longer an FM Lab oscillator.");
    return false;
}

std::string FmlLab::setMorphSlot(bool b) {
    (b ? morphB_ : morphA_) = patch_;
    storeMorph();
    if (morphReady())
        return "Both slots set: drag the morph slider, or add a \u201CMorph A \u2192 B\u201D lane to the "
               "program.";
    return b ? "Slot B stored; set A too." : "Slot A stored. Now set up another sound and store it as B.";
}

void FmlLab::swapMorph() {
    std::swap(morphA_, morphB_);
    storeMorph();
}

void FmlLab::morphTo(double x) {
    if (!morphReady()) return;
    morphX_ = clamp(x, 0, 1);
    // patch_ is passed as into, so the morph keeps the current pitch envelope, LFO and amplitude
    // sensitivities.
    patch_ = fmlMorph(patch_, *morphA_, *morphB_, morphX_);
    apply(true);
}

void FmlLab::storeMorph() {
    Json m = Json::object();
    // An empty slot is stored as null, which loadStored skips as not an object.
    m["A"] = morphA_ ? *morphA_ : Json();
    m["B"] = morphB_ ? *morphB_ : Json();
    m["x"] = morphX_;
    store_.set(KEY_FML_MORPH, m);
}

void FmlLab::setMutation(double mu) {
    mut_ = clamp(mu, 0, 1);
    store_.set(KEY_FML_MUT, mut_);
}

void FmlLab::setAxes(const std::string& x, const std::string& y) {
    if (findFmlAxis(x)) xAxis_ = x;
    if (findFmlAxis(y)) yAxis_ = y;
    store_.set(KEY_FML_XY, Json{{"x", xAxis_}, {"y", yAxis_}});
}

std::string FmlLab::importDx7(const std::string& fileName, const std::string& bytes) {
    auto voices = dx7Parse(bytes);
    // An unreadable file returns the error text and keeps the loaded bank; the bank is stored only
    // below DX7_STORE_MAX bytes, but it is loaded either way.
    if (voices.empty()) return DX7_NOT_A_VOICE;
    voices_ = std::move(voices);
    bankName_ = fileName;
    if (bytes.size() < DX7_STORE_MAX) store_.set(KEY_DX7_BANK, Json{{"n", fileName}, {"d", base64(bytes)}});
    return loadDx7Voice(0);
}

std::string FmlLab::loadDx7Voice(int i) {
    if (voices_.empty()) return "";
    // The index wraps with mod, e.g. 32 in a 32-voice bank selects voice 0.
    i = mod(i, static_cast<int>(voices_.size()));
    selected_ = i;
    const Dx7Voice& v = voices_[static_cast<size_t>(i)];
    replace(dx7ToFML(v.u), v.name);
    return dx7LoadedText(i + 1, v.name, v.u[134] + 1);
}

} // namespace sv
