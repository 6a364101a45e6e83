#include "platform/storage/sqlite/contract_hosts.h"

#include "platform/storage/sqlite/contract_rows.h"
#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {

using contracts::EachRow;
using contracts::kReadContract;
using contracts::kReadFields;
using contracts::Wrapped;

l10n::Result<std::vector<contract::Contract>> ContractHostSource::Summaries(
    const base::Context& ctx) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  auto s = c->Prepare(
      "SELECT id, host, method, template, status, model_version, responses, formed_at, "
      "last_match_exchange, last_match_at, last_match_server FROM contracts WHERE host <> '' "
      "ORDER BY id");
  if (!s) return Wrapped(s.error(), kReadContract);
  std::vector<contract::Contract> out;
  auto read = EachRow(*s, kReadContract, [&](Statement& r) {
    contract::Contract summary;
    summary.id = r.Int(0);
    summary.key = {.host = r.Text(1),
                   .method = r.Text(2),
                   .path_template = r.Text(3),
                   .status = static_cast<int>(r.Int(4))};
    summary.version = static_cast<int>(r.Int(5));
    summary.responses = r.Int(6);
    summary.formed_at = base::FromUnixMillis(r.Int(7));
    summary.last_match = {
        .exchange = r.Text(8), .at = base::FromUnixMillis(r.Int(9)), .server = r.Text(10)};
    out.push_back(std::move(summary));
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>>
ContractHostSource::Baselines(const base::Context& ctx, const std::vector<std::int64_t>& ids) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadFields);
  std::map<std::int64_t, std::vector<contract::BaselineField>> out;
  for (std::int64_t id : ids) {
    auto fields = contracts::LoadFields(*c, id);
    if (!fields) return std::unexpected(fields.error());
    if (!fields->empty()) out[id] = std::move(*fields);
  }
  return out;
}

}  // namespace dravo::sqlite
