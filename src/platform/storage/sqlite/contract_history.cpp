// The contract store's answers to the long-running contract work: the checking state of the
// stored traffic under a node, its pages of responses, the drifts still open, the fields of mixed
// types, rebuilding a contract from history and the contracts of an older model.

#include "base/json.h"
#include "base/utf8.h"
#include "domain/contract/errors.h"
#include "domain/contract/path.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/contract_rows.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/database_error.h"
#include "platform/storage/sqlite/exchange_query.h"

namespace dravo::sqlite {
namespace {

using namespace contracts;

// The SQL form of the contract key rule of the live analyzer: both select the same exchanges.
// Keys hold methods in upper case, as the analyzer makes them; the method column keeps what the
// client sent.
constexpr std::string_view kEligible =
    "origin = 'proxy' AND state = 'completed' AND mock_id = '' AND chaos_rule_id = '' AND "
    "intervention = '' AND upstream_status_code = 0 AND response_media_kind = 'json' AND "
    "response_body_size > 0 AND status_code > 0";

struct ContractState {
  std::int64_t responses = 0;
  bool accepted = false;
};

l10n::Result<std::map<contract::Key, ContractState>> ContractStates(Connection& c) {
  auto s = c.Prepare(
      "SELECT c.host, c.method, c.template, c.status, c.responses, EXISTS (SELECT 1 FROM "
      "contract_events e WHERE e.contract_id = c.id AND (e.accepted_at <> 0 OR EXISTS (SELECT 1 "
      "FROM contract_changes d WHERE d.event_id = e.id AND d.accepted_at <> 0))) FROM contracts c");
  if (!s) return Wrapped(s.error(), kReadContract);
  std::map<contract::Key, ContractState> out;
  auto read = EachRow(*s, kReadContract, [&](Statement& r) {
    out[{r.Text(0), r.Text(1), r.Text(2), static_cast<int>(r.Int(3))}] = {r.Int(4), r.Int(5) != 0};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

// The exchanges of exactly one key, bound with KeyArgs.
constexpr std::string_view kOfKey =
    "host = ? AND UPPER(method) = ? AND path_template = ? AND status_code = ?";

std::vector<SqlValue> KeyArgs(const contract::Key& key) {
  return {key.host, key.method, key.path_template, static_cast<std::int64_t>(key.status)};
}

}  // namespace

namespace contracts {

Condition NodeTemplate(std::string_view column, const contract::Node& node) {
  std::string_view t = node.path_template;
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  const std::string prefix = std::string("/").append(t);
  const std::string c(column);
  if (node.exact) return {c + " = ?", {prefix}};
  if (prefix == "/") return {};
  // "0" follows "/": the range holds exactly the templates below the prefix.
  return {"(" + c + " = ? OR (" + c + " >= ? AND " + c + " < ?))",
          {prefix, prefix + "/", prefix + "0"}};
}

Condition ContractScope(const contract::Node& node) {
  Condition out{std::string(kEligible), {}};
  if (!node.host.empty()) {
    out.sql += " AND host = ?";
    out.args.emplace_back(node.host);
  }
  if (Condition t = NodeTemplate("path_template", node); !t.sql.empty()) {
    out.sql += " AND " + t.sql;
    out.args.insert(out.args.end(), t.args.begin(), t.args.end());
  }
  if (!node.method.empty()) {
    out.sql += " AND UPPER(method) = ?";
    out.args.emplace_back(base::utf8::ToUpper(node.method));
  }
  return out;
}

}  // namespace contracts

l10n::Result<std::vector<contract::Backlog>> ContractRepository::Backlog(
    const base::Context& ctx, const contract::Node& node) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  const Condition scope = ContractScope(node);
  std::vector<contract::Backlog> out;
  {
    auto s = c->Prepare(
        "SELECT host, UPPER(method), path_template, status_code, COUNT(*), "
        "SUM(contract_checked = 0), COALESCE(MIN(CASE WHEN contract_checked = 0 THEN sequence "
        "END), 0), COALESCE(MAX(CASE WHEN contract_checked <> 0 THEN sequence END), 0) "
        "FROM exchanges WHERE " +
        scope.sql +
        " GROUP BY host, UPPER(method), path_template, status_code "
        "ORDER BY host, path_template, UPPER(method), status_code");
    if (!s) return Wrapped(s.error(), kReadContract);
    BindValues(*s, scope.args);
    auto read = EachRow(*s, kReadContract, [&](Statement& r) {
      contract::Backlog b;
      b.key = {r.Text(0), r.Text(1), r.Text(2), static_cast<int>(r.Int(3))};
      b.total = r.Int(4);
      b.unchecked = r.Int(5);
      b.first_unchecked = r.Int(6);
      b.last_checked = r.Int(7);
      out.push_back(std::move(b));
    });
    if (!read) return std::unexpected(read.error());
  }
  if (auto ended = ContextError(ctx)) return std::unexpected(*ended);
  auto states = ContractStates(*c);
  if (!states) return std::unexpected(states.error());
  for (auto& b : out) {
    if (auto it = states->find(b.key); it != states->end()) {
      b.responses = it->second.responses;
      b.accepted = it->second.accepted;
    }
  }
  return out;
}

l10n::Result<std::vector<traffic::Detail>> ContractRepository::Responses(const base::Context& ctx,
                                                                         const contract::Key& key,
                                                                         std::int64_t after,
                                                                         int limit) {
  const Condition scope = ContractScope({});
  std::vector<SqlValue> args = KeyArgs(key);
  args.insert(args.end(), {after, static_cast<std::int64_t>(limit)});
  return SelectDetails(ctx, *db_,
                       std::string(kDetailColumns) + " FROM exchanges WHERE " + scope.sql +
                           " AND " + std::string(kOfKey) +
                           " AND sequence > ? ORDER BY sequence LIMIT ?",
                       args, static_cast<std::size_t>(limit));
}

l10n::Result<std::vector<traffic::Detail>> ContractRepository::Unchecked(const base::Context& ctx,
                                                                         const contract::Node& node,
                                                                         std::int64_t after,
                                                                         int limit) {
  const Condition scope = ContractScope(node);
  std::vector<SqlValue> args = scope.args;
  args.insert(args.end(), {after, static_cast<std::int64_t>(limit)});
  return SelectDetails(ctx, *db_,
                       std::string(kDetailColumns) + " FROM exchanges WHERE " + scope.sql +
                           " AND contract_checked = 0 AND sequence > ? ORDER BY sequence LIMIT ?",
                       args, static_cast<std::size_t>(limit));
}

l10n::Result<contract::Outstanding> ContractRepository::Outstanding(const base::Context& ctx,
                                                                    const contract::Node& node) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadMark);
  const Condition scope = ContractScope(node);
  const std::string where = " FROM exchanges WHERE " + scope.sql + " AND contract_drift > 0";
  contract::Outstanding out;
  {
    auto s = c->Prepare("SELECT COUNT(*) FROM (SELECT DISTINCT host, UPPER(method), path_template" +
                        where + ")");
    if (!s) return Wrapped(s.error(), kReadMark);
    BindValues(*s, scope.args);
    auto read =
        EachRow(*s, kReadMark, [&](Statement& r) { out.endpoints = static_cast<int>(r.Int(0)); });
    if (!read) return std::unexpected(read.error());
  }
  if (out.endpoints == 0) return contract::Outstanding{};
  auto s = c->Prepare("SELECT id, host, UPPER(method), path_template, status_code" + where +
                      " ORDER BY sequence LIMIT 1");
  if (!s) return Wrapped(s.error(), kReadMark);
  BindValues(*s, scope.args);
  auto read = EachRow(*s, kReadMark, [&](Statement& r) {
    out.first = r.Text(0);
    out.key = {r.Text(1), r.Text(2), r.Text(3), static_cast<int>(r.Int(4))};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::map<contract::Key, std::vector<std::string>>> ContractRepository::Mixed(
    const base::Context& ctx) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadFields);
  // t = the types with json read as string, limited to the five real types; mixed when more than
  // one bit of t is set.
  auto s = c->Prepare(
      "SELECT c.host, c.method, c.template, c.status, f.path, "
      "COALESCE((SELECT json_group_array(d.path) FROM contract_events e JOIN contract_changes d "
      "ON d.event_id = e.id WHERE e.contract_id = c.id AND d.accepted_at <> 0), '[]') "
      "FROM contract_fields f JOIN contracts c ON c.id = f.contract_id "
      "WHERE (((f.types | CASE WHEN f.types & ?1 THEN ?2 ELSE 0 END) & ?3) & "
      "(((f.types | CASE WHEN f.types & ?1 THEN ?2 ELSE 0 END) & ?3) - 1)) <> 0 "
      "ORDER BY c.id, f.path");
  if (!s) return Wrapped(s.error(), kReadFields);
  s->BindAll(static_cast<std::int64_t>(contract::kJson.Bits()),
             static_cast<std::int64_t>(contract::kString.Bits()), std::int64_t{31});
  std::map<contract::Key, std::vector<std::string>> out;
  std::optional<l10n::Error> undecodable;
  auto read = EachRow(*s, kReadFields, [&](Statement& r) {
    std::vector<std::string> accepted;
    if (!base::json::Unmarshal(r.Text(5), accepted)) {
      if (!undecodable)
        undecodable = l10n::Error::Wrap(contract::kNotJSON, std::string(kReadFields));
      return;
    }
    std::string path = r.Text(4);
    for (const auto& a : accepted) {
      if (path == a || contract::Within(path, a)) return;
    }
    out[{r.Text(0), r.Text(1), r.Text(2), static_cast<int>(r.Int(3))}].push_back(std::move(path));
  });
  if (!read) return std::unexpected(read.error());
  if (undecodable) return std::unexpected(*undecodable);
  return out;
}

l10n::Result<std::pair<contract::Contract, std::vector<std::string>>> ContractRepository::Rebuild(
    const base::Context& ctx, contract::Contract contract,
    const std::vector<std::string>& exchanges) {
  contract.id = 0;
  std::vector<std::string> cleared;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    cleared.clear();
    std::optional<std::int64_t> stored;
    {
      auto s = tx.Prepare(
          "SELECT id FROM contracts WHERE host = ? AND method = ? AND template = ? AND status = ?");
      if (!s) return Wrapped(s.error(), kWriteContract);
      const auto& k = contract.key;
      s->BindAll(k.host, k.method, k.path_template, k.status);
      auto read = EachRow(*s, kWriteContract, [&](Statement& r) { stored = r.Int(0); });
      if (!read) return read;
    }
    if (stored) {
      const std::string events =
          "contract_event_id IN (SELECT id FROM contract_events WHERE contract_id = ?)";
      {
        auto s = tx.Prepare("SELECT id FROM exchanges WHERE " + events +
                            " AND (contract_drift > 0 OR contract_found > 0)");
        if (!s) return Wrapped(s.error(), kReadMark);
        s->Bind(1, *stored);
        auto read = EachRow(*s, kReadMark, [&](Statement& r) { cleared.push_back(r.Text(0)); });
        if (!read) return read;
      }
      if (auto w = tx.Exec("UPDATE exchanges SET contract_drift = 0, contract_found = 0, "
                           "contract_diff = '[]', contract_found_diff = '[]', "
                           "contract_event_id = 0 WHERE " +
                               events,
                           *stored);
          !w) {
        return Wrapped(w.error(), kWriteContract);
      }
      if (auto w = tx.Exec("DELETE FROM contracts WHERE id = ?", *stored); !w) {
        return Wrapped(w.error(), kWriteContract);
      }
    }
    for (auto& event : contract.events) event.id = 0;
    if (auto saved = SaveContract(tx, contract); !saved) return saved;
    return MarkChecked(tx, exchanges);
  });
  if (!done) return std::unexpected(done.error());
  return std::pair{std::move(contract), std::move(cleared)};
}

