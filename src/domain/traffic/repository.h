#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/filter.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"

namespace dravo::base {
class Context;  // cancellation and deadline of one call
}  // namespace dravo::base

namespace dravo::traffic {

// One row of the endpoint summary.
struct Endpoint {
  std::string host{};
  std::string path{};
  std::string endpoint_template{};
  std::string method{};
  std::int64_t count = 0;
  std::int64_t failures = 0;
  traffic::StatusClass status_class{};
  base::Time last_at{};

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct BookmarkUsage {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  std::vector<std::string> refs{};  // body-file names
};

struct Pruned {
  std::int64_t through = 0;  // sequence
  std::int64_t count = 0;
  std::vector<std::string> refs{};  // body-file names
};

// A request to hide secrets in stored history.
struct Masking {
  std::vector<std::string> needles{};
  std::function<void(Exchange&)> mask;  // edits one exchange in place
};

struct MaskedPage {
  std::int64_t next = 0;  // cursor
  int scanned = 0;
  int masked = 0;
  std::vector<ID> ids{};  // the exchanges that changed
};

// Stored traffic. An empty origin means every origin in Count, Boundary, Bookmarks and
// BodyRefs, and nothing in Delete, Clear and MaskHistory.
// What a store makes of an exchange ahead of saving it, so that whoever hands exchanges over does
// that work on its own thread and the saving thread only writes. Only the store that made it
// reads it.
struct PreparedExchange {
  // The texts of its encoded columns, in that store's order.
  std::vector<std::string> texts;
  // Its search text; none when search leaves the exchange out.
  std::optional<std::string> document;

  // The memory it holds, near enough to bound a queue by.
  std::size_t Bytes() const {
    std::size_t size = sizeof(*this) + (document ? document->size() : 0);
    for (const auto& text : texts) size += sizeof(text) + text.size();
    return size;
  }
};
using Prepared = std::unique_ptr<const PreparedExchange>;

// One share of what a saving transaction writes: exchanges and what Prepare gave for each (or
// none).
struct Piece {
  std::vector<Exchange> exchanges{};
  std::vector<Prepared> prepared{};
};
// Fills `piece` with the next part of the transaction; false when there is no more (`piece` is
// then left empty).
using PieceSource = std::function<bool(Piece& piece)>;

class Repository {
 public:
  virtual ~Repository() = default;

  // Numbers and inserts new exchanges, replaces stored ones that are still pending.
  virtual l10n::Result<std::vector<Record>> SaveBatch(const base::Context& ctx,
                                                      const std::vector<Exchange>& exchanges) = 0;
  // The work of saving `exchange` that can be done before SaveBatch, from any thread; none when
  // the store has nothing to do ahead, or the exchange cannot be encoded (its save reports why).
  virtual Prepared Prepare(const Exchange& /*exchange*/) const { return nullptr; }
  // SaveBatch with prepared[i] what Prepare gave for exchanges[i] (or none), and the same
  // result; the exchange must not have changed since. The exchanges move into the records.
  virtual l10n::Result<std::vector<Record>> SavePrepared(
      const base::Context& ctx, std::vector<Exchange> exchanges,
      const std::vector<Prepared>& /*prepared*/) {
    return SaveBatch(ctx, exchanges);
  }
  // SavePrepared of every piece `next` gives, in order, in one transaction: the same result as
  // of all of them in one batch, but a store that writes as it goes asks for each piece only when
  // the one before is written, so that whoever hands them over lets go of them as saving goes.
  virtual l10n::Result<std::vector<Record>> SavePulled(const base::Context& ctx,
                                                       const PieceSource& next) {
    Piece all;
    for (Piece piece; next(piece); piece = {}) {
      piece.prepared.resize(piece.exchanges.size());
      for (std::size_t i = 0; i < piece.exchanges.size(); ++i) {
        all.exchanges.push_back(std::move(piece.exchanges[i]));
        all.prepared.push_back(std::move(piece.prepared[i]));
      }
    }
    return SavePrepared(ctx, std::move(all.exchanges), all.prepared);
  }
  // Sets the stream totals of a stored exchange; false when no row has that identifier.
  virtual l10n::Result<bool> SaveStream(const base::Context& ctx, const ID& id,
                                        const Stream& stream) = 0;
  virtual l10n::Result<void> SaveMessages(const base::Context& ctx,
                                          const std::vector<Message>& messages) = 0;
  virtual l10n::Result<std::vector<Message>> Messages(const base::Context& ctx, const ID& id,
                                                      std::int64_t after_sequence, int limit) = 0;
  // Matching exchanges, newest first.
  virtual l10n::Result<std::vector<Summary>> List(const base::Context& ctx,
                                                  const Filter& filter) = 0;
  virtual l10n::Result<std::int64_t> Total(const base::Context& ctx, const Filter& filter) = 0;
  virtual l10n::Result<std::vector<Endpoint>> Endpoints(const base::Context& ctx,
                                                        const Filter& filter) = 0;
  // kExchangeNotFound when there is none.
  virtual l10n::Result<Detail> Get(const base::Context& ctx, const ID& id) = 0;
  virtual l10n::Result<std::int64_t> Count(const base::Context& ctx, const Origin& origin) = 0;
  // The sequence of the exchange `count` places below the newest of the origin; 0 when none.
  virtual l10n::Result<std::int64_t> Boundary(const base::Context& ctx, const Origin& origin,
                                              int count) = 0;
  virtual l10n::Result<BookmarkUsage> Bookmarks(const base::Context& ctx, const Origin& origin) = 0;
  virtual l10n::Result<std::int64_t> StorageBytes(const base::Context& ctx) = 0;
  // An empty colour clears; kExchangeNotFound when no row changed.
  virtual l10n::Result<void> SetBookmark(const base::Context& ctx, const std::vector<ID>& ids,
                                         const Bookmark& bookmark) = 0;
  // Returns the body files the deleted exchanges referenced; kExchangeInProgress for a pending
  // one.
  virtual l10n::Result<std::vector<std::string>> Delete(const base::Context& ctx,
                                                        const std::vector<ID>& ids,
                                                        const Origin& origin) = 0;
  virtual l10n::Result<void> Clear(const base::Context& ctx, const Origin& origin) = 0;
  virtual l10n::Result<std::vector<std::string>> BodyRefs(const base::Context& ctx,
                                                          const Origin& origin) = 0;
  virtual l10n::Result<Pruned> PruneBefore(const base::Context& ctx, base::Time time) = 0;
  virtual l10n::Result<Pruned> PruneOldest(const base::Context& ctx, int count) = 0;
  virtual l10n::Result<MaskedPage> MaskHistory(const base::Context& ctx, const Origin& origin,
                                               std::int64_t after_sequence, int batch_size,
                                               const Masking& masking) = 0;
  // Hands back the memory the store keeps only to go faster (its caches), called when
  // saving has gone idle after a load; nothing stored is lost and later reads fill it again.
  virtual void ReleaseMemory() {}
};

}  // namespace dravo::traffic
