/*
 * Gives the exchange store's tests a database of their own, typical exchanges to put in it, and
 * short ways to look inside. Store opens a database in its own temporary folder and lays the
 * repository over it, so tests share no rows. Save and Listed go through the repository and report
 * an error as a test failure, while Int and opening the database throw.
 */
#include "platform/storage/sqlite/exchange_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "domain/traffic/id.h"

namespace dravo::sqlite::testing {
namespace {

// Throws because it runs in Store's initializer list, where a fatal gtest assertion can't be used.
Database OpenOrThrow(const std::string& path) {
  auto db = Database::Open(kBackground, DefaultOptions(path));
  if (!db) throw std::runtime_error(db.error().Message());
  return std::move(*db);
}

}  // namespace

base::Time BaseTime() { return *base::ParseTime("2025-03-05T07:08:09Z"); }

traffic::Exchange NewExchange(std::string_view host, std::string_view target, int second) {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateCompleted;
  e.client.address = "127.0.0.1:51514";
  e.server.address = "93.184.216.34:443";
  e.request.method = "GET";
  traffic::URL url;
  url.scheme = "https";
  url.host = std::string(host);
  // Splits the target at the first '?': "/users/7?x=1" gives the path "/users/7" and the query
  // "x=1". Without a '?', substr up to npos takes the whole target as the path.
  auto q = target.find('?');
  url.SetEscapedPath(target.substr(0, q));
  if (q != std::string_view::npos) url.raw_query = std::string(target.substr(q + 1));
  e.request.url = url;
  e.request.proto = "HTTP/1.1";
  e.request.headers = {{"Accept", {"application/json"}}, {"User-Agent", {"curl/7.88.1"}}};
  e.request.body.media_type.kind = traffic::kKindEmpty;
  e.request.body.storage = traffic::kStorageEmpty;
  traffic::Response response;
  response.status_code = 200;
  response.proto = "HTTP/1.1";
  response.headers = {{"Content-Type", {"application/json"}}};
  response.body.inline_bytes = R"({"ok":true})";
  response.body.size = static_cast<std::int64_t>(response.body.inline_bytes.size());
  response.body.media_type = {"application/json", "", traffic::kKindJSON};
  response.body.storage = traffic::kStorageInline;
  e.response = response;
  // Different `second` values give exchanges distinct start times in a known order.
  e.started_at = BaseTime() + std::chrono::seconds(second);
  e.timing.time_to_first_byte = 8'500'000;
  e.timing.total = 12'250'000;
  return e;
}

// Members are built in the order the class declares them, each from the one before: folder, path,
// database, repository. They go in reverse, so the folder outlives the database inside it.
Store::Store() : path_(dir_.File("workspace.db")), db_(OpenOrThrow(path_)), repo_(db_) {}

std::vector<traffic::Record> Store::Save(const std::vector<traffic::Exchange>& exchanges) {
  auto records = repo_.SaveBatch(kBackground, exchanges);
  EXPECT_TRUE(records) << records.error().Message();
  // After a failure the test goes on with an empty list, so callers should check the size before
  // they index it.
  return records ? std::move(*records) : std::vector<traffic::Record>{};
}

std::int64_t Store::Int(std::string_view sql) {
  auto connection = db_.Acquire(kBackground);
  if (!connection) throw std::runtime_error(connection.error().Message());
  auto statement = connection->Prepare(sql);
  if (!statement) throw std::runtime_error(statement.error().Message());
  auto row = statement->Step();
  // A failed step and a statement without rows both end here, so a returned 0 is a value that was
  // read.
  if (!row || !*row) throw std::runtime_error("no row: " + std::string(sql));
  return statement->Int(0);
}

std::string Store::Sql(std::string_view script) {
  std::string out = Sqlite3(path_, script);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Store::IndexCheck() {
  for (std::string_view table : {"exchange_search", "exchange_places"}) {
    // An FTS5 command, written as an insert into the column named after the table. Rank 1 makes it
    // compare the index with the content table too, not just check the index's own structure.
    auto done = db_.Exec(kBackground, fmt::format("INSERT INTO {0} ({0}, rank) VALUES "
                                                  "('integrity-check', 1)",
                                                  table));
    if (!done) return std::string(table) + ": " + done.error().Message();
  }
  return "ok";
}

std::vector<std::int64_t> Store::Listed(const traffic::Filter& filter) {
  std::vector<std::int64_t> out;
  auto rows = repo_.List(kBackground, filter);
  EXPECT_TRUE(rows) << rows.error().Message();
  if (!rows) return out;
  for (const auto& row : *rows) out.push_back(row.sequence);
  return out;
}

}  // namespace dravo::sqlite::testing
