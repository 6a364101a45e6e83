#include "app/contracts/session_contracts.h"

namespace dravo::app {

HostCases SessionContracts::Hosts() const {
  return HostCases({.cache = &hosts_, .source = deps_.hosts, .contracts = deps_.store});
}

void SessionContracts::Announce(const ContractChange& change) const {
  hosts_.Reset();
  if (deps_.announce) deps_.announce(change);
}

}  // namespace dravo::app
