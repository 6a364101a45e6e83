#include "app/client/client_workspace.h"

#include <algorithm>
#include <atomic>

#include "base/strings.h"
#include "domain/apiclient/secrets.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {

ClientWorkspace::ClientWorkspace() {
  static std::atomic<std::uint64_t> openings{0};
  opening_ = ++openings;
}

l10n::Result<apiclient::Environment> SaveEnvironmentOffering(
    const base::Context& ctx, vault::Environments& store, const apiclient::Environment& environment,
    const std::function<void(const std::vector<std::string>&)>& offer) {
  std::vector<std::string> before;
  if (auto stored = store.Get(ctx, environment.id)) {
    before = apiclient::SecretValues(stored->variables);
  }
  auto saved = store.Save(ctx, environment);
  if (!saved) return saved;
  std::vector<std::string> fresh;
  for (auto& value : apiclient::SecretValues(saved->variables)) {
    if (std::find(before.begin(), before.end(), value) == before.end()) {
      fresh.push_back(std::move(value));
    }
  }
  if (!fresh.empty() && offer) offer(fresh);
  return saved;
}

l10n::Result<std::vector<apiclient::Variable>> EnvironmentVariables(
    const base::Context& ctx, vault::Environments& store, const apiclient::EnvironmentID& id) {
  if (base::TrimSpace(id.String()).empty()) return std::vector<apiclient::Variable>{};
  auto environment = store.Get(ctx, id);
  if (!environment) return std::unexpected(environment.error());
  return std::move(environment->variables);
}

}  // namespace dravo::app
