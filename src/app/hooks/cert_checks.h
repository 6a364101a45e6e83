#pragma once

// Scheduled TLS certificate checks of the open workspace. They come later; until then nothing is
// scheduled.

#include <filesystem>
#include <memory>

#include "app/hooks/monitoring.h"
#include "base/context.h"

namespace dravo::app {

struct CertChecksDeps {
  MonitoringDeps monitoring;
  std::filesystem::path stores_dir;  // downloaded trust stores
};

class CertChecks {
 public:
  virtual ~CertChecks() = default;
  virtual void Start(const base::Context& ctx, std::shared_ptr<MonitoringSession> core) = 0;
  // Stops the schedule, refuses new checks and waits for running ones.
  virtual void Stop() = 0;
  // Lets checks run again.
  virtual void Resume() = 0;
  // Reads the check sets of the open workspace again.
  virtual void ReloadSchedule() = 0;
};

}  // namespace dravo::app
