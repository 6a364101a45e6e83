#include <fmt/format.h>

#include "domain/traffic/errors.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kFindExpired = "platform.sqlite.error.find-expired-exchanges";
constexpr std::string_view kFindOldest = "platform.sqlite.error.find-oldest-exchanges";
constexpr std::string_view kPruneCount = "platform.sqlite.error.prune-count-below-one";
constexpr std::string_view kRemoveIndex = "platform.sqlite.error.remove-expired-exchanges-index";
constexpr std::string_view kDeleteExpiredMessages =
    "platform.sqlite.error.delete-messages-expired-exchanges";
constexpr std::string_view kDeleteExpired = "platform.sqlite.error.delete-expired-exchanges";
constexpr std::string_view kDeleteExchange = "platform.sqlite.error.delete-exchange";
constexpr std::string_view kClearIndex = "platform.sqlite.error.clear-search-index";
constexpr std::string_view kClearMessages = "platform.sqlite.error.clear-exchange-messages";
constexpr std::string_view kClearExchanges = "platform.sqlite.error.clear-exchanges";
constexpr std::string_view kResetNumbering = "platform.sqlite.error.reset-exchange-numbering";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key,
                                     l10n::Args args = {}) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key), std::move(args)));
}

std::vector<SqlValue> Thrice(const std::vector<SqlValue>& args) {
  std::vector<SqlValue> out;
  for (int i = 0; i < 3; ++i) out.insert(out.end(), args.begin(), args.end());
  return out;
}

constexpr std::string_view kUnprotectedThrough = "sequence <= ? AND bookmark = '' AND retained = 0";
constexpr std::string_view kChosen = "origin = ? AND id IN (SELECT value FROM json_each(?))";

