#pragma once

// What the long-running contract work of a session (the history check, its repair of mixed
// fields and the model refresh) asks of the contract store. All exchange pages hold the
// exchanges eligible for contracts only, by ascending sequence after the one given.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "domain/contract/contract.h"
#include "domain/contract/repository.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"

namespace dravo::contract {

// The drifts still open under a node of the contract tree.
struct Outstanding {
  // Endpoints by host, method and template (the status left out) with a drifting exchange.
  int endpoints = 0;
  // The drifting exchange with the lowest sequence; empty when none.
  std::string first;
  contract::Key key;
};

// A contract stored under an older model.
struct OutdatedModel {
  std::int64_t id = 0;
  contract::Key key;
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // One entry per endpoint with eligible exchanges under the node, by host, template, method,
  // status.
  virtual l10n::Result<std::vector<contract::Backlog>> Backlog(const base::Context& ctx,
                                                               const Node& node) = 0;
  // The paths of mixed fields per contract, paths at or below an accepted drift left out.
  virtual l10n::Result<std::map<Key, std::vector<std::string>>> Mixed(const base::Context& ctx) = 0;
  virtual l10n::Result<contract::Outstanding> Outstanding(const base::Context& ctx,
                                                          const Node& node) = 0;
  // Replaces the stored contract of the same key by this one and flags the exchanges as
  // checked; gives the contract saved and the exchanges whose old marks were cleared.
  virtual l10n::Result<std::pair<Contract, std::vector<std::string>>> Rebuild(
      const base::Context& ctx, Contract contract, const std::vector<std::string>& exchanges) = 0;
  virtual l10n::Result<std::vector<traffic::Detail>> Responses(const base::Context& ctx,
                                                               const Key& key, std::int64_t after,
                                                               int limit) = 0;
  // Those not yet flagged as checked.
  virtual l10n::Result<std::vector<traffic::Detail>> Unchecked(const base::Context& ctx,
                                                               const Node& node, std::int64_t after,
                                                               int limit) = 0;
};

// The edit of RefreshModel: the contract after it, and whether it changed.
using ModelEdit = std::function<std::pair<Contract, bool>(Contract)>;

class ModelStore {
 public:
  virtual ~ModelStore() = default;
  // The checked eligible exchange of the key with the highest sequence; none when there is none.
  virtual l10n::Result<std::optional<traffic::Detail>> LatestChecked(const base::Context& ctx,
                                                                     const Key& key) = 0;
  // Contracts below the current model version with an id above `after`, by id.
  virtual l10n::Result<std::vector<OutdatedModel>> OutdatedModels(const base::Context& ctx,
                                                                  std::int64_t after,
                                                                  int limit) = 0;
  // Edits the stored contract of the key in one transaction and writes its model version and
  // fields when the edit changed it; the zero contract and false when the key has none.
  virtual l10n::Result<std::pair<Contract, bool>> RefreshModel(const base::Context& ctx,
                                                               const Key& key,
                                                               const ModelEdit& edit) = 0;
};

}  // namespace dravo::contract
