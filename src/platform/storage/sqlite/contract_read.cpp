// Reading contracts, their fields and their events.

#include <unordered_map>

#include "base/json.h"
#include "domain/contract/errors.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/contract_rows.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"

namespace dravo::sqlite {
namespace {

using namespace contracts;

base::Time Millis(std::int64_t ms) { return base::FromUnixMillis(ms); }
contract::Types TypesOf(std::int64_t bits) {
  return contract::Types(static_cast<std::uint8_t>(bits));
}

l10n::Result<std::vector<contract::Drift>> LoadDrifts(Connection& c, std::int64_t event) {
  auto s = c.Prepare(
      "SELECT id, path, kind, was, now, was_example, now_example, seen, first_after_exchange, "
      "first_after_at, last_before_exchange, last_before_at, accepted_at FROM contract_changes "
      "WHERE event_id = ? ORDER BY kind, path");
  if (!s) return Wrapped(s.error(), kReadChanges);
  s->Bind(1, event);
  std::vector<contract::Drift> drifts;
  auto read = EachRow(*s, kReadChanges, [&](Statement& r) {
    drifts.push_back({.id = r.Int(0),
                      .path = r.Text(1),
                      .kind = r.Text(2),
                      .was = TypesOf(r.Int(3)),
                      .now = TypesOf(r.Int(4)),
                      .was_example = r.Text(5),
                      .now_example = r.Text(6),
                      .seen = r.Int(7),
                      .first_after_exchange = r.Text(8),
                      .first_after_at = Millis(r.Int(9)),
                      .last_before_exchange = r.Text(10),
                      .last_before_at = Millis(r.Int(11)),
                      .accepted_at = Millis(r.Int(12))});
  });
  if (!read) return std::unexpected(read.error());
  return drifts;
}

}  // namespace

namespace contracts {

l10n::Result<std::int64_t> IDOf(Connection& c, std::string_view sql, std::int64_t id,
                                const l10n::Error& missing, std::string_view key) {
  auto s = c.Prepare(sql);
  if (!s) return Wrapped(s.error(), key);
  s->Bind(1, id);
  auto row = s->Step();
  if (!row) return Wrapped(row.error(), key);
  if (!*row) return std::unexpected(missing);
  const std::int64_t found = s->Int(0);
  // Finishes the statement before the next one runs on this connection.
  if (auto rest = s->Run(); !rest) return Wrapped(rest.error(), key);
  return found;
}

l10n::Result<contract::Key> KeyOf(Connection& c, std::int64_t id) {
  auto s = c.Prepare("SELECT host, method, template, status FROM contracts WHERE id = ?");
  if (!s) return Wrapped(s.error(), kReadContract);
  s->Bind(1, id);
  auto row = s->Step();
  if (!row) return Wrapped(row.error(), kReadContract);
  if (!*row) return std::unexpected(contract::kContractNotFound);
  return contract::Key{.host = s->Text(0),
                       .method = s->Text(1),
                       .path_template = s->Text(2),
                       .status = static_cast<int>(s->Int(3))};
}

l10n::Result<contract::Contract> LoadContract(Connection& c, const contract::Key& key) {
  contract::Contract out;
  {
    auto s = c.Prepare(
        "SELECT id, model_version, responses, formed_at, last_match_exchange, last_match_at, "
        "last_match_server FROM contracts WHERE host = ? AND method = ? AND template = ? AND "
        "status = ?");
    if (!s) return Wrapped(s.error(), kReadContract);
    s->BindAll(key.host, key.method, key.path_template, key.status);
    auto row = s->Step();
    if (!row) return Wrapped(row.error(), kReadContract);
    if (!*row) return std::unexpected(contract::kContractNotFound);
    out.id = s->Int(0);
    out.key = key;
    out.version = static_cast<int>(s->Int(1));
    out.responses = s->Int(2);
    out.formed_at = Millis(s->Int(3));
    out.last_match = {.exchange = s->Text(4), .at = Millis(s->Int(5)), .server = s->Text(6)};
  }
  auto fields = LoadFields(c, out.id);
  if (!fields) return std::unexpected(fields.error());
  out.fields = std::move(*fields);
  auto events = LoadEvents(c, "contract_id = ? AND accepted_at = 0", out.id, key);
  if (!events) return std::unexpected(events.error());
  out.events = std::move(*events);
  return out;
}

l10n::Result<std::vector<contract::BaselineField>> LoadFields(Connection& c, std::int64_t id) {
  auto loaded = LoadBaselines(c, {id});
  if (!loaded) return std::unexpected(loaded.error());
  auto it = loaded->find(id);
  if (it == loaded->end()) return std::vector<contract::BaselineField>{};
  return std::move(it->second);
}

l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>> LoadBaselines(
    Connection& c, const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::vector<contract::BaselineField>> out;
  for (std::size_t from = 0; from < ids.size(); from += kIDChunk) {
    const std::size_t n = std::min(kIDChunk, ids.size() - from);
    const std::string in = "contract_id IN (" + Placeholders(n) + ")";
    auto bind = [&](Statement& s) {
      for (std::size_t i = 0; i < n; ++i) s.Bind(static_cast<int>(i + 1), ids[from + i]);
    };
    std::map<std::pair<std::int64_t, std::string>, std::size_t> at;
    {
      auto s = c.Prepare(
          "SELECT contract_id, path, types, required, seen, first_exchange, last_exchange, "
          "last_server FROM contract_fields WHERE " +
          in + " ORDER BY contract_id, path");
      if (!s) return Wrapped(s.error(), kReadFields);
      bind(*s);
      auto read = EachRow(*s, kReadFields, [&](Statement& r) {
        auto& fields = out[r.Int(0)];
        at.emplace(std::pair{r.Int(0), r.Text(1)}, fields.size());
        fields.push_back({.path = r.Text(1),
                          .types = TypesOf(r.Int(2)),
                          .required = r.Int(3) != 0,
                          .seen = r.Int(4),
                          .first_exchange = r.Text(5),
                          .last_exchange = r.Text(6),
                          .last_server = r.Text(7),
                          .observed = {}});
      });
      if (!read) return std::unexpected(read.error());
    }
    auto s = c.Prepare(
        "SELECT contract_id, path, type, seen, last_exchange, last_server, last_seen_at, example "
        "FROM contract_field_types WHERE " +
        in + " ORDER BY contract_id, path, type");
    if (!s) return Wrapped(s.error(), kReadFields);
    bind(*s);
    auto read = EachRow(*s, kReadFields, [&](Statement& r) {
      // A type row without its field row is dropped.
      auto field = at.find(std::pair{r.Int(0), r.Text(1)});
      if (field == at.end()) return;
      out[r.Int(0)][field->second].observed.push_back({.type = TypesOf(r.Int(2)),
                                                       .seen = r.Int(3),
                                                       .last_exchange = r.Text(4),
                                                       .last_server = r.Text(5),
                                                       .last_seen_at = Millis(r.Int(6)),
                                                       .example = r.Text(7)});
    });
    if (!read) return std::unexpected(read.error());
  }
  return out;
}

l10n::Result<std::vector<contract::Event>> LoadEvents(Connection& c, std::string_view condition,
                                                      std::int64_t arg, const contract::Key& key) {
  std::vector<contract::Event> events;
  {
    auto s = c.Prepare(
        "SELECT id, server, started_at, first_after_exchange, last_before_exchange, "
        "last_before_at, last_before_server, last_seen_at, responses, accepted_at FROM "
        "contract_events WHERE " +
        std::string(condition) + " ORDER BY started_at DESC, id DESC");
    if (!s) return Wrapped(s.error(), kReadEvents);
    s->Bind(1, arg);
    auto read = EachRow(*s, kReadEvents, [&](Statement& r) {
      events.push_back({.id = r.Int(0),
                        .key = key,
                        .server = r.Text(1),
                        .started_at = Millis(r.Int(2)),
                        .first_after_exchange = r.Text(3),
                        .last_before_exchange = r.Text(4),
                        .last_before_at = Millis(r.Int(5)),
                        .last_before_server = r.Text(6),
                        .last_seen_at = Millis(r.Int(7)),
                        .responses = r.Int(8),
                        .accepted_at = Millis(r.Int(9)),
                        .drifts = {},
                        .marks = {}});
    });
    if (!read) return std::unexpected(read.error());
  }
  // The event rows are read to the end first: inside a transaction every statement shares the
  // one connection.
  for (auto& event : events) {
    auto drifts = LoadDrifts(c, event.id);
    if (!drifts) return std::unexpected(drifts.error());
    event.drifts = std::move(*drifts);
  }
  return events;
}

}  // namespace contracts

l10n::Result<std::map<std::string, bool>> ContractRepository::CheckedAmong(
    const base::Context& ctx, const std::vector<std::string>& exchanges) {
  std::map<std::string, bool> checked;
  if (exchanges.empty()) return checked;
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadMark);
  for (std::size_t from = 0; from < exchanges.size(); from += kIDChunk) {
    const std::size_t n = std::min(kIDChunk, exchanges.size() - from);
    auto s = c->Prepare("SELECT id FROM exchanges WHERE contract_checked = 1 AND id IN (" +
                        Placeholders(n) + ")");
    if (!s) return Wrapped(s.error(), kReadMark);
    for (std::size_t i = 0; i < n; ++i) {
      s->Bind(static_cast<int>(i + 1), exchanges[from + i]);
    }
    auto read = EachRow(*s, kReadMark, [&](Statement& r) { checked[r.Text(0)] = true; });
    if (!read) return std::unexpected(read.error());
  }
  return checked;
}

