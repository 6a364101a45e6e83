#pragma once

// The mock rules, cases and mock-server definitions of an open workspace, and the stub answers
// the proxy asks for. Mocks come later; until then nothing is loaded and no request is answered.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/vault/identity.h"
#include "proxy/interventions.h"

namespace dravo::app {

class SessionMocks {
 public:
  virtual ~SessionMocks() = default;
  virtual l10n::Result<void> ReloadMocks(const base::Context& ctx) = 0;
  virtual l10n::Result<void> ReloadCases(const base::Context& ctx) = 0;
  virtual void RestoreActiveCase() = 0;
  virtual l10n::Result<void> ReloadMockServers(const base::Context& ctx) = 0;
  // The stub answer for a request, if a mock covers it.
  virtual std::optional<proxy::Stub> Resolve(const proxy::StubRequest& request) = 0;
  virtual void RepairCopies(vault::CopyRepair::Trusted trusted,
                            vault::CopyRepair::Report report) = 0;
  // Told once per file and status of every mock whose 1xx status is served as 200.
  virtual void ReportLiftedStatus(std::function<void(const std::string& path, int status)>) = 0;
};

struct SessionMocksDeps {
  std::string directory;
  machine::Workspace local;
  logging::Logger logger;
};

}  // namespace dravo::app
