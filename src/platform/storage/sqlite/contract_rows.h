#pragma once

// The reading and writing of contract rows that the contract store's methods share. Each runs
// its statements on the connection it is given: a lease outside a transaction for reads, the
// transaction's own connection inside one.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/repository.h"
#include "l10n/error.h"
#include "platform/storage/sqlite/connection.h"

namespace dravo::sqlite::contracts {

// The store's failures: each wraps the database error under one of these keys.
inline constexpr std::string_view kReadContract = "platform.sqlite.error.read-contract";
inline constexpr std::string_view kReadFields = "platform.sqlite.error.read-contract-fields";
inline constexpr std::string_view kReadEvents = "platform.sqlite.error.read-contract-events";
inline constexpr std::string_view kReadChanges = "platform.sqlite.error.read-contract-changes";
inline constexpr std::string_view kReadMark = "platform.sqlite.error.read-contract-mark";
inline constexpr std::string_view kWriteContract = "platform.sqlite.error.write-contract";
inline constexpr std::string_view kWriteField = "platform.sqlite.error.write-contract-field";
inline constexpr std::string_view kWriteEvent = "platform.sqlite.error.write-contract-event";
inline constexpr std::string_view kWriteChange = "platform.sqlite.error.write-contract-change";
inline constexpr std::string_view kWriteMark = "platform.sqlite.error.write-contract-mark";

inline std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

// Every row of a statement, each handed to `row`; the first failure wrapped in `key`.
template <class F>
l10n::Result<void> EachRow(Statement& s, std::string_view key, F&& row) {
  while (true) {
    auto step = s.Step();
    if (!step) return Wrapped(step.error(), key);
    if (!*step) return {};
    row(s);
  }
}

// The first column of the row that a query of one "?" finds for the id; `missing` when none.
l10n::Result<std::int64_t> IDOf(Connection& c, std::string_view sql, std::int64_t id,
                                const l10n::Error& missing, std::string_view key);
inline constexpr std::string_view kEventContract =
    "SELECT contract_id FROM contract_events WHERE id = ?";

// kContractNotFound when no row has the id.
l10n::Result<contract::Key> KeyOf(Connection& c, std::int64_t id);
// The contract with its fields and its open events; kContractNotFound when there is none.
l10n::Result<contract::Contract> LoadContract(Connection& c, const contract::Key& key);
l10n::Result<std::vector<contract::BaselineField>> LoadFields(Connection& c, std::int64_t id);
// The fields of the contracts with their types seen, by contract; a contract without fields has
// no entry. Ids go in chunks of kIDChunk.
l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>> LoadBaselines(
    Connection& c, const std::vector<std::int64_t>& ids);
// The events meeting a fixed condition on `contract_events` with one "?", newest first, each
// given the key and its drifts.
l10n::Result<std::vector<contract::Event>> LoadEvents(Connection& c, std::string_view condition,
                                                      std::int64_t arg, const contract::Key& key);

// Upserts by key; fills in the ids of the contract, its events and their drifts.
l10n::Result<void> SaveContract(Transaction& tx, contract::Contract& contract);
l10n::Result<void> SaveField(Transaction& tx, std::int64_t contract,
                             const contract::BaselineField& field,
                             const std::vector<contract::TypeSeen>& types);
l10n::Result<void> SaveEvent(Transaction& tx, std::int64_t contract, contract::Event& event);
l10n::Result<void> SaveDrift(Transaction& tx, std::int64_t event, contract::Drift& drift);
// Sets the current and the found mark of the exchange; an unknown exchange changes nothing.
l10n::Result<void> WriteMark(Transaction& tx, const contract::ExchangeMark& mark);
l10n::Result<void> MarkChecked(Transaction& tx, const std::vector<std::string>& exchanges);

// A condition of a query with its arguments in order.
struct Condition {
  std::string sql;
  std::vector<std::variant<std::int64_t, std::string>> args;
};
// The condition a node of the contract tree puts on one template column: the prefix exactly
// when the node is exact, else the prefix and every template below it; empty for no condition.
Condition NodeTemplate(std::string_view column, const contract::Node& node);
// The exchanges eligible for contracts under a node: the SQL form of the analyzer's key rule,
// then the node's host, template and method.
Condition ContractScope(const contract::Node& node);

}  // namespace dravo::sqlite::contracts
