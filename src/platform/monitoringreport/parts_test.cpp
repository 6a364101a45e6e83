/*
 * Tests the spool and the parallel reading of parts against real temporary folders. The fixture
 * builds five targets in a memory source, and Sequential gives the CSV and report of a plain pass
 * to compare with. Most tests wrap the stored source in one that delays, fails, hides errors or
 * never ends, then run Parts::Write and check the error, the bytes and that no spill file is left.
 * The last test reads the same way from a SQLite history.
 */
#include "platform/monitoringreport/parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "domain/uptime/report_builder.h"
#include "domain/uptime/report_test_support.h"
#include "platform/monitoringreport/csv_test_support.h"
#include "platform/monitoringreport/spool.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_report_source.h"
#include "testing/temp_dir.h"

namespace dravo::monitoringreport {
namespace {

using namespace std::chrono_literals;
using testing::Check;
using testing::MemorySink;
using testing::Noon;

// Counts every entry, whatever its name, so the folder must hold nothing but spill files. It
// throws if the folder does not exist.
std::size_t FilesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(SpoolTest, MemoryUpToTheLimitThenEverythingInTheFile) {
  dravo::testing::TempDir dir("spool");
  std::filesystem::path spilled;
  {
    // The limit is inclusive: six and four bytes fill the ten exactly and stay in memory, and the
    // eleventh byte creates the file.
    Spool spool(dir.path(), ".part-*.csv", 10);
    ASSERT_TRUE(spool.Write("aaaaaa"));
    ASSERT_TRUE(spool.Write("bbbb"));
    EXPECT_TRUE(spool.SpillPath().empty());
    EXPECT_EQ(FilesIn(dir.path()), 0u);

    ASSERT_TRUE(spool.Write("c"));
    ASSERT_TRUE(spool.Write("dd"));  // small, but the spool has spilled already
    spilled = spool.SpillPath();
    EXPECT_EQ(spilled.parent_path(), dir.path());
    const std::string name = spilled.filename().string();
    // The fixed parts of the pattern are ten characters long, so a longer name proves that
    // something was put in place of the "*".
    EXPECT_TRUE(name.starts_with(".part-") && name.ends_with(".csv") && name.size() > 10) << name;
    // The file holds only "c" and "dd". The ten bytes before them stay in memory, and a reader
    // joins the two.
    EXPECT_EQ(std::filesystem::file_size(spilled), 3u);

    for (int pass = 0; pass < 2; ++pass) {  // each reader starts from the first byte
      auto reader = spool.Reader();
      ASSERT_TRUE(reader);
      std::string content;
      // Shorter than the content and not a divisor of the ten bytes in memory, so reading has to
      // get across the border between memory and file.
      char buffer[4];
      for (;;) {
        auto n = (*reader)->Read(buffer);
        ASSERT_TRUE(n);
        // A read of zero bytes marks the end.
        if (*n == 0) break;
        content.append(buffer, *n);
      }
      EXPECT_EQ(content, "aaaaaabbbbcdd");
    }
  }
  // The spool has left its scope by now and has taken its file with it.
  EXPECT_FALSE(std::filesystem::exists(spilled));
}

constexpr int kTargets = 5;

// Five targets with a few hundred checks each, some failing, some of a chain, in a two-hour
// report period.
class PartsTest : public ::testing::Test {
 protected:
  // The period reaches one hour to each side of noon, with no time zone set.
  PartsTest() : period_{Noon() - 1h, Noon() + 1h, nullptr} {
    for (int t = 0; t < kTargets; ++t) {
      const uptime::TargetID id("t" + std::to_string(t));
      targets_.push_back(id);
      uptime::ReportMonitor row;
      row.id = id;
      row.name = "Monitor " + std::to_string(t);
      rows_.push_back(row);
      // The comma in the name makes the CSV writer deal with a separator inside a field.
      monitors_[id.String()] = {"Monitor, " + std::to_string(t), "GET",
                                "https://api.example/" + std::to_string(t), ""};
      // The targets get 200, 237, 274, 311 and 348 checks, 1370 in all, so a mix-up of parts shows
      // in the counts. The last check of the longest target comes 5899 seconds after the start,
      // still inside the 7200 seconds of the period.
      for (int i = 0; i < 200 + 37 * t; ++i) {
        uptime::Beat check = Check(id.String(), period_.from + std::chrono::seconds(17 * i));
        check.timing.total = std::chrono::microseconds(1'000 + 731 * i);
        if (i % 7 == 3) {
          check.status = "down";
          check.cause = "server-error";
          check.status_code = 503;
          // The argument runs through -1, 0 and 1.
          check.chain = testing::BrokeAt(i % 3 - 1);
        }
        // This comes after the failures and may override one: check 38 meets both conditions and
        // ends as pending while keeping its cause and code 503.
        if (i % 11 == 5) check.status = "pending";
        source_.beats.push_back(check);
      }
    }
  }

  // Leaves the zone null, which matches the null zone that Sequential gives its writer; the bytes
  // could not be compared otherwise. A spool of 0 sends even the first row to a file.
  Parts Settings(int readers, std::size_t spool) const {
    Parts parts;
    parts.dir = dir_.path();
    parts.pattern = kReportSpoolPattern;
    parts.readers = readers;
    parts.window = kReportWindow;
    parts.spool = spool;
    parts.monitors = monitors_;
    return parts;
  }

  // Each run needs a fresh builder, because finishing a report consumes it.
  uptime::ReportBuilder Builder() const { return uptime::ReportBuilder(period_, rows_); }
  PartSource Stored() { return StoredChecks(source_, period_.from, period_.to); }

  // The CSV and the report of one plain pass over the first `count` targets.
  std::pair<std::string, std::string> Sequential(int count) {
    // Uses neither Parts nor Spool, so its result is an independent expectation. The bytes include
    // the header, which is why a run that stopped early can be compared with a smaller `count`.
    MemorySink file;
    auto csv = CSVWriter::New(file, nullptr, monitors_);
    EXPECT_TRUE(csv);
    uptime::ReportBuilder report = Builder();
    for (int t = 0; t < count; ++t) {
      for (const uptime::Beat& check : source_.beats) {
        // Goes through all checks once per target, which gives the rows in target order.
        if (check.monitor_id != targets_[t]) continue;
        report.Add(check);
        EXPECT_TRUE((*csv)->Write(check));
      }
    }
    EXPECT_TRUE((*csv)->Close());
    return {file.bytes, uptime::ReportJSON(std::move(report).Finish({}))};
  }

  dravo::testing::TempDir dir_{"parts"};
  uptime::ReportPeriod period_;
  std::vector<uptime::TargetID> targets_;
  std::vector<uptime::ReportMonitor> rows_;
  CSVMonitors monitors_;
  uptime::testing::MemorySource source_;
};

TEST_F(PartsTest, SameFileAndReportWhateverTheReadersAndSpills) {
  const auto [expected_csv, expected_report] = Sequential(kTargets);
  // Earlier targets take longer, so parts finish out of order.
  PartSource stored = Stored();
  PartSource slow_first = [&](const base::Context& ctx, const uptime::TargetID& target,
                              const CheckVisitor& each) {
    // The delay falls from 20 ms for t0 to 4 ms for t4. The number is read from the id after its
    // first letter.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(4 * (kTargets - std::stoi(target.String().substr(1)))));
    return stored(ctx, target, each);
  };
  struct Case {
    int readers;
    std::size_t spool;
  };
  // The cases are one reader in memory, three readers in memory, three readers with everything in
  // files, and a reader count of 0, which means one, with parts that lie partly in memory and
  // partly in a file.
  for (const Case& c : {Case{1, kReportSpool}, Case{3, kReportSpool}, Case{3, 0}, Case{0, 100}}) {
    SCOPED_TRACE(::testing::Message() << c.readers << " readers, spool " << c.spool);
    MemorySink file;
    auto csv = CSVWriter::New(file, nullptr, monitors_);
    ASSERT_TRUE(csv);
    uptime::ReportBuilder report = Builder();
    // Atomic because the progress function is called from several reader threads at once.
    std::atomic<std::int64_t> counted = 0;
    Parts parts = Settings(c.readers, c.spool);
    parts.counted = [&](std::int64_t n) { counted += n; };

    auto written = parts.Write(base::Context::Background(), targets_, slow_first, **csv, report);
    ASSERT_TRUE(written) << written.error().Message();
    auto summary = (*csv)->Close();
    ASSERT_TRUE(summary);
    EXPECT_EQ(file.bytes, expected_csv);
    EXPECT_EQ(summary->rows, static_cast<std::int64_t>(source_.beats.size()));
    // The progress calls must add up to each check exactly once, whatever thread read it.
    EXPECT_EQ(counted.load(), static_cast<std::int64_t>(source_.beats.size()));
    EXPECT_EQ(uptime::ReportJSON(std::move(report).Finish({})), expected_report);
    EXPECT_EQ(FilesIn(dir_.path()), 0u);
  }
}

TEST_F(PartsTest, FirstFailedPartInListOrderEndsTheRunAndNoSpillFileRemains) {
  const l10n::Error third = l10n::Error::Plain("database is locked");
  const l10n::Error last = l10n::Error::Plain("disk I/O error");
  PartSource stored = Stored();
  PartSource failing = [&](const base::Context& ctx, const uptime::TargetID& target,
                           const CheckVisitor& each) -> l10n::Result<void> {
    // This error must not win, although it needs no wait: the assembler gets to t2 first.
    if (target == "t4") return std::unexpected(last);  // fails first in time
    if (target == "t2") {
      std::this_thread::sleep_for(20ms);
      return std::unexpected(third);
    }
    return stored(ctx, target, each);
  };
  MemorySink file;
  auto csv = CSVWriter::New(file, nullptr, monitors_);
  ASSERT_TRUE(csv);
  uptime::ReportBuilder report = Builder();

  auto written =
      Settings(3, 0).Write(base::Context::Background(), targets_, failing, **csv, report);
  ASSERT_FALSE(written);
  // The error is that of t2, the first failed part in the list.
  EXPECT_EQ(written.error(), third);
  EXPECT_EQ(FilesIn(dir_.path()), 0u);
  ASSERT_TRUE((*csv)->Close());
  // t0 and t1 come before the failed part and stay in the file. The rows of t3 are missing even if
  // it was read in full.
  EXPECT_EQ(file.bytes, Sequential(2).first);
}

TEST_F(PartsTest, ASpillThatCannotBeMadeFailsThePartEvenWhenTheSourceSwallowsIt) {
  PartSource stored = Stored();
  // Hides both the visitor's error and the result of the scan and reports success. The part must
  // fail all the same, through the flush of its rows.
  PartSource swallowing = [&](const base::Context& ctx, const uptime::TargetID& target,
                              const CheckVisitor& each) -> l10n::Result<void> {
    (void)stored(ctx, target, [&](const uptime::Beat& check) {
      (void)each(check);
      return l10n::Result<void>{};
    });
    return {};
  };
  for (const PartSource* source : {&stored, &swallowing}) {
    MemorySink file;
    auto csv = CSVWriter::New(file, nullptr, monitors_);
    ASSERT_TRUE(csv);
    uptime::ReportBuilder report = Builder();
    // With nothing allowed in memory the rows need a file at once, and the folder set next does
    // not exist.
    Parts parts = Settings(2, 0);
    parts.dir = dir_.path() / "missing";

    auto written = parts.Write(base::Context::Background(), targets_, *source, **csv, report);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().Key(), "platform.monitoringreport.error.write-csv");
    EXPECT_EQ(FilesIn(dir_.path()), 0u);
    auto summary = (*csv)->Close();
    ASSERT_TRUE(summary);
    // The very first part fails, so no row of any target reaches the CSV.
    EXPECT_EQ(summary->rows, 0);
  }
}

TEST_F(PartsTest, CancellationEndsTheRunWithTheContextsError) {
  // t1 never ends by itself: one source notices the context only through the visitor every
  // 4096 checks, the other waits on the context.
  PartSource stored = Stored();
  // Ends only when the visitor returns an error, so it depends on the look at the context that
  // Read takes between progress calls. The times repeat within one second and so stay inside the
  // period.
  PartSource endless = [&](const base::Context& ctx, const uptime::TargetID& target,
                           const CheckVisitor& each) -> l10n::Result<void> {
    if (target != "t1") return stored(ctx, target, each);
    for (int i = 0;; ++i) {
      if (auto r = each(Check("t1", Noon() + std::chrono::milliseconds(i % 1000))); !r) return r;
    }
  };
  // Never calls the visitor for t1, so the run's own context has to carry the caller's
  // cancellation to the source.
  PartSource waiting = [&](const base::Context& ctx, const uptime::TargetID& target,
                           const CheckVisitor& each) -> l10n::Result<void> {
    if (target != "t1") return stored(ctx, target, each);
    while (!ctx.Done()) std::this_thread::sleep_for(1ms);
    return std::unexpected(l10n::ContextError(ctx));
  };
  for (const PartSource* source : {&endless, &waiting}) {
    MemorySink file;
    auto csv = CSVWriter::New(file, nullptr, monitors_);
    ASSERT_TRUE(csv);
    uptime::ReportBuilder report = Builder();
    std::stop_source stop;
    std::atomic<std::int64_t> counted = 0;
    Parts parts = Settings(3, 0);
    parts.counted = [&](std::int64_t n) { counted += n; };
    std::jthread canceller([&] {
      // Once the other parts are read, so that spill files exist when the run is cancelled.
      const auto others = static_cast<std::int64_t>(source_.beats.size()) - (200 + 37);
      while (counted.load() < others) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(10ms);
      stop.request_stop();
    });

    // The context is built from the token of `stop`, so the canceller thread ends this call from
    // outside while it blocks.
    auto written = parts.Write(base::Context(stop.get_token()), targets_, *source, **csv, report);
    ASSERT_FALSE(written);
    EXPECT_TRUE(l10n::IsCanceled(written.error())) << written.error().Message();
    EXPECT_EQ(FilesIn(dir_.path()), 0u);
    ASSERT_TRUE((*csv)->Close());
    // Only t0 comes before the part that never ends, so its rows are the last ones written, even
    // though later parts were read.
    EXPECT_EQ(file.bytes, Sequential(1).first);
  }
}

TEST_F(PartsTest, ACallerCancelledBeforehandGetsNothingWritten) {
  MemorySink file;
  auto csv = CSVWriter::New(file, nullptr, monitors_);
  ASSERT_TRUE(csv);
  uptime::ReportBuilder report = Builder();
  std::stop_source stop;
  // Stopped before Write is called, so the run is cancelled while it is still being constructed.
  stop.request_stop();
  auto written =
      Settings(3, 0).Write(base::Context(stop.get_token()), targets_, Stored(), **csv, report);
  ASSERT_FALSE(written);
  EXPECT_TRUE(l10n::IsCanceled(written.error()));
  EXPECT_EQ(FilesIn(dir_.path()), 0u);
  // Not even the header has reached the sink, since the writer has not been closed.
  EXPECT_EQ(file.writes, 0);
}

TEST_F(PartsTest, ProgressEvery4096ChecksAndTheRestAtTheEnd) {
  struct Case {
    int checks;
    std::vector<std::int64_t> calls;
  };
  // No checks give no call, and exactly 4096 give one call without a trailing zero. One more check
  // gives a second call with the remaining 1.
  for (const Case& c : {Case{0, {}}, Case{4096, {4096}}, Case{4097, {4096, 1}}}) {
    PartSource many = [&](const base::Context&, const uptime::TargetID&,
                          const CheckVisitor& each) -> l10n::Result<void> {
      for (int i = 0; i < c.checks; ++i) {
        if (auto r = each(Check("t0", Noon())); !r) return r;
      }
      return {};
    };
    MemorySink file;
    auto csv = CSVWriter::New(file, nullptr, monitors_);
    ASSERT_TRUE(csv);
    uptime::ReportBuilder report = Builder();
    std::vector<std::int64_t> calls;
    Parts parts = Settings(3, kReportSpool);
    // The vector needs no lock: one target means one reader, however many are asked for, and Write
    // joins it before the calls are compared.
    parts.counted = [&](std::int64_t n) { calls.push_back(n); };
    ASSERT_TRUE(parts.Write(base::Context::Background(), {targets_[0]}, many, **csv, report));
    EXPECT_EQ(calls, c.calls) << c.checks;
  }
}

TEST_F(PartsTest, NoTargetsWritesNothing) {
  MemorySink file;
  auto csv = CSVWriter::New(file, nullptr, monitors_);
  ASSERT_TRUE(csv);
  uptime::ReportBuilder report = Builder();
  bool called = false;
  PartSource never = [&](const base::Context&, const uptime::TargetID&, const CheckVisitor&) {
    called = true;
    return l10n::Result<void>{};
  };
  // An empty list succeeds before any thread starts, so the source is never called.
  EXPECT_TRUE(Settings(3, 0).Write(base::Context::Background(), {}, never, **csv, report));
  EXPECT_FALSE(called);
  EXPECT_EQ(file.writes, 0);
}

// Checks taken by a slow file; parts may not pile up beyond the window meanwhile.
class SlowSink final : public ByteSink {
 public:
  l10n::Result<void> Write(std::string_view) override {
    // The delay makes the assembler slower than the readers, so finished parts have to queue up.
    std::this_thread::sleep_for(10ms);
    return {};
  }
};

TEST_F(PartsTest, AtMostTheWindowOfPartsHoldSpillFiles) {
  std::vector<uptime::TargetID> many;
  // The five targets repeated four times give 20 parts, far more than the window of 3.
  for (int i = 0; i < 4; ++i) many.insert(many.end(), targets_.begin(), targets_.end());
  std::mutex mu;
  std::size_t most = 0;
  PartSource stored = Stored();
  // Counts the files at the start of each read, before the part has written any rows of its own.
  PartSource watched = [&](const base::Context& ctx, const uptime::TargetID& target,
                           const CheckVisitor& each) {
    {
      // Reads start on two threads, so the lock keeps the running maximum correct.
      std::lock_guard lock(mu);
      most = std::max(most, FilesIn(dir_.path()));
    }
    return stored(ctx, target, each);
  };
  SlowSink file;
  auto csv = CSVWriter::New(file, nullptr, monitors_);
  ASSERT_TRUE(csv);
  uptime::ReportBuilder report = Builder();
  // With a spool of 0 each part that has rows shows up as a file, so counting files counts waiting
  // parts.
  Parts parts = Settings(2, 0);
  parts.window = 3;
  ASSERT_TRUE(parts.Write(base::Context::Background(), many, watched, **csv, report));
  EXPECT_GE(most, 1u);  // the file was slow enough for parts to wait
  EXPECT_LE(most, 2u);  // the part asking holds the third token, without a file yet
}

// Joins the pieces on a real database: checks are saved target by target for each minute, yet must
// come out grouped by target in the order of the list.
TEST(StoredChecksTest, PartsOfTheWorkspaceHistoryReadOnSeveralThreads) {
  dravo::testing::TempDir dir("history");
  const auto ctx = base::Context::Background();
  auto db = sqlite::Database::Open(ctx, sqlite::DefaultOptions(dir.File("workspace.db")));
  ASSERT_TRUE(db) << db.error().Message();
  sqlite::MonitoringRepository history(*db);
  const base::Time from = Noon();
  // The end is exclusive. Of the five saved minutes, -1 and 60 fall outside, which leaves three
  // checks for each target.
  const base::Time to = Noon() + 1h;
  // Saved in time order across targets; one check before and one at the end of the period.
  for (int minute : {-1, 0, 1, 2, 60}) {
    for (std::string_view target : {"api", "api~stage", "web"}) {
      uptime::Beat check = Check(target, from + std::chrono::minutes(minute));
      // Cleared so that the exchange column stays empty in the expected rows.
      check.exchange_id.clear();
      // Gives totals of 40, 41 and 42 ms inside the period, so each row shows which check it came
      // from.
      check.timing.total = std::chrono::milliseconds(40 + minute);
      if (minute == 1) {
        check.status = "down";
        check.status_code = 503;
        check.cause = "server-error";
      }
      auto saved = history.SaveBeat(ctx, check);
      ASSERT_TRUE(saved) << saved.error().Message();
    }
  }
  const CSVMonitors monitors = {{"api", {"API", "GET", "https://api.example/", ""}},
                                {"api~stage", {"API", "GET", "https://stage.example/", "Stage"}},
                                {"web", {"Web", "HEAD", "https://www.example/", ""}}};
  // The reverse of the order in which the targets were saved, so rows in saved order would fail
  // the comparison.
  const std::vector<uptime::TargetID> targets = {
      uptime::TargetID("web"), uptime::TargetID("api~stage"), uptime::TargetID("api")};
  std::vector<uptime::ReportMonitor> rows;
  for (const auto& target : targets) {
    uptime::ReportMonitor row;
    row.id = target;
    rows.push_back(row);
  }
  uptime::ReportBuilder report(uptime::ReportPeriod{from, to, nullptr}, rows);
  MemorySink file;
  auto csv = CSVWriter::New(file, nullptr, monitors);
  ASSERT_TRUE(csv);
  sqlite::MonitoringReportSource source(history);
  Parts parts;
  parts.readers = uptime::kReportReaders;
  parts.window = kReportWindow;
  parts.spool = kReportSpool;
  parts.pattern = kReportSpoolPattern;
  parts.dir = dir.path();
  parts.monitors = monitors;

  auto written = parts.Write(ctx, targets, StoredChecks(source, from, to), **csv, report);
  ASSERT_TRUE(written) << written.error().Message();
  ASSERT_TRUE((*csv)->Close());
  const std::string api = ",203.0.113.7:443,";
  // Skips the header line and compares the rows alone. Times end in Z because no zone is set.
  EXPECT_EQ(file.bytes.substr(file.bytes.find('\n') + 1),
            "2024-03-05T12:00:00.000Z,Web,HEAD,https://www.example/" + api +
                "up,200,,40,0,0,0,0,,,,\n"
                "2024-03-05T12:01:00.000Z,Web,HEAD,https://www.example/" +
                api +
                "down,503,server-error,41,0,0,0,0,,,,\n"
                "2024-03-05T12:02:00.000Z,Web,HEAD,https://www.example/" +
                api +
                "up,200,,42,0,0,0,0,,,,\n"
                "2024-03-05T12:00:00.000Z,API,GET,https://stage.example/" +
                api +
                "up,200,,40,0,0,0,0,,,,Stage\n"
                "2024-03-05T12:01:00.000Z,API,GET,https://stage.example/" +
                api +
                "down,503,server-error,41,0,0,0,0,,,,Stage\n"
                "2024-03-05T12:02:00.000Z,API,GET,https://stage.example/" +
                api +
                "up,200,,42,0,0,0,0,,,,Stage\n"
                "2024-03-05T12:00:00.000Z,API,GET,https://api.example/" +
                api +
                "up,200,,40,0,0,0,0,,,,\n"
                "2024-03-05T12:01:00.000Z,API,GET,https://api.example/" +
                api +
                "down,503,server-error,41,0,0,0,0,,,,\n"
                "2024-03-05T12:02:00.000Z,API,GET,https://api.example/" +
                api + "up,200,,42,0,0,0,0,,,,\n");
  // Three targets with three checks each: the merged report has counted the same checks as the
  // file.
  EXPECT_EQ(std::move(report).Finish({}).total.checks, 9);
}

}  // namespace
}  // namespace dravo::monitoringreport
