/*
 * Runs the logger against a fresh temporary folder and reads back what it wrote. Most cases open a
 * log, write a few records and compare the lines of today's file; the pruning cases lay out files
 * of chosen dates and sizes first and then look at which remain. File names are worked out here
 * separately from the logger, so the naming is tested as well. The time zone is shared by the
 * whole process, so it is reset after each case.
 */
#include "platform/logging/logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "base/time.h"
#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::logging {
namespace {

namespace fs = std::filesystem;

// The log file name of the local calendar day `days` before today.
std::string NameDaysAgo(int days) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  using namespace std::chrono;
  year_month_day today{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                       day{static_cast<unsigned>(tm.tm_mday)}};
  // Subtracting on the calendar, not in seconds, keeps month ends and clock changes from shifting
  // the day: one day before 1 March 2024 is 29 February.
  year_month_day date{sys_days(today) - std::chrono::days{days}};
  char buf[64];
  std::snprintf(buf, sizeof buf, "varnholt-dravo-%04d-%02u-%02u.log", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buf;
}

class LoggingTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-logs"};
  void SetUp() override {
    // Some cases compare error texts, which depend on the language.
    l10n::Set("en");
    dir_ = temp_.path();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }

  std::vector<std::string> Lines(const fs::path& file) const {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> TodayLines() const { return Lines(dir_ / NameDaysAgo(0)); }
  // Makes a file of the given length without writing its contents, so large totals are cheap;
  // pruning looks only at the length. The file must exist before it can be resized.
  void Sparse(const std::string& name, std::int64_t size) const {
    std::ofstream(dir_ / name).close();
    fs::resize_file(dir_ / name, static_cast<std::uintmax_t>(size));
  }

  fs::path dir_;
};

TEST_F(LoggingTest, OneObjectPerLineWithItsMembersInOrder) {
  ::setenv("TZ", "UTC-3", 1);  // three hours east of UTC
  ::tzset();
  auto log = Logger::New(dir_, kInfo, false);
  ASSERT_TRUE(log) << log.error().Message();
  log->Info("proxy started", {{"port", 9090},
                              {"error", l10n::Error::New("platform.safefs.error.not-folder")},
                              {"hosts", std::vector<std::string>{"a.test", "b.test"}},
                              Group("limits", {{"body", std::uint64_t{1} << 20}, {"tls", true}}),
                              {"note", "<&>"}});
  log->With({{"workspace", "w1"}}).WithGroup("store").Warn("slow", {{"ms", 1.5}});
  log->WithGroup("empty").Info("plain");
  ASSERT_TRUE(log->Close());
  log->Error("after close");  // dropped quietly

  auto lines = TodayLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string& line = lines[0];
  ASSERT_EQ(line.find(R"({"time":")"), 0u) << line;
  std::size_t level = line.find(R"(","level":"INFO","msg":"proxy started","port":9090,)");
  ASSERT_NE(level, std::string::npos) << line;
  // The nine characters of {"time":" come before the time, and level is the position of its
  // closing quote.
  std::string time = line.substr(9, level - 9);
  EXPECT_TRUE(time.ends_with("+03:00")) << time;
  auto parsed = base::ParseTime(time);
  ASSERT_TRUE(parsed) << time;
  EXPECT_LT(std::chrono::abs(*parsed - base::Now()), std::chrono::minutes(1));
  // An error appears as its message, a group as a nested object, and "<", "&" and ">" as escapes.
  EXPECT_TRUE(
      line.ends_with(R"("error":"this isn’t a folder","hosts":["a.test","b.test"],)"
                     R"("limits":{"body":1048576,"tls":true},"note":"\u003c\u0026\u003e"})"))
      << line;
  EXPECT_TRUE(
      lines[1].ends_with(R"("level":"WARN","msg":"slow","workspace":"w1","store":{"ms":1.5}})"))
      << lines[1];
  // The group "empty" got no attributes, so no empty object is written for it.
  EXPECT_TRUE(lines[2].ends_with(R"("msg":"plain"})")) << lines[2];
}

TEST_F(LoggingTest, UtcIsWrittenAsZ) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto log = Logger::New(dir_, kInfo, false);
  ASSERT_TRUE(log);
  log->Info("x");
  auto lines = TodayLines();
  ASSERT_EQ(lines.size(), 1u);
  std::size_t end = lines[0].find("\",\"level\"");
  EXPECT_EQ(lines[0][end - 1], 'Z') << lines[0];
}

TEST_F(LoggingTest, LevelsFilterAndDebugAddsTheSource) {
  {
    // The threshold is 4, so 0, -4 and 2 are dropped, while 4 and 12 pass; 12 is 8 + 4, hence
    // "ERROR+4". The block ends the logger's life and closes the file.
    auto log = Logger::New(dir_, ParseLevel("warn"), false);
    log->Info("dropped");
    log->Debug("dropped");
    log->Warn("kept");
    log->Log(kInfo + 2, "between");
    log->Log(kError + 4, "severe");
  }
  auto lines = TodayLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("level":"WARN","msg":"kept")"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("level":"ERROR+4","msg":"severe")"), std::string::npos);
  // A second log on the same day would append to this file, and the count below would include the
  // earlier lines.
  fs::remove(dir_ / NameDaysAgo(0));

  {
    auto log = Logger::New(dir_, ParseLevel("DEBUG"), false);
    log->Debug("look");
  }
  lines = TodayLines();
  ASSERT_EQ(lines.size(), 1u);
  auto doc = base::json::Document::Parse(lines[0]);
  ASSERT_TRUE(doc);
  // The source stands third, after time and level and before the message.
  EXPECT_EQ(doc->Root().KeyAt(2), "source");
  auto source = doc->Root().ValueAt(2);
  EXPECT_TRUE(source.Find("file")->AsString().ends_with("logging_test.cpp"));
  EXPECT_GT(source.Find("line")->AsInt(), 0);
  // The location is a default argument, so it is taken where Debug is called: in the test's body,
  // which GoogleTest names TestBody.
  EXPECT_NE(source.Find("function")->AsString().find("TestBody"), std::string_view::npos);
  EXPECT_EQ(doc->Root().KeyAt(3), "msg");
}

