/*
 * Formats checks into CSV records. Write looks up the monitor, fills one reused record in the
 * order of the header and has WriteRecord join it into a reused line for the buffer; Flush passes
 * on what still waits there. The cell helpers work on an existing string so that its storage can
 * serve the next row, and the public functions wrap them for callers that want a single cell.
 * Errors from the buffer leave as the cause of CSVWriteError.
 */
#include "platform/monitoringreport/csv_rows.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <cstdlib>
#include <iterator>

#include "platform/monitoringreport/csv_record.h"

namespace dravo::monitoringreport {

namespace {

constexpr std::array<std::string_view, kCSVColumns> kHeader = {
    "time",    "monitor", "method",   "url",        "server",     "status",
    "code",    "cause",   "total_ms", "dns_ms",     "connect_ms", "tls_ms",
    "ttfb_ms", "shape",   "exchange", "chain_step", "stand"};

void AppendTime(std::string& out, base::Time at, const date::time_zone* zone) {
  using namespace std::chrono;
  // Floor goes toward the past, also for moments before 1970, so a time is cut and cannot move
  // into the next second or day.
  const auto ms = date::floor<milliseconds>(at);
  seconds offset{};
  // The offset is the one in force at this moment, so rows on both sides of a clock change carry
  // different offsets.
  if (zone) offset = zone->get_info(date::floor<seconds>(ms)).offset;
  const auto local = ms + offset;
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<milliseconds> clock{local - day};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}",
                 static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), clock.hours().count(), clock.minutes().count(),
                 clock.seconds().count(), clock.subseconds().count());
  // A zone that is level with UTC at this moment gets "Z" too, just like a null zone.
  if (offset == seconds::zero()) {
    out.push_back('Z');
    return;
  }
  // The sign is written apart, so the digits need the absolute value: -12600 s gives 3 hours and
  // 1800 / 60 = 30 minutes, "-03:30".
  const auto whole = std::abs(offset.count());
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", offset.count() < 0 ? '-' : '+',
                 whole / 3600, whole % 3600 / 60);
}

void AssignMilliseconds(std::string& out, uptime::Duration duration) {
  out.clear();
  const auto ns = duration.count();
  if (ns <= 0) {
    out.push_back('0');
    return;
  }
  // Tenths of a millisecond, without adding first so that the largest durations cannot overflow.
  const auto tenths = ns / 100'000 + (ns % 100'000 >= 50'000 ? 1 : 0);
  // For 12'350'000 ns, 123 tenths and a rest of 50'000 make 124, written "12.4"; 5 ms makes 50
  // tenths and a bare "5".
  fmt::format_to(std::back_inserter(out), "{}", tenths / 10);
  if (tenths % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
  }
}

void AssignChainStep(std::string& out, const uptime::Beat& check) {
  out.clear();
  // A chain that broke but whose check did not fail leaves the cell empty, and so does a break_at
  // of 0.
  if (!check.chain || !check.Failed()) return;
  if (check.chain->break_at == -1) {
    out = "auth";
  } else if (check.chain->break_at > 0) {
    fmt::format_to(std::back_inserter(out), "{}", check.chain->break_at);
  }
}

}  // namespace

l10n::Error CSVWriteError(l10n::Error cause) {
  return l10n::Error::Wrap(std::move(cause), "platform.monitoringreport.error.write-csv");
}

std::string_view ShapeOf(const uptime::Beat& check) {
  if (check.print == 0) return "";
  if (!check.shape.Changed()) return "matches";
  return check.shape.Accepted() ? "accepted" : "changed";
}

std::string ChainStep(const uptime::Beat& check) {
  std::string out;
  AssignChainStep(out, check);
  return out;
}

std::string Milliseconds(uptime::Duration duration) {
  std::string out;
  AssignMilliseconds(out, duration);
  return out;
}

std::string TimeCell(base::Time at, const date::time_zone* zone) {
  std::string out;
  AppendTime(out, at, zone);
  return out;
}

CSVRows::CSVRows(ByteSink& destination, const date::time_zone* zone, const CSVMonitors& monitors)
    : zone_(zone),
      monitors_(&monitors),
      own_buffer_(std::make_unique<BufferedSink>(destination, kCSVBuffer)),
      buffer_(own_buffer_.get()) {}

CSVRows::CSVRows(BufferedSink& destination, const date::time_zone* zone,
                 const CSVMonitors& monitors)
    : zone_(zone), monitors_(&monitors), buffer_(&destination) {
  // With a large enough destination no second buffer exists, and Flush then flushes the caller's
  // own buffer.
  if (destination.Capacity() >= kCSVBuffer) return;
  own_buffer_ = std::make_unique<BufferedSink>(destination, kCSVBuffer);
  buffer_ = own_buffer_.get();
}

l10n::Result<void> CSVRows::Write(const uptime::Beat& check) {
  // A check whose target is not in the map still gets its row, with the four monitor cells empty.
  static const CSVMonitor kUnknown;
  auto found = monitors_->find(check.monitor_id.String());
  const CSVMonitor& monitor = found == monitors_->end() ? kUnknown : found->second;

  // AppendTime and format_to add to the string, so their cells are cleared first or the last row's
  // text would remain; the Assign helpers clear for themselves.
  record_[0].clear();
  AppendTime(record_[0], check.at, zone_);
  record_[1] = monitor.name;
  record_[2] = monitor.method;
  record_[3] = monitor.url;
  record_[4] = check.server;
  record_[5] = check.status;
  record_[6].clear();
  if (check.status_code > 0)
    fmt::format_to(std::back_inserter(record_[6]), "{}", check.status_code);
  record_[7] = check.cause;
  AssignMilliseconds(record_[8], check.timing.total);
  AssignMilliseconds(record_[9], check.timing.dns);
  AssignMilliseconds(record_[10], check.timing.connect);
  AssignMilliseconds(record_[11], check.timing.tls);
  AssignMilliseconds(record_[12], check.timing.time_to_first_byte);
  record_[13] = ShapeOf(check);
  if (check.dropped) {
    record_[14].clear();
  } else {
    record_[14] = check.exchange_id;
  }
  AssignChainStep(record_[15], check);
  record_[16] = monitor.stand;

  if (auto r = WriteRecord(); !r) return r;
  // Counts rows the buffer accepted, not rows that reached the destination. The header goes
  // straight to WriteRecord and stays out of the count.
  ++rows_;
  return {};
}

l10n::Result<void> CSVRows::WriteHeader() {
  for (std::size_t i = 0; i < kCSVColumns; ++i) record_[i] = kHeader[i];
  return WriteRecord();
}

l10n::Result<void> CSVRows::WriteRecord() {
  line_.clear();
  AppendRecord(line_, record_);
  if (auto r = buffer_->Write(line_); !r) return std::unexpected(CSVWriteError(r.error()));
  return {};
}

l10n::Result<void> CSVRows::Flush() {
  if (auto r = buffer_->Flush(); !r) return std::unexpected(CSVWriteError(r.error()));
  return {};
}

}  // namespace dravo::monitoringreport
