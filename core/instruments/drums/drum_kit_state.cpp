// Kit state and editing rules of the Drum Synth.
#include "core/instruments/drums/drum_kit_state.hpp"

#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {

namespace {

// Indexed by the wave parameter after rounding and clamping it to 0..3.
constexpr const char* WAVE_NAMES[4] = {"sine", "triangle", "square", "saw"};

// Removes one trailing " (edited)" only when the name ends with it: "Trap (edited)" becomes "Trap"
// and "Trap" stays "Trap".
std::string stripEdited(const std::string& name) {
    const std::string suffix = dstext::EDITED;
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name.substr(0, name.size() - suffix.size());
    return name;
}

// Quote marks as the messages use them.
std::string quoted(const std::string& s) {
    return "\u201c" + s + "\u201d";
}

} // namespace

// Example: step 0.01 and value 0.456 give 45.6, which rounds to 46, giving 0.46. The 4-decimal
// rounding clears floating-point residue, and the clamp comes last. A step of 0 skips the step
// rounding.
double dsRoundToStep(const DrumParamSpec& s, double value) {
    double v = s.step > 0 ? roundHalfUp(value / s.step) * s.step : value;
    v = roundHalfUp(v * 10000) / 10000;
    return clamp(v, s.min, s.max);
}

// Example: the kick tune spec (25..160, log) at position 500 gives f = 0.5, so 25 * 6.4^0.5 ≈
// 63.25, which rounds to 63. A linear 0..1 spec at position 250 gives 0.25.
double dsSliderValue(const DrumParamSpec& s, double pos) {
    const double f = clamp(pos, 0, DS_SLIDER_MAX) / DS_SLIDER_MAX;
    const double v = s.log ? s.min * std::pow(s.max / s.min, f) : s.min + (s.max - s.min) * f;
    return dsRoundToStep(s, v);
}

// Clamping the value first means an out-of-range value sits at position 0 or 1000, and the log
// ratio never sees a value below min.
int dsSliderPos(const DrumParamSpec& s, double value) {
    const double v = clamp(value, s.min, s.max);
    const double f = s.log ? std::log(v / s.min) / std::log(s.max / s.min) : (v - s.min) / (s.max - s.min);
    return static_cast<int>(roundHalfUp(clamp(f, 0, 1) * DS_SLIDER_MAX));
}

// Only a parameter keyed "wave" and labelled "Wave" shows a name, so the chip model's "mode" reads
// as a number. Example: 1234.4 Hz shows as a whole 1234; 0.12345 s passes through 3 decimals as
// 0.123.
std::string dsValueText(const DrumParamSpec& s, double value) {
    std::string t;
    if (std::string_view(s.key) == "wave" && std::string_view(s.label) == "Wave") {
        t = WAVE_NAMES[static_cast<int>(clamp(roundHalfUp(value), 0, 3))];
        return t;
    }
    if (std::abs(value) >= 100)
        t = numText(roundHalfUp(value));
    else
        t = numText(std::stod(fixedText(value, 3)));
    if (*s.unit) t += std::string(" ") + s.unit;
    return t;
}

// Starts from a copy of Classic. Stored user kits are loaded unless their name is empty or belongs
// to a built-in, and each kit's name is forced to its key in the store.
DrumKitState::DrumKitState(Store* store) : store_(store), work_(*dsBuiltinKit(DS_CLASSIC)) {
    if (!store_) return;
    const Json kits = store_->get("dsKits", Json::object());
    if (kits.is_object())
        for (const auto& [name, kj] : kits.items()) {
            if (name.empty() || dsIsBuiltin(name)) continue;
            if (auto k = normalizeDrumKit(kj, name)) {
                k->name = name;
                user_[name] = *k;
            }
        }
    // The working kit comes from the first of these that works: the stored dsWork kit, then the
    // built-in with the stored name, then the user kit with that name. Otherwise Classic stays.
    const Json workName = store_->get("dsWorkName", "Classic");
    const std::string wn = workName.is_string() ? workName.get<std::string>() : DS_CLASSIC;
    const Json work = store_->get("dsWork", nullptr);
    if (auto k = normalizeDrumKit(work, wn)) {
        work_ = *k;
        // A stored Classic copy without voices is the Classic kit itself.
        if (!work_.voices && work_.name != DS_CLASSIC) work_.voices = dsKitBase();
    } else if (const DrumKit* b = dsBuiltinKit(wn)) {
        work_ = *b;
    } else if (isUserKit(wn)) {
        work_ = user_.at(wn);
    }
    // Each setting is read only when the stored value has the right type; otherwise the member
    // default stays. bpm is rounded and clamped to 50..200.
    const Json g = store_->get("dsGenre", true);
    if (g.is_boolean()) genre = g.get<bool>();
    const Json gr = store_->get("dsGroove", "Boom bap");
    if (gr.is_string()) groove = gr.get<std::string>();
    const Json bp = store_->get("dsBpm", 92);
    if (bp.is_number()) bpm = static_cast<int>(clamp(roundHalfUp(bp.get<double>()), 50, 200));
}

