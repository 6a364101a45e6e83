#pragma once

// Sending from the API client in the open workspace: variables from the chosen environment with
// the run variables over them, the send, the capture rules, run variables and environment
// writes, masking of every secret, and the exchange stored with origin "client" straight into
// the exchange store (no recording queue, no traffic-list event). Everything after the send
// ignores the caller's cancellation, so a sent request always ends up stored.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/apiclient/capture.h"
#include "domain/apiclient/hints.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/run_variables.h"
#include "domain/apiclient/suggestions.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/summary.h"
#include "fetch/fetcher.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "requester/executor.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class ClientWorkspace;
class ImportDrafts;
struct ImportOptions;
struct ImportPlan;
struct ImportResult;
struct ImportSource;

inline const l10n::Error kNoCaptureRule =
    l10n::Error::Sentinel("core.client-scenarios.error.no-capture-rule");
inline const l10n::Error kNotClientExchange =
    l10n::Error::Sentinel("core.client-scenarios.error.not-client-exchange");

// "noEnvironment" or "environmentFailed".
struct CaptureProblem {
  std::string code;
  std::string message;  // in the interface language of the moment it was made
  friend bool operator==(const CaptureProblem&, const CaptureProblem&) = default;
};
inline constexpr std::string_view kProblemNoEnvironment = "noEnvironment";
inline constexpr std::string_view kProblemEnvironmentFailed = "environmentFailed";
// Taking a value from a stored response that was masked.
inline constexpr std::string_view kCaptureMasked = "masked";

struct SendOutcome {
  traffic::Detail detail;            // the stored exchange as read back (Send only)
  std::vector<std::string> missing;  // unresolved placeholders, in byte order
  std::vector<apiclient::Captured> captures;
  std::string environment;  // where captured values were to be written
  std::optional<CaptureProblem> problem;
};

// What the internal road gives its caller besides the outcome.
struct RoadResult {
  SendOutcome outcome;       // without `detail`
  requester::Result result;  // the requester's own (unmasked but for its failure)
  traffic::ID stored;        // the stored exchange
  std::string url;           // the stored (masked) request URL; empty without one
};

// How a chain step sends: its reference, the strict check and its values over every other.
struct RoadOptions {
  traffic::ChainRef chain{};
  bool capture_into_environment = false;
  bool strict = false;
  std::vector<apiclient::RunVariable> extra{};
};

struct CaptureNowOutcome {
  apiclient::Captured capture;
  std::string environment;
  std::optional<CaptureProblem> problem;
};

// A command line for a POSIX shell and what the user should know about it.
struct CurlCommand {
  std::string command;
  std::vector<std::string> warnings;  // in the interface language of the moment
};

struct ImportedCurl {
  apiclient::Request request;  // with a fresh identifier
  std::vector<std::string> warnings;
};

// What saving a group of recorded endpoints would give.
struct BranchPlan {
  int endpoints = 0;
  std::vector<apiclient::Suggestion> suggestions;
};

struct BranchImport {
  std::string folder_path;  // the host's folder
  int created = 0;
  std::string environment;  // the name of the environment that got variables; empty: none
};

// The run variables of a workspace changed; published on `ClientDeps::events`.
struct RunVariablesChanged {
  const std::string& workspace;
  const std::vector<apiclient::RunVariable>& variables;
};

// A send's exchange was stored, also when its caller gave up waiting for it; published on
// `ClientDeps::events`.
struct SendStored {
  const std::string& workspace;
  const traffic::ID& exchange;
};

struct ClientDeps {
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;  // none: changes are not announced
  // The open workspace, or kNoWorkspace.
  std::function<l10n::Result<std::shared_ptr<ClientWorkspace>>()> workspace;
  requester::Executor executor{"VarnholtDravo"};
  std::function<base::Time()> now;
  // Downloads of documents to import; by default one with the executor's user agent.
  std::optional<fetch::Fetcher> fetcher = std::nullopt;
};

class ClientScenarios {
 public:
  explicit ClientScenarios(ClientDeps deps);

  l10n::Result<SendOutcome> Send(const base::Context& ctx, const std::string& environment,
                                 const apiclient::Request& request);
  // The road every send of the API client takes, chain steps included.
  l10n::Result<RoadResult> SendIn(const base::Context& ctx, ClientWorkspace& workspace,
                                  const std::string& environment, apiclient::Request request,
                                  const RoadOptions& options);
  l10n::Result<CaptureNowOutcome> CaptureNow(const base::Context& ctx, const traffic::ID& exchange,
                                             int rule, const std::string& environment,
                                             const apiclient::Request& request);
  l10n::Result<apiclient::CaptureHints> CaptureHints(const base::Context& ctx,
                                                     const traffic::ID& exchange);

  // Curl (client_curl.cpp): the request as it would be sent, placeholders it could not fill
  // kept as written; a recorded exchange as it was recorded; a pasted command as a request.
  l10n::Result<CurlCommand> CurlFor(const base::Context& ctx, const apiclient::Request& request,
                                    const std::string& environment);
  l10n::Result<CurlCommand> CurlForExchange(const base::Context& ctx, const traffic::ID& exchange);
  l10n::Result<ImportedCurl> FromCurl(std::string_view command);

  // Recorded traffic as requests (client_from_traffic.cpp). Nothing is saved by the first two.
  l10n::Result<apiclient::Request> FromExchange(const base::Context& ctx,
                                                const traffic::ID& exchange);
  l10n::Result<BranchPlan> PlanBranch(const base::Context& ctx, const std::string& host,
                                      const std::string& path);
  // Stops at the first error; what was written before it stays.
  l10n::Result<BranchImport> SaveBranch(const base::Context& ctx, const std::string& host,
                                        const std::string& path, const std::string& environment_id,
                                        const std::string& environment_name,
                                        const std::vector<apiclient::Suggestion>& accepted);

  // Imports into the collections (client_imports.cpp): a plan the user reviews, kept as a
  // draft for 30 minutes, and its saving as a new folder with an environment.
  l10n::Result<ImportPlan> PlanImport(const base::Context& ctx, const ImportSource& source);
  l10n::Result<std::string> ImportFolderName(const std::string& name);
  l10n::Result<ImportResult> SaveImport(const base::Context& ctx, const std::string& draft,
                                        const ImportOptions& options);

  // Empty without an open workspace.
  std::vector<apiclient::RunVariable> RunVariables();
  l10n::Result<void> RemoveRunVariable(const std::string& key);
  l10n::Result<void> ClearRunVariables();

  // The environment's variables with the workspace's run variables over them.
  l10n::Result<std::vector<apiclient::Variable>> ClientVariables(const base::Context& ctx,
                                                                 ClientWorkspace& workspace,
                                                                 const std::string& environment);

 private:
  struct StoredExchange {
    std::shared_ptr<ClientWorkspace> workspace;
    traffic::Detail detail;
  };
  // The open workspace and one exchange of its store.
  l10n::Result<StoredExchange> Stored(const base::Context& ctx, const traffic::ID& id);
  void PublishRunVariables(ClientWorkspace& workspace);
  std::pair<std::string, std::optional<CaptureProblem>> StoreCaptured(
      const base::Context& ctx, ClientWorkspace& workspace, const std::string& environment,
      const std::vector<apiclient::Captured>& results);
  CaptureProblem EnvironmentFailed(const l10n::Error& error);

  ClientDeps deps_;
  std::shared_ptr<ImportDrafts> drafts_;
};

}  // namespace dravo::app
