/*
 * Builds a sample by walking a schema recursively. Sample follows links, takes a fixed value if
 * the schema has one, else merges composed parts, else makes a value by type; objects and arrays
 * call it again one level deeper. Node, visit and nesting counters are shared by the whole walk,
 * while the path of links belongs to one branch. Within the walk a null value and no value differ:
 * both are left out of arrays and merges, but a null property is kept.
 */
#include "domain/apiclient/importing/sample.h"

#include <cmath>
#include <limits>
#include <map>

#include "base/scope_guard.h"
#include "base/utf8.h"

namespace dravo::importing {

namespace {

const std::map<std::string, std::string, std::less<>>& FormatTable() {
  // Allocated once and never freed, so the table stays usable while other static objects are
  // destroyed.
  static const auto* table = new std::map<std::string, std::string, std::less<>>{
      {"date-time", "2026-01-01T00:00:00Z"},
      {"date", "2026-01-01"},
      {"time", "00:00:00"},
      {"uuid", "00000000-0000-4000-8000-000000000000"},
      {"email", "user@" + std::string(kExampleHost)},
      {"uri", "https://" + std::string(kExampleHost)},
      {"url", "https://" + std::string(kExampleHost)},
      {"hostname", std::string(kExampleHost)},
      {"ipv4", "192.0.2.1"},
      {"ipv6", "2001:db8::1"},
  };
  return *table;
}

struct Bound {
  double value = 0;
  bool exclusive = false;
};

std::optional<Bound> LowerBound(const ObjectRef& schema) {
  std::optional<double> minimum = schema.Get("minimum").AsNumber();
  std::optional<double> exclusive = schema.Get("exclusiveMinimum").AsNumber();
  // The stricter bound wins, and on a tie the exclusive one. A boolean "exclusiveMinimum" is not a
  // number here and is instead read as a flag on "minimum".
  if (exclusive && (!minimum || *minimum <= *exclusive)) return Bound{*exclusive, true};
  if (minimum) return Bound{*minimum, schema.Flag("exclusiveMinimum")};
  return std::nullopt;
}

std::int64_t IntegerSample(const ObjectRef& schema) {
  auto bound = LowerBound(schema);
  if (!bound) return 0;
  double c = std::ceil(bound->value);
  // Only a whole bound needs the extra step: an exclusive 5 becomes 6, while an exclusive 1.5 has
  // already been rounded up to 2.
  if (bound->exclusive && c == bound->value) c += 1;
  // Just inside the 64-bit range, because converting a double outside that range to an integer is
  // undefined.
  constexpr double kLimit = 9.2e18;
  if (c >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (c <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(c);
}

double NumberSample(const ObjectRef& schema) {
  auto bound = LowerBound(schema);
  if (!bound) return 0;
  return bound->exclusive ? bound->value + 1 : bound->value;
}

std::optional<Value> FixedValue(const ObjectRef& schema) {
  for (std::string_view key : {"const", "example", "default"}) {
    // Tests for presence and not for a value, so an explicit null counts and ends the search.
    if (schema.Has(key)) return schema.Get(key);
  }
  for (std::string_view key : {"examples", "enum"}) {
    const List& list = schema.Array(key);
    if (!list.empty()) return list.front();
  }
  return std::nullopt;
}

ObjectRef WithoutComposition(const ObjectRef& schema) {
  Object out;
  for (const auto& m : schema.All()) {
    if (m.key == "allOf" || m.key == "oneOf" || m.key == "anyOf") continue;
    out.Set(m.key, m.value);
  }
  return ObjectRef(std::move(out));
}

// 40000 visits for the whole walk.
constexpr int kMaxPropertyVisits = 20 * kMaxSampleNodes;
// Nested sample calls, links and compositions included; far above what real schemas need.
constexpr int kMaxSampleNesting = 100;

class Sampler {
 public:
  explicit Sampler(Resolver& resolver) : resolver_(resolver) {}

  std::optional<Value> Sample(const Value& schema_value, RefPath path, int depth) {
    // Compositions sample their parts at the same depth, so only this bounds the recursion.
    if (nesting_ >= kMaxSampleNesting) return std::nullopt;
    ++nesting_;
    // Lowers the count on every return below.
    base::ScopeGuard leave([this] { --nesting_; });
    // Starts with an empty path, so the link limit applies to this step alone and recursion in a
    // schema is not reported as a cycle. The links are then compared with the enclosing ones in
    // the loop below.
    Resolver::Followed followed = resolver_.Follow(schema_value);
    if (!followed.ok) return std::nullopt;
    for (const auto& link : followed.path.refs()) {
      if (path.Contains(link)) return std::nullopt;
      path = path.With(link);
    }
    if (nodes_ >= kMaxSampleNodes) return std::nullopt;
    // Never given back: the budget covers the whole sample and not one branch.
    ++nodes_;
    const ObjectRef& schema = followed.object;
    if (auto fixed = FixedValue(schema)) return fixed;
    std::vector<Value> parts = Composed(schema);
    if (!parts.empty()) return Merge(schema, parts, path, depth);
    std::string type = SchemaType(schema);
    if (type == "object") return Value(Properties(schema, Object(), path, depth));
    if (type == "array") return Value(Array(schema, path, depth));
    if (type == "string") return Value(FormatSample(schema.Text("format")));
    if (type == "integer") return Value(IntegerSample(schema));
    if (type == "number") return Value(NumberSample(schema));
    if (type == "boolean") return Value(false);
    // Null for "null", an unknown type such as "Integer", or no type at all.
    return Value();
  }

 private:
  // Objects among the parts are merged, and a later part replaces equal keys. If there is none,
  // the first other non-null sample is used, so a string and a number part give the string. An
  // object sample wins over these whatever the order.
  std::optional<Value> Merge(const ObjectRef& schema, const std::vector<Value>& parts,
                             const RefPath& path, int depth) {
    Object merged;
    bool any_object = false;
    std::optional<Value> other;
    for (const auto& part : parts) {
      auto sample = Sample(part, path, depth);
      if (!sample) continue;
      if (ObjectRef object = sample->AsObject()) {
        any_object = true;
        for (const auto& m : object.All()) {
          // A full object takes no new keys but still lets a later part replace the ones it has.
          if (merged.Has(m.key) || merged.Len() < kMaxSampleProperties) merged.Set(m.key, m.value);
        }
      } else if (!sample->IsNull() && !other) {
        other = std::move(sample);
      }
    }
    if (any_object || SchemaType(schema) == "object") {
      // The schema's own properties come last and so override those of its parts.
      return Value(Properties(schema, std::move(merged), path, depth));
    }
    if (other) return other;
    // No part gave a value, so the schema is sampled by its own keywords. The composition has to
    // be removed first, or the call would end up here again. For example, "anyOf" with only a null
    // part beside "type": "integer" gives 0.
    return Sample(Value(WithoutComposition(schema)), path, depth);
  }

  Object Properties(const ObjectRef& schema, Object target, const RefPath& path, int depth) {
    ObjectRef properties = schema.ObjectAt("properties");
    // At the depth limit the properties merged from the parts are still returned.
    if (depth >= kMaxSampleDepth || !properties) return target;
    for (const auto& property : properties.All()) {
      if (!target.Has(property.key) && target.Len() >= kMaxSampleProperties) break;
      // Skipped and failing properties cost no node; they have a budget of their own.
      if (++visits_ > kMaxPropertyVisits) break;
      // Request samples leave out what the server writes.
      if (resolver_.Deref(property.value).Flag("readOnly")) continue;
      if (auto sample = Sample(property.value, path, depth + 1)) {
        target.Set(property.key, std::move(*sample));
      }
    }
    return target;
  }

  List Array(const ObjectRef& schema, const RefPath& path, int depth) {
    if (depth >= kMaxSampleDepth || !schema.Has("items")) return {};
    auto item = Sample(schema.Get("items"), path, depth + 1);
    // An item without a usable sample gives an empty list and not a list holding null.
    if (!item || item->IsNull()) return {};
    return List{std::move(*item)};
  }

  Resolver& resolver_;
  int nodes_ = 0;
  int visits_ = 0;
  int nesting_ = 0;
};

}  // namespace

// The order matters to Merge, where later parts override earlier ones.
std::vector<Value> Composed(const ObjectRef& schema) {
  std::vector<Value> parts;
  for (const auto& part : schema.Array("allOf")) parts.push_back(part);
  for (std::string_view key : {"oneOf", "anyOf"}) {
    const List& list = schema.Array(key);
    if (!list.empty()) parts.push_back(list.front());
  }
  return parts;
}

std::string SchemaType(const ObjectRef& schema) {
  const Value& type = schema.Get("type");
  if (const List* list = type.AsList()) {
    for (const auto& item : *list) {
      if (const std::string* text = item.AsText(); text && *text != "null") return *text;
    }
    // Also the result for an empty list, so no guess is made from the other keywords once "type"
    // is a list.
    return "null";
  }
  if (const std::string* text = type.AsText()) return *text;
  if (schema.Has("properties") || schema.Has("additionalProperties")) return "object";
  if (schema.Has("items")) return "array";
  if (schema.Has("format")) return "string";
  return {};
}

std::string FormatSample(std::string_view format) {
  const auto& table = FormatTable();
  // The table's keys are lower case, so "DATE-TIME" finds its entry.
  auto it = table.find(base::utf8::ToLower(format));
  return it == table.end() ? std::string() : it->second;
}

std::optional<Value> SchemaSample(const Value& schema, Resolver* resolver) {
  // Declared before the sampler, which keeps a reference to it.
  Resolver fresh;
  Sampler sampler(resolver ? *resolver : fresh);
  auto sample = sampler.Sample(schema, {}, 0);
  if (!sample || sample->IsNull()) return std::nullopt;
  return sample;
}

}  // namespace dravo::importing
