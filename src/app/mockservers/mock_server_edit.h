#pragma once

// The edits of a workspace's mock servers, written through the session's one store; after each
// successful write the session's definitions are read again, so that running servers, the front
// end and the problem list see the change at once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::vault {
class MockServers;
}  // namespace dravo::vault

namespace dravo::app {

class MockServerWorkspace;

l10n::Result<std::vector<mocks::Server>> ListServers(const base::Context& ctx,
                                                     MockServerWorkspace& session);
l10n::Result<mocks::Server> CreateServer(const base::Context& ctx, MockServerWorkspace& session,
                                         const mocks::ReservedPorts& reserved,
                                         std::string_view name);
l10n::Result<mocks::Server> DescribeServer(const base::Context& ctx, MockServerWorkspace& session,
                                           const mocks::ServerID& id, std::string_view description);
// `restart` runs when the written port differs from the loaded one; its failure is the result
// although the change is saved.
l10n::Result<mocks::Server> UpdateServer(const base::Context& ctx, MockServerWorkspace& session,
                                         const mocks::ReservedPorts& reserved,
                                         const mocks::ServerID& id, std::string_view name, int port,
                                         const std::function<l10n::Result<void>()>& restart);
l10n::Result<mocks::Server> DuplicateServer(const base::Context& ctx, MockServerWorkspace& session,
                                            const mocks::ReservedPorts& reserved,
                                            const mocks::ServerID& id,
                                            const logging::Logger& logger);
// The folder, then the machine-local entry (whose failure is only logged). The caller stops the
// server before and drops its hits after.
l10n::Result<void> DeleteServerFiles(const base::Context& ctx, MockServerWorkspace& session,
                                     const mocks::ServerID& id, const logging::Logger& logger);

l10n::Result<mocks::Server> SaveServerEndpoint(const base::Context& ctx,
                                               MockServerWorkspace& session,
                                               const mocks::ServerID& id, mocks::Endpoint endpoint,
                                               const vault::BodyChange& change);
// One field of the endpoint as stored now, written back with its body kept.
l10n::Result<mocks::Server> EditServerEndpoint(const base::Context& ctx,
                                               MockServerWorkspace& session,
                                               const mocks::ServerID& id,
                                               const mocks::ID& endpoint_id,
                                               const std::function<void(mocks::Endpoint&)>& edit);
l10n::Result<mocks::Server> SetServerFolderEnabled(const base::Context& ctx,
                                                   MockServerWorkspace& session,
                                                   const mocks::ServerID& id,
                                                   std::string_view folder, bool on);

// A store operation of the session's mock-server store, then the re-read.
using ServerStoreEdit = std::function<l10n::Result<mocks::Server>(vault::MockServers&)>;
l10n::Result<mocks::Server> EditServerStore(const base::Context& ctx, MockServerWorkspace& session,
                                            const ServerStoreEdit& edit);

l10n::Result<std::string> EnsureServerFolders(const base::Context& ctx,
                                              MockServerWorkspace& session,
                                              const mocks::ServerID& id, std::string_view url_path);

}  // namespace dravo::app
