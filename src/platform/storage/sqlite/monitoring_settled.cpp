#include "platform/storage/sqlite/monitoring_settled.h"

#include <algorithm>

namespace dravo::sqlite {

std::shared_ptr<const SettledSums> SettledCounts::Find(const SettledKey& key, base::Time to) {
  std::lock_guard lock(mu_);
  for (Kept& kept : kept_) {
    if (kept.sums->key == key && kept.sums->until <= to) {
      kept.used = ++uses_;
      return kept.sums;
    }
  }
  return nullptr;
}

std::uint64_t SettledCounts::Begin() {
  std::lock_guard lock(mu_);
  const std::uint64_t ticket = ++tickets_;
  reading_.emplace(ticket, base::Time::max());
  return ticket;
}

void SettledCounts::Keep(std::uint64_t ticket, SettledSums sums) {
  std::lock_guard lock(mu_);
  auto reading = reading_.find(ticket);
  if (reading == reading_.end()) return;  // a deletion came meanwhile
  const base::Time earliest = reading->second;
  reading_.erase(reading);
  if (earliest < sums.until) return;
  std::erase_if(kept_, [&](const Kept& kept) { return kept.sums->key == sums.key; });
  if (kept_.size() >= kKept) {
    kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                 [](const Kept& a, const Kept& b) { return a.used < b.used; }));
  }
  kept_.push_back({.sums = std::make_shared<const SettledSums>(std::move(sums)), .used = ++uses_});
}

void SettledCounts::Abandon(std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  reading_.erase(ticket);
}

void SettledCounts::Saved(base::Time at) {
  std::lock_guard lock(mu_);
  for (auto& [ticket, earliest] : reading_) earliest = std::min(earliest, at);
  std::erase_if(kept_, [&](const Kept& kept) { return at < kept.sums->until; });
}

void SettledCounts::Dropped() {
  std::lock_guard lock(mu_);
  reading_.clear();
  kept_.clear();
}

}  // namespace dravo::sqlite
