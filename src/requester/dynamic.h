#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo::requester {

// The dynamic values every resolver of the requester is given: "$uuid" (a new version 4 UUID),
// "$timestamp" (Unix seconds), "$isoTimestamp" (UTC, whole seconds, "Z") and "$randomInt"
// (0 to 999 from a cryptographic source). Each call gives a fresh value; other names: nothing.
std::optional<std::string> Dynamic(std::string_view name);

}  // namespace dravo::requester
