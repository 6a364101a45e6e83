#include "platform/network/address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::network {

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

l10n::Error AddressError(std::string_view address, std::string_view why) {
  return l10n::Error::Plain("address " + std::string(address) + ": " + std::string(why));
}

}  // namespace

std::optional<Address> Address::Parse(std::string_view text) {
  if (text.empty() || text.size() > 128) return std::nullopt;
  std::string zone;
  std::string_view body = text;
  if (auto percent = text.find('%'); percent != std::string_view::npos) {
    zone = std::string(text.substr(percent + 1));
    body = text.substr(0, percent);
    if (zone.empty()) return std::nullopt;
  }
  std::string copy(body);
  if (copy.find(':') == std::string::npos) {
    if (!zone.empty()) return std::nullopt;
    std::array<std::uint8_t, 4> v4{};
    if (inet_pton(AF_INET, copy.c_str(), v4.data()) != 1) return std::nullopt;
    return V4(v4);
  }
  std::array<std::uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, copy.c_str(), v6.data()) != 1) return std::nullopt;
  return V6(v6, std::move(zone));
}

Address Address::V4(std::array<std::uint8_t, 4> bytes) {
  Address a;
  a.family_ = 4;
  std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes_.begin());
  std::copy(bytes.begin(), bytes.end(), a.bytes_.begin() + 12);
  return a;
}

Address Address::V6(std::array<std::uint8_t, 16> bytes, std::string zone) {
  Address a;
  a.family_ = 6;
  a.bytes_ = bytes;
  a.zone_ = std::move(zone);
  return a;
}

bool Address::Is4In6() const {
  return Is6() && std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes_.begin());
}

Address Address::Unmap() const {
  if (!Is4In6()) return *this;
  return V4({bytes_[12], bytes_[13], bytes_[14], bytes_[15]});
}

Address Address::WithoutZone() const {
  Address a = *this;
  a.zone_.clear();
  return a;
}

std::string_view Address::Bytes() const {
  const char* data = reinterpret_cast<const char*>(bytes_.data());
  if (Is4()) return std::string_view(data + 12, 4);
  if (Is6()) return std::string_view(data, 16);
  return {};
}

bool Address::IsLoopback() const {
  if (Is4()) return bytes_[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 0, 0, 1};
  return Is6() && bytes_ == kLoopback6;
}

bool Address::IsUnspecified() const {
  if (Is4()) return bytes_[12] == 0 && bytes_[13] == 0 && bytes_[14] == 0 && bytes_[15] == 0;
  return Is6() && bytes_ == std::array<std::uint8_t, 16>{};
}

bool Address::IsLinkLocalUnicast() const {
  if (Is4()) return bytes_[12] == 169 && bytes_[13] == 254;
  return Is6() && bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
}

bool Address::IsLinkLocalMulticast() const {
  if (Is4()) return bytes_[12] == 224 && bytes_[13] == 0 && bytes_[14] == 0;
  return Is6() && bytes_[0] == 0xff && (bytes_[1] & 0x0f) == 0x02;
}

std::string Address::String() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (Is4()) {
    inet_ntop(AF_INET, bytes_.data() + 12, buffer, sizeof buffer);
    return buffer;
  }
  if (!Is6()) return "invalid IP";
  inet_ntop(AF_INET6, bytes_.data(), buffer, sizeof buffer);
  std::string text = buffer;
  if (!zone_.empty()) text += "%" + zone_;
  return text;
}

std::optional<Prefix> Prefix::Parse(std::string_view text) {
  auto slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto address = Address::Parse(text.substr(0, slash));
  if (!address || !address->zone().empty()) return std::nullopt;
  std::string_view digits = text.substr(slash + 1);
  int bits = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  int width = address->Is4() ? 32 : 128;
  if (bits < 0 || bits > width) return std::nullopt;
  Prefix p;
  p.address_ = *address;
  p.bits_ = bits;
  return p;
}

bool Prefix::Contains(const Address& address) const {
  if (!address.Valid() || address.Is4() != address_.Is4() || !address.zone().empty()) return false;
  int offset = address_.Is4() ? 12 : 0;
  const auto& a = address.Bytes16();
  const auto& p = address_.Bytes16();
  int remaining = bits_;
  for (int i = offset; remaining > 0; ++i, remaining -= 8) {
    int take = remaining >= 8 ? 8 : remaining;
    std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - take));
    if ((a[i] & mask) != (p[i] & mask)) return false;
  }
  return true;
}

std::string Prefix::String() const { return address_.String() + "/" + std::to_string(bits_); }

l10n::Result<HostPort> SplitHostPort(std::string_view address) {
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(AddressError(address, kMissingPort));
  }
  std::string_view host;
  std::size_t open_from = 0;
  std::size_t close_from = 0;
  if (address[0] == '[') {
    auto end = address.find(']');
    if (end == std::string_view::npos) {
      return std::unexpected(AddressError(address, "missing ']' in address"));
    }
    if (end + 1 == address.size()) return std::unexpected(AddressError(address, kMissingPort));
    if (end + 1 != colon) {
      return std::unexpected(
          AddressError(address, address[end + 1] == ':' ? kTooManyColons : kMissingPort));
    }
    host = address.substr(1, end - 1);
    open_from = 1;
    close_from = end + 1;
  } else {
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
      return std::unexpected(AddressError(address, kTooManyColons));
    }
  }
  if (address.find('[', open_from) != std::string_view::npos) {
    return std::unexpected(AddressError(address, "unexpected '[' in address"));
  }
  if (address.find(']', close_from) != std::string_view::npos) {
    return std::unexpected(AddressError(address, "unexpected ']' in address"));
  }
  return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

std::string HostOf(std::string_view address) {
  if (auto split = SplitHostPort(address)) return std::move(split->host);
  return std::string(address);
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

}  // namespace dravo::network