TEST_F(LoggingTest, ParseLevelAndNames) {
  // An offset is added to the named level, so "ERROR-1" is 8 - 1 = 7. A sign without a valid
  // number makes the whole text info, even after "warn".
  const std::pair<const char*, Level> cases[] = {
      {"debug", kDebug}, {"Info", kInfo},    {"WARN", kWarn},  {"error", kError}, {"info+2", 2},
      {"ERROR-1", 7},    {"verbose", kInfo}, {"info+", kInfo}, {"", kInfo},       {"warn+x", kInfo},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseLevel(text), want) << text;
  EXPECT_EQ(LevelName(2), "INFO+2");
  EXPECT_EQ(LevelName(-6), "DEBUG-2");
  // Names don't survive a round trip: "ERROR-1" parses to 7, which is written as "WARN+3".
  EXPECT_EQ(LevelName(7), "WARN+3");
  EXPECT_EQ(LevelName(kError), "ERROR");
}

TEST_F(LoggingTest, OldFilesArePruned) {
  // The default limit is 14 days, so one file is clearly past it and the other clearly within.
  std::ofstream(dir_ / NameDaysAgo(20)) << "old\n";
  std::ofstream(dir_ / NameDaysAgo(10)) << "recent\n";
  auto log = Logger::New(dir_, kInfo, false);
  ASSERT_TRUE(log);
  EXPECT_FALSE(fs::exists(dir_ / NameDaysAgo(20)));
  EXPECT_TRUE(fs::exists(dir_ / NameDaysAgo(10)));
  auto lines = TodayLines();
  // The deletion is recorded in the log that was just opened, so it is the only line there.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].ends_with(R"("msg":"old logs deleted","files":[")" + NameDaysAgo(20) + "\"]}"))
      << lines[0];
}

