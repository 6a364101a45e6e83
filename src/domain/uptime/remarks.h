#pragma once

// Reservations about a check that passed, as a bit set.

#include <cstdint>
#include <string_view>
#include <vector>

namespace dravo::uptime {

struct Remarks {
  std::uint8_t bits = 0;

  // Whether any bit of `other` is set.
  bool Has(Remarks other) const { return (bits & other.bits) != 0; }
  // The name of a value that is exactly one known bit, else empty.
  std::string_view Name() const;
  // The names of the set bits: slow, certificate, shape.
  std::vector<std::string_view> Names() const;

  friend Remarks operator|(Remarks a, Remarks b) {
    return Remarks{static_cast<std::uint8_t>(a.bits | b.bits)};
  }
  friend bool operator==(Remarks, Remarks) = default;
};

inline constexpr Remarks kRemarkSlow{1};
inline constexpr Remarks kRemarkCertificate{2};
inline constexpr Remarks kRemarkShape{4};  // the response model changed

}  // namespace dravo::uptime
