// Conversion of fields that older versions of the program stored in a patch.
#include "core/audio/patch/patch_migrate.hpp"

#include "core/util/number.hpp"

#include <cmath>

namespace sv {

namespace {

double numberOr(const Json& obj, const char* key, double fallback) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return fallback;
    double x = it->get<double>();
    return std::isfinite(x) ? x : fallback;
}

// The one LFO of old patches had its own depth and target; today it is lfo1 routed through the
// first matrix slot with the amount that sounds the same.
void migrateSingleLfo(Json& p) {
    if (!p.contains("lfo") || p.contains("lfo1")) return;
    const Json old = p["lfo"].is_object() ? p["lfo"] : Json::object();
    p.erase("lfo");

    Json lfo1 = Json::object();
    auto wave = old.find("wave");
    lfo1["wave"] = (wave != old.end() && wave->is_string()) ? *wave : Json("sine");
    lfo1["rate"] = jsNum(numberOr(old, "rate", 5));

    const double depth = numberOr(old, "depth", 0);
    auto target = old.find("target");
    std::string dst = "pitch";
    double amt = 0;
    if (target != old.end() && target->is_string()) {
        const auto& t = target->get_ref<const std::string&>();
        if (t == "pitch") {
            amt = depth * 100 / 1200;
        } else if (t == "filter") {
            dst = "cutoff";
            amt = depth * 0.75;
        } else if (t == "amp") {
            dst = "amp";
            amt = depth * 0.5;
        }
    }
    Json slot = Json::object();
    slot["src"] = depth == 0 ? "none" : "lfo1";
    slot["dst"] = dst;
    slot["amt"] = jsNum(roundHalfUp(amt * 1000) / 1000);
    p["lfo1"] = std::move(lfo1);
    p["mods"] = Json::array({std::move(slot)});
}

void renameFx(Json& fx, const char* from, const char* to) {
    if (!fx.contains(from) || fx.contains(to)) return;
    fx[to] = fx[from];
    fx.erase(from);
}

} // namespace

void migratePatchFields(Json& patch) {
    if (!patch.is_object()) return;
    migrateSingleLfo(patch);
    auto fx = patch.find("fx");
    if (fx != patch.end() && fx->is_object()) {
        renameFx(*fx, "delay", "dtime");
        renameFx(*fx, "mix", "dmix");
    }
}

} // namespace sv
