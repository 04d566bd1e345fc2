// Validators and repairs applied to stored values on every read (STORE_CHECK) and the type rule.
#pragma once

#include "core/util/json.hpp"

#include <string_view>

namespace sv {

// A validator answers whether the value is acceptable; it may repair the value in place.
using StoreValidator = bool (*)(Json& value);

// The key's validator, or null when the type rule applies.
StoreValidator storeCheck(std::string_view key);

// The type rule: any value for a null default; an array for an array; a non-array object for an
// object; a finite number for a number; otherwise the same primitive type.
bool matchesDefault(const Json& value, const Json& def);

// Repairs kept public for the subsystems that read the same records from files.
void repairStudio(Json& studio);
void repairHp(Json& hp);

} // namespace sv
