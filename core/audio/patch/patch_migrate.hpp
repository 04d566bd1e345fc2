// Rewrites the fields of patches saved by older versions into today's fields.
#pragma once

#include "core/util/json.hpp"

namespace sv {

// Converts, in place, a stored patch object's old fields: a single `lfo` (without `lfo1`) becomes
// `lfo1` and one modulation slot; the effect fields `delay` and `mix` become `dtime` and `dmix`
// unless those exist. Anything else is left as it is; a value that is not an object is ignored.
void migratePatchFields(Json& patch);

} // namespace sv
