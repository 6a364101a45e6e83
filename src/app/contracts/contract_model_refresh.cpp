#include "app/contracts/contract_model_refresh.h"

#include <mutex>

namespace dravo::app {

void LiveContractModelRefresh::Run(const base::Context& ctx) {
  if (!analyzer_ || !store_) return;
  std::int64_t after = 0;
  std::int64_t examined = 0;
  std::vector<contract::Contract> refreshed;
  while (true) {
    auto page = store_->OutdatedModels(ctx, after, kBatch);
    if (!page) {
      if (!ctx.Done()) logger_.Warn("read contracts with old model", {{"error", page.error()}});
      return;
    }
    for (const auto& outdated : *page) {
      after = outdated.id;
      auto contract = Refresh(ctx, outdated.key);
      if (ctx.Done()) return;
      ++examined;
      if (contract) refreshed.push_back(std::move(*contract));
    }
    if (static_cast<int>(page->size()) < kBatch) break;
    if (!Rest(ctx)) return;
  }
  const auto count = static_cast<std::int64_t>(refreshed.size());
  if (!refreshed.empty()) {
    ContractChange change;
    change.contracts = std::move(refreshed);
    analyzer_->Announce(change);
  }
  if (examined > 0) {
    logger_.Info("old contract models refreshed", {{"contracts", examined}, {"refreshed", count}});
  }
}

std::optional<contract::Contract> LiveContractModelRefresh::Refresh(const base::Context& ctx,
                                                                    const contract::Key& key) {
  auto latest = store_->LatestChecked(ctx, key);
  if (!latest) {
    if (!ctx.Done()) {
      logger_.Warn("read latest response for contract model", {{"error", latest.error()}});
    }
    return std::nullopt;
  }
  if (!*latest) return std::nullopt;
  const traffic::Detail& d = **latest;
  auto shape = analyzer_->DetailShape(ctx, d);
  if (!shape || ctx.Done()) return std::nullopt;
  contract::Response response{d.id.String(), d.started_at, d.server_address, std::move(*shape)};
  std::lock_guard work(analyzer_->Work());
  auto saved = store_->RefreshModel(ctx, key, [&](contract::Contract c) {
    const bool changed = c.Refresh(response);
    return std::pair{std::move(c), changed};
  });
  if (!saved) {
    if (!ctx.Done()) logger_.Warn("save refreshed contract model", {{"error", saved.error()}});
    return std::nullopt;
  }
  if (!saved->second) return std::nullopt;
  return std::move(saved->first);
}

bool LiveContractModelRefresh::Rest(const base::Context& ctx) {
  if (!base::SleepFor(ctx, kPause)) return false;
  while (analyzer_->QueueLength() > 0) {
    if (!base::SleepFor(ctx, kPause)) return false;
  }
  return true;
}

std::unique_ptr<ContractModelRefresh> NewContractModelRefresh(
    const ContractModelRefreshDeps& deps) {
  return std::make_unique<LiveContractModelRefresh>(deps.learning, deps.store, deps.logger);
}

}  // namespace dravo::app
