#pragma once

// The certificate checks of the open workspace: one run per set at a time, keyed by workspace and
// set, stopped and resumed around workspace switches.

#include <memory>

#include "app/certchecks/check.h"
#include "app/hooks/cert_checks.h"

namespace dravo::app {

extern const l10n::Error kCertCheckBusy;
extern const l10n::Error kOfflineKept;
extern const l10n::Error kOfflineNotRun;

struct CertCheckSeams {
  // Empty: the TLS prober with the deps' resolver and outbound address policy.
  std::shared_ptr<const HostProber> prober;
  // The root sources of runs (FetchedRootsFactory in the program).
  RootFactory roots;
};

std::unique_ptr<CertChecks> NewCertChecks(const CertChecksDeps& deps, CertCheckSeams seams = {});

// "workspace/set".
std::string RunKey(std::string_view workspace, std::string_view set);

}  // namespace dravo::app
