#include "platform/storage/sqlite/monitoring_dictionary.h"

#include <functional>

#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadChecks = "platform.sqlite.error.read-checks";
constexpr std::string_view kWriteCheck = "platform.sqlite.error.write-check";

l10n::Error Wrapped(l10n::Error cause, std::string_view key) {
  return l10n::Error::Wrap(std::move(cause), std::string(key));
}

// Calls `row` with the first two columns of every row of the query.
l10n::Result<void> ScanPairs(
    Database& database, const base::Context& ctx, std::string_view sql,
    const std::function<void(std::int64_t, std::string, std::int64_t)>& row) {
  auto connection = database.Acquire(ctx);
  if (!connection) return std::unexpected(Wrapped(connection.error(), kReadChecks));
  auto statement = connection->Prepare(sql);
  if (!statement) return std::unexpected(Wrapped(statement.error(), kReadChecks));
  const bool third = statement->ColumnCount() > 2;
  for (;;) {
    auto step = statement->Step();
    if (!step) return std::unexpected(Wrapped(step.error(), kReadChecks));
    if (!*step) return {};
    row(statement->Int(0), statement->Text(1), third ? statement->Int(2) : 0);
  }
}

// Runs an insert that returns the number of the (new or existing) row.
template <class... A>
l10n::Result<std::int64_t> InsertReturning(Database& database, const base::Context& ctx,
                                           std::string_view sql, const A&... values) {
  auto connection = database.Acquire(ctx);
  if (!connection) return std::unexpected(Wrapped(connection.error(), kWriteCheck));
  auto statement = connection->Prepare(sql);
  if (!statement) return std::unexpected(Wrapped(statement.error(), kWriteCheck));
  statement->BindAll(values...);
  auto step = statement->Step();
  if (!step) return std::unexpected(Wrapped(step.error(), kWriteCheck));
  if (!*step) return std::unexpected(Wrapped(l10n::Error::Plain("no row returned"), kWriteCheck));
  const std::int64_t number = statement->Int(0);
  if (auto rest = statement->Run(); !rest)
    return std::unexpected(Wrapped(rest.error(), kWriteCheck));
  return number;
}

}  // namespace

l10n::Result<void> MonitorDictionary::Load(const base::Context& ctx) {
  if (loaded_) return {};
  auto keys = ScanPairs(*database_, ctx, "SELECT \"key\", monitor_id FROM monitor_keys",
                        [&](std::int64_t key, std::string id, std::int64_t) {
                          uptime::TargetID target(std::move(id));
                          keys_[target] = key;
                          monitors_[key] = std::move(target);
                        });
  if (!keys) return keys;
  auto terms = ScanPairs(*database_, ctx, "SELECT term, value, kind FROM monitor_terms",
                         [&](std::int64_t term, std::string value, std::int64_t kind) {
                           terms_[{static_cast<int>(kind), value}] = term;
                           values_[term] = std::move(value);
                         });
  if (!terms) return terms;
  loaded_ = true;
  return {};
}

l10n::Result<MonitorDictionary::Found> MonitorDictionary::MonitorKey(const base::Context& ctx,
                                                                     const uptime::TargetID& target,
                                                                     bool create) {
  std::lock_guard lock(mu_);
  if (auto loaded = Load(ctx); !loaded) return std::unexpected(loaded.error());
  if (auto it = keys_.find(target); it != keys_.end()) return Found{it->second, true};
  if (!create) return Found{};
  auto key = InsertReturning(*database_, ctx,
                             "INSERT INTO monitor_keys (monitor_id) VALUES (?)\n"
                             "ON CONFLICT (monitor_id) DO UPDATE SET monitor_id = "
                             "excluded.monitor_id RETURNING \"key\"",
                             target.String());
  if (!key) return std::unexpected(key.error());
  keys_[target] = *key;
  monitors_[*key] = target;
  return Found{*key, true};
}

l10n::Result<std::vector<std::int64_t>> MonitorDictionary::MonitorKeys(
    const base::Context& ctx, const std::vector<uptime::TargetID>& targets) {
  std::vector<std::int64_t> keys;
  for (const auto& target : targets) {
    auto key = MonitorKey(ctx, target, false);
    if (!key) return std::unexpected(key.error());
    if (key->found) keys.push_back(key->key);
  }
  return keys;
}

l10n::Result<std::int64_t> MonitorDictionary::Term(const base::Context& ctx, int kind,
                                                   const std::string& value) {
  if (value.empty()) return 0;
  std::lock_guard lock(mu_);
  if (auto loaded = Load(ctx); !loaded) return std::unexpected(loaded.error());
  if (auto it = terms_.find({kind, value}); it != terms_.end()) return it->second;
  auto term = InsertReturning(*database_, ctx,
                              "INSERT INTO monitor_terms (kind, value) VALUES (?, ?)\n"
                              "ON CONFLICT (kind, value) DO UPDATE SET value = excluded.value "
                              "RETURNING term",
                              static_cast<std::int64_t>(kind), value);
  if (!term) return std::unexpected(term.error());
  terms_[{kind, value}] = *term;
  values_[*term] = value;
  return *term;
}

MonitorDictionary::Found MonitorDictionary::KnownTerm(const base::Context& ctx, int kind,
                                                      const std::string& value) {
  std::lock_guard lock(mu_);
  if (!Load(ctx)) return Found{};
  if (auto it = terms_.find({kind, value}); it != terms_.end()) return Found{it->second, true};
  return Found{};
}

std::string MonitorDictionary::TermValue(const base::Context& ctx, std::int64_t term) {
  if (term == 0) return {};
  std::lock_guard lock(mu_);
  if (auto it = values_.find(term); it != values_.end()) return it->second;
  auto connection = database_->Acquire(ctx);
  if (!connection) return {};
  auto statement = connection->Prepare("SELECT value, kind FROM monitor_terms WHERE term = ?");
  if (!statement) return {};
  statement->BindAll(term);
  auto step = statement->Step();
  if (!step || !*step) return {};
  std::string value = statement->Text(0);
  terms_[{static_cast<int>(statement->Int(1)), value}] = term;
  values_[term] = value;
  return value;
}

l10n::Result<MonitorDictionary::Snapshot> MonitorDictionary::Take(const base::Context& ctx) {
  std::lock_guard lock(mu_);
  if (auto loaded = Load(ctx); !loaded) return std::unexpected(loaded.error());
  return Snapshot{monitors_, values_};
}

std::string MonitorDictionary::ValueOf(const base::Context& ctx, const Snapshot& snapshot,
                                       std::int64_t term) {
  if (term == 0) return {};
  if (auto it = snapshot.values.find(term); it != snapshot.values.end()) return it->second;
  return TermValue(ctx, term);
}

void MonitorDictionary::ForgetKey(const uptime::TargetID& target) {
  std::lock_guard lock(mu_);
  if (auto it = keys_.find(target); it != keys_.end()) {
    monitors_.erase(it->second);
    keys_.erase(it);
  }
}

}  // namespace dravo::sqlite
