#pragma once

// SipHash-2-4: a hash whose collisions cannot be arranged without its key. Tables filled with
// keys from outside input (documents, requests) use it with the process key, so no input can
// make them degrade into linear scans.

#include <array>
#include <cstdint>
#include <string_view>

namespace dravo::base {

using HashKey = std::array<std::uint64_t, 2>;

std::uint64_t SipHash(const HashKey& key, std::string_view data);

// SipHash under a random key drawn once per process.
std::uint64_t KeyedHash(std::string_view data);

}  // namespace dravo::base
