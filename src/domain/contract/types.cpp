#include "domain/contract/types.h"

#include <array>
#include <bit>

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

std::string_view Types::Name() const {
  if (Empty()) return {};
  return kNames[static_cast<std::size_t>(std::countr_zero(bits_))];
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
  using base::json::Node;
  if (n.IsNull()) return;
  if (n.kind() != Node::Kind::kArray) return d.Mismatch(base::json::Expected::kArray, n);
  Types set;
  for (std::size_t i = 0; i < n.Size(); ++i) {
    Node item = n.Item(i);
    if (item.kind() != Node::Kind::kString) return d.Mismatch(base::json::Expected::kString, item);
    Types one = Types::Named(item.AsString());
    // The codec's errors carry no catalogue key: an unknown name is the one mismatch of the
    // "other" kind in the records of this package, which DecodeShape and DecodeTypes map back.
    if (one.Empty()) return d.Mismatch(base::json::Expected::kOther, item);
    set |= one;
  }
  types = set;
}

bool JsonIsEmpty(const Types& types) { return types.Empty(); }

}  // namespace dravo::contract
