#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "l10n/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dravo::sqlite {

// Bytes bound as a BLOB; a plain text binds as TEXT.
struct Blob {
  std::string_view bytes;
};

// SQL NULL.
struct Null {};

// The storage class of a column's value in the current row.
enum class ColumnType { kInteger, kReal, kText, kBlob, kNull };

// One prepared statement of a leased connection. Values are bound to its "?" parameters by
// position from 1 and never spliced into the SQL text; columns are read by position from 0.
// It is valid while the connection lease that prepared it lives; when it goes, it is reset and
// handed back to that connection's statement cache.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // A failed binding is reported by the next Step or Run.
  Statement& Bind(int index, std::int64_t value);
  template <std::integral T>
  Statement& Bind(int index, T value) {
    return Bind(index, static_cast<std::int64_t>(value));
  }
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Statement& Bind(int index, Blob blob);
  Statement& Bind(int index, Null);
  template <class T>
  Statement& Bind(int index, const std::optional<T>& value) {
    return value ? Bind(index, *value) : Bind(index, Null{});
  }
  // Binds the values to the parameters 1, 2, ... in order.
  template <class... A>
  Statement& BindAll(const A&... values) {
    int index = 0;
    (Bind(++index, values), ...);
    return *this;
  }

  // One step: true when a row is ready, false when the statement has finished.
  l10n::Result<bool> Step();
  // Steps to the end, ignoring rows, and rewinds; gives the number of rows changed.
  l10n::Result<std::int64_t> Run();
  // Rewinds for another round; the bindings stay.
  void Reset();

  int ColumnCount() const;
  ColumnType Type(int column) const;
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  std::string Bytes(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use, const base::Context* context)
      : db_(db), stmt_(stmt), in_use_(in_use), context_(context) {}
  Statement& Bound(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* in_use_;                  // the cache entry's flag; null for a statement outside the cache
  const base::Context* context_;  // the lease's
  std::optional<l10n::Error> bind_error_;
};

}  // namespace dravo::sqlite
