// Marks the JSON inside string fields of stored responses the live analysis never examined.

#include <chrono>
#include <limits>

#include "app/traffic/embedded_json.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace dravo::app {

namespace {

using namespace std::chrono_literals;

constexpr int kPageSize = 64;
// Between pages, so that live analysis keeps priority.
constexpr auto kPause = 20ms;

class StoreBacklog final : public EmbeddedJSONBacklog {
 public:
  explicit StoreBacklog(sqlite::ExchangeRepository* store) : store_(store) {}
  l10n::Result<std::vector<traffic::Detail>> Backlog(const base::Context& ctx, std::int64_t before,
                                                     int limit) override {
    if (!store_) return std::vector<traffic::Detail>{};
    return store_->EmbeddedJSONBacklog(ctx, before, limit);
  }
  l10n::Result<void> Mark(const base::Context& ctx,
                          const std::vector<traffic::EmbeddedJSONMark>& marks) override {
    if (!store_) return {};
    return store_->MarkEmbeddedJSON(ctx, marks);
  }

 private:
  sqlite::ExchangeRepository* store_;
};

class Backfill final : public EmbeddedJSONBackfill {
 public:
  Backfill(ContractAnalyzer& analyzer, std::shared_ptr<EmbeddedJSONBacklog> backlog,
           logging::Logger logger)
      : analyzer_(analyzer), backlog_(std::move(backlog)), logger_(std::move(logger)) {}

  void Follow(const base::Context& ctx) override {
    // Marking without an analysis would record every response as examined and empty.
    if (!analyzer_.ExaminesEmbeddedJSON()) return;
    while (!ctx.Done()) {
      Run(ctx);
      if (!analyzer_.WaitLagged(ctx)) return;
      if (!Rest(ctx)) return;
    }
  }

 private:
  void Run(const base::Context& ctx) {
    std::int64_t bound = std::numeric_limits<std::int64_t>::max();
    std::int64_t checked = 0, found = 0;
    while (true) {
      auto page = backlog_->Backlog(ctx, bound, kPageSize);
      if (!page) {
        if (!ctx.Done()) {
          logger_.Warn("read old responses for embedded json", {{"error", page.error()}});
        }
        return;
      }
      if (page->empty()) break;
      auto marked = Page(ctx, *page);
      if (!marked) return;
      bound = page->back().sequence;
      checked += static_cast<std::int64_t>(page->size());
      found += *marked;
      if (page->size() < static_cast<std::size_t>(kPageSize)) break;
      if (!Rest(ctx)) return;
    }
    if (checked > 0) {
      logger_.Info("embedded json of old responses checked",
                   {{"responses", checked}, {"found", found}});
    }
  }

  // The number of responses with embedded JSON; none when the page was not stored.
  std::optional<std::int64_t> Page(const base::Context& ctx,
                                   const std::vector<traffic::Detail>& page) {
    std::vector<traffic::EmbeddedJSONMark> marks;
    marks.reserve(page.size());
    for (const auto& exchange : page) {
      auto json = analyzer_.EmbeddedJSONOf(ctx, exchange);
      if (ctx.Done()) return std::nullopt;
      marks.push_back({.exchange = exchange.id, .json = std::move(json)});
    }
    if (auto stored = backlog_->Mark(ctx, marks); !stored) {
      if (!ctx.Done()) {
        logger_.Warn("save embedded json of old responses", {{"error", stored.error()}});
      }
      return std::nullopt;
    }
    std::vector<traffic::EmbeddedJSONMark> found;
    for (auto& mark : marks) {
      if (mark.json.total > 0) found.push_back(std::move(mark));
    }
    if (!found.empty()) analyzer_.AnnounceEmbeddedJSON(found);
    return static_cast<std::int64_t>(found.size());
  }

  // Pauses, then waits while live analysis has work; false once the context ended.
  bool Rest(const base::Context& ctx) {
    if (!base::SleepFor(ctx, kPause)) return false;
    while (analyzer_.Busy()) {
      if (!base::SleepFor(ctx, kPause)) return false;
    }
    return true;
  }

  ContractAnalyzer& analyzer_;
  std::shared_ptr<EmbeddedJSONBacklog> backlog_;
  logging::Logger logger_;
};

}  // namespace

std::unique_ptr<EmbeddedJSONBackfill> NewEmbeddedJSONBackfill(
    ContractAnalyzer& analyzer, std::shared_ptr<EmbeddedJSONBacklog> backlog,
    logging::Logger logger) {
  return std::make_unique<Backfill>(analyzer, std::move(backlog), std::move(logger));
}

std::unique_ptr<EmbeddedJSONBackfill> NewEmbeddedJSONBackfill(ContractAnalyzer& analyzer,
                                                              sqlite::ExchangeRepository* store,
                                                              logging::Logger logger) {
  return NewEmbeddedJSONBackfill(analyzer, std::make_shared<StoreBacklog>(store),
                                 std::move(logger));
}

}  // namespace dravo::app
