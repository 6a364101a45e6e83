// The contract store's read-only questions: the contracts under a node of the endpoint tree,
// contract keys by status, open changes per endpoint, sequence numbers of exchanges and the
// responses of an endpoint per server.

#include <cmath>

#include "base/utf8.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/contract_rows.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"

namespace dravo::sqlite {
namespace {

using namespace contracts;

constexpr std::string_view kReadServers = "platform.sqlite.error.read-contract-servers";

}  // namespace

l10n::Result<std::vector<contract::KeySeen>> ContractRepository::Keys(const base::Context& ctx,
                                                                      const std::string& method,
                                                                      int status) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  std::string sql =
      "SELECT c.host, c.method, c.template, c.status, "
      "MAX(c.last_match_at, COALESCE((SELECT MAX(e.last_seen_at) FROM contract_events e "
      "WHERE e.contract_id = c.id), 0)) FROM contracts c WHERE c.status = ?";
  if (!method.empty()) sql += " AND c.method = ?";
  sql += " ORDER BY c.host, c.method, c.template";
  auto s = c->Prepare(sql);
  if (!s) return Wrapped(s.error(), kReadContract);
  s->Bind(1, status);
  if (!method.empty()) s->Bind(2, base::utf8::ToUpper(method));
  std::vector<contract::KeySeen> out;
  auto read = EachRow(*s, kReadContract, [&](Statement& r) {
    out.push_back({contract::Key{r.Text(0), r.Text(1), r.Text(2), static_cast<int>(r.Int(3))},
                   base::FromUnixMillis(r.Int(4))});
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::vector<contract::Contract>> ContractRepository::NodeContracts(
    const base::Context& ctx, const contract::Node& node) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  std::string sql =
      "SELECT id, host, method, template, status, responses, formed_at, last_match_exchange, "
      "last_match_at, last_match_server FROM contracts c WHERE host = ? AND EXISTS "
      "(SELECT 1 FROM contract_events e WHERE e.contract_id = c.id)";
  std::vector<SqlValue> args = {node.host};
  if (Condition t = NodeTemplate("template", node); !t.sql.empty()) {
    sql += " AND " + t.sql;
    args.insert(args.end(), t.args.begin(), t.args.end());
  }
  if (!node.method.empty()) {
    sql += " AND method = ?";
    args.emplace_back(base::utf8::ToUpper(node.method));
  }
  sql += " ORDER BY template, method, status";
  std::vector<contract::Contract> out;
  {
    auto s = c->Prepare(sql);
    if (!s) return Wrapped(s.error(), kReadContract);
    BindValues(*s, args);
    auto read = EachRow(*s, kReadContract, [&](Statement& r) {
      contract::Contract contract;
      contract.id = r.Int(0);
      contract.key = {r.Text(1), r.Text(2), r.Text(3), static_cast<int>(r.Int(4))};
      contract.version = 0;
      contract.responses = r.Int(5);
      contract.formed_at = base::FromUnixMillis(r.Int(6));
      contract.last_match = {r.Text(7), base::FromUnixMillis(r.Int(8)), r.Text(9)};
      out.push_back(std::move(contract));
    });
    if (!read) return std::unexpected(read.error());
  }
  for (auto& contract : out) {
    auto events = LoadEvents(*c, "contract_id = ?", contract.id, contract.key);
    if (!events) return std::unexpected(events.error());
    contract.events = std::move(*events);
  }
  return out;
}

l10n::Result<std::map<std::string, std::int64_t>> ContractRepository::Sequences(
    const base::Context& ctx, const std::vector<std::string>& exchanges) {
  std::map<std::string, std::int64_t> out;
  if (exchanges.empty()) return out;
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadMark);
  for (std::size_t from = 0; from < exchanges.size(); from += kIDChunk) {
    const std::size_t n = std::min(kIDChunk, exchanges.size() - from);
    auto s = c->Prepare("SELECT id, sequence FROM exchanges WHERE id IN (" + Placeholders(n) + ")");
    if (!s) return Wrapped(s.error(), kReadMark);
    for (std::size_t i = 0; i < n; ++i) s->Bind(static_cast<int>(i + 1), exchanges[from + i]);
    auto read = EachRow(*s, kReadMark, [&](Statement& r) { out[r.Text(0)] = r.Int(1); });
    if (!read) return std::unexpected(read.error());
  }
  return out;
}

l10n::Result<std::vector<contract::ServerTally>> ContractRepository::Servers(
    const base::Context& ctx, const contract::Key& key, base::Time at) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadServers);
  auto s = c->Prepare(
      "SELECT server_address, "
      "SUM(CASE WHEN julianday(started_at) < julianday(?1) THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN julianday(started_at) >= julianday(?1) THEN 1 ELSE 0 END), "
      "MAX(julianday(started_at)) FROM exchanges "
      "WHERE host = ?2 AND path_template = ?3 AND method = ?4 AND status_code = ?5 "
      "AND origin = 'proxy' AND state = 'completed' AND mock_id = '' AND chaos_rule_id = '' "
      "AND intervention = '' AND upstream_status_code = 0 AND response_media_kind = 'json' "
      "GROUP BY server_address ORDER BY server_address");
  if (!s) return Wrapped(s.error(), kReadServers);
  s->BindAll(base::FormatTime(at), key.host, key.path_template, key.method, key.status);
  std::vector<contract::ServerTally> out;
  auto read = EachRow(*s, kReadServers, [&](Statement& r) {
    const double millis = std::round((r.Real(3) - 2440587.5) * 86'400'000.0);
    out.push_back(
        {r.Text(0), r.Int(1), r.Int(2), base::FromUnixMillis(static_cast<std::int64_t>(millis))});
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::vector<contract::Tally>> ContractRepository::Tallies(const base::Context& ctx) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadChanges);
  auto s = c->Prepare(
      "SELECT c.host, c.method, c.template, COUNT(*) FROM contracts c "
      "JOIN contract_events e ON e.contract_id = c.id AND e.accepted_at = 0 "
      "JOIN contract_changes d ON d.event_id = e.id AND d.accepted_at = 0 "
      "GROUP BY c.host, c.method, c.template");
  if (!s) return Wrapped(s.error(), kReadChanges);
  std::vector<contract::Tally> out;
  auto read = EachRow(*s, kReadChanges, [&](Statement& r) {
    out.push_back({r.Text(0), r.Text(1), r.Text(2), r.Int(3)});
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

}  // namespace dravo::sqlite
