#pragma once

// The comparison of two recorded responses: status lines, headers and bodies as text, and the
// structure of two JSON bodies. It comes later; until then it tells only whether the two sides
// are the same and which mode the body comparison would run in.

#include <memory>
#include <optional>
#include <string>

#include "domain/traffic/summary.h"
#include "l10n/error.h"

namespace dravo::app {

// One response as compared.
struct ComparisonSide {
  int status_code = 0;
  traffic::Header headers;
  std::string body;  // at most kMaxComparedBody bytes
  bool binary = false;
  bool truncated = false;
};

// The outcome of comparing two sides.
struct ExchangeDiff {
  bool same = false;
  bool partial = false;  // a side was cut
  std::string mode;      // of the body comparison: "empty", "text", "json" or "binary"
};

// The structure of two JSON responses compared.
struct StructureDiff {
  int same = 0;  // unchanged fields
  bool partial = false;
};

class ExchangeDiffer {
 public:
  virtual ~ExchangeDiffer() = default;
  virtual l10n::Result<ExchangeDiff> Exchanges(const ComparisonSide& a,
                                               const ComparisonSide& b) = 0;
  // None when a body does not parse as JSON. `values` also reports scalar values that differ.
  virtual std::optional<StructureDiff> Structure(const std::string& a, const std::string& b,
                                                 bool values) = 0;
};

}  // namespace dravo::app
