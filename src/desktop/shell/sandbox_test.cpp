/*
 * Checks the written message, the verdict for each status, the background probe and the real
 * ProbeSandbox. The probe test uses a stand-alone lambda with a fixed answer, while the display
 * test runs bwrap on the machine it is on and accepts whatever comes of it. That last test also
 * changes the environment of the process while it runs.
 */
#include "desktop/shell/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace dravo::desktop {
namespace {

std::string Written(const std::string& reason) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  WriteSandboxMessage(out, "Title", "One.\n\nTwo.", "Close", reason);
  // The stream sets buffer and size when it is flushed or closed, so the text is copied after
  // fclose. The buffer comes from malloc and belongs to the caller.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(SandboxTest, MessageLeavesOutTheCloseTextAndAnEmptyReason) {
  EXPECT_EQ(Written(""), "Title\n\nOne.\n\nTwo.\n");
  EXPECT_EQ(Written("bwrap: no namespaces"), "Title\n\nOne.\n\nTwo.\n\nbwrap: no namespaces\n");
  SandboxMessage message = NewSandboxMessage();
  EXPECT_EQ(message.title, "Varnholt Dravo can’t open its window");
  EXPECT_EQ(message.close, "Close");
  EXPECT_TRUE(
      message.detail.find("\n\nsudo apparmor_parser -r /etc/apparmor.d/varnholt-dravo\n\n") !=
      std::string::npos);
}

TEST(SandboxTest, OnlyAnUnavailableSandboxIsReportedAndRefused) {
  struct Case {
    SandboxStatus status;
    bool refused;
  };
  for (Case c :
       {Case{SandboxStatus::kNothingToCheck, false}, Case{SandboxStatus::kAvailable, false},
        Case{SandboxStatus::kNotChecked, false}, Case{SandboxStatus::kUnavailable, true}}) {
    // Fresh for each case, so an empty vector afterwards shows that the reporter was not called.
    std::vector<std::string> reported;
    auto verified = VerifySandbox({.status = c.status, .reason = "why"}, logging::Logger(),
                                  [&](const std::string& title, const std::string&,
                                      const std::string&, const std::string& reason) {
                                    reported = {title, reason};
                                  });
    EXPECT_EQ(!verified, c.refused) << static_cast<int>(c.status);
    if (c.refused) {
      EXPECT_TRUE(verified.error().Is(kSandboxRefused));
      EXPECT_EQ(verified.error().Message(),
                "window cannot open: the web view sandbox is unavailable");
      EXPECT_EQ(reported,
                (std::vector<std::string>{"Varnholt Dravo can’t open its window", "why"}));
    } else {
      EXPECT_TRUE(reported.empty());
    }
  }
}

TEST(SandboxTest, TheProbeRunsInTheBackgroundAndTheWaitIsMeasured) {
  std::promise<void> release;
  // Shared, because std::function needs a callable that can be copied, and a plain future cannot
  // be.
  auto released = release.get_future().share();
  auto probe = StartSandboxProbe(base::Context::Background(), [released](const base::Context&) {
    released.wait();
    SandboxResult result;
    result.status = SandboxStatus::kNotChecked;
    result.reason = "slow";
    return result;
  });
  std::jthread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  SandboxResult result = AwaitSandbox(*probe);
  EXPECT_EQ(result.status, SandboxStatus::kNotChecked);
  EXPECT_EQ(result.reason, "slow");
  // Less than the 50 ms of the sleep, since the sleeping thread can start before Await takes its
  // start time.
  EXPECT_GE(result.waited, std::chrono::milliseconds(40));
}

TEST(SandboxTest, WithoutADisplayThereIsNothingToCheck) {
  // Copied before unsetenv, which may invalidate what getenv pointed to.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(ProbeSandbox(base::Context::Background()).status, SandboxStatus::kNothingToCheck);
  ::setenv("DISPLAY", ":99", 1);
  SandboxResult checked = ProbeSandbox(base::Context::Background());
  // bwrap may be missing or barred on this machine, so the other three statuses all pass.
  EXPECT_NE(checked.status, SandboxStatus::kNothingToCheck);
  if (checked.status == SandboxStatus::kUnavailable) {
    EXPECT_FALSE(checked.reason.empty());
  }
  // A variable that was set but empty ends up unset, which the probe treats alike.
  if (display.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  if (!wayland.empty()) ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace
}  // namespace dravo::desktop
