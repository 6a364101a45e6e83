#include "app/session_capture.h"

#include <mutex>
#include <shared_mutex>

#include "app/monitoring_session.h"
#include "platform/storage/vault/manifest.h"

namespace dravo::app {

workspace::CaptureRules SessionCapture::Rules() const {
  std::shared_lock lock(core_.space_mu_);
  return core_.space_.capture;
}

l10n::Result<workspace::CaptureRules> SessionCapture::SetRules(
    std::string_view mode, const std::vector<std::string>& hosts) {
  auto rules = workspace::CaptureRules{std::string(mode), hosts}.Normalize();
  if (!rules) return std::unexpected(rules.error());
  std::unique_lock lock(core_.space_mu_);
  const auto& space = core_.space_;
  auto written = vault::WriteWorkspace(space.id, space.name, space.directory, space.created_at,
                                       rules->mode, rules->hosts);
  if (!written) return std::unexpected(written.error());
  core_.space_.capture = *rules;
  skipped_.store(0);
  return *rules;
}

bool SessionCapture::Intercepts(std::string_view host) {
  if (Rules().Intercepts(host)) return true;
  skipped_.fetch_add(1);
  return false;
}

}  // namespace dravo::app
