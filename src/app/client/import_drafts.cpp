#include "app/client/import_drafts.h"

namespace dravo::app {

void ImportDrafts::Put(ImportPlan plan, std::uint64_t opening) {
  const base::Time now = now_();
  std::lock_guard lock(mu_);
  std::erase_if(items_, [&](const auto& item) { return !(item.second.expires > now); });
  std::string id = plan.id;
  StoredImport& draft = items_[id];
  draft = StoredImport{};
  draft.plan = std::move(plan);
  draft.opening = opening;
  draft.expires = now + kLifetime;
}

std::optional<StoredImport> ImportDrafts::Take(const std::string& id, std::uint64_t opening) {
  const base::Time now = now_();
  std::lock_guard lock(mu_);
  auto found = items_.find(id);
  if (found == items_.end()) return std::nullopt;
  StoredImport draft = std::move(found->second);
  items_.erase(found);
  if (!(now < draft.expires) || draft.opening != opening) return std::nullopt;
  return draft;
}

void ImportDrafts::Restore(StoredImport draft) {
  std::lock_guard lock(mu_);
  std::string id = draft.plan.id;
  items_[id] = std::move(draft);
}

}  // namespace dravo::app
