#include <fmt/format.h>

#include "base/quote.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kGetExchangeList = "platform.sqlite.error.get-exchange-list";
constexpr std::string_view kIterateExchanges = "platform.sqlite.error.iterate-exchanges";
constexpr std::string_view kCountFound = "platform.sqlite.error.count-found-exchanges";
constexpr std::string_view kBuildHostSummary = "platform.sqlite.error.build-host-summary";
constexpr std::string_view kReadHostSummary = "platform.sqlite.error.read-host-summary";
constexpr std::string_view kParseLastTime = "platform.sqlite.error.parse-last-request-time";
constexpr std::string_view kIterateHostSummary = "platform.sqlite.error.iterate-host-summary";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key,
                                     l10n::Args args = {}) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key), std::move(args)));
}

// Rows a search tests one by one before it turns to the indexes.
constexpr std::int64_t kRecentWindow = 16384;

l10n::Result<std::vector<traffic::Summary>> Summaries(
    Connection& connection, const ListQuery& query,
    const ExchangeRepository::MarkReport& unreadable_mark) {
  auto statement = connection.Prepare(query.sql);
  if (!statement) return Wrapped(statement.error(), kGetExchangeList);
  BindValues(*statement, query.args);
  std::vector<traffic::Summary> out;
  for (bool first = true;; first = false) {
    auto row = statement->Step();
    if (!row) return Wrapped(row.error(), first ? kGetExchangeList : kIterateExchanges);
    if (!*row) break;
    std::optional<l10n::Error> unreadable;
    auto summary = ScanSummary(*statement, &unreadable);
    if (!summary) return std::unexpected(summary.error());
    if (unreadable && unreadable_mark) unreadable_mark(summary->id, *unreadable);
    out.push_back(std::move(*summary));
  }
  return out;
}

}  // namespace

l10n::Result<std::vector<traffic::Summary>> ExchangeRepository::List(
    const base::Context& ctx, const traffic::Filter& filter) {
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kGetExchangeList);
  if (!filter.search.empty()) {
    // A search that many of the newest rows match fills its page from them faster than the
    // indexes can list every match; one that few match goes through the indexes.
    auto recent =
        Summaries(*connection, BuildRecentListQuery(filter, kRecentWindow), unreadable_mark_);
    if (!recent || recent->size() == static_cast<std::size_t>(ListLimit(filter))) return recent;
  }
  return Summaries(*connection, BuildListQuery(filter), unreadable_mark_);
}

l10n::Result<std::int64_t> ExchangeRepository::Total(const base::Context& ctx,
                                                     const traffic::Filter& filter) {
  traffic::Filter counted = filter;
  counted.before_sequence = 0;
  auto conditions = BuildConditions(counted);
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kCountFound);
  auto statement = connection->Prepare("SELECT count(*) FROM exchanges" + conditions.Where());
  if (!statement) return Wrapped(statement.error(), kCountFound);
  BindValues(*statement, conditions.args);
  auto row = statement->Step();
  if (!row) return Wrapped(row.error(), kCountFound);
  if (!*row) return Wrapped(l10n::Error::Plain("no count"), kCountFound);
  return statement->Int(0);
}

l10n::Result<std::vector<traffic::Endpoint>> ExchangeRepository::Endpoints(
    const base::Context& ctx, const traffic::Filter& filter) {
  traffic::Filter grouped = filter;
  grouped.before_sequence = 0;
  auto query = BuildEndpointsQuery(grouped);
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kBuildHostSummary);
  auto statement = connection->Prepare(query.sql);
  if (!statement) return Wrapped(statement.error(), kBuildHostSummary);
  BindValues(*statement, query.args);
  std::vector<traffic::Endpoint> out;
  for (bool first = true;; first = false) {
    auto row = statement->Step();
    if (!row) return Wrapped(row.error(), first ? kBuildHostSummary : kIterateHostSummary);
    if (!*row) break;
    RowReader r(*statement);
    traffic::Endpoint endpoint;
    endpoint.host = r.Text(0);
    endpoint.endpoint_template = r.Text(1);
    endpoint.method = r.Text(2);
    endpoint.path = r.Text(3);
    endpoint.count = r.Int(4);
    endpoint.failures = r.Int(5);
    std::string last_at = r.Text(7);
    if (r.error()) return Wrapped(*r.error(), kReadHostSummary);
    auto parsed = base::ParseTime(last_at);
    if (!parsed) {
      return Wrapped(
          l10n::Error::Plain(fmt::format("parsing time {} as RFC 3339", base::Quote(last_at))),
          kParseLastTime, {{"path", endpoint.path}});
    }
    endpoint.last_at = *parsed;
    out.push_back(std::move(endpoint));
  }
  return out;
}

}  // namespace dravo::sqlite
