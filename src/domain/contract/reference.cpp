#include "domain/contract/reference.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "domain/contract/version.h"

namespace dravo::contract {
namespace {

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

void MixByte(std::uint64_t& hash, std::uint8_t byte) {
  hash ^= byte;
  hash *= kPrime;
}

}  // namespace

std::uint64_t Fingerprint(const Shape& shape) {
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
    if (!ref.baseline.fields.empty()) out.changes = FindConflicts(ref.baseline, shape).changes;
    ref.baseline = ref.baseline.fields.empty() ? shape : Merge(ref.baseline, shape);
    ++ref.responses;
    if (ref.responses >= kFormingResponses) ref.formed_at = at;
  } else {
    out.changes = Deviations(ref.baseline, shape);
  }
  if (!out.changes.empty()) {
    std::string signature = ChangeSignature(out.changes);
    if (signature != ref.pending_signature) {
      ref.pending = shape;
      ref.pending_signature = signature;
    }
    if (std::find(ref.kept.begin(), ref.kept.end(), signature) == ref.kept.end() &&
        ref.kept.size() < kMaxKept) {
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
  accepted.pending_signature.clear();
  return {accepted, true};
}

}  // namespace dravo::contract
