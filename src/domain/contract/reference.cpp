#include "domain/contract/reference.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "domain/contract/contract.h"
#include "domain/contract/path.h"
#include "domain/contract/version.h"

namespace dravo::contract {
namespace {

constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

void Hash(std::uint64_t& h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kPrime;
  }
}

void Hash(std::uint64_t& h, std::uint8_t byte) {
  h ^= byte;
  h *= kPrime;
}

}  // namespace

Reference Reference::For(std::string method, std::string url) {
  Reference r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.version = kModelVersion;
  return r;
}

bool Reference::Serves(std::string_view m, std::string_view u) const {
  return method == m && url == u;
}

std::pair<Reference, bool> Reference::Upgraded(const Shape& shape) const {
  if (version > 0) return {*this, false};
  Reference out = *this;
  out.version = kModelVersion;
  if (responses != 0) out.baseline = UpgradeBaseline(baseline, shape);
  return {std::move(out), true};
}

std::pair<Shape, std::vector<Change>> Reference::Grow(const Shape& shape) const {
  Shape base = responses > 0 ? baseline : Shape();
  Conflicts conflicts = FindConflicts(base, shape);
  Shape merged = Merge(base, shape);
  for (Field& f : merged.fields) {
    if (auto pinned = conflicts.keep.find(f.path); pinned != conflicts.keep.end()) {
      f.types = pinned->second;
    }
  }
  return {std::move(merged), std::move(conflicts.changes)};
}

std::pair<Reference, ReferenceCheck> Reference::Observe(const Shape& shape, base::Time at,
                                                        bool learn) const {
  if (!Formed() && !learn) return {*this, {}};
  auto [out, upgraded] = Upgraded(shape);
  ReferenceCheck check;
  if (out.Formed()) {
    auto [adopted, did] = AdoptShape(out.baseline, shape);
    if (did) out.baseline = std::move(adopted);
    check.changes = Deviations(out.baseline, shape);
    check.changed = upgraded || did;
  } else {
    auto [grown, conflicts] = out.Grow(shape);
    out.baseline = std::move(grown);
    check.changes = std::move(conflicts);
    if (++out.responses == kFormingResponses) out.formed_at = at;
    check.changed = true;
  }
  if (check.changes.empty()) return {std::move(out), std::move(check)};
  std::string signature = SignatureOf(check.changes);
  if (signature != out.pending_signature) {
    out.pending = shape;
    out.pending_signature = signature;
    check.changed = true;
  }
  bool known = std::find(out.kept.begin(), out.kept.end(), signature) != out.kept.end();
  if (!known && out.kept.size() < kMaxKeptSignatures) {
    out.kept.push_back(std::move(signature));
    check.keep = true;
    check.changed = true;
  }
  return {std::move(out), std::move(check)};
}

std::pair<Reference, bool> Reference::Accept() const {
  if (pending_signature.empty()) return {*this, false};
  Reference out = *this;
  out.baseline = Merge(baseline, pending);
  out.pending = Shape();
  out.pending_signature.clear();
  out.kept.clear();
  return {std::move(out), true};
}

bool Reference::Mixed() const {
  return std::any_of(baseline.fields.begin(), baseline.fields.end(),
                     [](const Field& f) { return MixedTypes(f.types); });
}

Reference Reference::Narrow(const std::vector<std::string>& keep,
                            const std::vector<Shape>& samples) const {
  Reference out = *this;
  for (Field& f : out.baseline.fields) {
    if (!MixedTypes(f.types)) continue;
    bool accepted = std::any_of(keep.begin(), keep.end(), [&](const std::string& k) {
      return f.path == k || Within(f.path, k);
    });
    if (accepted) continue;
    f.types = Prevailing(f, samples) | (f.types & kNull);
  }
  return out;
}

std::uint64_t Fingerprint(const Shape& shape) {
  if (shape.fields.empty()) return 0;
  std::vector<const Field*> sorted;
  sorted.reserve(shape.fields.size());
  for (const Field& f : shape.fields) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Field* a, const Field* b) { return a->path < b->path; });
  std::uint64_t h = kOffsetBasis;
  for (const Field* f : sorted) {
    Hash(h, f->path);
    Hash(h, 0);
    Hash(h, f->types.Bits());
    Hash(h, 0);
  }
  return h == 0 ? 1 : h;
}

std::string SignatureOf(const std::vector<Change>& changes) {
  std::uint64_t h = kOffsetBasis;
  for (const Change& c : changes) {
    Hash(h, c.path);
    Hash(h, 0);
    Hash(h, c.kind);
    Hash(h, 0);
    Hash(h, c.was.Bits());
    Hash(h, c.now.Bits());
    Hash(h, 0);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(h));
  return text;
}

bool MixedTypes(Types types) {
  Types t = types.Has(kJson) ? types | kString : types;
  std::uint8_t bits = t.Bits() & 31;
  return (bits & (bits - 1)) != 0;
}

Types LowestReal(Types types) { return types.Without(kNull).First(); }

Types Prevailing(const Field& field, const std::vector<Shape>& samples) {
  std::map<std::uint8_t, int> counts;
  std::vector<Types> order;
  for (const Shape& sample : samples) {
    auto [seen, found] = sample.Field(field.path);
    if (!found) continue;
    Types first = seen.first.Empty() ? LowestReal(seen.types) : seen.first;
    std::vector<Types> listed{first};
    for (std::uint8_t bit = 1; bit != 0 && bit <= kJson.Bits(); bit <<= 1) {
      Types type(bit);
      if (type != kNull && seen.types.Contains(type) && type != first) listed.push_back(type);
    }
    for (Types type : listed) {
      if (type.Empty() || !field.types.Contains(type)) continue;
      if (counts[type.Bits()]++ == 0) order.push_back(type);
    }
  }
  Types best = field.first.Empty() ? LowestReal(field.types) : field.first;
  int best_count = 0;
  for (Types type : order) {
    if (counts[type.Bits()] > best_count) {
      best = type;
      best_count = counts[type.Bits()];
    }
  }
  return best;
}

}  // namespace dravo::contract
