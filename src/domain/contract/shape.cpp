#include "domain/contract/shape.h"

#include "domain/contract/errors.h"
#include "domain/contract/path.h"

namespace dravo::contract {
namespace {

template <class T>
l10n::Result<T> Decode(std::string_view json) {
  T value;
  auto done = base::json::Unmarshal(json, value);
  if (done) return value;
  const base::json::Error& e = done.error();
  if (e.kind == base::json::Error::Kind::kType && e.expected == base::json::Expected::kOther) {
    return std::unexpected(kUnknownType);
  }
  return std::unexpected(l10n::Error::Plain(e.message));
}

}  // namespace

std::string Field::Example(Types set) const {
  for (std::string_view name : set.Names()) {
    auto it = examples.find(std::string(name));
    if (it != examples.end()) return it->second;
  }
  return {};
}

std::pair<Field, bool> Shape::Field(std::string_view path) const {
  for (const contract::Field& field : fields) {
    if (field.path == path) return {field, true};
  }
  return {};
}

std::vector<std::string> Shape::EmbeddedCarriers() const {
  std::vector<std::string> out;
  for (const contract::Field& field : fields) {
    if (field.types.Has(kJson) && Carriers(field.path).empty()) out.push_back(field.path);
  }
  return out;
}

Shape Shape::Plain() const {
  Shape out;
  out.partial = partial;
  for (const contract::Field& field : fields) {
    if (!Carriers(field.path).empty()) continue;
    contract::Field& kept = out.fields.emplace_back(field);
    if (kept.types.Has(kJson)) kept.types = kept.types.Without(kJson) | kString;
  }
  return out;
}

bool StartsContainer(std::string_view text) {
  for (char c : text) {
    if (c == '{' || c == '[') return true;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return false;
}

l10n::Result<Shape> DecodeShape(std::string_view json) { return Decode<Shape>(json); }

l10n::Result<Types> DecodeTypes(std::string_view json) { return Decode<Types>(json); }

}  // namespace dravo::contract
