#pragma once

// Resident memory of the benchmark process, read from /proc/self/status.

#include <fstream>
#include <string>

namespace dravo::bench {

// A "Vm…:" field of the process status in KiB ("VmRSS:", "VmHWM:").
inline long StatusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Resets the peak resident size to the current one.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace dravo::bench
