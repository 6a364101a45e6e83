#include "app/crashes.h"

namespace dravo::app {

Crashes::Crashes(Statistics& statistics, const std::filesystem::path& data, logging::Logger logger)
    : statistics_(statistics), path_((data / "crash.log").string()), logger_(std::move(logger)) {
  statistics_.OnConsent([this](bool granted) { ConsentChanged(granted); });
}

Crashes::~Crashes() { statistics_.OnConsent({}); }

void Crashes::Start() {
  statistics_.Locked([this](StatisticsLocked& locked) {
    if (started_) return;
    started_ = true;
    auto taken = crash::Take(path_);
    if (!taken) {
      logger_.Warn("crash file not read", {{"error", taken.error()}});
    } else if (taken->found && locked.Granted()) {
      locked.SendCoreCrash(taken->report.location, taken->report.version, taken->report.channel);
    }
    ConsentChanged(locked.Granted());
  });
}

void Crashes::ConsentChanged(bool granted) {
  if (!started_) return;
  if (granted) {
    if (armed_) return;
    // Reads only the settings: the statistics lock is held here.
    auto [version, channel] = statistics_.CrashHeader();
    if (auto armed = arm(path_, crash::Header{version, channel}); !armed) {
      logger_.Warn("crash file not created", {{"error", armed.error()}});
      return;
    }
    armed_ = true;
    return;
  }
  armed_ = false;
  if (auto disarmed = disarm(path_); !disarmed) {
    logger_.Warn("crash file not disarmed", {{"error", disarmed.error()}});
  }
}

bool Crashes::ReportPanic(std::string_view location) {
  if (location.empty()) return false;
  return statistics_.ReportCrash("core-panic", location);
}

}  // namespace dravo::app
