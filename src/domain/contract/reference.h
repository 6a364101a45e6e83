#pragma once

// The learned response model of one monitored target, kept across restarts.

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/contract/compare.h"
#include "domain/contract/contract.h"
#include "domain/contract/shape.h"

namespace dravo::contract {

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

  friend bool operator==(const Reference&, const Reference&) = default;
};

// The model rules references are learned with today.
inline constexpr int kReferenceVersion = 1;
// Change signatures whose example exchange is kept, at most.
inline constexpr std::size_t kMaxKept = 32;

struct Observed {
  std::vector<Change> changes;
  bool keep = false;     // keep this response's exchange as the example of a new change
  bool changed = false;  // the reference differs from the one observed with
  Reference reference;
};

// One more response of the target; kFormingResponses make it formed. An unformed reference learns
// only when `learn` is set; while forming the response is merged and type conflicts are the
// changes, once formed the deviations from the baseline are. A change list unlike the pending one
// becomes pending.
Observed Observe(const Reference& reference, const Shape& shape, base::Time at, bool learn);
// The pending shape merged into the baseline; false when nothing was pending.
std::pair<Reference, bool> Accept(const Reference& reference);
// Whether a baseline field still holds more than one type (null not counted, json counted as
// string), as models stored before every field kept a single type may.
bool NeedsNarrowing(const Reference& reference);
// Every such field not at or under an accepted path takes the type that prevails among the
// shapes, keeping its null flag; a field none of them has stays as it is.
Reference Narrow(const Reference& reference, const std::vector<std::string>& accepted,
                 const std::vector<Shape>& shapes);
// 64-bit FNV-1a over the fields' paths and types; 0 for a shape without fields.
std::uint64_t Fingerprint(const Shape& shape);
// 64-bit FNV-1a over each change's path, kind and types, in hexadecimal.
std::string ChangeSignature(const std::vector<Change>& changes);

}  // namespace dravo::contract
