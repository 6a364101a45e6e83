#pragma once

// The contracts of an open workspace as its pages reach them: the store, the checks of recorded
// history, the host comparison and the announcement of changes made outside the analysis. The
// session builds the parts; this hands them out.

#include <functional>
#include <utility>

#include "app/contracts/host_compare.h"
#include "app/hooks/contracts.h"
#include "domain/contract/hosts.h"
#include "domain/contract/repository.h"

namespace dravo::app {

struct SessionContractsDeps {
  // Null in a session opened without recording.
  contract::Repository* store = nullptr;
  contract::HostSource* hosts = nullptr;
  // Null before the session opened.
  ContractHistory* checks = nullptr;
  // Tells the listeners of the analysis; empty in a session without it.
  std::function<void(const ContractChange&)> announce;
};

class SessionContracts {
 public:
  SessionContracts() = default;
  explicit SessionContracts(SessionContractsDeps deps) : deps_(std::move(deps)) {}
  SessionContracts(const SessionContracts&) = delete;
  SessionContracts& operator=(const SessionContracts&) = delete;

  contract::Repository* Store() const { return deps_.store; }
  ContractHistory* Checks() const { return deps_.checks; }
  void SetChecks(ContractHistory* checks) { deps_.checks = checks; }
  // The host comparison, from a cache that every change drops.
  HostCases Hosts() const;
  // A change the analysis made: the cache goes, the listeners are told by the analysis itself.
  void Changed() const { hosts_.Reset(); }
  // A change made outside the analysis (an accept or an undo).
  void Announce(const ContractChange& change) const;

 private:
  SessionContractsDeps deps_;
  mutable ContractHosts hosts_;
};

}  // namespace dravo::app
