#pragma once

#include <cstdint>

#include "platform/capture/reader.h"

namespace dravo::relay {

// Caps how many bytes a request head read from a tunnel may take; a negative budget is no cap.
// Over the budget, reads fail with kRequestHeadersTooLarge.
class HeaderBudget : public capture::Reader {
 public:
  HeaderBudget(capture::Reader& source, std::int64_t remaining)
      : source_(source), remaining_(remaining) {}

  capture::ReadResult Read(std::span<char> buffer) override;
  std::int64_t remaining() const { return remaining_; }

 private:
  capture::Reader& source_;
  std::int64_t remaining_;
};

}  // namespace dravo::relay