// Built-ins come first in table order, then user kits in name order. A working name that is
// neither a built-in nor a user kit, such as "Trap (edited)", is added last.
std::vector<DrumKitEntry> DrumKitState::kitEntries() const {
    std::vector<DrumKitEntry> e;
    for (const auto& k : dsKits())
        e.push_back({k.name, k.name});
    for (const auto& [name, k] : user_)
        e.push_back({name, name + " (yours)"});
    if (!dsIsBuiltin(work_.name) && !isUserKit(work_.name))
        e.push_back({work_.name, work_.name + " (unsaved)"});
    return e;
}

std::string DrumKitState::aboutLine() const {
    if (const DrumKit* b = dsBuiltinKit(work_.name)) return b->about;
    if (auto it = user_.find(work_.name); it != user_.end()) return it->second.about;
    return dstext::YOUR_KIT;
}

const DrumVoice* DrumKitState::voice(const std::string& key) const {
    if (!work_.voices) return nullptr;
    auto it = work_.voices->find(key);
    return it == work_.voices->end() ? nullptr : &it->second;
}

// Does nothing when no callback is set.
void DrumKitState::changed() {
    if (onChange) onChange();
}

// Only a kit without voices is replaced, by "<Classic> (edited)" with the base voices, and only
// that switch returns the message. The other editing calls use work_.voices right after this call
// and rely on it having been filled here.
std::string DrumKitState::makeEditable() {
    if (work_.voices) return "";
    work_ = DrumKit{std::string(DS_CLASSIC) + dstext::EDITED, "", dsKitBase(), std::nullopt};
    changed();
    return dstext::CLASSIC_COPY;
}

// A working kit that is a stored user kit copies its voices and choke map back into the stored
// copy under the same name. Any other kit gains " (edited)" once. Nothing is written to the store
// here; save() does that.
void DrumKitState::markEdited() {
    if (auto it = user_.find(work_.name); it != user_.end()) {
        it->second.voices = work_.voices;
        it->second.choke = work_.choke;
    } else if (stripEdited(work_.name) == work_.name) {
        work_.name += dstext::EDITED;
    }
    changed();
}

// An unknown voice, an unknown parameter or a non-finite value leaves the voice as it was. The
// switch away from Classic may already have happened by then.
std::string DrumKitState::setParam(const std::string& key, const std::string& param, double value) {
    std::string msg = makeEditable();
    auto it = work_.voices->find(key);
    if (it == work_.voices->end()) return msg;
    const DrumParamSpec* s = dsParamSpec(it->second.m, param);
    if (!s || !std::isfinite(value)) return msg;
    it->second.p[param] = dsRoundToStep(*s, value);
    markEdited();
    return msg;
}

// FIRST names the base voice to copy for each model, and the chip model copies the hidden "_chip"
// voice. Every model in DS_MODELS has an entry, so FIRST.at cannot miss. An unknown model or voice
// returns "" before anything changes.
std::string DrumKitState::chooseModel(const std::string& key, const std::string& model) {
    if (!dsModel(model) || dsVoiceIndex(key) < 0) return "";
    std::string msg = makeEditable();
    static const std::map<std::string, std::string> FIRST = {
        {"kick", "kick"}, {"snare", "snare"},  {"metal", "hat"}, {"clap", "clap"},
        {"tone", "rim"},  {"noise", "shaker"}, {"chip", "_chip"}};
    (*work_.voices)[key] = dsKitBase().at(FIRST.at(model));
    markEdited();
    return msg;
}

// Level is kept as it is. Log parameters land between 15% and 85% of the log range and linear ones
// between 10% and 90%. Example: the kick decay (0.05..3, log) with r = 0.5 gives 0.05 * 60^0.5 ≈
// 0.387, which rounds to 0.39.
std::string DrumKitState::randomize(const std::string& key, Rng& rng) {
    std::string msg = makeEditable();
    auto it = work_.voices->find(key);
    if (it == work_.voices->end()) return msg;
    for (const auto& s : dsModel(it->second.m)->params) {
        if (std::string_view(s.key) == "level") continue;
        const double r = rng.next();
        const double v = s.log ? s.min * std::pow(s.max / s.min, 0.15 + 0.7 * r)
                               : s.min + (s.max - s.min) * (0.1 + 0.8 * r);
        it->second.p[s.key] = dsRoundToStep(s, v);
    }
    markEdited();
    return msg;
}

