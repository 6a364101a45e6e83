#pragma once

// The seeded random stream of one request of a chaos run: PCG with a 128-bit state and the DXSM
// output, keyed by the rule and the request's number, so every decision can be replayed.

#include <cstdint>
#include <string_view>

#include "domain/chaos/decide.h"
#include "domain/chaos/seed.h"

namespace dravo::chaos {

class SeededStream final : public Rand {
 public:
  SeededStream(std::uint64_t high, std::uint64_t low)
      : state_((static_cast<unsigned __int128>(high) << 64) | low) {}

  // The next 64-bit output.
  std::uint64_t Uint64();
  // A mask for powers of two, else a 128-bit product with rejection.
  std::int64_t IntN(std::int64_t k) override;

 private:
  unsigned __int128 state_;
};

// The stream for request n (counted from 1) of the rule keyed `key` in the run of `seed`: state
// high word seed × 0x9e3779b97f4a7c15, low word FNV-1a 64 over the key, a zero byte and n as
// eight bytes big-endian.
SeededStream Stream(Seed seed, std::string_view key, std::uint64_t n);

}  // namespace dravo::chaos
