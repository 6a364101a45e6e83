#include "requester/dynamic.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdint>

#include "base/time.h"
#include "domain/traffic/id.h"

namespace dravo::requester {

namespace {

std::string RandomInt() {
  // Rejection keeps the draw uniform: 65,000 is the largest multiple of 1,000 below 2^16.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint16_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) return "0";
    if (draw < 65000) return std::to_string(draw % 1000);
  }
  return "0";
}

}  // namespace

std::optional<std::string> Dynamic(std::string_view name) {
  if (name == "$uuid") return traffic::NewID().String();
  const auto now = std::chrono::floor<std::chrono::seconds>(base::Now());
  if (name == "$timestamp") return std::to_string(now.time_since_epoch().count());
  if (name == "$isoTimestamp") return base::FormatTime(now);
  if (name == "$randomInt") return RandomInt();
  return std::nullopt;
}

}  // namespace dravo::requester
