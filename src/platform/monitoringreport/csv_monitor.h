#pragma once

// The columns the CSV of checks repeats on every row of one target, and the summary of a
// written CSV that the report shows.

#include <cstdint>
#include <string>

namespace dravo::monitoringreport {

struct CSVMonitor {
  std::string name;  // the monitor's, never the stand form
  std::string method;
  std::string url;  // masked
  std::string stand;
};

struct CSVFile {
  std::string name;        // filled by the caller
  std::int64_t rows = 0;   // data rows, header not counted
  std::int64_t bytes = 0;  // every byte written, header included
  std::string sha256;      // lower-case hex of exactly those bytes
};

}  // namespace dravo::monitoringreport
