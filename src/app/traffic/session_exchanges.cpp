// Saving stream messages, bookmarking and deleting recorded exchanges.

#include "app/traffic/recorded_traffic.h"
#include "app/traffic/session_traffic.h"
#include "app/traffic/traffic_monitor.h"
#include "domain/traffic/errors.h"

namespace dravo::app {

SessionTraffic::SessionTraffic(SessionTrafficDeps deps)
    : recorded_(deps.recorded),
      monitor_(deps.monitor),
      paused_(std::move(deps.paused)),
      product_(deps.product),
      version_(deps.version) {}

SessionTraffic::~SessionTraffic() = default;

l10n::Result<bool> SessionTraffic::SaveMessages(const base::Context& ctx,
                                                const traffic::ID& exchange,
                                                const std::vector<traffic::Message>& messages) {
  std::shared_lock lock(erasing_);
  if (erased_.contains(exchange)) return false;
  const auto& store = recorded_.Exchanges();
  if (!store) return false;
  if (auto saved = store->SaveMessages(ctx, messages); !saved) {
    return std::unexpected(saved.error());
  }
  return true;
}

void SessionTraffic::MarkErased(const std::vector<traffic::ID>& ids) {
  std::unique_lock lock(erasing_);
  erased_.insert(ids.begin(), ids.end());
}

l10n::Result<void> SessionTraffic::BookmarkExchanges(const base::Context& ctx,
                                                     const std::vector<traffic::ID>& ids,
                                                     const traffic::Bookmark& bookmark) {
  if (ids.empty()) return {};
  // Through the recorder, so that it never runs during a batch save.
  if (monitor_) return monitor_->SetBookmark(ctx, ids, bookmark);
  return recorded_.Exchanges()->SetBookmark(ctx, ids, bookmark);
}

l10n::Result<void> SessionTraffic::DeleteExchanges(const base::Context& ctx,
                                                   const std::vector<traffic::ID>& ids,
                                                   const traffic::Origin& origin) {
  if (ids.empty()) return {};
  if (paused_) {
    for (const auto& id : ids) {
      if (paused_(id)) return std::unexpected(traffic::kExchangePaused);
    }
  }
  // Held from before the deletion until the set is updated, so that a message save for a
  // deleted exchange either ends first or sees it erased.
  std::unique_lock lock(erasing_);
  auto refs = monitor_ ? monitor_->Delete(ctx, ids, origin)
                       : recorded_.Exchanges()->Delete(ctx, ids, origin);
  if (!refs) return std::unexpected(refs.error());
  erased_.insert(ids.begin(), ids.end());
  recorded_.Bodies().RemoveAll(*refs);
  return {};
}

}  // namespace dravo::app
