#pragma once

// The chaos state of an open workspace: its profiles, the active one and the compiled rules the
// proxy asks per request. Chaos injection comes later; until then no request gets any.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/vault/identity.h"
#include "proxy/interventions.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class SessionChaos {
 public:
  virtual ~SessionChaos() = default;
  // Re-reads the profiles, logging each file problem; the read error.
  virtual l10n::Result<void> Reload(const base::Context& ctx) = 0;
  virtual void RestoreActiveProfile() = 0;
  virtual void RestoreMockServerChaos() = 0;
  // From now on no request sees chaos.
  virtual void ClearRules() = 0;
  // Finishes and records the running chaos runs.
  virtual void FinishRuns() = 0;
  virtual std::optional<proxy::ChaosPlan> Plan(std::string_view method, std::string_view host,
                                               std::string_view path) = 0;
  virtual void RepairCopies(vault::CopyRepair::Trusted trusted,
                            vault::CopyRepair::Report report) = 0;
};

struct SessionChaosDeps {
  std::string directory;
  machine::Workspace local;
  logging::Logger logger;
  // Where the chaos changes and the chaos runs are told; none in a session only built.
  std::shared_ptr<base::EventHub> events;
};

}  // namespace dravo::app
