#pragma once

// The contract store of the workspace database: contracts, their baseline fields with the
// sightings of each type, their drift events with drifts, and the contract marks of recorded
// exchanges. It keeps no state of its own; every write is one immediate transaction.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/history_store.h"
#include "domain/contract/hosts.h"
#include "domain/contract/repository.h"

namespace dravo::sqlite {

class Database;

// Also the host comparison's source: its summaries and baselines are the repository's own.
class ContractRepository : public contract::Repository,
                           public contract::HistoryStore,
                           public contract::ModelStore,
                           public contract::HostSource {
 public:
  explicit ContractRepository(Database& db) : db_(&db) {}

  l10n::Result<contract::Outcome> AcceptDrift(const base::Context& ctx, std::int64_t drift,
                                              base::Time at) override;
  l10n::Result<contract::Outcome> AcceptEvent(const base::Context& ctx, std::int64_t event,
                                              base::Time at) override;
  l10n::Result<contract::Outcome> UndoDrift(const base::Context& ctx, std::int64_t drift) override;
  l10n::Result<contract::Outcome> UndoEvent(const base::Context& ctx, std::int64_t event) override;
  l10n::Result<bool> Checked(const base::Context& ctx, const std::string& exchange) override;
  l10n::Result<contract::ExchangeMark> CurrentMark(const base::Context& ctx,
                                                   const std::string& exchange) override;
  l10n::Result<contract::ExchangeMark> FoundMark(const base::Context& ctx,
                                                 const std::string& exchange) override;
  l10n::Result<std::vector<contract::KeySeen>> Keys(const base::Context& ctx,
                                                    const std::string& method, int status) override;
  l10n::Result<std::vector<contract::Contract>> NodeContracts(const base::Context& ctx,
                                                              const contract::Node& node) override;
  l10n::Result<std::map<std::string, std::int64_t>> Sequences(
      const base::Context& ctx, const std::vector<std::string>& exchanges) override;
  l10n::Result<std::vector<contract::ServerTally>> Servers(const base::Context& ctx,
                                                           const contract::Key& key,
                                                           base::Time at) override;
  l10n::Result<std::vector<contract::Tally>> Tallies(const base::Context& ctx) override;
  l10n::Result<std::map<std::string, bool>> CheckedAmong(
      const base::Context& ctx, const std::vector<std::string>& exchanges) override;
  l10n::Result<std::vector<contract::Contract>> Summaries(const base::Context& ctx) override;
  l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>> Baselines(
      const base::Context& ctx, const std::vector<std::int64_t>& contracts) override;
  l10n::Result<contract::Contract> ContractOf(const base::Context& ctx,
                                              const contract::Key& key) override;
  l10n::Result<contract::Contract> ContractByID(const base::Context& ctx, std::int64_t id) override;
  l10n::Result<contract::Event> EventOf(const base::Context& ctx, std::int64_t id) override;
  l10n::Result<std::vector<contract::Event>> History(const base::Context& ctx,
                                                     std::int64_t contract) override;
  l10n::Result<std::vector<contract::Contract>> Load(
      const base::Context& ctx, const std::vector<contract::Key>& keys) override;
  l10n::Result<std::vector<contract::Contract>> Save(
      const base::Context& ctx, const std::vector<contract::Contract>& contracts) override;
  l10n::Result<std::vector<contract::Contract>> Update(const base::Context& ctx,
                                                       const std::vector<contract::Key>& keys,
                                                       const std::vector<std::string>& checked,
                                                       const contract::Apply& apply) override;

  l10n::Result<std::vector<contract::Backlog>> Backlog(const base::Context& ctx,
                                                       const contract::Node& node) override;
  l10n::Result<std::map<contract::Key, std::vector<std::string>>> Mixed(
      const base::Context& ctx) override;
  l10n::Result<contract::Outstanding> Outstanding(const base::Context& ctx,
                                                  const contract::Node& node) override;
  l10n::Result<std::pair<contract::Contract, std::vector<std::string>>> Rebuild(
      const base::Context& ctx, contract::Contract contract,
      const std::vector<std::string>& exchanges) override;
  l10n::Result<std::vector<traffic::Detail>> Responses(const base::Context& ctx,
                                                       const contract::Key& key, std::int64_t after,
                                                       int limit) override;
  l10n::Result<std::vector<traffic::Detail>> Unchecked(const base::Context& ctx,
                                                       const contract::Node& node,
                                                       std::int64_t after, int limit) override;

  l10n::Result<std::optional<traffic::Detail>> LatestChecked(const base::Context& ctx,
                                                             const contract::Key& key) override;
  l10n::Result<std::vector<contract::OutdatedModel>> OutdatedModels(const base::Context& ctx,
                                                                    std::int64_t after,
                                                                    int limit) override;
  l10n::Result<std::pair<contract::Contract, bool>> RefreshModel(
      const base::Context& ctx, const contract::Key& key, const contract::ModelEdit& edit) override;

 private:
  Database* db_;
};

// Ids a statement with an IN list carries at most.
inline constexpr std::size_t kIDChunk = 500;

// The text form of an exchange mark's listed paths: a compact JSON array of {"path", "kind",
// "was", "now"} with empty type sets left out; "[]" for none.
l10n::Result<std::string> EncodeMarkText(const std::vector<contract::MarkedPath>& paths);
// Reads it back; a type name outside the seven fails.
l10n::Result<std::vector<contract::MarkedPath>> DecodeMarkText(std::string_view text);

}  // namespace dravo::sqlite
