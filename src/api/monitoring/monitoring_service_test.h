#pragma once

// A real runtime with the monitoring engine and its history store, and the monitoring service
// bound on it, for the tests that call the service the way the front end does.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/json_fixtures_test.h"
#include "api/monitoring/monitoring_service.h"
#include "api/settings_service_test.h"
#include "app/monitoring/checks/monitoring_store.h"
#include "app/monitoring/monitoring_engine.h"

namespace dravo::api::testing {

class MonitoringRuntimeTest : public RuntimeTest {
 protected:
  void SetUp() override {
    app::Subsystems subsystems;
    subsystems.monitoring = app::NewMonitoring;
    subsystems.monitoring_store = app::NewMonitoringStore;
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    engine_ = runtime_->MonitoringEngine();
    ASSERT_NE(engine_, nullptr);
    service_ =
        std::make_unique<MonitoringService>(*engine_, runtime_->Events(), broadcast_, &saver_);
    service_->Bind(methods_);
  }

  std::string Ok(std::string_view method, std::string_view args = "[]") {
    return Call(MonitoringService::kServiceName, method, args);
  }
  l10n::Error Failure(std::string_view method, std::string_view args) {
    auto answer = methods_.Call(MonitoringService::kServiceName, method, args);
    EXPECT_FALSE(answer) << method << " answered " << (answer ? *answer : "");
    return answer ? l10n::Error::Plain("") : answer.error();
  }

  // A paused monitor made from the service's draft after `fill`, so nothing but the checks a
  // test saves reaches its history; its id.
  std::string SavePausedMonitor(const std::function<void(MonitorDTO&)>& fill) {
    auto draft = Decode<MonitorDTO>(Ok("Draft"));
    draft.paused = true;
    fill(draft);
    return Decode<MonitorDTO>(Ok("Save", "[\"\"," + Json(draft) + ",false]")).id;
  }

  FakeFileSaver saver_;  // cancels unless a path is chosen
  app::MonitoringEngine* engine_ = nullptr;
  std::unique_ptr<MonitoringService> service_;
};

}  // namespace dravo::api::testing
