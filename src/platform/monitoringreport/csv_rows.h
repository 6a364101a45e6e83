#pragma once

// Rows of the CSV of checks: one record of 17 cells per stored check, formatted into a reused
// record and passed on through a 256 KiB buffer. Every part of a report formats its own rows
// with the same zone and monitor map, so blocks of rows from different threads join into one
// file byte for byte as if one writer had made them all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "l10n/error.h"
#include "platform/monitoringreport/byte_stream.h"
#include "platform/monitoringreport/csv_monitor.h"

namespace date {
class time_zone;
}  // namespace date

namespace dravo::monitoringreport {

// By target identifier; shared read-only by every writer of one report.
using CSVMonitors = std::map<std::string, CSVMonitor>;

inline constexpr std::size_t kCSVBuffer = 256 * 1024;
inline constexpr std::size_t kCSVColumns = 17;

// The localized failure of every write of the CSV; the reason is its cause.
l10n::Error CSVWriteError(l10n::Error cause);

// "" without a model print, "matches" without changed paths, else "accepted" or "changed".
std::string_view ShapeOf(const uptime::Beat& check);
// "auth" or the broken step's number for a failed chain check; empty otherwise.
std::string ChainStep(const uptime::Beat& check);
// Milliseconds to the nearest 0.1 ms, halves up, shortest form; "0" for 0 or less.
std::string Milliseconds(uptime::Duration duration);
// The moment in the zone (UTC when null) to the millisecond, digits beyond cut off, with "Z" or
// the offset.
std::string TimeCell(base::Time at, const date::time_zone* zone);

class CSVRows {
 public:
  // A buffer of kCSVBuffer goes in front of `destination`. Both `destination` and `monitors`
  // must outlive the rows.
  CSVRows(ByteSink& destination, const date::time_zone* zone, const CSVMonitors& monitors);
  // Writes into `destination` itself when it holds at least kCSVBuffer.
  CSVRows(BufferedSink& destination, const date::time_zone* zone, const CSVMonitors& monitors);
  CSVRows(const CSVRows&) = delete;
  CSVRows& operator=(const CSVRows&) = delete;

  l10n::Result<void> Write(const uptime::Beat& check);
  l10n::Result<void> Flush();
  std::int64_t Rows() const { return rows_; }

  // The column names, as the first record of a file.
  l10n::Result<void> WriteHeader();

 private:
  l10n::Result<void> WriteRecord();

  const date::time_zone* zone_;
  const CSVMonitors* monitors_;
  std::unique_ptr<BufferedSink> own_buffer_;
  BufferedSink* buffer_;
  std::array<std::string, kCSVColumns> record_;
  std::string line_;
  std::int64_t rows_ = 0;
};

}  // namespace dravo::monitoringreport
