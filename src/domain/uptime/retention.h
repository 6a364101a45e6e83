#pragma once

// How long a workspace keeps its monitoring history.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "base/time.h"
#include "l10n/error.h"

namespace dravo::uptime {

class Retention {
 public:
  Retention() = default;
  // Any text; one outside the accepted values keeps everything.
  explicit Retention(std::string value) : value_(std::move(value)) {}
  // An accepted value, or the empty text; anything else is "domain.uptime.error.unknown-retention".
  static l10n::Result<Retention> Parse(std::string_view value);

  const std::string& String() const { return value_; }
  // 1, 3, 6, 12 or 24; 0 keeps everything.
  int Months() const;
  // `now` moved back by the months kept, on the same day of the month and time of day (a day the
  // month lacks runs over into the next); false when everything is kept.
  std::pair<base::Time, bool> Cutoff(base::Time now) const;
  // Whether this one keeps a finite time that `other` exceeds or does not bound.
  bool Shorter(const Retention& other) const;

 private:
  std::string value_;
};

inline constexpr std::string_view kRetentionAll = "all";

// The pruner deletes this many checks a transaction and pauses between full batches.
inline constexpr int kPruneBatch = 2000;
inline constexpr std::chrono::milliseconds kPrunePause{50};

}  // namespace dravo::uptime
