#include "domain/uptime/cause.h"

#include "domain/uptime/assertion.h"

namespace dravo::uptime {

int Index(std::string_view cause) {
  for (std::size_t i = 0; i < kCauses.size(); ++i) {
    if (kCauses[i] == cause) return static_cast<int>(i);
  }
  return -1;
}

std::string_view ConditionCause(std::string_view kind, int status_code) {
  if (kind == kKindStatus) {
    if (status_code >= 500 && status_code <= 599) return kCauseServerError;
    if (status_code >= 400 && status_code <= 499) return kCauseClientError;
  }
  return kCauseCondition;
}

}  // namespace dravo::uptime
