#pragma once

#include <string>

namespace dravo::app {

// What chaos listeners are told when the chaos of the proxy changes.
struct ChaosState {
  bool enabled = false;
  std::string profile_id;
  std::string profile_name;
};

}  // namespace dravo::app
