#pragma once

// The learned response model of one monitored target, kept across restarts.

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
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

}  // namespace dravo::contract
