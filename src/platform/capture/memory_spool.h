#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/spool.h"

namespace dravo::capture {

// Failures a MemorySpool shows, to see how recording copes with a full disk or a closed
// workspace.
struct SpoolFaults {
  bool create = false;                        // Create fails
  std::optional<std::int64_t> write_after{};  // a write fails once a file would pass this size
  bool close = false;                         // Close fails
};

// A spool that keeps its body files in memory, for tests of whatever records bodies.
class MemorySpool : public Spool {
 public:
  using Faults = SpoolFaults;

  explicit MemorySpool(Faults faults = {}) : faults_(faults) {}

  l10n::Result<std::unique_ptr<SpoolFile>> Create(std::string_view name) override;
  void Remove(std::string_view name) override;

  // The bytes of a closed or open file; nothing when there is no such file.
  std::optional<std::string> Contents(std::string_view name) const;
  std::vector<std::string> Names() const;
  int creates() const;
  std::vector<std::string> removed() const;

 private:
  class File;
  struct Entry {
    std::string bytes;
  };

  Faults faults_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> files_;
  std::vector<std::string> removed_;
  int creates_ = 0;
};

}  // namespace dravo::capture