// The bound value of a one-value statement; NULL gives nothing.
l10n::Result<std::optional<std::int64_t>> Bound(Statement& statement) {
  auto row = statement.Step();
  if (!row) return std::unexpected(row.error());
  if (!*row || statement.IsNull(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(statement.Int(0));
}

}  // namespace

// The non-empty request, response and upstream body-file names of the rows a condition selects,
// in that order; the condition's arguments are bound once per branch.
std::string ExchangeRefsSQL(std::string_view where) {
  return fmt::format(
      "SELECT request_body_ref FROM exchanges WHERE {0} AND request_body_ref <> '' UNION ALL "
      "SELECT response_body_ref FROM exchanges WHERE {0} AND response_body_ref <> '' UNION ALL "
      "SELECT upstream_body_ref FROM exchanges WHERE {0} AND upstream_body_ref <> ''",
      where);
}

// Takes the hosts and paths of the rows the condition selects out of their trigram index; run
// before the rows go, since the index reads nothing but what it is given.
std::string ForgetPlacesSQL(std::string_view condition) {
  return fmt::format(
      "INSERT INTO exchange_places (exchange_places, rowid, host, path) SELECT 'delete', "
      "sequence, host, path FROM exchanges WHERE {}",
      condition);
}

l10n::Result<traffic::Pruned> ExchangeRepository::PruneBefore(const base::Context& ctx,
                                                              base::Time time) {
  // "At or after the cut-off" on stored texts that order by text only to the second: any later
  // second wins by text, the cut-off's own second is settled by the fixed-width key. The range
  // on started_at keeps its index usable.
  std::string cut = FormatStoredTime(time);
  std::string second = cut.substr(0, 19);
  std::optional<std::int64_t> bound;
  {
    auto connection = db_->Acquire(ctx);
    if (!connection) return Wrapped(connection.error(), kFindExpired);
    auto statement = connection->Prepare(fmt::format(
        "SELECT CASE WHEN first IS NULL THEN (SELECT max(sequence) FROM exchanges) ELSE (SELECT "
        "max(sequence) FROM exchanges WHERE sequence < first) END FROM (SELECT min(sequence) AS "
        "first FROM exchanges WHERE started_at > ? AND (started_at > ? OR {} >= ?))",
        TimeKeySQL("started_at")));
    if (!statement) return Wrapped(statement.error(), kFindExpired);
    statement->BindAll(second, second + "[", TimeKey(cut));
    auto found = Bound(*statement);
    if (!found) return Wrapped(found.error(), kFindExpired);
    bound = *found;
  }
  if (!bound) return traffic::Pruned{};
  return PruneThrough(ctx, *bound);
}

l10n::Result<traffic::Pruned> ExchangeRepository::PruneOldest(const base::Context& ctx, int count) {
  // The database reads a negative limit as none at all, which would remove every unprotected
  // exchange.
  if (count < 1)
    return std::unexpected(l10n::Error::New(std::string(kPruneCount), {{"count", count}}));
  std::optional<std::int64_t> bound;
  {
    auto connection = db_->Acquire(ctx);
    if (!connection) return Wrapped(connection.error(), kFindOldest);
    auto statement = connection->Prepare(
        "SELECT max(sequence) FROM (SELECT sequence FROM exchanges WHERE bookmark = '' AND "
        "retained = 0 ORDER BY sequence LIMIT ?)");
    if (!statement) return Wrapped(statement.error(), kFindOldest);
    statement->Bind(1, count);
    auto found = Bound(*statement);
    if (!found) return Wrapped(found.error(), kFindOldest);
    bound = *found;
  }
  if (!bound) return traffic::Pruned{};
  return PruneThrough(ctx, *bound);
}

l10n::Result<traffic::Pruned> ExchangeRepository::PruneThrough(const base::Context& ctx,
                                                               std::int64_t bound) {
  traffic::Pruned pruned;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto refs =
        CollectRefs(tx.connection(), ExchangeRefsSQL(kUnprotectedThrough), {bound, bound, bound});
    if (!refs) return std::unexpected(refs.error());
    for (const auto& sql : {ForgetPlacesSQL(kUnprotectedThrough),
                            fmt::format("DELETE FROM exchange_search WHERE rowid IN (SELECT "
                                        "sequence FROM exchanges WHERE {})",
                                        kUnprotectedThrough)}) {
      if (auto d = tx.Exec(sql, bound); !d) return Wrapped(d.error(), kRemoveIndex);
    }
    if (auto d = tx.Exec(fmt::format("DELETE FROM exchange_messages WHERE exchange_id IN (SELECT "
                                     "id FROM exchanges WHERE {})",
                                     kUnprotectedThrough),
                         bound);
        !d) {
      return Wrapped(d.error(), kDeleteExpiredMessages);
    }
    auto removed =
        tx.Exec(fmt::format("DELETE FROM exchanges WHERE {}", kUnprotectedThrough), bound);
    if (!removed) return Wrapped(removed.error(), kDeleteExpired);
    pruned = {bound, *removed, std::move(*refs)};
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return pruned;
}

l10n::Result<std::vector<std::string>> ExchangeRepository::Delete(
    const base::Context& ctx, const std::vector<traffic::ID>& ids, const traffic::Origin& origin) {
  const l10n::Args args{{"count", static_cast<std::int64_t>(ids.size())}};
  auto list = IdList(ids);
  if (!list) return Wrapped(list.error(), kDeleteExchange, args);
  const std::vector<SqlValue> chosen{origin.String(), *list};
  std::vector<std::string> refs;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    {
      auto statement = tx.Prepare(fmt::format(
          "SELECT count(*), count(*) FILTER (WHERE state = ?) FROM exchanges WHERE {}", kChosen));
      if (!statement) return Wrapped(statement.error(), kDeleteExchange, args);
      statement->BindAll(traffic::kStatePending.String(), origin.String(), *list);
      auto row = statement->Step();
      if (!row) return Wrapped(row.error(), kDeleteExchange, args);
      if (!*row) return Wrapped(l10n::Error::Plain("no count"), kDeleteExchange, args);
      if (statement->Int(0) == 0) return std::unexpected(traffic::kExchangeNotFound);
      // Nothing is removed while any chosen exchange is still in progress.
      if (statement->Int(1) > 0) return std::unexpected(traffic::kExchangeInProgress);
    }
    auto found = CollectRefs(tx.connection(), ExchangeRefsSQL(kChosen), Thrice(chosen));
    if (!found) return std::unexpected(found.error());
    for (auto sql : {ForgetPlacesSQL(kChosen),
                     fmt::format("DELETE FROM exchange_search WHERE rowid IN (SELECT sequence "
                                 "FROM exchanges WHERE {})",
                                 kChosen),
                     fmt::format("DELETE FROM exchange_messages WHERE exchange_id IN (SELECT id "
                                 "FROM exchanges WHERE {})",
                                 kChosen),
                     fmt::format("DELETE FROM exchanges WHERE {}", kChosen)}) {
      if (auto d = tx.Exec(sql, origin.String(), *list); !d) {
        return Wrapped(d.error(), kDeleteExchange, args);
      }
    }
    refs = std::move(*found);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return refs;
}

l10n::Result<void> ExchangeRepository::Clear(const base::Context& ctx,
                                             const traffic::Origin& origin) {
  return db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    const std::string& o = origin.String();
    for (const auto& sql : {ForgetPlacesSQL("origin = ?"),
                            std::string("DELETE FROM exchange_search WHERE rowid IN (SELECT "
                                        "sequence FROM exchanges WHERE origin = ?)")}) {
      if (auto d = tx.Exec(sql, o); !d) return Wrapped(d.error(), kClearIndex);
    }
    if (auto d = tx.Exec("DELETE FROM exchange_messages WHERE exchange_id IN (SELECT id FROM "
                         "exchanges WHERE origin = ?)",
                         o);
        !d) {
      return Wrapped(d.error(), kClearMessages);
    }
    if (auto d = tx.Exec("DELETE FROM exchanges WHERE origin = ?", o); !d) {
      return Wrapped(d.error(), kClearExchanges);
    }
    // With no exchange of any origin left, numbering starts again at 1.
    if (auto d = tx.Exec("UPDATE exchange_sequence SET value = 0 WHERE id = 1 AND NOT EXISTS "
                         "(SELECT 1 FROM exchanges)");
        !d) {
      return Wrapped(d.error(), kResetNumbering);
    }
    return {};
  });
}

l10n::Result<std::vector<std::string>> ExchangeRepository::BodyRefs(const base::Context& ctx,
                                                                    const traffic::Origin& origin) {
  auto connection = db_->Acquire(ctx);
  if (!connection) {
    return Wrapped(connection.error(), "platform.sqlite.error.select-body-files");
  }
  const std::vector<SqlValue> args{origin.String(), origin.String()};
  return CollectRefs(*connection, ExchangeRefsSQL("(? = '' OR origin = ?)"), Thrice(args));
}

}  // namespace dravo::sqlite
