#pragma once

// Crash reports tied to the statistics consent: while it is granted the crash file is armed;
// withdrawing it disarms and deletes the file; at start a crash left by the previous run is
// sent as a "core" crash hit. Failures caught inside service calls are sent as "core-panic".

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/hooks/statistics.h"
#include "l10n/error.h"
#include "platform/crash/crash.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class Crashes {
 public:
  // Installs the consent hook on `statistics`, which must outlive this object.
  Crashes(Statistics& statistics, const std::filesystem::path& data, logging::Logger logger);
  // Removes the hook; the file stays armed for the rest of the process.
  ~Crashes();
  Crashes(const Crashes&) = delete;
  Crashes& operator=(const Crashes&) = delete;

  // Once, at start-up, before a workspace is restored: takes the previous run's file, sends its
  // crash with consent, then arms or removes the file as the consent says.
  void Start();
  // A failure caught in a service call, at `location` (the service method); true when a hit
  // was handed out.
  bool ReportPanic(std::string_view location);

  const std::string& Path() const { return path_; }

  // Replaceable for tests.
  std::function<l10n::Result<void>(const std::string&, const crash::Header&)> arm = crash::Arm;
  std::function<l10n::Result<void>(const std::string&)> disarm = crash::Disarm;

 private:
  // With the statistics lock held.
  void ConsentChanged(bool granted);

  Statistics& statistics_;
  std::string path_;
  logging::Logger logger_;
  bool started_ = false;
  bool armed_ = false;
};

}  // namespace dravo::app
