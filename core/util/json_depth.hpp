// How deeply JSON text nests, read before parsing so outside input cannot exhaust the stack.
#pragma once

#include <algorithm>
#include <string_view>

namespace sv {

// Deepest nesting of arrays and objects in JSON text, stopping early once past `limit`.
inline int nestingDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace sv