// The same voice in the user kit of the working name comes first, then the built-in of that name,
// then the base kit.
std::string DrumKitState::resetVoice(const std::string& key) {
    std::string msg = makeEditable();
    if (dsVoiceIndex(key) < 0) return msg;
    std::optional<DrumVoice> from;
    const DrumKit* src = dsBuiltinKit(work_.name);
    if (auto it = user_.find(work_.name); it != user_.end()) src = &it->second;
    if (src && src->voices && src->voices->count(key)) from = src->voices->at(key);
    if (!from) from = dsKitBase().at(key);
    (*work_.voices)[key] = *from;
    markEdited();
    return msg;
}

// A kit without a choke map starts from the defaults, so the hat and open hat keep group 1. Groups
// 1 to 4 are set; any other number removes the voice from its group. The message from makeEditable
// is not returned.
std::string DrumKitState::setChoke(const std::string& key, int group) {
    if (dsVoiceIndex(key) < 0) return "";
    makeEditable();
    if (!work_.choke) work_.choke = dsDefaultChoke();
    const std::string label = dsVoiceLabel(key);
    std::string msg;
    if (group >= 1 && group <= 4) {
        (*work_.choke)[key] = group;
        const std::string g = numText(group);
        msg = label + " is in choke group " + g + ": any other hit in group " + g +
              " cuts it off, and it cuts them.";
    } else {
        work_.choke->erase(key);
        msg = label + " rings out freely now.";
    }
    markEdited();
    return msg;
}

// Example: with nothing typed and the working kit "Trap (edited)", the name becomes "Trap mine".
std::string DrumKitState::saveName(const std::string& typed) const {
    std::string n = cutName(typed, DS_NAME_MAX);
    if (n.empty()) n = cutName(stripEdited(work_.name) + " mine", DS_NAME_MAX);
    return n;
}

// Saving over the working kit's own stored name needs no confirmation; only a different stored kit
// of that name does.
bool DrumKitState::saveReplaces(const std::string& name) const {
    return isUserKit(name) && name != work_.name;
}

// An empty name does nothing and a built-in name is refused. Classic gets the base voices. The
// copy becomes both the stored kit and the working kit, and it is written at once.
std::string DrumKitState::saveKit(const std::string& name, const std::string& date) {
    if (name.empty()) return "";
    if (dsIsBuiltin(name)) return dstext::BUILTIN_NAME;
    DrumKit k = work_;
    if (!k.voices) k.voices = dsKitBase();
    k.name = name;
    k.about = "Your kit, saved " + date + ".";
    user_[name] = k;
    work_ = k;
    changed();
    save();
    return "Saved kit " + quoted(name) + ". It is now the global kit.";
}

// Deleting always returns to Classic. A kit that is neither built-in nor stored returns "".
std::string DrumKitState::deleteKit() {
    if (dsIsBuiltin(work_.name)) return dstext::BUILTIN_DELETE;
    if (!isUserKit(work_.name)) return "";
    const std::string name = work_.name;
    user_.erase(name);
    work_ = *dsBuiltinKit(DS_CLASSIC);
    changed();
    save();
    return "Deleted " + quoted(name) + ".";
}

// The name of the current unsaved working kit keeps that kit as it is and still reports success
// and fires onChange.
bool DrumKitState::chooseKit(const std::string& name) {
    if (const DrumKit* b = dsBuiltinKit(name))
        work_ = *b;
    else if (isUserKit(name))
        work_ = user_.at(name);
    else if (name != work_.name)
        return false;
    changed();
    return true;
}

// All six keys are written in one transaction. Each set call sits left of "&& ok", so every write
// runs even after an earlier one fails.
void DrumKitState::save() {
    if (!store_) return;
    Json kits = Json::object();
    for (const auto& [name, k] : user_)
        kits[name] = dsKitJson(k);
    store_->transaction([&] {
        bool ok = store_->set("dsKits", kits);
        ok = store_->set("dsWork", dsKitJson(work_)) && ok;
        ok = store_->set("dsWorkName", work_.name) && ok;
        ok = store_->set("dsGenre", genre) && ok;
        ok = store_->set("dsGroove", groove) && ok;
        ok = store_->set("dsBpm", bpm) && ok;
        return ok;
    });
}

} // namespace sv
