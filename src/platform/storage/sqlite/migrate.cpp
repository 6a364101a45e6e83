/*
 * Brings a database's schema up to date from numbered SQL scripts. Migrate reads the versions
 * recorded in schema_migrations, has LoadMigrations turn the files into steps sorted by number,
 * and passes each step not yet recorded to Apply. Apply runs the script and records its version in
 * one transaction, so that both take effect together. The first failure ends the run: steps
 * committed before it stay, and the next run skips them.
 */
#include "platform/storage/sqlite/migrate.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "base/quote.h"
#include "embedded/dravo_platform_storage_sqlite_migrations.h"
#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kFolder = "migrations/";
constexpr std::string_view kSuffix = ".sql";

l10n::Error Failed(std::string_view key, l10n::Args args = {}) {
  return l10n::Error::New(std::string(key), std::move(args));
}

l10n::Error Failed(const l10n::Error& cause, std::string_view key, l10n::Args args = {}) {
  return l10n::Error::Wrap(cause, std::string(key), std::move(args));
}

// A decimal integer with an optional sign, as the number of a step.
l10n::Result<std::int64_t> ParseNumber(std::string_view text) {
  auto syntax = [&] {
    return l10n::Error::Plain("parsing " + base::Quote(text) + ": invalid syntax");
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::unexpected(syntax());
  // Accumulated as a negative number, which reaches one further than the positive range.
  std::int64_t value = 0;
  // Remembered rather than returned at once, so that a wrong character later in the text is still
  // reported as a syntax error.
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(syntax());
    int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
    // which gives the exact bound: at -922337203685477580 a digit 8 still fits and reaches the
    // minimum, while a 9 doesn't.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) overflow = true;
    if (!overflow) value = value * 10 - digit;
  }
  // The minimum has no positive counterpart: "-9223372036854775808" is valid, but the same digits
  // without the minus are out of range, and negating the value below would overflow.
  if (!overflow && !negative && value == std::numeric_limits<std::int64_t>::min()) overflow = true;
  if (overflow) {
    return std::unexpected(
        l10n::Error::Plain("parsing " + base::Quote(text) + ": value out of range"));
  }
  return negative ? value : -value;
}

}  // namespace

// Splits at the first underscore, so the name may contain more of them: "0002_add_index.sql" gives
// version 2 and name "add_index". Leading zeros don't count. A name without an underscore, or with
// nothing before it, is an error.
l10n::Result<MigrationName> ParseMigrationName(std::string_view file_name) {
  std::string_view rest = file_name;
  if (rest.ends_with(kSuffix)) rest.remove_suffix(kSuffix.size());
  auto cut = rest.find('_');
  if (cut == std::string_view::npos) {
    return std::unexpected(Failed("platform.sqlite.error.migration-name-must-look-like",
                                  {{"name", std::string(file_name)}}));
  }
  auto number = ParseNumber(rest.substr(0, cut));
  if (!number) {
    return std::unexpected(Failed(number.error(),
                                  "platform.sqlite.error.migration-number-not-number",
                                  {{"name", std::string(file_name)}}));
  }
  return MigrationName{*number, std::string(rest.substr(cut + 1))};
}

