// Bookmarking and deleting recorded exchanges.

#include "app/session.h"
#include "domain/traffic/errors.h"

namespace dravo::app {

l10n::Result<void> Session::BookmarkExchanges(const base::Context& ctx,
                                              const std::vector<traffic::ID>& ids,
                                              const traffic::Bookmark& bookmark) {
  if (ids.empty()) return {};
  // Through the recorder, so that it never runs during a batch save.
  if (monitor_) return monitor_->SetBookmark(ctx, ids, bookmark);
  return core_->Exchanges()->SetBookmark(ctx, ids, bookmark);
}

l10n::Result<void> Session::DeleteExchanges(const base::Context& ctx,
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
  auto refs =
      monitor_ ? monitor_->Delete(ctx, ids, origin) : core_->Exchanges()->Delete(ctx, ids, origin);
  if (!refs) return std::unexpected(refs.error());
  erased_.insert(ids.begin(), ids.end());
  core_->Bodies().RemoveAll(*refs);
  return {};
}

}  // namespace dravo::app
