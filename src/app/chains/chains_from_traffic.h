#pragma once

// Chains made from exchanges selected in recorded traffic: reading the selection, the chosen
// environment and the saved requests that steps may reuse, proposing a folder, and writing the
// composed requests, secrets and chain all or nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/hooks/chains.h"
#include "domain/apiclient/tree.h"
#include "domain/recorded/records.h"
#include "domain/traffic/summary.h"

namespace dravo::app {

class ChainWorkspace;

inline const l10n::Error kTrafficSelectionTooLarge = l10n::Error::Sentinel(
    "core.chains.error.selection-too-large", {{"max", kMaxTrafficChainExchanges}});

// A discovery or composition problem as an error; ProblemOf gives it back.
l10n::Error TrafficProblemError(recorded::Problem problem);
const recorded::Problem* TrafficProblemOf(const l10n::Error& error);

// One recorded exchange as discovery reads it: the response only of a completed exchange, its
// body only when stored inline and whole.
recorded::Exchange RecordedExchange(const traffic::Detail& detail);

// The text after "://" up to the first "/" and then "?"; empty without "://".
std::string HostOfURL(std::string_view origin);

inline constexpr std::string_view kTrafficFolder = "From traffic";
std::string DefaultTrafficFolder(const std::vector<apiclient::Node>& tree,
                                 const recorded::Plan& plan);

// Every saved request of one of `methods` (upper case), depth first in tree order, labelled
// with its folders' names and its own joined by " › ".
using RequestReader =
    std::function<l10n::Result<apiclient::Request>(const apiclient::RequestID& id)>;
l10n::Result<std::vector<recorded::Existing>> ExistingRequests(
    const std::vector<apiclient::Node>& tree, const std::vector<std::string>& methods,
    const RequestReader& read);

struct TrafficInputs {
  std::vector<recorded::Exchange> exchanges;  // distinct, in recording order
  std::vector<apiclient::Variable> variables;
  std::string environment;  // name
  std::vector<apiclient::Node> tree;
  std::vector<recorded::Existing> existing;
};

// The saved requests of the last plan, kept while the collections tree reads the same: the
// dialog plans again on every toggle. Creating always reads afresh.
class ExistingCache {
 public:
  l10n::Result<std::vector<recorded::Existing>> Get(std::uint64_t opening,
                                                    const std::vector<apiclient::Node>& tree,
                                                    const std::vector<std::string>& methods,
                                                    const RequestReader& read);

 private:
  std::mutex mu_;
  std::uint64_t opening_ = 0;
  std::vector<apiclient::Node> tree_;
  std::vector<std::string> methods_;
  std::vector<recorded::Existing> existing_;
  bool filled_ = false;
};

// `cache` null: the saved requests are read afresh.
l10n::Result<TrafficInputs> ReadTrafficInputs(const base::Context& ctx, ChainWorkspace& workspace,
                                              const TrafficChainRequest& request,
                                              ExistingCache* cache);

l10n::Result<TrafficChainPlan> PlanTrafficChain(const base::Context& ctx, ChainWorkspace& workspace,
                                                const TrafficChainRequest& request,
                                                ExistingCache& cache);

// Saves the chain into a folder the way the chain use cases do.
using ChainSaver = std::function<l10n::Result<chain::Chain>(
    const base::Context& ctx, const std::string& folder, chain::Chain chain)>;
l10n::Result<TrafficChainCreated> CreateTrafficChain(const base::Context& ctx,
                                                     ChainWorkspace& workspace,
                                                     const TrafficChainCreate& create,
                                                     const ChainSaver& save);

}  // namespace dravo::app
