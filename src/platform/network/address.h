#pragma once

// IP addresses and prefixes as values, and the "host:port" splitting rules that the proxy, the
// servers and the outbound clients share.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::network {

// An IPv4 or IPv6 address, with an optional IPv6 zone. IPv4 addresses are kept apart from their
// IPv4-mapped IPv6 form; Unmap turns the one into the other.
class Address {
 public:
  Address() = default;
  // Accepts dotted IPv4 and textual IPv6, the latter with an optional "%zone".
  static std::optional<Address> Parse(std::string_view text);
  static Address V4(std::array<std::uint8_t, 4> bytes);
  static Address V6(std::array<std::uint8_t, 16> bytes, std::string zone = {});

  bool Valid() const { return family_ != 0; }
  bool Is4() const { return family_ == 4; }
  bool Is6() const { return family_ == 6; }
  bool Is4In6() const;
  // An IPv4-mapped IPv6 address as IPv4; any other address unchanged.
  Address Unmap() const;
  Address WithoutZone() const;
  const std::string& zone() const { return zone_; }
  // 4 bytes for IPv4, 16 for IPv6.
  std::string_view Bytes() const;
  // The 16-byte form (IPv4 mapped into IPv6).
  const std::array<std::uint8_t, 16>& Bytes16() const { return bytes_; }

  bool IsLoopback() const;
  bool IsUnspecified() const;
  bool IsLinkLocalUnicast() const;
  bool IsLinkLocalMulticast() const;

  // Dotted IPv4, RFC 5952 IPv6 (IPv4-mapped ones as "::ffff:a.b.c.d"), then "%zone".
  std::string String() const;

  friend bool operator==(const Address&, const Address&) = default;
  friend std::strong_ordering operator<=>(const Address&, const Address&) = default;

 private:
  int family_ = 0;  // 0 (invalid), 4 or 6
  std::array<std::uint8_t, 16> bytes_{};
  std::string zone_;
};

// An address with a number of leading bits that count.
class Prefix {
 public:
  // "10.0.0.0/8", "fc00::/7"; no zone, bits within the family's width.
  static std::optional<Prefix> Parse(std::string_view text);
  // An IPv4 prefix never contains an IPv6 address and the reverse; zoned addresses never match.
  bool Contains(const Address& address) const;
  const Address& address() const { return address_; }
  int bits() const { return bits_; }
  std::string String() const;

 private:
  Address address_;
  int bits_ = 0;
};

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port", "[ipv6]:port" (and "[ipv6%zone]:port"); the port may be empty, a missing
// port or stray brackets and colons are errors.
l10n::Result<HostPort> SplitHostPort(std::string_view address);
// The host part when the address splits, else the whole text.
std::string HostOf(std::string_view address);
// "host:port", with square brackets around a host that contains a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace dravo::network
