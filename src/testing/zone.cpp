#include "testing/zone.h"

#include <stdlib.h>
#include <time.h>

namespace dravo::testing {
namespace {

void Put(const std::optional<std::string>& zone) {
  if (zone && !zone->empty()) {
    ::setenv("TZ", zone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace

ZoneScope::ZoneScope(const std::string& zone) {
  if (const char* was = std::getenv("TZ")) was_ = was;
  Put(zone);
}

ZoneScope::~ZoneScope() { Put(was_); }

}  // namespace dravo::testing
