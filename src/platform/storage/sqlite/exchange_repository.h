#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::sqlite {

class Database;

// Recorded traffic in the workspace database. It holds nothing but the shared database, so any
// number of threads may use one store: writers queue on immediate transactions, readers run
// beside them on the write-ahead log.
class ExchangeRepository final : public traffic::Repository {
 public:
  // The database must outlive the store.
  explicit ExchangeRepository(Database& db) : db_(&db) {}

  // From now on large bodies that search never reads are saved to these body files rather than
  // in their rows (exchange_spill.h). Set once, before anything is saved.
  void UseBodyFiles(bodyfiles::Store bodies) { bodies_ = std::move(bodies); }
  // A listed row whose contract mark cannot be decoded is listed unmarked and reported here.
  // Set once, before anything is listed.
  using MarkReport = std::function<void(const traffic::ID&, const l10n::Error&)>;
  void OnUnreadableMark(MarkReport report) { unreadable_mark_ = std::move(report); }

  l10n::Result<std::vector<traffic::Record>> SaveBatch(
      const base::Context& ctx, const std::vector<traffic::Exchange>& exchanges) override;
  // The row's encoded texts and search document.
  traffic::Prepared Prepare(const traffic::Exchange& exchange) const override;
  l10n::Result<std::vector<traffic::Record>> SavePrepared(
      const base::Context& ctx, std::vector<traffic::Exchange> exchanges,
      const std::vector<traffic::Prepared>& prepared) override;
  // Writes each piece as it is pulled, in one transaction that commits after the last.
  l10n::Result<std::vector<traffic::Record>> SavePulled(const base::Context& ctx,
                                                        const traffic::PieceSource& next) override;
  l10n::Result<bool> SaveStream(const base::Context& ctx, const traffic::ID& id,
                                const traffic::Stream& stream) override;
  l10n::Result<void> SaveMessages(const base::Context& ctx,
                                  const std::vector<traffic::Message>& messages) override;
  l10n::Result<std::vector<traffic::Message>> Messages(const base::Context& ctx,
                                                       const traffic::ID& id,
                                                       std::int64_t after_sequence,
                                                       int limit) override;
  l10n::Result<std::vector<traffic::Summary>> List(const base::Context& ctx,
                                                   const traffic::Filter& filter) override;
  l10n::Result<std::int64_t> Total(const base::Context& ctx,
                                   const traffic::Filter& filter) override;
  l10n::Result<std::vector<traffic::Endpoint>> Endpoints(const base::Context& ctx,
                                                         const traffic::Filter& filter) override;
  l10n::Result<traffic::Detail> Get(const base::Context& ctx, const traffic::ID& id) override;
  l10n::Result<std::int64_t> Count(const base::Context& ctx,
                                   const traffic::Origin& origin) override;
  l10n::Result<std::int64_t> Boundary(const base::Context& ctx, const traffic::Origin& origin,
                                      int count) override;
  l10n::Result<traffic::BookmarkUsage> Bookmarks(const base::Context& ctx,
                                                 const traffic::Origin& origin) override;
  l10n::Result<std::int64_t> StorageBytes(const base::Context& ctx) override;
  l10n::Result<void> SetBookmark(const base::Context& ctx, const std::vector<traffic::ID>& ids,
                                 const traffic::Bookmark& bookmark) override;
  l10n::Result<std::vector<std::string>> Delete(const base::Context& ctx,
                                                const std::vector<traffic::ID>& ids,
                                                const traffic::Origin& origin) override;
  l10n::Result<void> Clear(const base::Context& ctx, const traffic::Origin& origin) override;
  l10n::Result<std::vector<std::string>> BodyRefs(const base::Context& ctx,
                                                  const traffic::Origin& origin) override;
  // Removes the prefix of the numbering that started before `time`, sparing bookmarked and
  // retained exchanges.
  l10n::Result<traffic::Pruned> PruneBefore(const base::Context& ctx, base::Time time) override;
  // Removes the `count` oldest unprotected exchanges; a count below 1 is refused.
  l10n::Result<traffic::Pruned> PruneOldest(const base::Context& ctx, int count) override;
  l10n::Result<traffic::MaskedPage> MaskHistory(const base::Context& ctx,
                                                const traffic::Origin& origin,
                                                std::int64_t after_sequence, int batch_size,
                                                const traffic::Masking& masking) override;
  // The page and statement caches of the database's idle connections.
  void ReleaseMemory() override;

  // Fills in the endpoint template of up to `count` exchanges saved without one, newest first;
  // gives the number filled.
  l10n::Result<int> FillPathTemplates(const base::Context& ctx, int count);
  // Completed proxy exchanges with a JSON response not yet examined for JSON inside strings,
  // numbered below `before`, newest first.
  l10n::Result<std::vector<traffic::Detail>> EmbeddedJSONBacklog(const base::Context& ctx,
                                                                 std::int64_t before, int limit);
  l10n::Result<void> MarkEmbeddedJSON(const base::Context& ctx,
                                      const std::vector<traffic::EmbeddedJSONMark>& marks);
  // Fails the exchanges that a chaos hang still held when the program stopped; the number
  // settled. Runs once at open, before recording starts.
  l10n::Result<std::int64_t> SettleHangs(const base::Context& ctx);

 private:
  l10n::Result<traffic::Pruned> PruneThrough(const base::Context& ctx, std::int64_t bound);

  Database* db_;
  std::optional<bodyfiles::Store> bodies_;
  MarkReport unreadable_mark_;
};

}  // namespace dravo::sqlite
