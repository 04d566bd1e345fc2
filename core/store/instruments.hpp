// getInst's id resolution, the cache of built instruments and the instrument lists' entries.
#pragma once

#include "core/store/library.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Built instruments play at this output level.
inline constexpr double INST_OUTPUT_LEVEL = 0.5;

enum class InstSource { Current, Keys, Bass, Factory, User };

struct InstSpec {
    InstSource source = InstSource::Keys;
    std::string id;   // the cache id: "current", "f:Keys", "f:Bass", "f:" + preset, "u:" + patch
    std::string name; // the preset or patch name (Factory, User)
    Json patch;       // the stored patch data (User) or the preset (Factory)
};

// A factory preset by name, or nothing.
using PresetLookup = std::function<std::optional<Json>(std::string_view name)>;

// "current" or empty: the main synth; "f:Keys", "f:Bass": the built-ins; "f:" + name: a factory
// preset; "u:" + name: a user patch. Anything missing falls back to Keys (id "f:Keys").
InstSpec resolveInst(std::string_view id, const Library& lib, const PresetLookup& factory);

struct InstOption {
    std::string value;
    std::string label;
};

struct InstGroup {
    std::string label; // empty for the caller's extra entries
    std::vector<InstOption> options;
};

struct PresetCategory {
    std::string name;
    std::vector<std::string> presets;
};

// The lists' entries in order: extras, "Live", "Built-in", "Factory · " + category per category,
// "Your patches" (only when there are user synth patches).
std::vector<InstGroup> instOptions(const std::vector<InstOption>& extras,
                                   const std::vector<PresetCategory>& cats, const Library& lib);
// The value itself when offered, else the first extra entry, else "f:Keys".
std::string instFallback(std::string_view value, const std::vector<InstGroup>& groups);

// Built instruments by id. Every library change drops the user patches ("u:" ids), so a saved or
// renamed patch is rebuilt on next use.
template <class T> class InstCache {
  public:
    explicit InstCache(Library& lib) : lib_(lib) {
        listener_ = lib_.onChange([this](const LibEvent&) { dropUser(); });
    }
    ~InstCache() { lib_.removeListener(listener_); }
    InstCache(const InstCache&) = delete;
    InstCache& operator=(const InstCache&) = delete;

    T* find(const std::string& id) {
        auto it = items_.find(id);
        return it == items_.end() ? nullptr : &it->second;
    }
    T& put(const std::string& id, T value) {
        return items_.insert_or_assign(id, std::move(value)).first->second;
    }
    void drop(const std::string& id) { items_.erase(id); }
    void dropUser() {
        std::erase_if(items_, [](const auto& e) { return e.first.starts_with("u:"); });
    }
    void clear() { items_.clear(); }
    size_t size() const { return items_.size(); }

  private:
    Library& lib_;
    Library::ListenerId listener_ = 0;
    std::map<std::string, T> items_;
};

} // namespace sv
