#pragma once

// Reads the checks of a report's targets on several threads while the result stays what one pass
// in target order gives: the same CSV bytes and the same report. Each target is one part: a
// reader thread counts its checks into the target's own report builder and formats its CSV rows
// into a spool; the calling thread takes the finished parts strictly in target order, appends
// their rows to the CSV and merges their builders. A window of tokens bounds how many parts
// exist at once, so memory and temporary files stay bounded whatever the number of targets.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/report_build.h"
#include "domain/uptime/report_builder.h"
#include "domain/uptime/report_source.h"
#include "l10n/error.h"
#include "platform/monitoringreport/csv_rows.h"
#include "platform/monitoringreport/csv_writer.h"

namespace dravo::monitoringreport {

using CheckVisitor = std::function<l10n::Result<void>(const uptime::Beat&)>;

// Calls the visitor for each check of the target that belongs in the report, in row order; stops
// at the visitor's first error and returns it, and fails once the context is cancelled. Called
// from several threads at once, each call for another target.
using PartSource = std::function<l10n::Result<void>(
    const base::Context& ctx, const uptime::TargetID& target, const CheckVisitor& each)>;

// The stored checks of each target at or after `from` and before `to`, oldest first.
PartSource StoredChecks(uptime::ReportSource& history, base::Time from, base::Time to);

// What a monitoring report reads with, beside uptime::kReportReaders readers.
inline constexpr int kReportWindow = 6;
inline constexpr std::size_t kReportSpool = 4 * 1024 * 1024;
inline constexpr const char* kReportSpoolPattern = ".monitoring-report-part-*";

struct Parts {
  std::filesystem::path dir;  // of spill files; empty: the system's temporary folder
  std::string pattern;        // of spill file names; the last "*" becomes a random string
  int readers = 0;            // 0 or less: 1; never more than targets
  int window = 0;             // parts at once: the larger of this and readers, at least 1
  std::size_t spool = 0;      // bytes of each part held in memory
  const date::time_zone* zone = nullptr;  // of the time column; null: UTC
  CSVMonitors monitors;
  // Checks read since its last call; called from reader threads, several at once.
  std::function<void(std::int64_t)> counted;

  // Appends every target's rows to `csv` and merges its checks into `report` (which must know
  // every target), in list order. Fails with the error of the first failed part in list order,
  // or the context's; parts before it stay in `csv` and `report`. Returns after every thread it
  // started has ended, and leaves no spill file behind on any path.
  l10n::Result<void> Write(const base::Context& ctx, const std::vector<uptime::TargetID>& targets,
                           const PartSource& source, CSVWriter& csv,
                           uptime::ReportBuilder& report) const;
};

}  // namespace dravo::monitoringreport
