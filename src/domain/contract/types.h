#pragma once

// The set of JSON types seen at one place of a response body.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/args.h"
#include "l10n/error.h"

namespace dravo::base::json {
class Writer;
class Node;
class Decoder;
}  // namespace dravo::base::json

namespace dravo::contract {

// The message lookup of the interface language, such as l10n::T.
using Lookup = std::function<std::string(std::string_view key, const l10n::Args& args)>;

// An 8-bit set of JSON types. The bit order is the order in which types are listed everywhere.
class Types {
 public:
  constexpr Types() = default;
  constexpr explicit Types(std::uint8_t bits) : bits_(bits) {}

  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool Empty() const { return bits_ == 0; }
  // Whether the two sets share at least one type.
  constexpr bool Has(Types other) const { return (bits_ & other.bits_) != 0; }
  constexpr bool Contains(Types other) const { return (bits_ & other.bits_) == other.bits_; }
  constexpr Types Without(Types other) const {
    return Types(static_cast<std::uint8_t>(bits_ & ~other.bits_));
  }
  // The lowest type of the set, or the empty set.
  constexpr Types First() const { return Types(static_cast<std::uint8_t>(bits_ & -bits_)); }

  constexpr Types operator|(Types other) const {
    return Types(static_cast<std::uint8_t>(bits_ | other.bits_));
  }
  constexpr Types operator&(Types other) const {
    return Types(static_cast<std::uint8_t>(bits_ & other.bits_));
  }
  constexpr Types& operator|=(Types other) {
    bits_ |= other.bits_;
    return *this;
  }
  friend constexpr bool operator==(Types, Types) = default;

  // "object", "array", "string", "number", "boolean", "null", "json" for the set's bits.
  std::vector<std::string_view> Names() const;
  // The name of the lowest type; empty for the empty set.
  std::string_view Name() const;
  // The names joined by " | "; empty for the empty set.
  std::string String() const;
  // Like String, with "json" shown through the lookup of "domain.contract.type-json".
  std::string Label(const Lookup& lookup) const;

  // The single type of a name; the empty set for any other text.
  static Types Named(std::string_view name);
  // The set of a list of names; kUnknownType for a name outside the seven.
  static l10n::Result<Types> FromNames(const std::vector<std::string>& names);

 private:
  std::uint8_t bits_ = 0;
};

inline constexpr Types kObject{1};
inline constexpr Types kArray{2};
inline constexpr Types kString{4};
inline constexpr Types kNumber{8};
inline constexpr Types kBoolean{16};
inline constexpr Types kNull{32};
// A string whose content is itself one JSON object or array.
inline constexpr Types kJson{64};
inline constexpr Types kAllTypes{127};

// The JSON form: the array of the names. Decoding an unknown name leaves the value unchanged and
// reports a mismatch that DecodeJson (shape.h) turns into kUnknownType.
void JsonEncode(base::json::Writer& w, const Types& types);
void JsonDecode(const base::json::Node& n, Types& types, base::json::Decoder& d);
bool JsonIsEmpty(const Types& types);

}  // namespace dravo::contract
