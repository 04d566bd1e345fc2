// Read-only tables that processors build once per process (wavetables, windows) and share
// between contexts. Build them on the control thread (in a processor's factory); the render
// thread only reads the returned pointer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sv {

template <class T>
std::shared_ptr<const T> sharedTable(const std::string& key, const std::function<T()>& build) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<const T>> tables;
    std::lock_guard lock(m);
    auto it = tables.find(key);
    if (it != tables.end()) return it->second;
    auto t = std::make_shared<const T>(build());
    tables.emplace(key, t);
    return t;
}

} // namespace sv
