#pragma once

// Response variants: the recorded exchanges of one endpoint divided by the request fields that
// tell their different answers apart, each group with the conditions that select it. Fields that
// look like noise (time stamps, identifiers, tokens, signatures) are never used.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/mocks/match.h"

namespace dravo::mocks {

// At most this many conditions select one variant.
inline constexpr std::size_t kMaxVariantConditions = 4;

// One recorded exchange: what its request carried and a fingerprint of its response (equal
// fingerprints answered alike).
struct VariantSample {
  std::map<Field, std::vector<std::string>> fields;
  std::string response;
};

struct Variant {
  std::vector<Condition> conditions;
  std::vector<std::size_t> members;  // sample indexes, ascending
  std::size_t sample = 0;            // the last member

  friend bool operator==(const Variant&, const Variant&) = default;
};

struct VariantSplit {
  std::vector<Variant> variants;  // in the order the tree is walked
  std::vector<Field> fields;      // every field used for a split, in order of first use
  bool unresolved = false;        // some variant still holds different responses

  // The first variant holding the sample.
  std::optional<Variant> Of(std::size_t sample) const;
  // The first variant all of whose conditions the fields satisfy.
  std::optional<Variant> Matching(const std::map<Field, std::vector<std::string>>& request) const;
};

// Divides the samples greedily: a group with one response becomes a variant; otherwise the best
// usable field splits it, up to kMaxVariantConditions deep.
VariantSplit SplitVariants(const std::vector<VariantSample>& samples);

// The same conditions in any order, once normalised.
bool SameConditions(const std::vector<Condition>& a, const std::vector<Condition>& b);
// A text equal for equal condition sets: source, name and value of each normalised condition in
// sorted order, each followed by a zero byte.
std::string ConditionsKey(const std::vector<Condition>& conditions);

}  // namespace dravo::mocks
