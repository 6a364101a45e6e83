#include "platform/storage/sqlite/monitoring_exchanges.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "base/json.h"
#include "domain/traffic/vocabulary.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"

namespace dravo::sqlite {
namespace {

constexpr std::size_t kChunk = 500;
constexpr std::string_view kChosen = "origin = ? AND id IN (SELECT value FROM json_each(?))";

// Calls `chunk` with the origin and the JSON list of each run of at most kChunk identifiers.
l10n::Result<void> InChunks(const std::vector<std::string>& ids,
                            const std::function<l10n::Result<void>(const std::string&)>& chunk) {
  for (std::size_t first = 0; first < ids.size(); first += kChunk) {
    const auto last = std::min(ids.size(), first + kChunk);
    std::vector<std::string> part(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                  ids.begin() + static_cast<std::ptrdiff_t>(last));
    auto list = base::json::Marshal(part);
    if (!list) return std::unexpected(l10n::Error::Plain(list.error().message));
    if (auto done = chunk(*list); !done) return done;
  }
  return {};
}

}  // namespace

l10n::Result<std::vector<std::string>> DeleteMonitorExchanges(Transaction& tx,
                                                              const std::vector<std::string>& ids) {
  const std::string origin = traffic::kOriginUptime.String();
  std::vector<std::string> refs;
  auto done = InChunks(ids, [&](const std::string& list) -> l10n::Result<void> {
    auto found = CollectRefs(tx.connection(), ExchangeRefsSQL(kChosen),
                             {origin, list, origin, list, origin, list});
    if (!found) return std::unexpected(found.error());
    refs.insert(refs.end(), found->begin(), found->end());
    for (const auto& sql :
         {ForgetPlacesSQL(kChosen),
          fmt::format("DELETE FROM exchange_search WHERE rowid IN (SELECT sequence FROM exchanges "
                      "WHERE {})",
                      kChosen),
          fmt::format("DELETE FROM exchange_messages WHERE exchange_id IN (SELECT id FROM "
                      "exchanges WHERE {})",
                      kChosen),
          fmt::format("DELETE FROM exchanges WHERE {}", kChosen)}) {
      if (auto d = tx.Exec(sql, origin, list); !d) return std::unexpected(d.error());
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return refs;
}

l10n::Result<std::int64_t> MonitorExchangeBytes(Connection& connection,
                                                const std::vector<std::string>& ids) {
  const std::string origin = traffic::kOriginUptime.String();
  std::int64_t bytes = 0;
  auto done = InChunks(ids, [&](const std::string& list) -> l10n::Result<void> {
    auto statement = connection.Prepare(fmt::format(
        "SELECT coalesce(sum({}), 0) FROM exchanges WHERE {}", kExchangeBytesSQL, kChosen));
    if (!statement) return std::unexpected(statement.error());
    statement->BindAll(origin, list);
    auto row = statement->Step();
    if (!row) return std::unexpected(row.error());
    if (*row) bytes += statement->Int(0);
    statement->Reset();
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return bytes;
}

}  // namespace dravo::sqlite
