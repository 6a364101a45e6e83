/*
 * Runs wrapped handlers with a real logger that writes to a temporary folder, then reads the log
 * back and searches its text. The wrapper must hand on each result or throw as it was and differ
 * only in what it logs. All calls come first, because reading the log closes the logger.
 */
#include "desktop/run/guarded.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "domain/uptime/errors.h"
#include "platform/storage/vault/errors.h"
#include "testing/temp_dir.h"

namespace dravo::desktop {
namespace {

namespace fs = std::filesystem;

class GuardedTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the folder outlives the logger that writes into it.
  dravo::testing::TempDir temp_{"dravo-guarded"};
  void SetUp() override {
    folder_ = temp_.path();
    auto logger = logging::Logger::New(folder_, logging::kDebug, false);
    ASSERT_TRUE(logger) << logger.error().Message();
    logger_ = *logger;
  }

  // Closes the logger before reading, so that its lines are in the files; call it after the last
  // guarded call. The files are joined in the order of the directory listing.
  std::string Logged() {
    (void)logger_.Close();
    std::string out;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::ifstream in(entry.path());
      out.append(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }

  fs::path folder_;
  logging::Logger logger_;
};

TEST_F(GuardedTest, FailedCallsAndThrowsAreLogged) {
  auto failing = Guarded(
      [](const base::Context&, std::string_view) -> l10n::Result<std::string> {
        return std::unexpected(l10n::Error::Plain("disk full"));
      },
      logger_);
  // No Crashes is given, so a throw is only logged and passed on.
  auto throwing = Guarded(
      [](const base::Context&, std::string_view) -> l10n::Result<std::string> {
        throw std::runtime_error("boom");
      },
      logger_);
  auto fine = Guarded(
      [](const base::Context&, std::string_view) -> l10n::Result<std::string> { return "1"; },
      logger_);

  // Conditions of the user: an edit that met a newer version, a monitor gone meanwhile.
  auto refusing = [&](l10n::Error error) {
    return Guarded(
        [error](const base::Context&, std::string_view) -> l10n::Result<std::string> {
          return std::unexpected(error);
        },
        logger_);
  };
  EXPECT_FALSE(refusing(vault::kMonitorChanged)({}, "[]"));
  EXPECT_FALSE(refusing(uptime::kNotFound)({}, "[]"));

  EXPECT_FALSE(failing({}, "[]"));
  EXPECT_THROW(throwing({}, "[]"), std::runtime_error);
  EXPECT_EQ(fine({}, "[]").value(), "1");

  const std::string log = Logged();
  EXPECT_NE(log.find(R"("msg":"application error","error":"disk full")"), std::string::npos) << log;
  // The line that tells of the error, by its text.
  auto line_of = [&](std::string_view text) {
    const std::size_t at = log.find(text);
    if (at == std::string::npos) return std::string();
    // On the first line rfind finds no newline and returns npos; adding 1 wraps it to 0, the start
    // of the log.
    const std::size_t start = log.rfind('\n', at) + 1;
    return log.substr(start, log.find('\n', at) - start);
  };
  for (std::string_view text :
       {"the monitor was changed while you were editing it", "monitor not found"}) {
    const std::string line = line_of(text);
    // The message and its error are matched as one piece, so both must stand next to each other on
    // the line found by the error's text.
    EXPECT_NE(line.find(R"("msg":"call refused","error":")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("INFO")"), std::string::npos) << line;
  }
  auto panic = log.find(R"("msg":"recovered from panic","error":"boom","stack":")");
  ASSERT_NE(panic, std::string::npos) << log;
  // The stack names at least a few frames.
  auto line_end = log.find('\n', panic);
  // The text searched for is itself 53 characters long, so more than 120 leaves at least 68 for
  // the stack and the end of the line. An empty stack would fail here.
  EXPECT_GT(line_end - panic, 120u) << log.substr(panic, line_end - panic);
}

}  // namespace
}  // namespace dravo::desktop
