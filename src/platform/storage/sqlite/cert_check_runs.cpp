/*
 * Keeps one certificate check snapshot per set in the cert_check_runs table. Saving replaces the
 * set's row as a whole; Snapshot reads one row with its report, while Headlines reads all rows
 * without it. Both reads go through ReadHeadline, which turns a wrongly typed number column into
 * an error. Database failures are wrapped under a message key that names the operation.
 */
#include "platform/storage/sqlite/cert_check_runs.h"

#include <string>
#include <string_view>

#include "domain/certcheck/errors.h"
#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kWrite = "platform.sqlite.error.write-certificate-check-snapshot";
constexpr std::string_view kRead = "platform.sqlite.error.read-certificate-check-snapshot";
constexpr std::string_view kReadAll = "platform.sqlite.error.read-certificate-check-results";
constexpr std::string_view kReadRow = "platform.sqlite.error.read-certificate-check-result";
constexpr std::string_view kIterate = "platform.sqlite.error.iterate-certificate-check-results";
constexpr std::string_view kDelete = "platform.sqlite.error.delete-certificate-check-snapshot";

// Returns std::unexpected, which converts to a Result of any value type, so the same helper serves
// every method here.
std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

// checked_at, version, tone and headline from `first` on; false when a number is not one.
bool ReadHeadline(const Statement& row, int first, certcheck::Snapshot& out) {
  // SQLite can hold text in a column declared as a number and would convert it on reading, "abc"
  // becoming 0. Checking the stored type first keeps such a row from passing as a check made at
  // time zero.
  if (row.Type(first) != ColumnType::kInteger || row.Type(first + 1) != ColumnType::kInteger) {
    return false;
  }
  out.checked_at = base::FromUnixMillis(row.Int(first));
  out.version = static_cast<int>(row.Int(first + 1));
  out.tone = certcheck::Tone(row.Text(first + 2));
  out.headline = row.Text(first + 3);
  return true;
}

}  // namespace

l10n::Result<void> CertCheckRepository::ForgetSnapshots(const base::Context& ctx,
                                                        const std::vector<certcheck::SetID>& ids) {
  // Nothing to delete, so no transaction is opened.
  if (ids.empty()) return {};
  return database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    for (const certcheck::SetID& id : ids) {
      // An id without a row deletes nothing and counts as success. The first failing statement
      // leaves the loop, and its error is what the transaction body returns.
      auto done = tx.Exec("DELETE FROM cert_check_runs WHERE set_id = ?", id.String());
      if (!done) return Wrapped(done.error(), kDelete);
    }
    return {};
  });
}

// The snapshots returned have no report, because the query does not select it; Snapshot gives the
// full one.
l10n::Result<std::map<certcheck::SetID, certcheck::Snapshot>> CertCheckRepository::Headlines(
    const base::Context& ctx) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadAll);
  auto select = connection->Prepare(
      "SELECT set_id, checked_at, version, tone, headline FROM cert_check_runs");
  if (!select) return Wrapped(select.error(), kReadAll);
  std::map<certcheck::SetID, certcheck::Snapshot> out;
  // The flag separates a query that fails on its first step (kReadAll) from one that breaks after
  // rows were already read (kIterate).
  for (bool first = true;; first = false) {
    auto row = select->Step();
    if (!row) return Wrapped(row.error(), first ? kReadAll : kIterate);
    if (!*row) break;
    certcheck::Snapshot snapshot;
    // Filled before the numbers are checked, so that the error below can name the set.
    snapshot.set_id = certcheck::SetID(select->Text(0));
    // Column 0 is set_id here, so the headline columns start at 1. Snapshot does not select set_id
    // and passes 0. One bad row fails the whole call and is not silently left out.
    if (!ReadHeadline(*select, 1, snapshot)) {
      return Wrapped(l10n::Error::Plain("set " + snapshot.set_id.String() + ": not a number"),
                     kReadRow);
    }
    out.insert_or_assign(snapshot.set_id, std::move(snapshot));
  }
  return out;
}

l10n::Result<void> CertCheckRepository::SaveSnapshot(const base::Context& ctx,
                                                     const certcheck::Snapshot& snapshot) {
  // The upsert depends on set_id being unique. "excluded" is the row the INSERT tried to add; a
  // column missing from the SET list would keep its old value on a second save, mixing two checks
  // in one row.
  auto done = database_->Exec(
      ctx,
      "INSERT INTO cert_check_runs (set_id, checked_at, version, tone, headline, report) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (set_id) DO UPDATE SET "
      "checked_at = excluded.checked_at, version = excluded.version, tone = excluded.tone, "
      "headline = excluded.headline, report = excluded.report",
      snapshot.set_id.String(), base::UnixMillis(snapshot.checked_at),
      static_cast<std::int64_t>(snapshot.version), snapshot.tone.String(), snapshot.headline,
      std::string_view(snapshot.report));
  if (!done) return Wrapped(done.error(), kWrite);
  return {};
}

l10n::Result<certcheck::Snapshot> CertCheckRepository::Snapshot(const base::Context& ctx,
                                                                const certcheck::SetID& id) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kRead);
  auto select = connection->Prepare(
      "SELECT checked_at, version, tone, headline, report FROM cert_check_runs WHERE set_id = ?");
  if (!select) return Wrapped(select.error(), kRead);
  select->BindAll(id.String());
  auto row = select->Step();
  if (!row) return Wrapped(row.error(), kRead);
  // A set that has no row gets this error unwrapped, apart from the database failures, which carry
  // kRead.
  if (!*row) return std::unexpected(certcheck::kNoSnapshot);
  certcheck::Snapshot snapshot;
  snapshot.set_id = id;
  if (!ReadHeadline(*select, 0, snapshot)) {
    return Wrapped(l10n::Error::Plain("set " + id.String() + ": not a number"), kRead);
  }
  // The report follows the four headline columns, 0 to 3.
  snapshot.report = select->Text(4);
  return snapshot;
}

}  // namespace dravo::sqlite