l10n::Result<std::vector<contract::Contract>> ContractRepository::Summaries(
    const base::Context& ctx) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  auto s = c->Prepare(
      "SELECT id, host, method, template, status, model_version, responses, formed_at, "
      "last_match_exchange, last_match_at, last_match_server FROM contracts WHERE host <> '' "
      "ORDER BY host, template, method, status");
  if (!s) return Wrapped(s.error(), kReadContract);
  std::vector<contract::Contract> out;
  auto read = EachRow(*s, kReadContract, [&](Statement& r) {
    contract::Contract contract;
    contract.id = r.Int(0);
    contract.key = {r.Text(1), r.Text(2), r.Text(3), static_cast<int>(r.Int(4))};
    contract.version = static_cast<int>(r.Int(5));
    contract.responses = r.Int(6);
    contract.formed_at = base::FromUnixMillis(r.Int(7));
    contract.last_match = {r.Text(8), base::FromUnixMillis(r.Int(9)), r.Text(10)};
    out.push_back(std::move(contract));
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>>
ContractRepository::Baselines(const base::Context& ctx, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return std::map<std::int64_t, std::vector<contract::BaselineField>>{};
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadFields);
  return LoadBaselines(*c, ids);
}

l10n::Result<std::vector<contract::OutdatedModel>> ContractRepository::OutdatedModels(
    const base::Context& ctx, std::int64_t after, int limit) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  auto s = c->Prepare(
      "SELECT id, host, method, template, status FROM contracts WHERE model_version < ? AND "
      "id > ? ORDER BY id LIMIT ?");
  if (!s) return Wrapped(s.error(), kReadContract);
  s->BindAll(static_cast<std::int64_t>(contract::kModelVersion), after,
             static_cast<std::int64_t>(limit));
  std::vector<contract::OutdatedModel> out;
  auto read = EachRow(*s, kReadContract, [&](Statement& r) {
    out.push_back({r.Int(0), {r.Text(1), r.Text(2), r.Text(3), static_cast<int>(r.Int(4))}});
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::optional<traffic::Detail>> ContractRepository::LatestChecked(
    const base::Context& ctx, const contract::Key& key) {
  const Condition scope = ContractScope({});
  auto found = SelectDetails(ctx, *db_,
                             std::string(kDetailColumns) + " FROM exchanges WHERE " + scope.sql +
                                 " AND " + std::string(kOfKey) +
                                 " AND contract_checked = 1 ORDER BY sequence DESC LIMIT 1",
                             KeyArgs(key), 1);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::optional<traffic::Detail>();
  return std::optional<traffic::Detail>(std::move(found->front()));
}

l10n::Result<std::pair<contract::Contract, bool>> ContractRepository::RefreshModel(
    const base::Context& ctx, const contract::Key& key, const contract::ModelEdit& edit) {
  std::pair<contract::Contract, bool> out{};
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto loaded = LoadContract(tx.connection(), key);
    if (!loaded) {
      if (loaded.error() == contract::kContractNotFound) return {};
      return std::unexpected(loaded.error());
    }
    out = edit(std::move(*loaded));
    if (!out.second) return {};
    const contract::Contract& c = out.first;
    if (auto w = tx.Exec("UPDATE contracts SET model_version = ? WHERE id = ?", c.version, c.id);
        !w) {
      return Wrapped(w.error(), kWriteContract);
    }
    for (const auto& field : c.fields) {
      if (auto saved = SaveField(tx, c.id, field, field.observed); !saved) return saved;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace dravo::sqlite
