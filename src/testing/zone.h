#pragma once

// Sets the TZ variable for the life of the object and puts the old value back.

#include <optional>
#include <string>

namespace dravo::testing {

class ZoneScope {
 public:
  // An empty zone unsets TZ.
  explicit ZoneScope(const std::string& zone);
  ~ZoneScope();
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> was_;
};

}  // namespace dravo::testing
