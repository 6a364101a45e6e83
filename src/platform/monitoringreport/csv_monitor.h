#pragma once

// The columns the CSV of checks repeats on every row of one target.

#include <string>

namespace dravo::monitoringreport {

struct CSVMonitor {
  std::string name;  // the monitor's, never the stand form
  std::string method;
  std::string url;  // masked
  std::string stand;
};

}  // namespace dravo::monitoringreport
