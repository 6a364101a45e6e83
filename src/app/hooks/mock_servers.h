#pragma once

// The mock servers of the open workspace. They come later; until then none runs.

#include <functional>
#include <memory>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class Session;

class MockServers {
 public:
  virtual ~MockServers() = default;
  // Stops every running server and forgets them; the joined failures.
  virtual l10n::Result<void> StopAll(const base::Context& ctx) = 0;
  // Stops the running servers owned by another session than `owner` (null: all of them).
  virtual void StopForeign(const Session* owner) = 0;
  // Starts the servers the open trusted workspace marks as running.
  virtual void Restore(const base::Context& ctx) = 0;
  // Forgets the recorded hits of every server.
  virtual void ResetJournal() = 0;
  // StopAll, then the hit journal.
  virtual l10n::Result<void> Shutdown(const base::Context& ctx) = 0;
};

struct MockServersDeps {
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;
  // The open workspace, or kNoWorkspace.
  std::function<l10n::Result<std::shared_ptr<Session>>()> session;
};

}  // namespace dravo::app
