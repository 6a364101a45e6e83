#pragma once

// The seed of a chaos run and its code: eight symbols of Crockford's Base32, most significant
// first, with a hyphen after the fourth ("K7Q2-9F3M").

#include <cstdint>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::chaos {

struct Seed {
  std::uint64_t value = 0;  // only the low 40 bits are used

  // Below 2^40.
  bool Valid() const;
  // The nine-character code of the low 40 bits.
  std::string String() const;
  // The code, or seed-invalid when the value is not below 2^40.
  l10n::Result<std::string> MarshalText() const;
  // Sets the seed from a code, or returns seed-invalid.
  l10n::Result<void> UnmarshalText(std::string_view text);

  friend bool operator==(const Seed&, const Seed&) = default;
  friend auto operator<=>(const Seed&, const Seed&) = default;
};

inline constexpr std::uint64_t kSeedLimit = std::uint64_t{1} << 40;

// 40 random bits from the process's random source.
Seed NewSeed();
// Hyphens and blanks are skipped, letters read in either case, I and L as 1, O as 0; exactly
// eight symbols are needed.
l10n::Result<Seed> ParseSeed(std::string_view text);

}  // namespace dravo::chaos
