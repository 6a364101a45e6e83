#include "app/mockservers/mock_server_edit.h"

#include <algorithm>
#include <utility>

#include "app/chaos/session_chaos.h"
#include "app/mocks/naming.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_server_workspace.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "domain/mocks/errors.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/mock_servers.h"

namespace dravo::app {
namespace {

std::string NewIdentifier() { return traffic::NewID().String(); }

l10n::Result<vault::MockServers*> Store(MockServerWorkspace& session) {
  vault::MockServers* store = session.Mocks().MockServerStore();
  if (!store) return std::unexpected(kNoWorkspace);
  return store;
}

// The written value once the definitions are read again; a failed re-read is the result,
// although the change is on disk.
template <typename T>
l10n::Result<T> Reloaded(const base::Context& ctx, MockServerWorkspace& session,
                         l10n::Result<T> written) {
  if (!written) return written;
  if (auto reloaded = session.Mocks().ReloadMockServers(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return written;
}

}  // namespace

l10n::Result<std::vector<mocks::Server>> ListServers(const base::Context& ctx,
                                                     MockServerWorkspace& session) {
  if (auto reloaded = session.Mocks().ReloadMockServers(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return session.Mocks().MockServerDefinitions();
}

l10n::Result<mocks::Server> CreateServer(const base::Context& ctx, MockServerWorkspace& session,
                                         const mocks::ReservedPorts& reserved,
                                         std::string_view name) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  auto port = mocks::FreePort(session.Mocks().MockServerDefinitions(), reserved);
  if (!port) return std::unexpected(port.error());
  std::string chosen = base::TrimSpace(name).empty()
                           ? l10n::T("core.mock-server-scenarios.default-name")
                           : std::string(name);
  return Reloaded(ctx, session, (*store)->SaveServer(ctx, NewIdentifier(), chosen, *port));
}

l10n::Result<mocks::Server> DescribeServer(const base::Context& ctx, MockServerWorkspace& session,
                                           const mocks::ServerID& id,
                                           std::string_view description) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  return Reloaded(ctx, session, (*store)->DescribeServer(ctx, id, description));
}

l10n::Result<mocks::Server> UpdateServer(const base::Context& ctx, MockServerWorkspace& session,
                                         const mocks::ReservedPorts& reserved,
                                         const mocks::ServerID& id, std::string_view name, int port,
                                         const std::function<l10n::Result<void>()>& restart) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  auto servers = session.Mocks().MockServerDefinitions();
  auto found = std::ranges::find(servers, id, &mocks::Server::id);
  if (found == servers.end()) return std::unexpected(mocks::kServerNotFound);
  const int old_port = found->port;
  mocks::Server candidate = *found;
  candidate.name = std::string(name);
  candidate.port = port;
  if (auto free = mocks::CheckPort(servers, reserved, candidate); !free) {
    return std::unexpected(free.error());
  }
  auto written = Reloaded(ctx, session, (*store)->SaveServer(ctx, id, name, port));
  if (!written) return written;
  if (written->port != old_port) {
    if (auto restarted = restart(); !restarted) return std::unexpected(restarted.error());
  }
  return written;
}

l10n::Result<mocks::Server> DuplicateServer(const base::Context& ctx, MockServerWorkspace& session,
                                            const mocks::ReservedPorts& reserved,
                                            const mocks::ServerID& id,
                                            const logging::Logger& logger) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  auto port = mocks::FreePort(session.Mocks().MockServerDefinitions(), reserved);
  if (!port) return std::unexpected(port.error());
  auto copy =
      Reloaded(ctx, session, (*store)->Duplicate(ctx, id, NewIdentifier(), *port, NewIdentifier));
  if (!copy) return copy;
  // The copy gets the source's chaos profile with its chaos off; a failure leaves it without.
  if (auto copied = session.Chaos().CopyMockServerChaos(id, copy->id); !copied) {
    logger.Warn("copy chaos profile of duplicated mock server", {{"error", copied.error()}});
  }
  return copy;
}

l10n::Result<void> DeleteServerFiles(const base::Context& ctx, MockServerWorkspace& session,
                                     const mocks::ServerID& id, const logging::Logger& logger) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  if (auto deleted = (*store)->Delete(ctx, id); !deleted) return deleted;
  auto forgotten =
      session.Mocks().UpdateLocalMockServer(id, [](machine::LocalMockServer&) { return false; });
  if (!forgotten) {
    logger.Warn("forget state of deleted mock server", {{"error", forgotten.error()}});
  }
  return {};
}

l10n::Result<mocks::Server> SaveServerEndpoint(const base::Context& ctx,
                                               MockServerWorkspace& session,
                                               const mocks::ServerID& id, mocks::Endpoint endpoint,
                                               const vault::BodyChange& change) {
  if (endpoint.id.empty()) endpoint.id = NewIdentifier();
  return EditServerStore(ctx, session, [&](vault::MockServers& store) {
    return store.SaveEndpoint(ctx, id, endpoint, change);
  });
}

l10n::Result<mocks::Server> EditServerEndpoint(const base::Context& ctx,
                                               MockServerWorkspace& session,
                                               const mocks::ServerID& id,
                                               const mocks::ID& endpoint_id,
                                               const std::function<void(mocks::Endpoint&)>& edit) {
  return EditServerStore(ctx, session,
                         [&](vault::MockServers& store) -> l10n::Result<mocks::Server> {
                           auto server = store.Get(ctx, id);
                           if (!server) return server;
                           auto endpoint = server->Endpoint(endpoint_id);
                           if (!endpoint) return std::unexpected(mocks::kEndpointNotFound);
                           edit(*endpoint);
                           return store.SaveEndpoint(ctx, id, *endpoint);
                         });
}

l10n::Result<mocks::Server> SetServerFolderEnabled(const base::Context& ctx,
                                                   MockServerWorkspace& session,
                                                   const mocks::ServerID& id,
                                                   std::string_view folder, bool on) {
  return EditServerStore(ctx, session,
                         [&](vault::MockServers& store) -> l10n::Result<mocks::Server> {
                           auto server = store.Get(ctx, id);
                           if (!server) return server;
                           for (auto endpoint : server->EndpointsIn(folder)) {
                             if (endpoint.enabled == on) continue;
                             endpoint.enabled = on;
                             if (auto saved = store.SaveEndpoint(ctx, id, endpoint); !saved)
                               return saved;
                           }
                           return store.Get(ctx, id);
                         });
}

l10n::Result<mocks::Server> EditServerStore(const base::Context& ctx, MockServerWorkspace& session,
                                            const ServerStoreEdit& edit) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  return Reloaded(ctx, session, edit(**store));
}

l10n::Result<std::string> EnsureServerFolders(const base::Context& ctx,
                                              MockServerWorkspace& session,
                                              const mocks::ServerID& id,
                                              std::string_view url_path) {
  auto store = Store(session);
  if (!store) return std::unexpected(store.error());
  auto segments = PathSegments(url_path);
  std::string folder;
  if (segments.size() < 2) return folder;
  segments.pop_back();
  for (const auto& segment : segments) {
    auto made = (*store)->EnsureFolder(ctx, id, folder, segment);
    if (!made) return made;
    folder = std::move(*made);
  }
  return folder;
}

}  // namespace dravo::app
