#include <fmt/format.h>

#include "domain/traffic/errors.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kGetExchange = "platform.sqlite.error.get-exchange";
constexpr std::string_view kCountExchanges = "platform.sqlite.error.count-exchanges";
constexpr std::string_view kFindBoundary = "platform.sqlite.error.find-boundary-latest-exchanges";
constexpr std::string_view kSetBookmark = "platform.sqlite.error.set-exchange-bookmark";
constexpr std::string_view kMeasureBookmarks = "platform.sqlite.error.measure-bookmarks";
constexpr std::string_view kDatabaseSize = "platform.sqlite.error.get-database-size";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key,
                                     l10n::Args args = {}) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key), std::move(args)));
}

// The stored bytes of a row: its texts as bytes and its bodies and failure text where present.
constexpr std::string_view kRowBytes =
    "length(CAST(host AS BLOB)) + length(CAST(path AS BLOB)) + "
    "length(CAST(request_headers AS BLOB)) + length(CAST(response_headers AS BLOB)) + "
    "length(CAST(response_trailers AS BLOB)) + length(CAST(upstream_headers AS BLOB)) + "
    "length(CAST(upstream_trailers AS BLOB)) + length(CAST(chaos_effects AS BLOB)) + "
    "coalesce(length(request_body), 0) + coalesce(length(response_body), 0) + "
    "coalesce(length(upstream_body), 0) + coalesce(length(CAST(failure_message AS BLOB)), 0)";

constexpr std::string_view kBookmarked = "bookmark <> '' AND (? = '' OR origin = ?)";

// One value of a one-row statement.
template <class... A>
l10n::Result<std::int64_t> Single(Connection& connection, std::string_view sql, const A&... args) {
  auto statement = connection.Prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->BindAll(args...);
  auto row = statement->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(l10n::Error::Plain("no row"));
  return statement->Int(0);
}

}  // namespace

l10n::Result<traffic::Detail> ExchangeRepository::Get(const base::Context& ctx,
                                                      const traffic::ID& id) {
  const l10n::Args args{{"exchange", id.String()}};
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kGetExchange, args);
  auto statement =
      connection->Prepare(fmt::format("{} FROM exchanges WHERE id = ?", kDetailColumns));
  if (!statement) return Wrapped(statement.error(), kGetExchange, args);
  statement->Bind(1, id.String());
  auto row = statement->Step();
  if (!row) return Wrapped(row.error(), kGetExchange, args);
  if (!*row) return std::unexpected(traffic::kExchangeNotFound);
  auto detail = ScanDetail(*statement);
  if (!detail) return Wrapped(detail.error(), kGetExchange, args);
  return detail;
}

l10n::Result<std::int64_t> ExchangeRepository::Count(const base::Context& ctx,
                                                     const traffic::Origin& origin) {
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kCountExchanges);
  auto count = Single(*connection, "SELECT count(*) FROM exchanges WHERE ? = '' OR origin = ?",
                      origin.String(), origin.String());
  if (!count) return Wrapped(count.error(), kCountExchanges);
  return count;
}

l10n::Result<std::int64_t> ExchangeRepository::Boundary(const base::Context& ctx,
                                                        const traffic::Origin& origin, int count) {
  const l10n::Args args{{"count", count}};
  int offset = count < 0 ? 0 : count;
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kFindBoundary, args);
  auto statement = connection->Prepare(
      "SELECT sequence FROM exchanges WHERE ? = '' OR origin = ? ORDER BY sequence DESC LIMIT 1 "
      "OFFSET ?");
  if (!statement) return Wrapped(statement.error(), kFindBoundary, args);
  statement->BindAll(origin.String(), origin.String(), offset);
  auto row = statement->Step();
  if (!row) return Wrapped(row.error(), kFindBoundary, args);
  if (!*row) return 0;
  return statement->Int(0);
}

l10n::Result<void> ExchangeRepository::SetBookmark(const base::Context& ctx,
                                                   const std::vector<traffic::ID>& ids,
                                                   const traffic::Bookmark& bookmark) {
  const l10n::Args args{{"count", static_cast<std::int64_t>(ids.size())}};
  auto list = IdList(ids);
  if (!list) return Wrapped(list.error(), kSetBookmark, args);
  auto changed = db_->Exec(
      ctx, "UPDATE exchanges SET bookmark = ? WHERE id IN (SELECT value FROM json_each(?))",
      bookmark.String(), *list);
  if (!changed) return Wrapped(changed.error(), kSetBookmark, args);
  if (*changed == 0) return std::unexpected(traffic::kExchangeNotFound);
  return {};
}

l10n::Result<traffic::BookmarkUsage> ExchangeRepository::Bookmarks(const base::Context& ctx,
                                                                   const traffic::Origin& origin) {
  const std::string& o = origin.String();
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kMeasureBookmarks);
  traffic::BookmarkUsage usage;
  {
    auto statement = connection->Prepare(fmt::format(
        "SELECT count(*), coalesce(sum({}), 0) FROM exchanges WHERE {}", kRowBytes, kBookmarked));
    if (!statement) return Wrapped(statement.error(), kMeasureBookmarks);
    statement->BindAll(o, o);
    auto row = statement->Step();
    if (!row) return Wrapped(row.error(), kMeasureBookmarks);
    if (!*row) return Wrapped(l10n::Error::Plain("no row"), kMeasureBookmarks);
    usage.count = statement->Int(0);
    usage.bytes = statement->Int(1);
  }
  if (usage.count == 0) return traffic::BookmarkUsage{};
  auto messages = Single(*connection,
                         fmt::format("SELECT coalesce(sum(length(body)), 0) FROM exchange_messages "
                                     "WHERE exchange_id IN (SELECT id FROM exchanges WHERE {})",
                                     kBookmarked),
                         o, o);
  if (!messages) return Wrapped(messages.error(), kMeasureBookmarks);
  usage.bytes += *messages;
  auto refs = CollectRefs(
      *connection,
      fmt::format("SELECT request_body_ref FROM exchanges WHERE {0} AND request_body_ref <> '' "
                  "UNION ALL SELECT response_body_ref FROM exchanges WHERE {0} AND "
                  "response_body_ref <> '' UNION ALL SELECT upstream_body_ref FROM exchanges "
                  "WHERE {0} AND upstream_body_ref <> ''",
                  kBookmarked),
      {o, o, o, o, o, o});
  if (!refs) return std::unexpected(refs.error());
  usage.refs = std::move(*refs);
  return usage;
}

l10n::Result<std::int64_t> ExchangeRepository::StorageBytes(const base::Context& ctx) {
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kDatabaseSize);
  auto pages = Single(*connection, "PRAGMA page_count");
  if (!pages) return Wrapped(pages.error(), kDatabaseSize);
  auto free = Single(*connection, "PRAGMA freelist_count");
  if (!free) return Wrapped(free.error(), kDatabaseSize);
  auto size = Single(*connection, "PRAGMA page_size");
  if (!size) return Wrapped(size.error(), kDatabaseSize);
  return (*pages - *free) * *size;
}

void ExchangeRepository::ReleaseMemory() { db_->ReleaseMemory(); }

}  // namespace dravo::sqlite
