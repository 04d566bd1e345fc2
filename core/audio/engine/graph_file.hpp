// Graphs described in JSON with the Web Audio API's own node, option, parameter and method
// names, built on an OfflineContext for tests and tools.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/util/json.hpp"
#include "core/util/result.hpp"

#include <map>
#include <memory>
#include <string>

namespace sv {

struct LoadedGraph {
    std::unique_ptr<OfflineContext> context;
    std::map<std::string, std::shared_ptr<AudioNode>> nodes;
};

// Builds the whole graph or nothing: the first problem is reported with the node's id.
// Relative "wav" paths are read from baseDir.
Result<std::shared_ptr<LoadedGraph>> loadGraph(const Json& doc, const std::string& baseDir = ".");

// The parameter of that W3C name on a node, or nullptr.
AudioParam* findParam(AudioNode& node, const std::string& name);

} // namespace sv
