// Accepting and undoing drifts in the workspace database, and the current marks of the
// exchanges that follow each step.

#include <algorithm>
#include <optional>
#include <set>

#include "domain/contract/acceptance.h"
#include "domain/contract/errors.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/contract_rows.h"
#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {
namespace {

using namespace contracts;

constexpr std::string_view kAccept = "platform.sqlite.error.accept-contract-change";
constexpr std::string_view kUndo = "platform.sqlite.error.undo-contract-change";

// What one accept or undo works on.
struct EventScope {
  std::int64_t contract_id = 0;
  // Every event of the contract, newest first.
  std::vector<contract::Event> history;
  contract::Event event;
  std::vector<contract::BaselineField> fields;
};

l10n::Result<EventScope> LoadScope(Transaction& tx, std::int64_t event) {
  EventScope scope;
  auto owner =
      IDOf(tx.connection(), kEventContract, event,
           l10n::Error::Wrap(contract::kEventNotFound, std::string(kReadEvents)), kReadEvents);
  if (!owner) return std::unexpected(owner.error());
  scope.contract_id = *owner;
  auto key = KeyOf(tx.connection(), scope.contract_id);
  if (!key) return std::unexpected(key.error());
  auto history = LoadEvents(tx.connection(), "contract_id = ?", scope.contract_id, *key);
  if (!history) return std::unexpected(history.error());
  scope.history = std::move(*history);
  auto it = std::find_if(scope.history.begin(), scope.history.end(),
                         [&](const contract::Event& e) { return e.id == event; });
  if (it == scope.history.end()) return std::unexpected(contract::kEventNotFound);
  scope.event = *it;
  auto fields = LoadFields(tx.connection(), scope.contract_id);
  if (!fields) return std::unexpected(fields.error());
  scope.fields = std::move(*fields);
  return scope;
}

// Upserts the field rows whose paths changed; their type rows stay as they are.
l10n::Result<void> SaveChangedFields(Transaction& tx, std::int64_t contract,
                                     const std::vector<contract::BaselineField>& fields,
                                     const std::vector<std::string>& paths) {
  const std::set<std::string> changed(paths.begin(), paths.end());
  for (const auto& field : fields) {
    if (!changed.contains(field.path)) continue;
    if (auto saved = SaveField(tx, contract, field, {}); !saved) return saved;
  }
  return {};
}

l10n::Result<std::vector<contract::ExchangeMark>> FoundMarks(Transaction& tx, std::int64_t event) {
  auto s = tx.Prepare(
      "SELECT id, contract_found, contract_found_diff FROM exchanges "
      "WHERE contract_event_id = ? AND contract_found > 0");
  if (!s) return Wrapped(s.error(), kReadMark);
  s->Bind(1, event);
  std::vector<contract::ExchangeMark> marks;
  std::optional<l10n::Error> bad;
  auto read = EachRow(*s, kReadMark, [&](Statement& r) {
    if (bad) return;
    auto paths = DecodeMarkText(r.Text(2));
    if (!paths) {
      bad = paths.error();
      return;
    }
    marks.push_back({r.Text(0), event, static_cast<int>(r.Int(1)), std::move(*paths)});
  });
  if (!read) return std::unexpected(read.error());
  if (bad) return Wrapped(*bad, kReadMark);
  return marks;
}

// Rewrites the current mark of every exchange found deviating in the event.
l10n::Result<contract::Outcome> RefreshMarks(Transaction& tx, std::int64_t contract,
                                             std::int64_t event) {
  auto key = KeyOf(tx.connection(), contract);
  if (!key) return std::unexpected(key.error());
  auto events = LoadEvents(tx.connection(), "id = ?", event, *key);
  if (!events) return std::unexpected(events.error());
  if (events->empty()) return std::unexpected(contract::kEventNotFound);
  auto found = FoundMarks(tx, event);
  if (!found) return std::unexpected(found.error());
  contract::Outcome outcome{contract, event, {}};
  for (const auto& mark : *found) {
    const contract::ExchangeMark current = contract::Remark(events->front(), mark).Limited();
    std::string text = "[]";
    if (!current.paths.empty()) {
      auto encoded = EncodeMarkText(current.paths);
      if (!encoded) return Wrapped(encoded.error(), kWriteMark);
      text = std::move(*encoded);
    }
    auto written =
        tx.Exec("UPDATE exchanges SET contract_drift = ?, contract_diff = ? WHERE id = ?",
                current.total, text, current.exchange);
    if (!written) return Wrapped(written.error(), kWriteMark);
    outcome.marks.push_back(current);
  }
  return outcome;
}

l10n::Result<void> SetAccepted(Transaction& tx, std::string_view table, std::int64_t id,
                               std::int64_t at, std::string_view key) {
  auto done = tx.Exec("UPDATE " + std::string(table) + " SET accepted_at = ? WHERE id = ?", at, id);
  if (!done) return Wrapped(done.error(), key);
  return {};
}

l10n::Result<contract::Outcome> AcceptDrifts(Transaction& tx, std::int64_t event,
                                             std::optional<std::int64_t> drift, base::Time at) {
  auto scope = LoadScope(tx, event);
  if (!scope) return std::unexpected(scope.error());
  const std::int64_t millis = base::UnixMillis(at);
  std::vector<std::string> changed;
  bool still_open = false;
  for (const auto& d : scope->event.drifts) {
    if (d.Accepted()) continue;
    if (drift && d.id != *drift) {
      still_open = true;
      continue;
    }
    auto step = contract::AcceptChange(std::move(scope->fields), d);
    scope->fields = std::move(step.fields);
    changed.insert(changed.end(), step.paths.begin(), step.paths.end());
    if (auto set = SetAccepted(tx, "contract_changes", d.id, millis, kAccept); !set) {
      return std::unexpected(set.error());
    }
  }
  if (auto saved = SaveChangedFields(tx, scope->contract_id, scope->fields, changed); !saved) {
    return std::unexpected(saved.error());
  }
  if (!still_open) {
    auto done =
        tx.Exec("UPDATE contract_events SET accepted_at = ? WHERE id = ? AND accepted_at = 0",
                millis, event);
    if (!done) return Wrapped(done.error(), kAccept);
  }
  return RefreshMarks(tx, scope->contract_id, event);
}

l10n::Result<contract::Outcome> Undo(Transaction& tx, std::int64_t event,
                                     std::optional<std::int64_t> drift) {
  auto scope = LoadScope(tx, event);
  if (!scope) return std::unexpected(scope.error());
  std::vector<contract::Drift> revert;
  if (drift) {
    auto it = std::find_if(scope->event.drifts.begin(), scope->event.drifts.end(),
                           [&](const contract::Drift& d) { return d.id == *drift; });
    if (it == scope->event.drifts.end()) return std::unexpected(contract::kDriftNotFound);
    auto block = contract::DriftUndoBlock(scope->event, scope->history, *it);
    if (auto refused = contract::UndoError(block)) return std::unexpected(*refused);
    revert.push_back(*it);
  } else {
    auto block = contract::EventUndoBlock(scope->event, scope->history);
    if (auto refused = contract::UndoError(block)) return std::unexpected(*refused);
    revert = contract::LastAccepted(scope->event);
  }
  std::vector<std::string> changed;
  for (const auto& d : revert) {
    auto step = contract::RevertChange(std::move(scope->fields), d);
    scope->fields = std::move(step.fields);
    changed.insert(changed.end(), step.paths.begin(), step.paths.end());
    if (auto set = SetAccepted(tx, "contract_changes", d.id, 0, kUndo); !set) {
      return std::unexpected(set.error());
    }
  }
  if (auto saved = SaveChangedFields(tx, scope->contract_id, scope->fields, changed); !saved) {
    return std::unexpected(saved.error());
  }
  if (auto set = SetAccepted(tx, "contract_events", event, 0, kUndo); !set) {
    return std::unexpected(set.error());
  }
  return RefreshMarks(tx, scope->contract_id, event);
}

// Finds the event through the lookup (a query of one id by one id) and runs the step on it, in
// one transaction.
template <class Step>
l10n::Result<contract::Outcome> OnEvent(Database& db, const base::Context& ctx,
                                        std::string_view lookup, std::int64_t id,
                                        const l10n::Error& missing, std::string_view key,
                                        Step&& step) {
  contract::Outcome outcome;
  auto done = db.WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto event = IDOf(tx.connection(), lookup, id, missing, key);
    if (!event) return std::unexpected(event.error());
    auto out = step(tx, *event);
    if (!out) return std::unexpected(out.error());
    outcome = std::move(*out);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return outcome;
}

constexpr std::string_view kDriftEvent = "SELECT event_id FROM contract_changes WHERE id = ?";
constexpr std::string_view kEventItself = "SELECT id FROM contract_events WHERE id = ?";

l10n::Result<contract::ExchangeMark> ReadMark(Database& db, const base::Context& ctx,
                                              const std::string& exchange, std::string_view count,
                                              std::string_view text) {
  auto c = db.Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadMark);
  auto s = c->Prepare("SELECT " + std::string(count) + ", " + std::string(text) +
                      ", contract_event_id FROM exchanges WHERE id = ?");
  if (!s) return Wrapped(s.error(), kReadMark);
  s->Bind(1, exchange);
  auto row = s->Step();
  if (!row) return Wrapped(row.error(), kReadMark);
  if (!*row) return contract::ExchangeMark{};
  auto paths = DecodeMarkText(s->Text(1));
  if (!paths) return Wrapped(paths.error(), kReadMark);
  return contract::ExchangeMark{exchange, s->Int(2), static_cast<int>(s->Int(0)),
                                std::move(*paths)};
}

}  // namespace

