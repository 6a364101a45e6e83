/*
 * Gives each test its own temporary workspace and the few steps to fill it: Monitor and Saved
 * write monitor files, Check and Save put beats straight into the history without running a check.
 * Reading then joins the workspace and a fixed clock into what the insight functions take.
 */
#pragma once

// A real workspace folder with monitor files and a history database, for the tests that read a
// scope's stored checks back the way the monitoring page asks for them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/monitoring/insight/insight.h"
#include "app/monitoring/monitoring_test_support.h"
#include "base/time.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/repository.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/temp_dir.h"

namespace dravo::app::testing {

// Text that does not parse gives the default time instead of an error.
inline base::Time At(std::string_view text) { return base::ParseTime(text).value_or(base::Time{}); }

class InsightTest : public ::testing::Test {
 protected:
  // A request monitor "m-<name>" in `folder`; its id.
  std::string Monitor(const std::string& name, const std::string& folder) {
    // Monitor("api", "Shop") has the id "m-api" and the host api.example.com, which host scopes in
    // the tests refer to.
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID("m-" + name);
    entry.name = name;
    entry.interval_seconds = 60;
    entry.request.method = "GET";
    entry.request.url = "https://" + name + ".example.com/";
    return Saved(folder, std::move(entry));
  }
  std::string Saved(const std::string& folder, vault::MonitorEntry entry) {
    // A directory that exists is left alone, so monitors can share a folder; an empty folder means
    // the root of the monitors.
    std::filesystem::create_directories(dir_.path() / "monitors" / "uptime" / folder);
    auto saved = workspace_.Monitors().Save(base::Context::Background(), folder, entry);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(saved) << saved.error().Message();
    return entry.id.String();
  }
  void Check(const std::string& target, std::string_view at, std::string_view status,
             std::string_view cause = "") {
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(target);
    beat.at = At(at);
    beat.status = std::string(status);
    // Anything but up gets 503, a pending check too.
    beat.status_code = status == uptime::kStatusUp ? 200 : 503;
    beat.timing.total = std::chrono::milliseconds(40);
    beat.cause = std::string(cause);
    beat.server = "10.0.0.1:443";
    Save(beat);
  }
  void Save(const uptime::Beat& beat) {
    auto saved = workspace_.Checks()->SaveBeat(base::Context::Background(), beat);
    // Ends only this helper; the test goes on, marked as failed.
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // Holds a reference to the workspace, so it must not outlive the fixture.
  ScopeReading Reading() { return {workspace_, clock_, {}}; }

  // Declared before the workspace that lives in it, so it is made first and destroyed last.
  dravo::testing::TempDir dir_{"insight"};
  FolderWorkspace workspace_{dir_.path(), false};
  ReportClock clock_{.now = At("2026-06-01T13:00:00Z"), .zone = nullptr};
};

}  // namespace dravo::app::testing