TEST_F(LoggingTest, TotalSizeIsKeptOldestFirstButTodayStays) {
  constexpr std::int64_t kMiB = 1 << 20;
  // All ten are younger than the default age limit, so only the total can remove them.
  for (int day = 1; day <= 10; ++day) Sparse(NameDaysAgo(day), 20 * kMiB);
  // At the warn level the record of the deletions is dropped, which keeps today's file empty and
  // the sum exact.
  ASSERT_TRUE(Logger::New(dir_, kWarn, false));
  // 200 MiB: the four oldest go, leaving 120 MiB with today's empty file.
  for (int day = 1; day <= 10; ++day) {
    EXPECT_EQ(fs::exists(dir_ / NameDaysAgo(day)), day <= 6) << day;
  }

  // Today's 3 MiB alone exceed the limit of 2 MiB, so every older file goes and the total still
  // doesn't fit; today's file must stay even then.
  Sparse(NameDaysAgo(0), 3 * kMiB);
  ASSERT_TRUE(Logger::New(dir_, kWarn, false, {}, 2 * kMiB));
  for (int day = 1; day <= 6; ++day) EXPECT_FALSE(fs::exists(dir_ / NameDaysAgo(day))) << day;
  EXPECT_TRUE(fs::exists(dir_ / NameDaysAgo(0)));
}

TEST_F(LoggingTest, OnlyTheLogFamilyIsTouched) {
  // The first two have the right shape but no real date, the third another prefix, the last an
  // extra ending.
  for (const char* name : {"varnholt-dravo-2020-13-01.log", "varnholt-dravo-2020-02-30.log",
                           "other-2020-01-01.log", "varnholt-dravo-2020-01-01.log.gz"}) {
    std::ofstream(dir_ / name) << "x";
  }
  // A valid log name, but on a folder.
  fs::create_directory(dir_ / "varnholt-dravo-2020-01-02.log");
  // One hour and one byte would condemn any old file of the family, so whatever survives was not
  // taken for a log.
  ASSERT_TRUE(Logger::New(dir_, kInfo, false, std::chrono::hours(1), 1));
  for (const char* name :
       {"varnholt-dravo-2020-13-01.log", "varnholt-dravo-2020-02-30.log", "other-2020-01-01.log",
        "varnholt-dravo-2020-01-01.log.gz", "varnholt-dravo-2020-01-02.log"}) {
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  }
}

TEST_F(LoggingTest, DevelopmentModeWritesToStandardErrorToo) {
  fs::path captured = dir_ / "stderr.txt";
  // The logger writes to the descriptor itself, so the descriptor is redirected, not the C stream.
  // The real one is kept and put back before the checks, so that failures are still shown.
  int saved = ::dup(STDERR_FILENO);
  FILE* sink = std::fopen(captured.c_str(), "w");
  ::dup2(::fileno(sink), STDERR_FILENO);
  {
    auto log = Logger::New(dir_, kInfo, true);
    log->Info("both");
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(sink);
  auto err = Lines(captured);
  auto file = TodayLines();
  ASSERT_EQ(err.size(), 1u);
  ASSERT_EQ(file.size(), 1u);
  // The same finished line goes to both outputs, so even the time agrees.
  EXPECT_EQ(err[0], file[0]);
}

TEST_F(LoggingTest, NoFolderNoFileAndOpenFailures) {
  // This logger has a handler with nowhere to write, while the default one below has no handler at
  // all; both must take records quietly.
  auto quiet = Logger::New({}, kInfo, false);
  ASSERT_TRUE(quiet);
  quiet->Info("nowhere");
  EXPECT_TRUE(quiet->Close());
  Logger discard;
  discard.Error("nowhere either");

  // The logger doesn't create the folder, so opening the file in it fails and the error names the
  // path.
  auto missing = Logger::New(dir_ / "missing", kInfo, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Key(), "platform.logging.error.open-log-file");
  EXPECT_TRUE(missing.error().Message().starts_with("couldn’t open the log file " +
                                                    (dir_ / "missing").string()));
}

}  // namespace
}  // namespace dravo::logging
