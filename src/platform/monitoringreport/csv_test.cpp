/*
 * Tests the CSV from single fields and cells up to whole files with their summary. The lower tests
 * compare exact text, while the writer tests also save the bytes and let python3 and sha256sum
 * read them, so both tools must be installed. A sink in memory takes the place of the file and can
 * be set to run full. Checks start from one default, and a case changes only what it is about.
 */
#include <date/tz.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/monitoringreport/csv_record.h"
#include "platform/monitoringreport/csv_rows.h"
#include "platform/monitoringreport/csv_test_support.h"
#include "platform/monitoringreport/csv_writer.h"
#include "platform/monitoringreport/spool.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::monitoringreport {
namespace {

using namespace std::chrono_literals;
using testing::Check;
using testing::MemorySink;
using testing::Noon;

// A copy of the column names separate from the one in the code under test, so that a renamed or
// moved column fails here.
constexpr std::string_view kHeader =
    "time,monitor,method,url,server,status,code,cause,total_ms,dns_ms,connect_ms,tls_ms,ttfb_ms,"
    "shape,exchange,chain_step,stand\n";

// The same monitor on its own and on a stand. The values follow the order of CSVMonitor: name,
// method, masked url, stand.
const CSVMonitors kMonitors = {
    {"m1", {"Orders", "GET", "https://api.example/orders?key=***", ""}},
    {"m1~stage", {"Orders", "GET", "https://stage.example/orders", "Stage"}},
};

TEST(CSVRecordTest, QuotesOnlyWhatAReaderWouldMisread) {
  struct Case {
    std::string field;
    std::string written;
  };
  // White space is tried at both ends, since only a leading one needs quotes, and beyond ASCII as
  // well. "\." is quoted only when it is the whole field. The lone byte 0xff is not valid UTF-8
  // and must pass through unchanged.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"trailing space ", "trailing space "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" leading", "\" leading\""},
      {"\tleading", "\"\tleading\""},
      {"\u00a0no-break", "\"\u00a0no-break\""},
      {"\u3000ideographic", "\"\u3000ideographic\""},
      {"\\.", "\"\\.\""},
      {"\\.more", "\\.more"},
      {"\xff", "\xff"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendRecord(out, std::vector<std::string>{c.field});
    EXPECT_EQ(out, c.written + "\n") << c.field;
  }
  std::string out;
  // Empty fields keep their commas, also at the end, so the number of columns stays the same.
  AppendRecord(out, std::vector<std::string>{"a", "", "b,c", ""});
  EXPECT_EQ(out, "a,,\"b,c\",\n");
}

TEST(CSVRowsTest, MillisecondForm) {
  struct Case {
    uptime::Duration duration;
    std::string text;
  };
  // The pairs sit on both sides of a half: 149'999 ns leaves a rest of 49'999 and stays at 0.1,
  // 150 us leaves 50'000 and becomes 0.2. 999'950 us carries over, 9999 tenths plus 1, and loses
  // its decimal. The largest duration shows that rounding does not overflow.
  const Case cases[] = {
      {0ns, "0"},          {-5ms, "0"},        {40us, "0"},
      {50us, "0.1"},       {149'999ns, "0.1"}, {150us, "0.2"},
      {5ms, "5"},          {12'350us, "12.4"}, {12'345'678ns, "12.3"},
      {999'950us, "1000"}, {1h, "3600000"},    {uptime::Duration::max(), "9223372036854.8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Milliseconds(c.duration), c.text) << c.duration.count();
}

TEST(CSVRowsTest, TimeCellInTheReportZone) {
  const base::Time at = Noon() + 123'900us;  // 12:00:00.1239 UTC
  struct Case {
    const char* zone;  // null: UTC
    base::Time at;
    std::string cell;
  };
  // Etc names carry the opposite sign: Etc/GMT-3 is three hours ahead of UTC. Kolkata and St.
  // John's cover half hours on both sides, and Etc/UTC a real zone with a zero offset. In the last
  // case midnight UTC falls on the evening before, so the date too must come from the local time.
  const Case cases[] = {
      {nullptr, at, "2024-03-05T12:00:00.123Z"},
      {"Etc/GMT-3", at, "2024-03-05T15:00:00.123+03:00"},
      {"Asia/Kolkata", at, "2024-03-05T17:30:00.123+05:30"},
      {"America/St_Johns", at, "2024-03-05T08:30:00.123-03:30"},
      {"Etc/UTC", at, "2024-03-05T12:00:00.123Z"},
      // Cut, never rounded into the next second or day.
      {nullptr, Noon() + 12h - 1ns, "2024-03-05T23:59:59.999Z"},
      {"Etc/GMT+1", Noon() - 12h, "2024-03-04T23:00:00.000-01:00"},
  };
  for (const Case& c : cases) {
    // locate_zone throws for a name it does not know, so the test needs a time zone database with
    // these names.
    const date::time_zone* zone = c.zone ? date::locate_zone(c.zone) : nullptr;
    EXPECT_EQ(TimeCell(c.at, zone), c.cell) << (c.zone ? c.zone : "UTC");
  }
}

TEST(CSVRowsTest, CellsOfOneCheck) {
  struct Case {
    std::string name;
    std::function<void(uptime::Beat&)> change;
    std::string row;
  };
  // The first five cells, the same for each case that leaves the time, target and server alone.
  const std::string prefix =
      "2024-03-05T12:00:00.000Z,Orders,GET,https://api.example/orders?key=***,203.0.113.7:443,";
  // After the prefix come status, code, cause, the total of 12'350 us as 12.4, four phases of 0,
  // then shape, exchange, chain step and stand.
  const Case cases[] = {
      {"plain", [](uptime::Beat&) {}, prefix + "up,200,,12.4,0,0,0,0,,ex1,,\n"},
      {"failed without a code",
       [](uptime::Beat& b) {
         b.status = "down";
         b.status_code = 0;
         b.cause = "timeout";
         // The total is the last member here but the first duration in the row, so different
         // values reveal a mix-up of the columns.
         b.timing = {1ms, 2ms, 3ms, 0ns, 30s};
       },
       prefix + "down,,timeout,30000,1,2,3,0,,ex1,,\n"},
      {"dropped exchange", [](uptime::Beat& b) { b.dropped = true; },
       prefix + "up,200,,12.4,0,0,0,0,,,,\n"},
      {"model matches", [](uptime::Beat& b) { b.print = 7; },
       prefix + "up,200,,12.4,0,0,0,0,matches,ex1,,\n"},
      {"model changed",
       [](uptime::Beat& b) {
         // Without a print ShapeOf returns an empty cell before it looks at the shape, so both are
         // set; a later case leaves the print out to show this.
         b.print = 7;
         b.shape.total = 2;
       },
       prefix + "up,200,,12.4,0,0,0,0,changed,ex1,,\n"},
      {"change accepted",
       [](uptime::Beat& b) {
         b.print = 7;
         b.shape.total = 2;
         b.shape.accepted_at = Noon();
       },
       prefix + "up,200,,12.4,0,0,0,0,accepted,ex1,,\n"},
      {"changed paths without a print", [](uptime::Beat& b) { b.shape.total = 2; },
       prefix + "up,200,,12.4,0,0,0,0,,ex1,,\n"},
      {"chain up", [](uptime::Beat& b) { b.chain = testing::BrokeAt(2); },
       prefix + "up,200,,12.4,0,0,0,0,,ex1,,\n"},
      {"chain down, nothing broke",
       [](uptime::Beat& b) {
         b.status = "down";
         // A chain that names no broken step leaves the cell empty even though the check failed.
         b.chain = uptime::ChainBeat{};
       },
       prefix + "down,200,,12.4,0,0,0,0,,ex1,,\n"},
      {"chain sign-in broke",
       [](uptime::Beat& b) {
         b.status = "down";
         b.chain = testing::BrokeAt(-1);
       },
       prefix + "down,200,,12.4,0,0,0,0,,ex1,auth,\n"},
      {"chain step broke, pending",
       [](uptime::Beat& b) {
         // A pending check counts as failed for the chain cell, so the step number must appear.
         b.status = "pending";
         b.chain = testing::BrokeAt(3);
       },
       prefix + "pending,200,,12.4,0,0,0,0,,ex1,3,\n"},
      {"stand target", [](uptime::Beat& b) { b.monitor_id = uptime::TargetID("m1~stage"); },
       "2024-03-05T12:00:00.000Z,Orders,GET,https://stage.example/orders,203.0.113.7:443,"
       "up,200,,12.4,0,0,0,0,,ex1,,Stage\n"},
      {"unknown target", [](uptime::Beat& b) { b.monitor_id = uptime::TargetID("gone"); },
       "2024-03-05T12:00:00.000Z,,,,203.0.113.7:443,up,200,,12.4,0,0,0,0,,ex1,,\n"},
  };
  for (const Case& c : cases) {
    uptime::Beat check = Check("m1", Noon());
    c.change(check);
    MemorySink sink;
    // The sink has no buffer of its own, so the rows get one in front; a single row is far below
    // 256 KiB and reaches the sink only with Flush.
    CSVRows rows(sink, nullptr, kMonitors);
    ASSERT_TRUE(rows.Write(check)) << c.name;
    EXPECT_TRUE(sink.bytes.empty()) << "rows wait in the buffer: " << c.name;
    ASSERT_TRUE(rows.Flush()) << c.name;
    EXPECT_EQ(sink.bytes, c.row) << c.name;
    EXPECT_EQ(rows.Rows(), 1) << c.name;
  }
}

TEST(CSVRowsTest, UsesALargeEnoughBufferedDestination) {
  MemorySink file;
  // Exactly kCSVBuffer, the smallest capacity that is used without a second buffer.
  BufferedSink big(file, kCSVBuffer);
  CSVRows rows(big, nullptr, kMonitors);
  ASSERT_TRUE(rows.Write(Check("m1", Noon())));
  ASSERT_TRUE(rows.Flush());  // flushes the destination itself: there is no second buffer
  EXPECT_EQ(file.writes, 1);
  EXPECT_FALSE(file.bytes.empty());
}

// The records of the file as Python's csv module reads them.
std::vector<std::vector<std::string>> ParsedBack(const std::string& path) {
  // Cells may contain commas, quotes and line breaks, so the script parts fields with 0x1f and
  // records with 0x1e, which these tests do not use in cells. newline="" hands line breaks to the
  // csv module unchanged.
  auto ran = dravo::testing::Shell(
      "python3 -c 'import csv,sys\n"
      "for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")):\n"
      "  sys.stdout.write(\"\\x1f\".join(r) + \"\\x1e\")' " +
      dravo::testing::Quoted(path));
  EXPECT_EQ(ran.status, 0) << ran.output;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields(1);
  for (char c : ran.output) {
    if (c == '\x1e') {
      records.push_back(std::move(fields));
      // The vector was just moved from; assign gives it a known state again, one empty field for
      // the next record.
      fields.assign(1, "");
    } else if (c == '\x1f') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return records;
}

std::string Sha256Sum(const std::string& path) {
  auto ran = dravo::testing::Shell("sha256sum " + dravo::testing::Quoted(path));
  EXPECT_EQ(ran.status, 0) << ran.output;
  // sha256sum prints the 64 hex digits first and the file name after them.
  return ran.output.substr(0, 64);
}

std::string Saved(const dravo::testing::TempDir& dir, const std::string& bytes) {
  const std::string path = dir.File("checks.csv");
  // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of the
  // statement, so the file is complete before a tool opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(CSVWriterTest, HeaderAloneWithoutChecks) {
  MemorySink file;
  auto csv = CSVWriter::New(file, nullptr, kMonitors);
  ASSERT_TRUE(csv);
  // No row was written, so it is the flush in Close that brings the header to the sink.
  auto summary = (*csv)->Close();
  ASSERT_TRUE(summary) << summary.error().Message();
  EXPECT_EQ(file.bytes, kHeader);
  EXPECT_EQ(summary->bytes, 123);
  EXPECT_EQ(summary->rows, 0);
  EXPECT_TRUE(summary->name.empty());

  dravo::testing::TempDir dir("csv");
  EXPECT_EQ(summary->sha256, Sha256Sum(Saved(dir, file.bytes)));
}

TEST(CSVWriterTest, AppendedBlockFollowsDirectRowsAndTheSummaryDescribesTheFile) {
  dravo::testing::TempDir dir("csv");
  const date::time_zone* zone = date::locate_zone("Etc/GMT-3");
  MemorySink file;
  auto csv = CSVWriter::New(file, zone, kMonitors);
  ASSERT_TRUE(csv);
  // These rows still wait in the writer's buffer when the block arrives, which is what puts the
  // order in Append to the test.
  for (int i = 0; i < 3; ++i) {
    uptime::Beat check = Check("m1", Noon() + std::chrono::seconds(i));
    check.exchange_id = "direct" + std::to_string(i);
    ASSERT_TRUE((*csv)->Write(check));
  }

  // A part's rows, spilled to a file past its first bytes, with a server that needs quotes.
  Spool spool(dir.path(), ".part-*", 64);
  {
    // The part takes the same zone and monitors as the writer; another zone would give its rows
    // another time form within one file.
    CSVRows part(spool, zone, kMonitors);
    uptime::Beat check = Check("m1~stage", Noon() + 1min);
    check.server = "edge, \"west\"";
    ASSERT_TRUE(part.Write(check));
    check.server = "";
    ASSERT_TRUE(part.Write(check));
    // Two rows do not fill the part's buffer, so this flush is what moves them into the spool
    // before it is read.
    ASSERT_TRUE(part.Flush());
  }
  // Makes sure the limit of 64 bytes was passed; otherwise the block would not be read back from a
  // file.
  ASSERT_FALSE(spool.SpillPath().empty());
  auto block = spool.Reader();
  ASSERT_TRUE(block);
  // Append copies bytes without looking for rows, so the caller states the count: 3 direct and 2
  // appended make the 5 below.
  ASSERT_TRUE((*csv)->Append(**block, 2));

  auto summary = (*csv)->Close();
  ASSERT_TRUE(summary) << summary.error().Message();
  EXPECT_EQ(summary->rows, 5);
  EXPECT_EQ(summary->bytes, static_cast<std::int64_t>(file.bytes.size()));

  const std::string path = Saved(dir, file.bytes);
  EXPECT_EQ(summary->sha256, Sha256Sum(path));
  const auto records = ParsedBack(path);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0],
            (std::vector<std::string>{"time", "monitor", "method", "url", "server", "status",
                                      "code", "cause", "total_ms", "dns_ms", "connect_ms", "tls_ms",
                                      "ttfb_ms", "shape", "exchange", "chain_step", "stand"}));
  for (int i = 0; i < 3; ++i) {
    const std::string second = std::to_string(i);
    EXPECT_EQ(records[1 + i],
              (std::vector<std::string>{"2024-03-05T15:00:0" + second + ".000+03:00", "Orders",
                                        "GET", "https://api.example/orders?key=***",
                                        "203.0.113.7:443", "up", "200", "", "12.4", "0", "0", "0",
                                        "0", "", "direct" + second, "", ""}));
  }
  EXPECT_EQ(records[4],
            (std::vector<std::string>{"2024-03-05T15:01:00.000+03:00", "Orders", "GET",
                                      "https://stage.example/orders", "edge, \"west\"", "up", "200",
                                      "", "12.4", "0", "0", "0", "0", "", "ex1", "", "Stage"}));
  // Column 4 is the server, left empty in the part's second row.
  EXPECT_EQ(records[5][4], "");
}

TEST(CSVWriterTest, AFailedWriteIsNeverReportedAsAWrittenFile) {
  // The destination fills up while the appended block is copied.
  MemorySink file;
  // The header fits and a row does not. The sink refuses a write as a whole, so not even the ten
  // spare bytes are filled.
  file.fail_after = kHeader.size() + 10;
  auto csv = CSVWriter::New(file, nullptr, kMonitors);
  ASSERT_TRUE(csv);
  Spool spool({}, "unused-*", 1 << 20);
  {
    CSVRows part(spool, nullptr, kMonitors);
    ASSERT_TRUE(part.Write(Check("m1", Noon())));
    ASSERT_TRUE(part.Flush());
  }
  auto block = spool.Reader();
  ASSERT_TRUE(block);
  // The flush inside Append still succeeds, as it carries only the header; the copy of the block
  // is what fails.
  auto appended = (*csv)->Append(**block, 1);
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().Key(), "platform.monitoringreport.error.write-csv");
  ASSERT_NE(appended.error().Cause(), nullptr);
  EXPECT_EQ(appended.error().Cause()->Message(), "no space left on device");

  // Rows written later must not land after the hole, and Close must not pass.
  EXPECT_TRUE((*csv)->Write(Check("m1", Noon())));  // still in the buffer
  // Close may meet the failure in its flush or in the counter's memory of it; both come out under
  // the same key.
  auto summary = (*csv)->Close();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().Key(), "platform.monitoringreport.error.write-csv");
  EXPECT_EQ(file.bytes, kHeader);
}

TEST(CSVRowsTest, ABufferThatFailedKeepsFailing) {
  MemorySink file;
  file.fail_after = 0;
  CSVRows rows(file, nullptr, kMonitors);
  // Passes although the sink takes nothing, because the row only enters the buffer.
  ASSERT_TRUE(rows.Write(Check("m1", Noon())));
  auto flushed = rows.Flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().Key(), "platform.monitoringreport.error.write-csv");
  file.fail_after = std::string::npos;  // the disk has room again
  // The failure sticks to the buffer, not to the state of the disk: a file continued after a
  // failed write could have a gap in the middle.
  EXPECT_FALSE(rows.Write(Check("m1", Noon())));
  EXPECT_FALSE(rows.Flush());
  // Only the first Write was accepted. The count is 1 with an empty file, so Rows alone does not
  // prove that anything was written.
  EXPECT_EQ(rows.Rows(), 1);
  EXPECT_TRUE(file.bytes.empty());
}

}  // namespace
}  // namespace dravo::monitoringreport
