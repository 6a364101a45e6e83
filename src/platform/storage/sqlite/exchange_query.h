#pragma once

// Statement fragments of the exchange store that other stores of the package share: bound
// values of statements built at run time, condition building, and the reading of list and
// detail rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "domain/traffic/filter.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"
#include "platform/storage/sqlite/connection.h"
#include "platform/storage/sqlite/statement.h"

namespace dravo::sqlite {

class Database;

// A value bound to one "?" of a statement whose text depends on its input.
using SqlValue = std::variant<std::int64_t, std::string>;

// Binds the values to the parameters first, first + 1, ...
void BindValues(Statement& statement, const std::vector<SqlValue>& values, int first = 1);

// n question marks joined by commas ("?,?,?").
std::string Placeholders(std::size_t n);

// The text as a LIKE pattern of itself under ESCAPE '\': "\", "%" and "_" escaped.
std::string EscapeLike(std::string_view text);

// The conditions a filter puts on `exchanges`, in a fixed order, with their arguments in order.
struct Conditions {
  std::vector<std::string> terms;
  std::vector<SqlValue> args;

  // " WHERE " and the terms joined by " AND "; empty without terms.
  std::string Where() const;
};
// How a search finds its rows. kIndexed reads the host and path trigrams and the full-text
// index and touches only matching rows; kScan tests the host and path of each row it reaches,
// which is cheaper when many of the newest rows match. Both select the same rows.
enum class SearchPlan { kIndexed, kScan };
Conditions BuildConditions(const traffic::Filter& filter, SearchPlan plan = SearchPlan::kIndexed);

// The statement of a list page and its arguments, the row limit last.
struct ListQuery {
  std::string sql;
  std::vector<SqlValue> args;
};
ListQuery BuildListQuery(const traffic::Filter& filter);
// The rows a list page holds at most.
int ListLimit(const traffic::Filter& filter);
// The same page of a search found among the newest `window` rows below the page's upper bound
// alone, by the scan plan: when it comes back full it is the page itself.
ListQuery BuildRecentListQuery(const traffic::Filter& filter, std::int64_t window);
// The grouped statement of the endpoint summary: host, template, method, the latest path, count,
// failures, the latest start key and that exchange's start time.
ListQuery BuildEndpointsQuery(const traffic::Filter& filter);

// Reads the columns of the current row the way the records need them. A value the field cannot
// take (a text where a number belongs, NULL for a text) is an error; the first one is kept.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  std::int64_t Int(int column);
  double Real(int column);
  bool Flag(int column) { return Int(column) != 0; }
  std::string Text(int column);
  // NULL gives nothing.
  std::optional<std::string> NullableText(int column);
  // The bytes of a BLOB (or a text); NULL gives none.
  std::string Bytes(int column);

  const std::optional<l10n::Error>& error() const { return error_; }

 private:
  void Fail(int column, std::string_view what);

  const Statement& statement_;
  std::optional<l10n::Error> error_;
};

// The columns a list row is read from, in the order ScanSummary reads them.
extern const std::string_view kSummaryColumns;
// With `unreadable_mark`, a contract mark text that cannot be decoded reads as no mark and its
// error lands there; without, it fails the row.
l10n::Result<traffic::Summary> ScanSummary(const Statement& statement,
                                           std::optional<l10n::Error>* unreadable_mark = nullptr);

// Every statement whose rows ScanDetail reads begins with this text, followed by " FROM
// exchanges" and the rest.
extern const std::string_view kDetailColumns;
l10n::Result<traffic::Detail> ScanDetail(const Statement& statement);

// Runs a statement that begins with kDetailColumns and reads its rows in order.
l10n::Result<std::vector<traffic::Detail>> SelectDetails(const base::Context& ctx, Database& db,
                                                         std::string_view sql,
                                                         const std::vector<SqlValue>& args,
                                                         std::size_t expected);

// The first column of every row as text, in row order.
l10n::Result<std::vector<std::string>> CollectRefs(Connection& connection, std::string_view sql,
                                                   const std::vector<SqlValue>& args);

// The non-empty request, response and upstream body-file names of the exchanges a condition
// selects; the condition's arguments are bound once per branch, three times in all.
std::string ExchangeRefsSQL(std::string_view where);
// Takes the hosts and paths of the exchanges a condition selects out of their trigram index; run
// before the rows go.
std::string ForgetPlacesSQL(std::string_view condition);

// The identifiers as one JSON array of strings, for "IN (SELECT value FROM json_each(?))".
l10n::Result<std::string> IdList(const std::vector<traffic::ID>& ids);

// The count with its paths; a count of 0 leaves the stored text unread.
l10n::Result<traffic::EmbeddedJSON> DecodeEmbeddedJSON(std::int64_t count, std::string_view paths);

}  // namespace dravo::sqlite
