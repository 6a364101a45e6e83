#pragma once

// Helpers of the exchange store's tests: a store over a fresh database file and exchanges that
// look like recorded traffic.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/summary.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite::testing {

inline const base::Context kBackground;

// 2025-03-05T07:08:09Z.
base::Time BaseTime();

// A completed proxied GET of https://host + target ("/users/7?x=1") answered 200 with a small
// JSON body, started `second` seconds after BaseTime.
traffic::Exchange NewExchange(std::string_view host, std::string_view target, int second = 0);

// A workspace database in a fresh folder with the exchange store over it.
class Store {
 public:
  Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const { return path_; }
  Database& db() { return db_; }
  ExchangeRepository& repo() { return repo_; }

  // Saves and fails the test on an error.
  std::vector<traffic::Record> Save(const std::vector<traffic::Exchange>& exchanges);
  // The first column of the first row of a statement, as an integer.
  std::int64_t Int(std::string_view sql);
  // The sqlite3 command line's output for the script, without the final line feed.
  std::string Sql(std::string_view script);
  // "ok" when both search indexes hold exactly what the rows they are made from hold, else the
  // library's complaint. Runs on the store's own connections, where the index can read its
  // documents.
  std::string IndexCheck();
  // The sequences a filter lists, in list order.
  std::vector<std::int64_t> Listed(const traffic::Filter& filter);

 private:
  TempDir dir_;
  std::string path_;
  Database db_;
  ExchangeRepository repo_;
};

}  // namespace dravo::sqlite::testing
