#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "domain/contract/outline.h"

namespace dravo::contractreport {

// One example exchange of a report, as its card shows it.
struct Sighting {
  // Empty when no exchange was recorded.
  std::string exchange{};
  // In the workspace; 0 when unknown.
  std::int64_t sequence = 0;
  base::Time at{};
  // The address that answered; may be empty.
  std::string server{};
  // Still in the recorded history.
  bool exists = false;
  // The response body with the changed paths marked; empty when it was not read.
  contract::Excerpt excerpt{};
};

}  // namespace dravo::contractreport
