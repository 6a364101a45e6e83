#pragma once

// The whole CSV of checks: the header, rows written directly and blocks of ready rows appended
// as they are, all counted and hashed on their way to the file, so that the summary describes
// exactly the bytes written without a second pass.

#include <cstdint>
#include <memory>

#include "l10n/error.h"
#include "platform/monitoringreport/byte_stream.h"
#include "platform/monitoringreport/csv_monitor.h"
#include "platform/monitoringreport/csv_rows.h"

namespace dravo::monitoringreport {

class CSVWriter {
 public:
  // Writes the header. `destination` and `monitors` must outlive the writer; the destination is
  // never closed by it.
  static l10n::Result<std::unique_ptr<CSVWriter>> New(ByteSink& destination,
                                                      const date::time_zone* zone,
                                                      const CSVMonitors& monitors);
  CSVWriter(const CSVWriter&) = delete;
  CSVWriter& operator=(const CSVWriter&) = delete;
  ~CSVWriter();

  l10n::Result<void> Write(const uptime::Beat& check);
  // Copies `rows` bytes of complete rows, made by CSVRows with the same zone and monitors, after
  // everything written so far.
  l10n::Result<void> Append(ByteSource& block, std::int64_t rows);
  // The summary with an empty name. After any failed write the file is incomplete, and Close
  // fails too.
  l10n::Result<CSVFile> Close();

 private:
  class Target;

  CSVWriter(ByteSink& destination, const date::time_zone* zone, const CSVMonitors& monitors);

  std::unique_ptr<Target> target_;
  std::unique_ptr<CountingSink> counter_;
  CSVRows rows_;
  std::int64_t appended_ = 0;
  std::unique_ptr<char[]> copy_;
};

}  // namespace dravo::monitoringreport
