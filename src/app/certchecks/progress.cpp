#include "app/certchecks/progress.h"

#include <algorithm>

#include "l10n/lang.h"

namespace dravo::app {

bool CertCheckProgress::Running() const {
  return stage != kStageDone && stage != kStageFailed && stage != kStageCanceled;
}

double CertCheckProgress::Fraction() const {
  if (stage == kStageDone) return 1;
  const std::int64_t total = hosts_total + stores_total + (set_id.empty() ? 0 : 1);
  if (total == 0) return 0;
  return static_cast<double>(hosts_done + stores_done) / static_cast<double>(total);
}

std::string CertCheckProgress::Text() const {
  if (stage == kStageChecking) {
    return l10n::T("core.certchecks.progress.checking", {{"hostsDone", hosts_done},
                                                         {"hostsTotal", hosts_total},
                                                         {"storesDone", stores_done},
                                                         {"storesTotal", stores_total}});
  }
  if (stage == kStageAnalyzing) return l10n::T("core.certchecks.progress.analyzing");
  if (stage == kStageDone) {
    if (!set_id.empty()) return l10n::T("core.certchecks.progress.done");
    if (stores_failed > 0) {
      return l10n::T("core.certchecks.progress.refreshed-partly",
                     {{"done", stores_total - stores_failed}, {"total", stores_total}});
    }
    return l10n::T("core.certchecks.progress.refreshed");
  }
  if (stage == kStageCanceled) {
    return l10n::T(set_id.empty() ? "core.certchecks.progress.refresh-canceled"
                                  : "core.certchecks.progress.canceled");
  }
  if (stage == kStageRefreshing) {
    return l10n::T("core.certchecks.progress.refreshing",
                   {{"done", stores_done}, {"total", stores_total}});
  }
  return error;
}

CertTracker::CertTracker(CertCheckProgress initial, CertCheckListener report)
    : progress_(std::move(initial)), report_(std::move(report)) {}

void CertTracker::Update(const std::function<void(CertCheckProgress&)>& change) {
  std::lock_guard lock(mu_);
  change(progress_);
  const CertCheckProgress copy = progress_;
  if (report_) report_(copy);
}

void CertTracker::Emit() {
  Update([](CertCheckProgress&) {});
}

void CertTracker::Host() {
  Update([](CertCheckProgress& p) { p.hosts_done = std::min(p.hosts_done + 1, p.hosts_total); });
}

void CertTracker::Store() {
  Update([](CertCheckProgress& p) { p.stores_done = std::min(p.stores_done + 1, p.stores_total); });
}

void CertTracker::Stage(std::string_view stage) {
  Update([stage](CertCheckProgress& p) { p.stage = std::string(stage); });
}

void CertTracker::Fail(const l10n::Error& error) {
  const bool canceled = l10n::IsCanceled(error);
  const std::string text = canceled ? std::string() : error.Message();
  Update([&](CertCheckProgress& p) {
    if (canceled) {
      p.stage = std::string(kStageCanceled);
    } else {
      p.stage = std::string(kStageFailed);
      p.error = text;
    }
  });
}

void CertTracker::Finish() { Stage(kStageDone); }

}  // namespace dravo::app