l10n::Result<std::vector<Migration>> LoadMigrations(std::span<const base::EmbeddedFile> files) {
  // The folder's entries in name order; deeper files stand for sub-folders and are skipped.
  std::map<std::string_view, std::string_view> entries;
  // Tells a missing folder, which is an error, from a folder without scripts, which gives an empty
  // list of steps.
  bool folder = false;
  for (const auto& file : files) {
    if (!file.name.starts_with(kFolder)) continue;
    folder = true;
    auto entry = file.name.substr(kFolder.size());
    if (entry.find('/') != std::string_view::npos) continue;
    entries.emplace(entry, file.data);
  }
  if (!folder) {
    return std::unexpected(Failed(l10n::Error::Plain("open migrations: file does not exist"),
                                  "platform.sqlite.error.read-migrations-folder"));
  }

  std::vector<Migration> steps;
  // Maps each number to the file that used it first, so the error can name both. "2_a.sql" and
  // "02_b.sql" clash here although their names differ. The views point into `files`, which has to
  // outlive this call.
  std::map<std::int64_t, std::string_view> seen;
  for (const auto& [entry, data] : entries) {
    if (!entry.ends_with(kSuffix)) continue;
    auto parsed = ParseMigrationName(entry);
    if (!parsed) return std::unexpected(parsed.error());
    auto [first, fresh] = seen.emplace(parsed->version, entry);
    if (!fresh) {
      return std::unexpected(Failed("platform.sqlite.error.migration-number-used-files",
                                    {{"version", std::to_string(parsed->version)},
                                     {"first", std::string(first->second)},
                                     {"second", std::string(entry)}}));
    }
    steps.push_back(Migration{parsed->version, std::move(parsed->name), std::string(data)});
  }
  // Entries come in text order, where "10_b.sql" stands before "2_a.sql", but steps have to run in
  // numeric order.
  std::sort(steps.begin(), steps.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
  return steps;
}

std::span<const base::EmbeddedFile> CompiledMigrations() { return embedded::Files(); }

l10n::Result<void> Database::Migrate(const base::Context& ctx) {
  return Migrate(ctx, CompiledMigrations());
}

l10n::Result<void> Database::Migrate(const base::Context& ctx,
                                     std::span<const base::EmbeddedFile> files) {
  // Versions already recorded. Membership decides, not the highest number, so a step added later
  // with a lower number still runs.
  std::set<std::int64_t> applied;
  {
    // Given back before the steps run, so that a pool of one connection can run them.
    auto connection = Acquire(ctx);
    if (!connection) {
      return std::unexpected(
          Failed(connection.error(), "platform.sqlite.error.create-schema-version-table"));
    }
    auto created = connection->Exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        "version INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL, "
        "applied_at TEXT NOT NULL DEFAULT (datetime('now')))");
    if (!created) {
      return std::unexpected(
          Failed(created.error(), "platform.sqlite.error.create-schema-version-table"));
    }
    auto rows = connection->Prepare("SELECT version FROM schema_migrations");
    if (!rows) {
      return std::unexpected(Failed(rows.error(), "platform.sqlite.error.read-applied-migrations"));
    }
    for (;;) {
      // Step has three outcomes: an error, true for a row and false at the end.
      auto row = rows->Step();
      if (!row) {
        return std::unexpected(
            Failed(row.error(), "platform.sqlite.error.iterate-applied-migrations"));
      }
      if (!*row) break;
      // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a table made elsewhere
      // may hold versions of another type. Such a value stops the migration instead of being taken
      // for some number.
      if (rows->Type(0) != ColumnType::kInteger) {
        auto cause = l10n::Error::Plain("the stored version " + base::Quote(rows->Text(0)) +
                                        " isn't an integer");
        return std::unexpected(Failed(cause, "platform.sqlite.error.read-migration-number"));
      }
      applied.insert(rows->Int(0));
    }
  }

  // All files are parsed before the first step runs, so a bad name or a number used twice leaves
  // the schema untouched apart from the version table.
  auto steps = LoadMigrations(files);
  if (!steps) return std::unexpected(steps.error());
  for (const auto& step : *steps) {
    if (applied.contains(step.version)) continue;
    // Later steps may build on this one, so none of them runs after a failure.
    if (auto done = Apply(ctx, step.version, step.name, step.script); !done) return done;
  }
  return {};
}

l10n::Result<void> Database::Apply(const base::Context& ctx, std::int64_t version,
                                   const std::string& name, std::string_view script) {
  const std::string number = std::to_string(version);
  auto tx = Begin(ctx);
  if (!tx) {
    return std::unexpected(
        Failed(tx.error(), "platform.sqlite.error.start-migration", {{"version", number}}));
  }
  // Rolls back and returns the error to report. If the rollback fails too, both errors are joined,
  // so the cause of the failed step isn't lost.
  auto undo = [&](l10n::Error error) {
    if (auto rolled = tx->Rollback(); !rolled) {
      return l10n::Error::Join(
          {error, Failed(rolled.error(), "platform.sqlite.error.roll-back-transaction")});
    }
    return error;
  };
  if (auto ran = tx->ExecScript(script); !ran) {
    return std::unexpected(undo(Failed(ran.error(), "platform.sqlite.error.run-migration",
                                       {{"version", number}, {"name", name}})));
  }
  // Uses the same transaction as the script. Recorded separately, a stop between the two could
  // leave a step that ran but would run again next time. `applied_at` comes from the column's
  // default.
  auto recorded = tx->Exec("INSERT INTO schema_migrations (version, name) VALUES (?, ?)", version,
                           std::string_view(name));
  if (!recorded) {
    return std::unexpected(
        undo(Failed(recorded.error(), "platform.sqlite.error.record-migration-applied",
                    {{"version", number}})));
  }
  if (auto committed = tx->Commit(); !committed) {
    return std::unexpected(
        Failed(committed.error(), "platform.sqlite.error.commit-migration", {{"version", number}}));
  }
  return {};
}

}  // namespace dravo::sqlite
