#pragma once

// A folder's stands as its editor shows them, and stand runs: chosen monitors checked at once on
// chosen stands.

#include <chrono>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/target.h"
#include "platform/storage/vault/monitor_stands.h"

namespace dravo::app {

struct FolderStands : vault::MonitorFolderStands {
  // The environments of the effective stands that are in the stands choice, in stand order.
  std::vector<std::string> chosen{};
};

struct StandRunScope {
  std::vector<std::string> monitors{};
  std::string folder{};               // when set: every monitor in it and below, not `monitors`
  std::vector<std::string> stands{};  // empty: all
};

struct StandRunRow {
  uptime::Target target{};
  bool scheduled = false;
  uptime::Beat beat{};
  bool stands_differ = false;
  int diff_fields = 0;  // against the reference stand's response model
};

struct StandRun {
  std::vector<StandRunRow> rows{};
  base::Time started_at{};
  std::chrono::nanoseconds duration{};
  std::string started_by{};
};

}  // namespace dravo::app
