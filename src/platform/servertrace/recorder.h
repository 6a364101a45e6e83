#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/shared_slot.h"

namespace dravo::servertrace {

// Learns which remote address an outbound request actually used. The HTTP client's connection
// hooks call Remember while the caller may read Address; the last address stored wins.
class Recorder {
 public:
  // Keeps a non-empty "host:port"; an empty one leaves the earlier address.
  void Remember(std::string_view address);
  std::string Address() const;

 private:
  base::SharedSlot<const std::string> address_;
};

}  // namespace dravo::servertrace
