#pragma once

// How a failed service call is described to the front end.

#include <optional>
#include <string>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::api {

struct ErrorDTO {
  std::string message;
  std::string error_code;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("message", &ErrorDTO::message),
                      Member("errorCode", &ErrorDTO::error_code)};
  }
};

// The compact JSON {"message","errorCode"} of an error with a stable code; nothing for any other
// error, which then reaches the front end as its text alone.
std::optional<std::string> MarshalError(const l10n::Error& error);

}  // namespace dravo::api
