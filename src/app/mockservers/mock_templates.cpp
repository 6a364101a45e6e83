#include "app/mockservers/mock_templates.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_server_workspace.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/mock_servers.h"

namespace dravo::app {

std::string FreeServerName(const std::vector<mocks::Server>& servers, std::string_view base) {
  std::set<std::string> taken;
  for (const auto& server : servers) {
    taken.insert(base::utf8::ToLower(base::TrimSpace(server.name)));
  }
  std::string candidate(base);
  for (int n = 2; taken.contains(base::utf8::ToLower(candidate)); ++n) {
    candidate = fmt::format("{} {}", base, n);
  }
  return candidate;
}

std::vector<mocktemplates::Template> ListTemplates(const logging::Logger& logger) {
  static std::once_flag reported;
  std::call_once(reported, [&] {
    if (const auto& problems = mocktemplates::BuiltinProblems()) {
      logger.Warn("mock server templates skipped", {{"error", *problems}});
    }
  });
  return mocktemplates::Builtin().List(l10n::Current());
}

l10n::Result<mocktemplates::Template> SuggestTemplate(const MockServerWorkspace* session,
                                                      std::string_view id) {
  auto found = mocktemplates::Builtin().Get(id, l10n::Current());
  if (!found) return found;
  if (session) {
    found->server_name =
        FreeServerName(session->Mocks().MockServerDefinitions(), found->server_name);
  }
  return found;
}

l10n::Result<mocks::Server> ServerFromTemplate(const base::Context& ctx,
                                               MockServerWorkspace& session,
                                               const mocks::ReservedPorts& reserved,
                                               std::string_view id, std::string_view name) {
  const auto& catalog = mocktemplates::Builtin();
  std::string language = l10n::Current();
  auto found = catalog.Get(id, language);
  if (!found) return std::unexpected(found.error());
  auto files = catalog.Files(id, language);
  if (!files) return std::unexpected(files.error());

  auto servers = session.Mocks().MockServerDefinitions();
  std::string server_name = base::TrimSpace(name).empty()
                                ? FreeServerName(servers, found->server_name)
                                : std::string(name);
  auto port = mocks::FreePort(servers, reserved);
  if (!port) return std::unexpected(port.error());
  vault::MockServers* store = session.Mocks().MockServerStore();
  if (!store) return std::unexpected(kNoWorkspace);
  auto server = store->ImportServer(ctx, traffic::NewID().String(), server_name, found->description,
                                    *port, **files, [] { return traffic::NewID().String(); });
  if (!server) return server;
  if (auto reloaded = session.Mocks().ReloadMockServers(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return server;
}

}  // namespace dravo::app