l10n::Result<contract::Contract> ContractRepository::ContractOf(const base::Context& ctx,
                                                                const contract::Key& key) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  return contracts::LoadContract(*c, key);
}

l10n::Result<contract::Contract> ContractRepository::ContractByID(const base::Context& ctx,
                                                                  std::int64_t id) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  auto key = contracts::KeyOf(*c, id);
  if (!key) return std::unexpected(key.error());
  return contracts::LoadContract(*c, *key);
}

l10n::Result<contract::Event> ContractRepository::EventOf(const base::Context& ctx,
                                                          std::int64_t id) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadEvents);
  auto owner = IDOf(*c, kEventContract, id, contract::kEventNotFound, kReadEvents);
  if (!owner) return std::unexpected(owner.error());
  auto key = contracts::KeyOf(*c, *owner);
  if (!key) return std::unexpected(key.error());
  auto events = contracts::LoadEvents(*c, "id = ?", id, *key);
  if (!events) return std::unexpected(events.error());
  if (events->empty()) return std::unexpected(contract::kEventNotFound);
  return std::move(events->front());
}

l10n::Result<std::vector<contract::Event>> ContractRepository::History(const base::Context& ctx,
                                                                       std::int64_t contract) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  auto key = contracts::KeyOf(*c, contract);
  if (!key) return std::unexpected(key.error());
  return contracts::LoadEvents(*c, "contract_id = ?", contract, *key);
}

l10n::Result<std::vector<contract::Contract>> ContractRepository::Load(
    const base::Context& ctx, const std::vector<contract::Key>& keys) {
  auto c = db_->Acquire(ctx);
  if (!c) return Wrapped(c.error(), kReadContract);
  std::vector<contract::Contract> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    auto loaded = contracts::LoadContract(*c, key);
    if (!loaded) {
      if (loaded.error() == contract::kContractNotFound) continue;
      return std::unexpected(loaded.error());
    }
    out.push_back(std::move(*loaded));
  }
  return out;
}

l10n::Result<std::string> EncodeMarkText(const std::vector<contract::MarkedPath>& paths) {
  if (paths.empty()) return std::string("[]");
  auto text = base::json::Marshal(paths);
  if (!text) return std::unexpected(l10n::Error::Plain(text.error().message));
  return std::move(*text);
}

l10n::Result<std::vector<contract::MarkedPath>> DecodeMarkText(std::string_view text) {
  std::vector<contract::MarkedPath> paths;
  if (auto done = base::json::Unmarshal(text, paths); !done) {
    return std::unexpected(l10n::Error::Plain(done.error().message));
  }
  return paths;
}

}  // namespace dravo::sqlite
