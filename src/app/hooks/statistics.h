#pragma once

// Consented usage statistics: the consent with its installation number, the open section, the
// window's focus and the visit timing, deciding when a hit is due and sending each on a
// background task. Nothing is sent unless statistics are available in this build and the user
// agreed.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/time.h"
#include "config/settings.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::app {

struct StatisticsState {
  bool available = false;
  std::string consent;  // "unknown", "granted" or "denied"
  friend bool operator==(const StatisticsState&, const StatisticsState&) = default;
};

// What crash reporting may do while it holds the statistics lock.
class StatisticsLocked {
 public:
  virtual ~StatisticsLocked() = default;
  virtual bool Granted() const = 0;
  // Hands out a "core" crash hit of an earlier run, with that run's version and channel.
  virtual void SendCoreCrash(const std::string& location, const std::string& version,
                             const std::string& channel) = 0;
};

class Statistics {
 public:
  virtual ~Statistics() = default;
  virtual StatisticsState State() const = 0;
  // Granting while unavailable fails with kStatisticsUnavailable; withdrawing always works.
  virtual l10n::Result<StatisticsState> SetConsent(bool granted) = 0;
  // A section identifier of the interface; unknown ones are ignored.
  virtual void OpenSection(std::string_view section) = 0;
  virtual void SetActive(bool active) = 0;
  // A script position such as "index-abc.js:12:34"; true when a hit was handed out.
  virtual bool ReportInterfaceError(std::string_view location) = 0;
  // Kind "ui" or "core-panic" with a valid code location; true when a hit was handed out.
  virtual bool ReportCrash(std::string_view kind, std::string_view location) = 0;
  // Stops the timers, cancels hits in flight and waits for them; nothing is sent afterwards.
  virtual void Close() = 0;

  // For crash reporting. The hook runs with the statistics lock held whenever the consent
  // changes: it must not call back into Statistics. An empty hook removes it.
  virtual void OnConsent(std::function<void(bool granted)> hook) = 0;
  // Runs `work` with the lock held.
  virtual void Locked(const std::function<void(StatisticsLocked&)>& work) = 0;
  // The version and the statistics channel of this run.
  virtual std::pair<std::string, std::string> CrashHeader() const = 0;
};

// "core.statistics.error.unavailable"
extern const l10n::Error kStatisticsUnavailable;

struct StatisticsOptions {
  std::string counter;
  std::string token;
  std::string endpoint;  // empty: the analytics service
  std::string version;   // empty: the program's
  // Replaceable for tests.
  std::function<base::Time()> now;
  // Starts a one-shot timer; returns its stop function.
  std::function<std::function<void()>(std::chrono::nanoseconds, std::function<void()>)> after;
  std::function<std::string()> os_version;
};

// The counter and token from VARNHOLT_METRIKA_COUNTER and VARNHOLT_METRIKA_TOKEN when set and
// not empty, else the values built in (empty in builds from the source tree); the endpoint from
// VARNHOLT_METRIKA_ENDPOINT when it names a loopback address (for tests), else the service's.
StatisticsOptions StatisticsFromEnvironment(const logging::Logger& logger);

std::unique_ptr<Statistics> NewStatistics(config::Store& settings, logging::Logger logger,
                                          StatisticsOptions options);

// The statistics channel: "beta" or "dev" when the version's suffix after its first "-" begins
// so, otherwise the update channel of the settings.
std::string StatisticsChannel(std::string_view version, std::string_view update_channel);

}  // namespace dravo::app
