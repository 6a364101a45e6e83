#pragma once

// The capture rules of an open workspace: which hosts the proxy intercepts, kept in the
// workspace's manifest, and the count of requests and tunnels it left alone.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/workspace/capture.h"
#include "l10n/error.h"

namespace dravo::app {

class MonitoringSession;

class SessionCapture {
 public:
  explicit SessionCapture(MonitoringSession& core) : core_(core) {}
  SessionCapture(const SessionCapture&) = delete;
  SessionCapture& operator=(const SessionCapture&) = delete;

  workspace::CaptureRules Rules() const;
  // Written to the manifest first; the count of skipped requests starts again.
  l10n::Result<workspace::CaptureRules> SetRules(std::string_view mode,
                                                 const std::vector<std::string>& hosts);
  // Whether the proxy intercepts the host; counts the requests and tunnels it leaves alone.
  bool Intercepts(std::string_view host);
  std::int64_t Skipped() const { return skipped_.load(); }

 private:
  MonitoringSession& core_;
  std::atomic<std::int64_t> skipped_{0};
};

}  // namespace dravo::app
