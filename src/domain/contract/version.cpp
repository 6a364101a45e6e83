#include "domain/contract/version.h"

#include <algorithm>
#include <unordered_set>

#include "base/json.h"
#include "domain/contract/contract.h"
#include "domain/contract/path.h"
#include "domain/fieldpath/path.h"

namespace dravo::contract {
namespace {

// Known over every field of a shape.
Known KnownFields(const Shape& shape) {
  return [index = IndexPaths(shape), &shape](std::string_view path) -> std::optional<Types> {
    auto it = index.find(path);
    if (it == index.end()) return std::nullopt;
    return shape.fields[it->second].types;
  };
}

std::string StoredStringExample(const BaselineField& field) {
  for (const TypeSeen& seen : field.observed) {
    if (seen.type == kString) return seen.example;
  }
  return {};
}

}  // namespace

bool EmbeddedExample(std::string_view example) {
  std::string text;
  if (!base::json::Unmarshal(example, text)) return false;
  return StartsContainer(text);
}

Types UpgradedTypes(Types types, std::string_view example, Types response) {
  if (!types.Has(kString)) return types;
  bool embedded = EmbeddedExample(example);
  if (!embedded && !response.Has(kJson)) return types;
  Types out = types | kJson;
  if (embedded && !response.Has(kString)) out = out.Without(kString);
  return out;
}

std::vector<std::string> UnknownEmbedded(const Shape& shape, const Known& known) {
  std::vector<std::string> roots;
  for (const Field& f : shape.fields) {
    if (!fieldpath::EndsWithUnescapedTilde(f.path) || known(f.path)) continue;
    std::optional<Types> carrier = known(SplitPath(f.path).parent);
    if (!carrier || !carrier->Has(kJson)) continue;
    bool inside = std::any_of(roots.begin(), roots.end(),
                              [&](const std::string& root) { return Within(f.path, root); });
    if (!inside) roots.push_back(f.path);
  }
  return roots;
}

Shape UpgradeBaseline(const Shape& baseline, const Shape& response) {
  Shape out = baseline;
  PathIndex index = IndexPaths(response);
  for (Field& f : out.fields) {
    auto it = index.find(f.path);
    Types now = it == index.end() ? Types() : response.fields[it->second].types;
    auto example = f.examples.find("string");
    f.types = UpgradedTypes(f.types, example == f.examples.end() ? "" : example->second, now);
  }
  return out;
}

std::pair<Shape, bool> AdoptShape(const Shape& baseline, const Shape& response) {
  std::vector<std::string> roots = UnknownEmbedded(response, KnownFields(baseline));
  if (roots.empty()) return {baseline, false};
  Shape out = baseline;
  PathIndex index = IndexPaths(baseline);
  for (const std::string& root : roots) {
    for (const Field& f : response.fields) {
      if ((f.path != root && !Within(f.path, root)) || index.contains(f.path)) continue;
      if (out.fields.size() >= kMaxFields) {
        out.partial.paths = true;
        break;
      }
      Field copy = f;
      copy.of = 0;
      copy.first = Types();
      out.fields.push_back(std::move(copy));
    }
  }
  return {std::move(out), true};
}

std::pair<Shape, Shape> ComparableShapes(const Shape& a, int a_version, const Shape& b,
                                         int b_version) {
  if (a_version == b_version) return {a, b};
  return {a.Plain(), b.Plain()};
}

void Contract::Upgrade(const Shape& shape) {
  if (version >= kModelVersion) return;
  version = kModelVersion;
  if (responses == 0) return;
  PathIndex index = IndexPaths(shape);
  for (BaselineField& f : fields) {
    auto it = index.find(f.path);
    Types now = it == index.end() ? Types() : shape.fields[it->second].types;
    f.types = UpgradedTypes(f.types, StoredStringExample(f), now);
  }
}

std::vector<std::string> Contract::UnknownRoots(const Shape& shape, const PathIndex& index) const {
  // Only typed fields count as known: a path seen but not accepted is learned again.
  return UnknownEmbedded(shape, [&](std::string_view path) -> std::optional<Types> {
    auto it = index.find(path);
    if (it == index.end() || fields[it->second].types.Empty()) return std::nullopt;
    return fields[it->second].types;
  });
}

bool Contract::HasUnknownEmbedded(const Shape& shape) const {
  if (responses == 0 || shape.EmbeddedCarriers().empty()) return false;
  return !UnknownRoots(shape, IndexFields()).empty();
}

void Contract::Adopt(const Shape& shape, std::string_view exchange) {
  // Without a carrier of embedded JSON there is no embedded root to adopt.
  if (responses == 0 || shape.EmbeddedCarriers().empty()) return;
  PathIndex index = IndexFields();
  std::vector<std::string> roots = UnknownRoots(shape, index);
  for (const std::string& root : roots) {
    for (const Field& f : shape.fields) {
      if (f.path != root && !Within(f.path, root)) continue;
      if (BaselineField* field = FieldFor(index, f.path, exchange)) {
        field->types = f.types;
        field->required = !f.optional;
      }
    }
  }
}

bool Contract::Refresh(const Response& r) {
  if (version >= kModelVersion) return false;
  std::vector<std::string> known;
  known.reserve(fields.size());
  for (const BaselineField& f : fields) known.push_back(f.path);
  Upgrade(r.shape);
  Adopt(r.shape, r.exchange);
  Recall(known, r);
  return true;
}

void Contract::Recall(const std::vector<std::string>& known, const Response& r) {
  std::unordered_set<std::string_view> before(known.begin(), known.end());
  PathIndex index = IndexFields();
  for (const Field& f : r.shape.fields) {
    auto it = index.find(f.path);
    if (it == index.end()) continue;
    BaselineField& field = fields[it->second];
    if (!before.contains(f.path)) {
      field.Sight(f, r);
      continue;
    }
    bool json_seen = std::any_of(field.observed.begin(), field.observed.end(),
                                 [](const TypeSeen& t) { return t.type == kJson; });
    if (field.types.Has(kJson) && f.types.Has(kJson) && !json_seen) {
      field.observed.push_back(TypeSeen{kJson, 1, r.exchange, r.server, r.at, f.Example(kJson)});
    }
  }
}

}  // namespace dravo::contract
