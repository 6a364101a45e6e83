#include <fmt/format.h>

#include <limits>

#include "base/json.h"
#include "domain/traffic/path_template.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kFillTemplates = "platform.sqlite.error.fill-path-templates";
constexpr std::string_view kWriteEmbeddedJSON = "platform.sqlite.error.write-embedded-json";
constexpr std::string_view kReadStored = "platform.sqlite.error.read-stored-exchanges";
constexpr std::string_view kWriteExchange = "platform.sqlite.error.write-exchange";

// The version of the embedded-JSON analysis whose results are stored.
constexpr std::int64_t kEmbeddedJSONVersion = 1;

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key,
                                     l10n::Args args = {}) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key), std::move(args)));
}

struct UnfilledTemplate {
  std::int64_t sequence = 0;
  std::string path;
};

struct PendingHang {
  std::string id;
  traffic::ChaosRef chaos;
};

}  // namespace

l10n::Result<int> ExchangeRepository::FillPathTemplates(const base::Context& ctx, int count) {
  int filled = 0;
  // The database reads a negative limit as none; a count below 1 asks for nothing.
  if (count < 1) return filled;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    std::vector<UnfilledTemplate> rows;
    {
      auto statement = tx.Prepare(
          "SELECT sequence, path FROM exchanges WHERE path_template = '' ORDER BY sequence DESC "
          "LIMIT ?");
      if (!statement) return Wrapped(statement.error(), kFillTemplates);
      statement->Bind(1, count);
      for (;;) {
        auto row = statement->Step();
        if (!row) return Wrapped(row.error(), kFillTemplates);
        if (!*row) break;
        RowReader r(*statement);
        UnfilledTemplate unfilled{r.Int(0), r.Text(1)};
        if (r.error()) return Wrapped(*r.error(), kFillTemplates);
        rows.push_back(std::move(unfilled));
      }
    }
    if (rows.empty()) return {};
    auto update = tx.Prepare(
        "UPDATE exchanges SET path_template = ? WHERE sequence = ? AND path_template = ''");
    if (!update) return Wrapped(update.error(), kFillTemplates);
    for (const auto& row : rows) {
      update->Bind(1, traffic::EndpointTemplate(row.path)).Bind(2, row.sequence);
      if (auto d = update->Run(); !d) return Wrapped(d.error(), kFillTemplates);
    }
    filled = static_cast<int>(rows.size());
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return filled;
}

l10n::Result<std::vector<traffic::Detail>> ExchangeRepository::EmbeddedJSONBacklog(
    const base::Context& ctx, std::int64_t before, int limit) {
  if (limit < 1) return std::vector<traffic::Detail>{};
  // The conditions are those of the index the statement names.
  return SelectDetails(
      ctx, *db_,
      fmt::format("{} FROM exchanges INDEXED BY idx_exchanges_embedded_json_backlog WHERE origin "
                  "= 'proxy' AND state = 'completed' AND response_media_kind = 'json' AND "
                  "response_body_size > 0 AND embedded_json_version < ? AND sequence < ? ORDER BY "
                  "embedded_json_version DESC, sequence DESC LIMIT ?",
                  kDetailColumns),
      {kEmbeddedJSONVersion, before, std::int64_t{limit}}, static_cast<std::size_t>(limit));
}

l10n::Result<void> ExchangeRepository::MarkEmbeddedJSON(
    const base::Context& ctx, const std::vector<traffic::EmbeddedJSONMark>& marks) {
  if (marks.empty()) return {};
  return db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto update = tx.Prepare(
        "UPDATE exchanges SET embedded_json = ?, embedded_json_paths = ?, embedded_json_version = "
        "? WHERE id = ?");
    if (!update) return Wrapped(update.error(), kWriteEmbeddedJSON);
    for (const auto& mark : marks) {
      std::string paths = "[]";
      if (!mark.json.paths.empty()) {
        if (auto text = base::json::Marshal(mark.json.paths)) paths = std::move(*text);
      }
      update->BindAll(mark.json.total, paths, kEmbeddedJSONVersion, mark.exchange.String());
      if (auto d = update->Run(); !d) return Wrapped(d.error(), kWriteEmbeddedJSON);
    }
    return {};
  });
}

l10n::Result<std::int64_t> ExchangeRepository::SettleHangs(const base::Context& ctx) {
  std::int64_t settled = 0;
  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    std::vector<PendingHang> hangs;
    {
      // The member as the chaos encoder writes it, without blanks.
      auto statement = tx.Prepare(
          "SELECT id, chaos_effects FROM exchanges WHERE state = 'pending' AND chaos_effects LIKE "
          "?");
      if (!statement) return Wrapped(statement.error(), kReadStored);
      statement->Bind(1, R"(%"network":"hang"%)");
      for (;;) {
        auto row = statement->Step();
        if (!row) return Wrapped(row.error(), kReadStored);
        if (!*row) break;
        RowReader r(*statement);
        std::string id = r.Text(0);
        std::string effects = r.Text(1);
        if (r.error()) return Wrapped(*r.error(), kReadStored);
        auto chaos = DecodeChaos(effects);
        if (!chaos) return std::unexpected(chaos.error());
        PendingHang hang{std::move(id), {}};
        hang.chaos.seed = std::move(chaos->seed);
        hang.chaos.sequence = chaos->sequence;
        hang.chaos.effects = std::move(chaos->effects);
        hangs.push_back(std::move(hang));
      }
    }
    for (auto& hang : hangs) {
      auto stopped = traffic::StopHang(hang.chaos.effects);
      if (!stopped.found) continue;
      hang.chaos.effects = std::move(stopped.effects);
      auto chaos = EncodeChaos(hang.chaos);
      if (!chaos) return std::unexpected(chaos.error());
      const auto& failure = stopped.failure;
      auto changed = tx.Exec(
          "UPDATE exchanges SET state = ?, status_class = ?, failure_stage = ?, failure_message = "
          "?, failure_phrase = ?, chaos_effects = ? WHERE id = ? AND state = 'pending'",
          traffic::kStateFailed.String(), traffic::kStatusFailed.String(), failure.stage,
          failure.message.text(), EncodePhrase(failure.message), *chaos, hang.id);
      if (!changed) return Wrapped(changed.error(), kWriteExchange, {{"exchange", hang.id}});
      settled += *changed;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return settled;
}

}  // namespace dravo::sqlite
