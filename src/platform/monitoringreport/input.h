#pragma once

// Everything one monitoring report needs, handed to the renderer in one record it only reads.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "domain/contract/outline.h"
#include "domain/uptime/report.h"
#include "platform/htmlreport/formatter.h"
#include "platform/htmlreport/mask.h"
#include "platform/monitoringreport/csv_monitor.h"

namespace dravo::monitoringreport {

using htmlreport::kSensitiveWords;
using htmlreport::Mask;
using htmlreport::Sensitive;

inline constexpr std::string_view kScopeHost = "host";
inline constexpr std::string_view kScopeMonitor = "monitor";
inline constexpr std::string_view kScopeFolder = "folder";

// The monitors whose cells the document draws: the band's first rows in report order and the
// failure charts of the first monitors in the report's list of unstable windows. A report needs
// no other monitor's cells.
inline constexpr std::size_t kBandRows = 40;
inline constexpr std::size_t kCharts = 3;

// What a report covers, as report planning resolved it: the heading of the document.
struct Scope {
  std::string kind{};  // "host", "monitor"; anything else is a folder
  std::string name{};
  std::string method{};  // monitor scopes
  std::string url{};
  std::vector<std::string> hosts{};
  std::vector<std::string> folders{};
  std::vector<std::string> stands{};  // stand names
};

// A kept response body of an example exchange.
struct Body {
  bool saved = false;
  contract::Excerpt excerpt{};
};

struct Input {
  uptime::Report report{};
  monitoringreport::Scope scope{};
  // When the report is built; its zone is the zone of every time in the document.
  htmlreport::ZonedTime generated{};
  CSVFile csv{};
  std::map<std::string, Body, std::less<>> bodies{};  // by exchange id
  htmlreport::Mask mask{};
  std::string language{};  // a language tag; empty: the current interface language
};

// The report's monitors by target id; a later entry of the same id wins.
class MonitorIndex {
 public:
  explicit MonitorIndex(const uptime::Report& report);
  // An empty monitor for an id the report does not hold.
  const uptime::ReportMonitor& operator[](const uptime::TargetID& id) const;

 private:
  std::map<uptime::TargetID, const uptime::ReportMonitor*> monitors_;
};

}  // namespace dravo::monitoringreport
