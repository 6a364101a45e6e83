// Writing contracts with their fields, events, drifts and the marks of their exchanges.

#include "domain/contract/errors.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/contract_rows.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"

namespace dravo::sqlite {
namespace {

using namespace contracts;

std::int64_t Millis(base::Time t) { return base::UnixMillis(t); }
std::int64_t Bits(contract::Types t) { return t.Bits(); }

// Runs an upsert that ends in "RETURNING id" and gives that id.
l10n::Result<std::int64_t> ReturnedID(Statement& s, std::string_view key) {
  auto row = s.Step();
  if (!row) return Wrapped(row.error(), key);
  if (!*row) return Wrapped(l10n::Error::Plain("no row id returned"), key);
  const std::int64_t id = s.Int(0);
  // Finishes the statement before the next one runs on this connection.
  if (auto rest = s.Run(); !rest) return Wrapped(rest.error(), key);
  return id;
}

}  // namespace

namespace contracts {

l10n::Result<void> SaveContract(Transaction& tx, contract::Contract& contract) {
  {
    auto s = tx.Prepare(
        "INSERT INTO contracts (host, method, template, status, responses, formed_at, "
        "last_match_exchange, last_match_at, last_match_server, model_version) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (host, method, template, status) DO UPDATE SET "
        "model_version = excluded.model_version, responses = excluded.responses, "
        "formed_at = excluded.formed_at, last_match_exchange = excluded.last_match_exchange, "
        "last_match_at = excluded.last_match_at, last_match_server = excluded.last_match_server "
        "RETURNING id");
    if (!s) return Wrapped(s.error(), kWriteContract);
    const auto& k = contract.key;
    s->BindAll(k.host, k.method, k.path_template, k.status, contract.responses,
               Millis(contract.formed_at), contract.last_match.exchange,
               Millis(contract.last_match.at), contract.last_match.server, contract.version);
    auto id = ReturnedID(*s, kWriteContract);
    if (!id) return std::unexpected(id.error());
    contract.id = *id;
  }
  for (const auto& field : contract.fields) {
    if (auto saved = SaveField(tx, contract.id, field, field.observed); !saved) return saved;
  }
  for (auto& event : contract.events) {
    event.key = contract.key;
    if (auto saved = SaveEvent(tx, contract.id, event); !saved) return saved;
  }
  return {};
}

l10n::Result<void> SaveField(Transaction& tx, std::int64_t contract,
                             const contract::BaselineField& field,
                             const std::vector<contract::TypeSeen>& types) {
  auto row = tx.Exec(
      "INSERT INTO contract_fields (contract_id, path, types, required, seen, first_exchange, "
      "last_exchange, last_server) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (contract_id, path) DO UPDATE SET types = excluded.types, "
      "required = excluded.required, seen = excluded.seen, "
      "first_exchange = excluded.first_exchange, last_exchange = excluded.last_exchange, "
      "last_server = excluded.last_server",
      contract, field.path, Bits(field.types), field.required, field.seen, field.first_exchange,
      field.last_exchange, field.last_server);
  if (!row) return Wrapped(row.error(), kWriteField);
  for (const auto& seen : types) {
    auto type = tx.Exec(
        "INSERT INTO contract_field_types (contract_id, path, type, seen, last_exchange, "
        "last_server, last_seen_at, example) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (contract_id, path, type) DO UPDATE SET seen = excluded.seen, "
        "last_exchange = excluded.last_exchange, last_server = excluded.last_server, "
        "last_seen_at = excluded.last_seen_at, example = excluded.example",
        contract, field.path, Bits(seen.type), seen.seen, seen.last_exchange, seen.last_server,
        Millis(seen.last_seen_at), seen.example);
    if (!type) return Wrapped(type.error(), kWriteField);
  }
  return {};
}

l10n::Result<void> SaveEvent(Transaction& tx, std::int64_t contract, contract::Event& event) {
  if (event.id != 0) {
    auto changed = tx.Exec(
        "UPDATE contract_events SET server = ?, started_at = ?, first_after_exchange = ?, "
        "last_before_exchange = ?, last_before_at = ?, last_before_server = ?, "
        "last_seen_at = ?, responses = ?, accepted_at = ? WHERE id = ? AND contract_id = ?",
        event.server, Millis(event.started_at), event.first_after_exchange,
        event.last_before_exchange, Millis(event.last_before_at), event.last_before_server,
        Millis(event.last_seen_at), event.responses, Millis(event.accepted_at), event.id, contract);
    if (!changed) return Wrapped(changed.error(), kWriteEvent);
    // Drifts and marks of an event that is not stored would point at nothing.
    if (*changed == 0) {
      return Wrapped(l10n::Error::Plain("no event " + std::to_string(event.id) + " in contract " +
                                        std::to_string(contract)),
                     kWriteEvent);
    }
  } else {
    auto s = tx.Prepare(
        "INSERT INTO contract_events (contract_id, server, started_at, first_after_exchange, "
        "last_before_exchange, last_before_at, last_before_server, last_seen_at, responses, "
        "accepted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    if (!s) return Wrapped(s.error(), kWriteEvent);
    s->BindAll(contract, event.server, Millis(event.started_at), event.first_after_exchange,
               event.last_before_exchange, Millis(event.last_before_at), event.last_before_server,
               Millis(event.last_seen_at), event.responses, Millis(event.accepted_at));
    auto id = ReturnedID(*s, kWriteEvent);
    if (!id) return std::unexpected(id.error());
    event.id = *id;
  }
  for (auto& drift : event.drifts) {
    if (auto saved = SaveDrift(tx, event.id, drift); !saved) return saved;
  }
  for (auto& mark : event.marks) {
    mark.event_id = event.id;
    if (auto written = WriteMark(tx, mark); !written) return written;
  }
  return {};
}

l10n::Result<void> SaveDrift(Transaction& tx, std::int64_t event, contract::Drift& drift) {
  auto s = tx.Prepare(
      "INSERT INTO contract_changes (event_id, path, kind, was, now, was_example, now_example, "
      "seen, first_after_exchange, first_after_at, last_before_exchange, last_before_at, "
      "accepted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (event_id, path) DO UPDATE SET kind = excluded.kind, was = excluded.was, "
      "now = excluded.now, was_example = excluded.was_example, "
      "now_example = excluded.now_example, seen = excluded.seen, "
      "first_after_exchange = excluded.first_after_exchange, "
      "first_after_at = excluded.first_after_at, "
      "last_before_exchange = excluded.last_before_exchange, "
      "last_before_at = excluded.last_before_at, accepted_at = excluded.accepted_at "
      "RETURNING id");
  if (!s) return Wrapped(s.error(), kWriteChange);
  s->BindAll(event, drift.path, drift.kind, Bits(drift.was), Bits(drift.now), drift.was_example,
             drift.now_example, drift.seen, drift.first_after_exchange,
             Millis(drift.first_after_at), drift.last_before_exchange, Millis(drift.last_before_at),
             Millis(drift.accepted_at));
  auto id = ReturnedID(*s, kWriteChange);
  if (!id) return std::unexpected(id.error());
  drift.id = *id;
  return {};
}

l10n::Result<void> WriteMark(Transaction& tx, const contract::ExchangeMark& mark) {
  const contract::ExchangeMark cut = mark.Limited();
  std::string text = "[]";
  if (cut.total > 0) {
    auto encoded = EncodeMarkText(cut.paths);
    if (!encoded) return Wrapped(encoded.error(), kWriteMark);
    text = std::move(*encoded);
  }
  auto written = tx.Exec(
      "UPDATE exchanges SET contract_drift = ?, contract_found = ?, contract_diff = ?, "
      "contract_found_diff = ?, contract_event_id = ? WHERE id = ?",
      cut.total, cut.total, text, text, mark.event_id, mark.exchange);
  if (!written) return Wrapped(written.error(), kWriteMark);
  return {};
}

l10n::Result<void> MarkChecked(Transaction& tx, const std::vector<std::string>& exchanges) {
  for (std::size_t from = 0; from < exchanges.size(); from += kIDChunk) {
    const std::size_t n = std::min(kIDChunk, exchanges.size() - from);
    auto s = tx.Prepare("UPDATE exchanges SET contract_checked = 1 WHERE id IN (" +
                        Placeholders(n) + ")");
    if (!s) return Wrapped(s.error(), kWriteMark);
    for (std::size_t i = 0; i < n; ++i) s->Bind(static_cast<int>(i + 1), exchanges[from + i]);
    if (auto run = s->Run(); !run) return Wrapped(run.error(), kWriteMark);
  }
  return {};
}

}  // namespace contracts

l10n::Result<std::vector<contract::Contract>> ContractRepository::Save(
    const base::Context& ctx, const std::vector<contract::Contract>& contracts) {
  std::vector<contract::Contract> stored = contracts;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    for (auto& c : stored) {
      if (auto saved = contracts::SaveContract(tx, c); !saved) return saved;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return stored;
}

l10n::Result<std::vector<contract::Contract>> ContractRepository::Update(
    const base::Context& ctx, const std::vector<contract::Key>& keys,
    const std::vector<std::string>& checked, const contract::Apply& apply) {
  std::vector<contract::Contract> stored;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    std::vector<contract::Contract> loaded;
    loaded.reserve(keys.size());
    for (const auto& key : keys) {
      auto c = contracts::LoadContract(tx.connection(), key);
      if (c) {
        loaded.push_back(std::move(*c));
      } else if (c.error() == contract::kContractNotFound) {
        contract::Contract fresh;
        fresh.key = key;
        loaded.push_back(std::move(fresh));
      } else {
        return std::unexpected(c.error());
      }
    }
    stored = apply(std::move(loaded));
    for (auto& c : stored) {
      if (auto saved = contracts::SaveContract(tx, c); !saved) return saved;
    }
    return contracts::MarkChecked(tx, checked);
  });
  if (!done) return std::unexpected(done.error());
  return stored;
}

}  // namespace dravo::sqlite