l10n::Result<contract::Outcome> ContractRepository::AcceptDrift(const base::Context& ctx,
                                                                std::int64_t drift, base::Time at) {
  return OnEvent(
      *db_, ctx, kDriftEvent, drift, contract::kDriftNotFound, kReadChanges,
      [&](Transaction& tx, std::int64_t event) { return AcceptDrifts(tx, event, drift, at); });
}

l10n::Result<contract::Outcome> ContractRepository::AcceptEvent(const base::Context& ctx,
                                                                std::int64_t event, base::Time at) {
  return OnEvent(
      *db_, ctx, kEventItself, event, contract::kEventNotFound, kReadEvents,
      [&](Transaction& tx, std::int64_t) { return AcceptDrifts(tx, event, std::nullopt, at); });
}

l10n::Result<contract::Outcome> ContractRepository::UndoDrift(const base::Context& ctx,
                                                              std::int64_t drift) {
  return OnEvent(*db_, ctx, kDriftEvent, drift, contract::kDriftNotFound, kReadChanges,
                 [&](Transaction& tx, std::int64_t event) { return Undo(tx, event, drift); });
}

l10n::Result<contract::Outcome> ContractRepository::UndoEvent(const base::Context& ctx,
                                                              std::int64_t event) {
  return OnEvent(*db_, ctx, kEventItself, event, contract::kEventNotFound, kReadEvents,
                 [&](Transaction& tx, std::int64_t) { return Undo(tx, event, std::nullopt); });
}

l10n::Result<bool> ContractRepository::Checked(const base::Context& ctx,
                                               const std::string& exchange) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadMark);
  auto s = c->Prepare("SELECT contract_checked FROM exchanges WHERE id = ?");
  if (!s) return Wrapped(s.error(), kReadMark);
  s->Bind(1, exchange);
  auto row = s->Step();
  if (!row) return Wrapped(row.error(), kReadMark);
  return *row && s->Int(0) != 0;
}

l10n::Result<contract::ExchangeMark> ContractRepository::CurrentMark(const base::Context& ctx,
                                                                     const std::string& exchange) {
  return ReadMark(*db_, ctx, exchange, "contract_drift", "contract_diff");
}

l10n::Result<contract::ExchangeMark> ContractRepository::FoundMark(const base::Context& ctx,
                                                                   const std::string& exchange) {
  return ReadMark(*db_, ctx, exchange, "contract_found", "contract_found_diff");
}

}  // namespace dravo::sqlite
