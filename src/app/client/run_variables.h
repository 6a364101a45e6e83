#pragma once

// The values captured while a workspace is open (run variables): one store per open workspace,
// never written to disk. Sends, chain steps and service calls reach it from several threads; a
// list handed out never changes afterwards.

#include <shared_mutex>
#include <string_view>
#include <vector>

#include "domain/apiclient/run_variables.h"

namespace dravo::app {

class RunVariables {
 public:
  std::vector<apiclient::RunVariable> List() const;
  // Merges by exact key: a known key is replaced where it stands, a new one appended. True when
  // the list was given anything, even values equal to those they replaced.
  bool Set(const std::vector<apiclient::RunVariable>& values);
  bool Remove(std::string_view key);
  bool Clear();

 private:
  mutable std::shared_mutex mu_;
  std::vector<apiclient::RunVariable> items_;
};

}  // namespace dravo::app
