#include "domain/contract/types.h"

#include <array>

#include "base/json.h"
#include "domain/contract/errors.h"

namespace dravo::contract {
namespace {

constexpr std::array<std::string_view, 7> kNames = {"object",  "array", "string", "number",
                                                    "boolean", "null",  "json"};
constexpr std::string_view kSeparator = " | ";

}  // namespace

std::vector<std::string_view> Types::Names() const {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (bits_ & (1u << i)) names.push_back(kNames[i]);
  }
  return names;
}

std::string Types::String() const {
  std::string out;
  for (std::string_view name : Names()) {
    if (!out.empty()) out += kSeparator;
    out += name;
  }
  return out;
}

std::string Types::Label(const Lookup& lookup) const {
  std::string out;
  for (std::string_view name : Names()) {
    if (!out.empty()) out += kSeparator;
    out += name == "json" ? lookup("domain.contract.type-json", {}) : std::string(name);
  }
  return out;
}

Types Types::Named(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return Types(static_cast<std::uint8_t>(1u << i));
  }
  return {};
}

l10n::Result<Types> Types::FromNames(const std::vector<std::string>& names) {
  Types set;
  for (const std::string& name : names) {
    Types one = Named(name);
    if (one.Empty()) return std::unexpected(kUnknownType);
    set |= one;
  }
  return set;
}

void JsonEncode(base::json::Writer& w, const Types& types) {
  w.BeginArray();
  for (std::string_view name : types.Names()) w.String(name);
  w.EndArray();
}

void JsonDecode(const base::json::Node& n, Types& types, base::json::Decoder& d) {
  std::vector<std::string> names;
  base::json::Decode(n, names, d);
  if (d.error()) return;
  if (n.IsNull()) return;
  auto set = Types::FromNames(names);
  // The codec's errors carry no catalogue key: an unknown name is the one mismatch of the
  // "other" kind in the records of this package, which DecodeShape maps back.
  if (!set) {
    d.Mismatch(base::json::Expected::kOther, n);
    return;
  }
  types = *set;
}

bool JsonIsEmpty(const Types& types) { return types.Empty(); }

}  // namespace dravo::contract
