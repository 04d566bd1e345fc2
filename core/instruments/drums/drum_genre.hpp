// The drum kit that suits a catalogue entry (its id and family).
#pragma once

#include <optional>
#include <string>

namespace sv {

// dsGenreKit(entry): the kit name, first match wins; "808-style" when nothing else matches,
// none for an entry without an id.
std::optional<std::string> dsGenreKit(const std::string& id, const std::string& family);

} // namespace sv
