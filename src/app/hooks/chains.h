#pragma once

// The chain use cases of the open workspace: chain files, their resolved requests, saved
// sign-in tokens, runs and their history. The runtime stops every run around workspace changes
// and at shutdown.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/chain/run.h"
#include "domain/recorded/records.h"
#include "domain/traffic/id.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class ChainWorkspace;
class ClientScenarios;

// Published on the hub (`ChainsDeps::events`) at each of the runner's events: a deep copy of the
// run.
struct ChainRunUpdate {
  std::string workspace_id;  // where the run began
  std::string kind;          // the runner's event kind
  int step = -1;             // the step's position, -1 for the run as a whole
  chain::Run run;
};

// One request of a chain resolved against the collections. One that is missing holds only its
// identifier.
struct ChainStep {
  apiclient::Request request;
  std::string folder;
  bool found = false;
};

struct ChainAuthRequests {
  ChainStep sign_in;
  std::optional<ChainStep> refresh;
};

struct ChainAuthToken {
  bool present = false;
  base::Time obtained_at{};
  base::Time expires_at{};
};

// Exchanges selected in recorded traffic; an exchange without an `include` entry is left to
// discovery.
struct TrafficChainRequest {
  std::vector<traffic::ID> exchanges;
  std::map<std::string, bool> include;
  std::string environment_id;  // blank for none
};

struct TrafficChainCreate : TrafficChainRequest {
  std::string name;                              // empty: the proposed one
  std::map<std::string, std::string> names;      // exchange identifier to step name
  std::string folder;                            // below the collections; empty: the proposed one
  std::vector<std::string> off;                  // link and use identifiers switched off
  std::map<std::string, std::string> addresses;  // origin to variable
  bool auth = false;
};

struct TrafficChainPlan {
  recorded::Plan plan;
  int exchanges = 0;  // distinct exchanges read
  std::string folder;
  std::string environment;  // the chosen environment's name
};

struct TrafficChainCreated {
  chain::Chain chain;
  std::string folder;
  int exchanges = 0;
  int steps = 0;
  int links = 0;
  int left_out = 0;
  int created = 0;
  int reused = 0;
  int updated = 0;
  std::string environment;  // the one that received secret values; empty when none did
  std::vector<std::string> variables;
  int kept = 0;
};

// The most exchange identifiers one chain is made from, counted with repetitions.
inline constexpr int kMaxTrafficChainExchanges = 1000;

class ChainScenarios {
 public:
  virtual ~ChainScenarios() = default;

  // A new, unsaved chain.
  virtual chain::Chain Draft(std::string name) = 0;
  virtual l10n::Result<chain::Chain> Get(const base::Context& ctx, const chain::ID& id) = 0;
  virtual l10n::Result<std::string> Locate(const base::Context& ctx, const chain::ID& id) = 0;
  virtual l10n::Result<chain::Chain> Save(const base::Context& ctx, const std::string& folder,
                                          chain::Chain chain) = 0;
  virtual l10n::Result<chain::Chain> Create(const base::Context& ctx, const std::string& folder,
                                            const std::string& name) = 0;
  virtual l10n::Result<chain::Chain> Rename(const base::Context& ctx, const chain::ID& id,
                                            const std::string& name) = 0;
  virtual l10n::Result<void> Delete(const base::Context& ctx, const chain::ID& id) = 0;
  virtual l10n::Result<void> Move(const base::Context& ctx, const chain::ID& id,
                                  const std::string& folder) = 0;
  virtual l10n::Result<std::vector<ChainStep>> Steps(const base::Context& ctx,
                                                     const chain::Chain& chain) = 0;
  virtual l10n::Result<std::optional<ChainAuthRequests>> AuthRequests(
      const base::Context& ctx, const chain::Chain& chain) = 0;
  virtual l10n::Result<ChainAuthToken> AuthToken(const base::Context& ctx,
                                                 const chain::Chain& chain,
                                                 const std::string& environment) = 0;
  virtual l10n::Result<void> ForgetAuth(const base::Context& ctx, const chain::ID& id) = 0;
  // Runs to the end on the calling thread; cancelling `ctx` stops the run. The outcome of a run
  // is in the record, never an error.
  virtual l10n::Result<chain::Run> Run(const base::Context& ctx, const chain::ID& id,
                                       std::optional<chain::Chain> edited,
                                       const std::string& environment) = 0;
  // Stops the chain's run in the open workspace without waiting.
  virtual void Stop(const chain::ID& id) = 0;
  // The open workspace's runs in progress, earliest start first.
  virtual std::vector<chain::Run> Active() = 0;
  virtual l10n::Result<std::vector<chain::Run>> Runs(const base::Context& ctx, const chain::ID& id,
                                                     int limit) = 0;
  virtual l10n::Result<std::vector<chain::Run>> LastRuns(const base::Context& ctx) = 0;
  // Every exchange the run sent, newest first.
  virtual l10n::Result<std::vector<traffic::Summary>> RunExchanges(const base::Context& ctx,
                                                                   const chain::RunID& run) = 0;

  // A plan problem comes back inside the plan.
  virtual l10n::Result<TrafficChainPlan> PlanFromTraffic(const base::Context& ctx,
                                                         const TrafficChainRequest& request) = 0;
  // All or nothing: a failed write leaves the collections and the environment as they were. A
  // plan or chain problem is the error, recoverable with ProblemOf of its kind.
  virtual l10n::Result<TrafficChainCreated> CreateFromTraffic(const base::Context& ctx,
                                                              const TrafficChainCreate& create) = 0;

  // Refuses new runs, cancels running ones and waits until each is in its history.
  virtual void Stop() = 0;
  // Lets runs start again.
  virtual void Resume() = 0;
};

struct ChainsDeps {
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;
  // The open workspace, or kNoWorkspace.
  std::function<l10n::Result<std::shared_ptr<ChainWorkspace>>()> workspace;
  // The API client that sends every attempt.
  std::function<ClientScenarios&()> client;
};

}  // namespace dravo::app
