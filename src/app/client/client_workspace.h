#pragma once

// The parts of an open workspace that the API client sends in: its identifier, run variables,
// environments, exchange store, body files and history masker. The session implements it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/client/send_gate.h"
#include "base/context.h"
#include "domain/apiclient/environment.h"
#include "l10n/error.h"

namespace dravo::bodyfiles {
class Store;
}  // namespace dravo::bodyfiles
namespace dravo::traffic {
class Repository;
}  // namespace dravo::traffic
namespace dravo::vault {
class Collections;
class Environments;
}  // namespace dravo::vault

namespace dravo::app {

class RecordedTraffic;
class RunVariables;

class ClientWorkspace {
 public:
  virtual std::string WorkspaceID() const = 0;
  virtual RunVariables& RunValues() const = 0;
  virtual vault::Environments& EnvironmentStore() const = 0;
  // Null in a workspace opened without a database.
  virtual traffic::Repository* ClientExchanges() const = 0;
  virtual const bodyfiles::Store& BodyFiles() const = 0;
  // The saved requests and chains.
  virtual vault::Collections& CollectionStore() const = 0;
  // What the proxy recorded, with its bodies.
  virtual const RecordedTraffic& Recorded() const = 0;
  // Saves an environment and queues its new secret values for history masking.
  virtual l10n::Result<apiclient::Environment> SaveEnvironment(
      const base::Context& ctx, const apiclient::Environment& environment) = 0;
  // Offers values to the history masker; nothing without one.
  virtual void MaskHistory(const std::vector<std::string>& values) = 0;

  // Which opening of a workspace this object is: numbered in the process, never reused, so a
  // later opening at the same address is still another one.
  std::uint64_t Opening() const { return opening_; }

  // The sends running in this workspace; its owner closes the gate before the database.
  SendGate& Sends() { return sends_; }

 protected:
  ClientWorkspace();
  ~ClientWorkspace() = default;

 private:
  std::uint64_t opening_;
  SendGate sends_;
};

// Saving an environment through its store, offering the secret values it did not hold before
// (longest first) to `offer`. Nothing is offered when the save fails.
l10n::Result<apiclient::Environment> SaveEnvironmentOffering(
    const base::Context& ctx, vault::Environments& store, const apiclient::Environment& environment,
    const std::function<void(const std::vector<std::string>&)>& offer);

// The variables of one environment; none for an empty identifier.
l10n::Result<std::vector<apiclient::Variable>> EnvironmentVariables(
    const base::Context& ctx, vault::Environments& store, const apiclient::EnvironmentID& id);

}  // namespace dravo::app
