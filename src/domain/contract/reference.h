#pragma once

// The learned response model of one monitored target, kept across restarts: formed from the
// first learned responses, it checks every later one and offers a deviating shape for
// acceptance. Each kind of deviation is remembered by a signature so that the monitoring engine
// keeps one response of it as evidence. All operations return new values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "domain/contract/compare.h"
#include "domain/contract/shape.h"

namespace dravo::contract {

// Signatures a reference keeps evidence for at most.
inline constexpr std::size_t kMaxKeptSignatures = 32;

// What observing one response found.
struct ReferenceCheck {
  // Empty when the response matches.
  std::vector<Change> changes;
  // The response is the first with its signature: the caller keeps it as evidence.
  bool keep = false;
  // The reference itself changed and is to be saved.
  bool changed = false;
};

struct Reference {
  std::string method;
  std::string url;             // as the monitor writes it, variables not substituted
  int version = 0;             // of the model rules the baseline was learned with
  std::int64_t responses = 0;  // merged into the baseline while it formed
  base::Time formed_at{};      // zero while still forming
  Shape baseline;
  Shape pending;  // the last differing shape; empty when none
  std::string pending_signature;
  std::vector<std::string> kept;  // change signatures with a kept example

  // A new reference of a request, empty and at the current model version.
  static Reference For(std::string method, std::string url);

  bool Formed() const { return !base::IsZero(formed_at); }
  bool Empty() const { return responses == 0; }
  // Both equal byte for byte.
  bool Serves(std::string_view method, std::string_view url) const;

  // Learns the response while forming (only when `learn` is set) or checks it once formed.
  std::pair<Reference, ReferenceCheck> Observe(const Shape& shape, base::Time at, bool learn) const;
  // Folds the pending shape into the baseline; false, and nothing changed, when none is pending.
  std::pair<Reference, bool> Accept() const;

  // Whether a baseline field holds more than one real type.
  bool Mixed() const;
  // Each mixed baseline field narrowed to the type that prevails in the samples, except those at
  // or below a path the user accepted a change of.
  Reference Narrow(const std::vector<std::string>& keep, const std::vector<Shape>& samples) const;

  friend bool operator==(const Reference&, const Reference&) = default;

 private:
  // At model version 1, and whether it had to be brought there.
  std::pair<Reference, bool> Upgraded(const Shape& shape) const;
  // The baseline grown by a learned response, with the type conflicts it raised.
  std::pair<Shape, std::vector<Change>> Grow(const Shape& shape) const;
};

// A compact number for a shape's paths and types: 0 only for a shape without fields, equal for
// the same fields in any order.
std::uint64_t Fingerprint(const Shape& shape);
// The signature of a list of changes: FNV-1a over paths, kinds and type sets, in order, as
// lowercase hexadecimal.
std::string SignatureOf(const std::vector<Change>& changes);

// Whether the set holds more than one real type: json counts as string, null is left out.
bool MixedTypes(Types types);
// The lowest type of the set other than null; empty when none.
Types LowestReal(Types types);
// The single type of the field's path that prevails in the samples.
Types Prevailing(const Field& field, const std::vector<Shape>& samples);

}  // namespace dravo::contract
