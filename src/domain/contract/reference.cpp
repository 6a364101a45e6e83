/*
 * Maintains a reference whose baseline is learned from observed shapes, then used to detect
 * changes. Observe merges shapes until enough responses have been counted and afterwards only
 * compares; a shape with changes becomes pending under a signature, and Accept merges it into the
 * baseline. Narrow reduces fields with several real types to the one most shapes show. These
 * functions return altered copies and leave their arguments alone.
 */
#include "domain/contract/reference.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "domain/contract/version.h"

namespace dravo::contract {
namespace {

// The 64-bit FNV-1a parameters. Other values would change every signature, so those already held
// in a reference would no longer match.
constexpr std::uint64_t kOffset = 14695981039346656037ull;
constexpr std::uint64_t kPrime = 1099511628211ull;

void Mix(std::uint64_t& hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kPrime;
  }
  // A separator, so that ("ab", "c") and ("a", "bc") differ.
  hash ^= 0xff;
  hash *= kPrime;
}

// Needs no separator, as the input is always one byte wide.
void MixByte(std::uint64_t& hash, std::uint8_t byte) {
  hash ^= byte;
  hash *= kPrime;
}

// The real types of a set, json read as string.
Types RealTypes(Types types) {
  Types real = types.Without(kNull);
  if (real.Has(kJson)) real = real.Without(kJson) | kString;
  return real;
}

int Count(Types types) {
  int n = 0;
  // Each pass clears the lowest set bit: 0110 becomes 0100, then 0, which counts two.
  for (std::uint8_t bits = types.Bits(); bits != 0; bits &= static_cast<std::uint8_t>(bits - 1)) {
    ++n;
  }
  return n;
}

bool AtOrUnder(std::string_view path, std::string_view parent) {
  if (!path.starts_with(parent)) return false;
  // Equal length is tested first, so the index is in range. For the parent a, this takes a.b and
  // a[] but not ab.
  return path.size() == parent.size() || path[parent.size()] == '.' || path[parent.size()] == '[';
}

}  // namespace

bool NeedsNarrowing(const Reference& reference) {
  for (const Field& field : reference.baseline.fields) {
    if (Count(RealTypes(field.types)) > 1) return true;
  }
  return false;
}

Reference Narrow(const Reference& reference, const std::vector<std::string>& accepted,
                 const std::vector<Shape>& shapes) {
  Reference narrowed = reference;
  for (Field& field : narrowed.baseline.fields) {
    if (Count(RealTypes(field.types)) <= 1) continue;
    // Fields at or under an accepted path keep all their types.
    if (std::any_of(accepted.begin(), accepted.end(),
                    [&](const std::string& path) { return AtOrUnder(field.path, path); })) {
      continue;
    }
    int votes[8] = {};
    for (const Shape& shape : shapes) {
      auto [seen, found] = shape.Field(field.path);
      if (!found) continue;
      const Types real = RealTypes(seen.types);
      for (int bit = 0; bit < 8; ++bit) {
        // A shape that shows several real types for the field votes once for each.
        if (real.Has(Types(static_cast<std::uint8_t>(1u << bit)))) ++votes[bit];
      }
    }
    int best = -1;
    for (int bit = 0; bit < 8; ++bit) {
      // The strict comparison gives a tie to the lowest bit: votes of 2, 3, 3 pick the second.
      if (votes[bit] > 0 && (best < 0 || votes[bit] > votes[best])) best = bit;
    }
    // With no votes there is nothing to decide by, and the field keeps its types.
    if (best < 0) continue;
    const Types prevailing(static_cast<std::uint8_t>(1u << best));
    // Null takes no part in the vote, so it is carried over here.
    field.types = field.types.Has(kNull) ? prevailing | kNull : prevailing;
    field.first = prevailing;
  }
  return narrowed;
}

std::uint64_t Fingerprint(const Shape& shape) {
  // Zero stands for a shape without fields; otherwise the order of the fields affects the hash.
  if (shape.fields.empty()) return 0;
  std::uint64_t hash = kOffset;
  for (const Field& field : shape.fields) {
    Mix(hash, field.path);
    MixByte(hash, field.types.Bits());
  }
  return hash;
}

std::string ChangeSignature(const std::vector<Change>& changes) {
  std::uint64_t hash = kOffset;
  for (const Change& change : changes) {
    Mix(hash, change.path);
    Mix(hash, change.kind);
    MixByte(hash, change.was.Bits());
    MixByte(hash, change.now.Bits());
  }
  // Sixteen hex digits and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

Observed Observe(const Reference& reference, const Shape& shape, base::Time at, bool learn) {
  Observed out;
  out.reference = reference;
  const bool forming = base::IsZero(reference.formed_at);
  if (forming && !learn) return out;
  Reference& ref = out.reference;
  if (ref.version != kReferenceVersion) {
    if (!ref.baseline.fields.empty()) ref.baseline = UpgradeBaseline(ref.baseline, shape);
    ref.version = kReferenceVersion;
  }
  if (forming) {
    // Conflicts are sought before the merge, which would fold this shape into the very baseline it
    // is compared with.
    if (!ref.baseline.fields.empty()) out.changes = FindConflicts(ref.baseline, shape).changes;
    ref.baseline = ref.baseline.fields.empty() ? shape : Merge(ref.baseline, shape);
    ++ref.responses;
    // The response that reaches the count is still merged; later ones are only compared.
    if (ref.responses >= kFormingResponses) ref.formed_at = at;
  } else {
    out.changes = Deviations(ref.baseline, shape);
  }
  if (!out.changes.empty()) {
    std::string signature = ChangeSignature(out.changes);
    // While the same changes repeat, the first shape that showed them stays pending.
    if (signature != ref.pending_signature) {
      ref.pending = shape;
      ref.pending_signature = signature;
    }
    if (std::find(ref.kept.begin(), ref.kept.end(), signature) == ref.kept.end() &&
        ref.kept.size() < kMaxKept) {
      // Moved from only now, after the comparison and the search have read it. A signature already
      // listed, or a full list, leaves keep unset.
      ref.kept.push_back(std::move(signature));
      out.keep = true;
    }
  }
  out.changed = !(ref == reference);
  return out;
}

std::pair<Reference, bool> Accept(const Reference& reference) {
  if (reference.pending_signature.empty()) return {reference, false};
  Reference accepted = reference;
  accepted.baseline = Merge(accepted.baseline, accepted.pending);
  accepted.pending = Shape{};
  // An empty signature means nothing is pending, so a second Accept returns false. The kept
  // signatures remain, and the same changes won't ask to be kept again.
  accepted.pending_signature.clear();
  return {accepted, true};
}

}  // namespace dravo::contract
