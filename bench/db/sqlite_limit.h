#pragma once

// The store's limit on this machine: every row the store saved, already encoded, copied out of
// the store's database and inserted into an empty twin of it (same schema, same connection
// settings) through the SQLite C API, one prepared statement per table and plain binds, all in
// one transaction. The rows are read a batch at a time in that transaction; only the inserts and
// the commit are timed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dravo::bench {

class SqliteLimit {
 public:
  // `twin` is an empty database the store's own migrations made; `source` the store's file.
  static std::unique_ptr<SqliteLimit> Open(const std::string& twin, const std::string& source,
                                           std::string& error);
  ~SqliteLimit();
  SqliteLimit(const SqliteLimit&) = delete;
  SqliteLimit& operator=(const SqliteLimit&) = delete;

  // Notes that the rows numbered first..last were saved.
  void Add(std::int64_t first, std::int64_t last) { batches_.emplace_back(first, last); }
  // Copies the rows noted out of the store and inserts them in one transaction; false with
  // `error` on failure.
  bool Insert(std::string& error);
  std::chrono::steady_clock::duration Spent() const { return spent_; }

 private:
  struct Impl;
  explicit SqliteLimit(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::vector<std::pair<std::int64_t, std::int64_t>> batches_;
  std::chrono::steady_clock::duration spent_{};
};

}  // namespace dravo::bench
