// Resolving instrument ids to what the audio side builds, and the entries of instrument lists.
#include "core/store/instruments.hpp"

namespace sv {

// Checks run in this order: empty or "current", the exact built-ins, then "f:" names through
// `factory` (the result must be an object), then "u:" names as live library synth patches. Every
// miss gives the Keys spec with id "f:Keys". Example: "u:Gone" resolves to "f:Keys".
InstSpec resolveInst(std::string_view id, const Library& lib, const PresetLookup& factory) {
    if (id.empty() || id == "current") return {InstSource::Current, "current", "", nullptr};
    if (id == "f:Bass") return {InstSource::Bass, "f:Bass", "Bass", nullptr};
    InstSpec keys{InstSource::Keys, "f:Keys", "Keys", nullptr};
    if (id == "f:Keys") return keys;
    if (id.starts_with("f:")) {
        std::string name(id.substr(2));
        if (factory)
            if (auto p = factory(name); p && p->is_object())
                return {InstSource::Factory, std::string(id), name, *p};
        return keys;
    }
    if (id.starts_with("u:")) {
        std::string name(id.substr(2));
        Json p = lib.get("synth", name);
        if (p.is_object()) return {InstSource::User, std::string(id), name, std::move(p)};
    }
    return keys;
}

// The extras group, with its empty label, comes first and only when there are extras. instFallback
// relies on this.
std::vector<InstGroup> instOptions(const std::vector<InstOption>& extras,
                                   const std::vector<PresetCategory>& cats, const Library& lib) {
    std::vector<InstGroup> out;
    if (!extras.empty()) out.push_back({"", extras});
    out.push_back({"Live", {{"current", "Current synth patch"}}});
    out.push_back({"Built-in", {{"f:Keys", "Keys"}, {"f:Bass", "Bass"}}});
    for (const auto& c : cats) {
        InstGroup g{"Factory \u00b7 " + c.name, {}};
        for (const auto& p : c.presets)
            g.options.push_back({"f:" + p, p});
        out.push_back(std::move(g));
    }
    auto user = lib.list("synth");
    if (!user.empty()) {
        InstGroup g{"Your patches", {}};
        for (const auto& item : user)
            g.options.push_back({"u:" + item.name, item.name});
        out.push_back(std::move(g));
    }
    return out;
}

// Example: "u:Old" is no longer offered and there are no extras, so the answer is "f:Keys".
std::string instFallback(std::string_view value, const std::vector<InstGroup>& groups) {
    for (const auto& g : groups)
        for (const auto& o : g.options)
            if (o.value == value) return o.value;
    // Only a first group with an empty label, the extras group from instOptions, supplies the
    // fallback.
    if (!groups.empty() && groups.front().label.empty() && !groups.front().options.empty())
        return groups.front().options.front().value;
    return "f:Keys";
}

} // namespace sv
