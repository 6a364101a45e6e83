#pragma once

// The history masker of one open workspace. Offers queue values without repeats and leave one
// wake-up; the worker takes everything pending as one pass, longest value first, and walks the
// client history oldest first in pages, pausing between pages so that recording and the front
// end keep the database. Only a complete pass is reported (and so remembered).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/hooks/history_mask.h"
#include "base/nudge.h"

namespace dravo::app {

std::unique_ptr<HistoryMask> NewHistoryMask(const HistoryMaskDeps& deps);

// The texts that pick candidate rows in the store: "asic " and "ASIC " (basic credentials hold a
// secret only in Base64), the Content-Encoding header name (a compressed inline body), then each
// encoded variant and its form inside a JSON string, as the store's columns write it.
std::vector<std::string> MaskNeedles(const std::vector<std::string>& secrets);

class HistoryMasker final : public HistoryMask {
 public:
  explicit HistoryMasker(HistoryMaskDeps deps);

  void Run(const base::Context& ctx) override;
  void OfferEnvironmentSecrets(const base::Context& ctx) override;
  void Offer(const std::vector<std::string>& values) override;
  std::shared_future<void> Idle() override;

 private:
  std::vector<std::string> Take();
  void Settle();
  // The changed identifiers of a complete pass; nothing when it ended early.
  std::optional<std::vector<traffic::ID>> Pass(const base::Context& ctx,
                                               const std::vector<std::string>& values);

  HistoryMaskDeps deps_;
  base::Nudge nudge_;
  std::mutex mu_;
  std::vector<std::string> pending_;
  std::vector<std::string> inflight_;
  bool busy_ = false;
  std::promise<void> idle_;
  std::shared_future<void> idle_signal_;
};

}  // namespace dravo::app
