#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "app/chaos/session_chaos.h"
#include "app/mocks/held_bodies.h"
#include "app/mocks/mock_bodies.h"
#include "app/mocks/mock_scenarios.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_server_edit.h"
#include "app/mockservers/mock_server_note.h"
#include "app/mockservers/mock_server_workspace.h"
#include "app/mockservers/mock_templates.h"
#include "app/mockservers/new_mock_servers.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "domain/mocks/errors.h"
#include "domain/mocks/server.h"
#include "l10n/lang.h"
#include "mockserver/server.h"
#include "platform/certs/issuer.h"
#include "platform/storage/vault/mock_servers.h"

namespace dravo::app {
namespace {

using Engine = std::shared_ptr<mockserver::Server>;

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kNetworkHost = "0.0.0.0";

std::string BindHost(bool network) { return std::string(network ? kNetworkHost : kLoopbackHost); }

// Answers one server's requests from the session's current definition, so edits apply at the
// next request; a small body file is held in memory only while it and the definitions are
// unchanged. Runs on the engine's threads and takes no lock of MockServers.
mockserver::Responder ResponderFor(
    std::function<l10n::Result<std::shared_ptr<MockServerWorkspace>>()> live, mocks::ServerID id) {
  return [live = std::move(live), id = std::move(id),
          bodies = std::make_shared<mockbodies::HeldBodies>()](
             const mocks::Request& request) -> l10n::Result<mockserver::Reply> {
    auto session = live();
    if (!session) return std::unexpected(mockserver::kMocksUnavailable);
    auto server = (*session)->Mocks().SharedMockServer(id);
    if (!server) return std::unexpected(mockserver::kMocksUnavailable);
    if (auto rule = server->Respond(request)) {
      mockserver::Reply reply;
      reply.id = rule->id;
      reply.name = rule->name;
      reply.method = rule->match.method;
      reply.status = rule->response.status;
      reply.headers = mockbodies::ResponseHeaders(rule->response);
      reply.open = bodies->Opener(rule->response.body_file, server);
      reply.delay = std::chrono::milliseconds(rule->response.delay_ms);
      return reply;
    }
    if (auto why = server->Unmatched(request)) return std::unexpected(mockserver::Miss(*why));
    return std::unexpected(mockserver::kNoMatchingMock);
  };
}

class LiveMockServers final : public MockServers {
 public:
  explicit LiveMockServers(MockServersDeps deps) : deps_(std::move(deps)), journal_(deps_.events) {}
  ~LiveMockServers() override { (void)StopAll(base::Context::Background()); }

  MockServerAnswer Start(const base::Context& ctx, const mocks::ServerID& id) override {
    auto session = deps_.session();
    if (!session) return {MockServerState{}, kNoWorkspace};
    auto started = StartServer(ctx, *session, id);
    if (started) {
      auto remembered =
          (*session)->Mocks().UpdateLocalMockServer(id, [](machine::LocalMockServer& entry) {
            entry.running = true;
            return true;
          });
      if (!remembered) {
        deps_.logger.Warn("remember mock server start", {{"error", remembered.error()}});
      }
    }
    return {State(id), ErrorOf(started)};
  }

  MockServerAnswer Stop(const base::Context& ctx, const mocks::ServerID& id) override {
    auto stopped = StopServer(ctx, id);
    if (stopped) {
      if (auto session = deps_.session()) {
        auto remembered =
            (*session)->Mocks().UpdateLocalMockServer(id, [](machine::LocalMockServer& entry) {
              entry.running = false;
              return !entry.Empty();
            });
        if (!remembered) {
          deps_.logger.Warn("remember mock server stop", {{"error", remembered.error()}});
        }
      }
    }
    return {State(id), ErrorOf(stopped)};
  }

  MockServerAnswer SetNetworkAccess(const base::Context& ctx, const mocks::ServerID& id,
                                    bool on) override {
    auto session = deps_.session();
    if (!session) return {MockServerState{}, kNoWorkspace};
    if (!(*session)->Mocks().SharedMockServer(id)) {
      return {MockServerState{}, mocks::kServerNotFound};
    }
    auto written =
        (*session)->Mocks().UpdateLocalMockServer(id, [on](machine::LocalMockServer& entry) {
          entry.network = on;
          return !entry.Empty();
        });
    std::optional<l10n::Error> error = ErrorOf(written);
    if (written) error = ErrorOf(Restart(ctx, *session, id));
    return {State(id), std::move(error)};
  }

  std::vector<mocktemplates::Template> Templates() override { return ListTemplates(deps_.logger); }

  l10n::Result<mocktemplates::Template> Template(const std::string& id) override {
    auto session = deps_.session();
    return SuggestTemplate(session ? session->get() : nullptr, id);
  }

  l10n::Result<mocks::Server> FromTemplate(const base::Context& ctx, const std::string& id,
                                           const std::string& name) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return ServerFromTemplate(ctx, **session, Reserved(), id, name);
  }

  l10n::Result<MockServerNote> ExportNote(const base::Context& ctx, const mocks::ServerID& id,
                                          bool overwrite) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return ExportServerNote(ctx, **session, id, overwrite);
  }

  l10n::Result<std::vector<mocks::Server>> List(const base::Context& ctx) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return ListServers(ctx, **session);
  }

  std::vector<mocks::Server> Definitions() override {
    auto session = deps_.session();
    if (!session) return {};
    return (*session)->Mocks().MockServerDefinitions();
  }

  l10n::Result<mocks::Server> Create(const base::Context& ctx, const std::string& name) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return CreateServer(ctx, **session, Reserved(), name);
  }

  l10n::Result<mocks::Server> Describe(const base::Context& ctx, const mocks::ServerID& id,
                                       const std::string& description) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return DescribeServer(ctx, **session, id, description);
  }

  l10n::Result<mocks::Server> Update(const base::Context& ctx, const mocks::ServerID& id,
                                     const std::string& name, int port) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return UpdateServer(ctx, **session, Reserved(), id, name, port,
                        [&] { return Restart(ctx, *session, id); });
  }

  l10n::Result<mocks::Server> Duplicate(const base::Context& ctx,
                                        const mocks::ServerID& id) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return DuplicateServer(ctx, **session, Reserved(), id, deps_.logger);
  }

  // The listener first, so that no hit arrives after the journal forgot the server.
  l10n::Result<void> Delete(const base::Context& ctx, const mocks::ServerID& id) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    if (auto stopped = StopServer(ctx, id); !stopped) return stopped;
    if (auto deleted = DeleteServerFiles(ctx, **session, id, deps_.logger); !deleted) {
      return deleted;
    }
    (*session)->Chaos().ForgetMockServerChaos(id);
    journal_.Reset(id);
    return (*session)->Mocks().ReloadMockServers(ctx);
  }

  l10n::Result<mocks::Server> SaveEndpoint(const base::Context& ctx, const mocks::ServerID& id,
                                           mocks::Endpoint endpoint,
                                           const vault::BodyChange& change) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return SaveServerEndpoint(ctx, **session, id, std::move(endpoint), change);
  }

  l10n::Result<mocks::Server> SetEndpointEnabled(const base::Context& ctx,
                                                 const mocks::ServerID& id,
                                                 const mocks::ID& endpoint_id, bool on) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return EditServerEndpoint(ctx, **session, id, endpoint_id,
                              [on](mocks::Endpoint& endpoint) { endpoint.enabled = on; });
  }

  l10n::Result<mocks::Server> MoveEndpoint(const base::Context& ctx, const mocks::ServerID& id,
                                           const mocks::ID& endpoint_id,
                                           const std::string& folder) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return EditServerEndpoint(ctx, **session, id, endpoint_id,
                              [&folder](mocks::Endpoint& endpoint) { endpoint.folder = folder; });
  }

  l10n::Result<mocks::Server> DeleteEndpoint(const base::Context& ctx, const mocks::ServerID& id,
                                             const mocks::ID& endpoint_id) override {
    return InStore(
        ctx, [&](vault::MockServers& store) { return store.DeleteEndpoint(ctx, id, endpoint_id); });
  }

  l10n::Result<mocks::Server> SetFolderEnabled(const base::Context& ctx, const mocks::ServerID& id,
                                               const std::string& folder, bool on) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return SetServerFolderEnabled(ctx, **session, id, folder, on);
  }

  l10n::Result<mocks::Server> CreateFolder(const base::Context& ctx, const mocks::ServerID& id,
                                           const std::string& parent,
                                           const std::string& name) override {
    return InStore(
        ctx, [&](vault::MockServers& store) { return store.CreateFolder(ctx, id, parent, name); });
  }

  l10n::Result<mocks::Server> RenameFolder(const base::Context& ctx, const mocks::ServerID& id,
                                           const std::string& folder,
                                           const std::string& name) override {
    return InStore(
        ctx, [&](vault::MockServers& store) { return store.RenameFolder(ctx, id, folder, name); });
  }

  l10n::Result<mocks::Server> MoveFolder(const base::Context& ctx, const mocks::ServerID& id,
                                         const std::string& folder,
                                         const std::string& parent) override {
    return InStore(
        ctx, [&](vault::MockServers& store) { return store.MoveFolder(ctx, id, folder, parent); });
  }

  l10n::Result<mocks::Server> DeleteFolder(const base::Context& ctx, const mocks::ServerID& id,
                                           const std::string& folder) override {
    return InStore(ctx,
                   [&](vault::MockServers& store) { return store.DeleteFolder(ctx, id, folder); });
  }

  // The host is checked before the workspace: a blank node is the caller's mistake either way.
  l10n::Result<MockServerDraft> FromBranch(const base::Context& ctx, const std::string& host,
                                           const std::string& path) override {
    if (base::TrimSpace(host).empty()) return std::unexpected(kNoNode);
    return Drafted(
        [&](const MockServerBuild& build) { return app::FromBranch(ctx, build, host, path); });
  }

  l10n::Result<MockServerDraft> FromSelection(const base::Context& ctx,
                                              const std::vector<EndpointRef>& refs) override {
    return Drafted(
        [&](const MockServerBuild& build) { return app::FromSelection(ctx, build, refs); });
  }

  l10n::Result<int> FreePort() override { return mocks::FreePort(Definitions(), Reserved()); }

  l10n::Result<std::string> EnsureFolders(const base::Context& ctx, const mocks::ServerID& id,
                                          const std::string& url_path) override {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return EnsureServerFolders(ctx, **session, id, url_path);
  }

  MockServerAnswer SetChaosProfile(const mocks::ServerID& id,
                                   const std::string& profile_id) override {
    return ChaosStep(
        id, [&](SessionChaos& chaos) { return chaos.SetMockServerChaosProfile(id, profile_id); });
  }
  MockServerAnswer SetChaosEnabled(const mocks::ServerID& id, bool on) override {
    return ChaosStep(id,
                     [&](SessionChaos& chaos) { return chaos.SetMockServerChaosEnabled(id, on); });
  }
  MockServerAnswer RestartChaosRun(const mocks::ServerID& id) override {
    return ChaosStep(id, [&](SessionChaos& chaos) {
      chaos.RestartMockServerChaosRun(id);
      return l10n::Result<void>();
    });
  }

  MockServerState State(const mocks::ServerID& id) override {
    for (auto& state : States()) {
      if (state.id == id) return std::move(state);
    }
    MockServerState unknown;
    unknown.id = id;
    return unknown;
  }

  std::vector<MockServerState> States() override {
    auto session = deps_.session();
    if (!session) return {};
    // Session data first: mu is held only for the maps.
    auto locals = (*session)->Mocks().LocalMockServers();
    auto servers = (*session)->Mocks().MockServerDefinitions();
    auto chaos = (*session)->Chaos().MockServerChaosStates();
    std::vector<MockServerState> out;
    out.reserve(servers.size());
    std::lock_guard lock(mu_);
    for (const auto& server : servers) {
      MockServerState state;
      state.id = server.id;
      state.port = server.port;
      if (auto it = locals.find(server.id); it != locals.end()) state.network = it->second.network;
      state.address = BindHost(state.network) + ":" + std::to_string(server.port);
      if (auto it = failures_.find(server.id); it != failures_.end()) state.failure = it->second;
      if (auto it = chaos.find(server.id); it != chaos.end()) {
        state.chaos_profile_id = std::move(it->second.profile_id);
        state.chaos_profile_name = std::move(it->second.profile_name);
        state.chaos_enabled = it->second.enabled;
        state.chaos_run = std::move(it->second.run);
      }
      if (auto it = running_.find(server.id); it != running_.end() && it->second->IsRunning()) {
        state.running = true;
        state.address = it->second->Address();
        state.started_at = it->second->StartedAt();
      }
      out.push_back(std::move(state));
    }
    return out;
  }

  std::vector<MockHit> Hits() override { return journal_.List(); }
  std::vector<MockHitsNotKept> HitsNotKept() override { return journal_.NotKept(); }
  std::optional<MockHitResponse> HitResponse(std::int64_t sequence) override {
    return journal_.Response(sequence);
  }
  void ClearHits(const mocks::ServerID& id) override { journal_.Reset(id); }

  l10n::Result<void> StopAll(const base::Context&) override {
    std::lock_guard cycle(lifecycle_);
    std::map<mocks::ServerID, Engine> taken;
    {
      std::lock_guard lock(mu_);
      taken = std::exchange(running_, {});
      owners_.clear();
      failures_.clear();
    }
    // Side by side: each engine may wait its stop limit for requests in flight, and all of them
    // together must end within one such limit at shutdown.
    std::vector<std::optional<l10n::Error>> failed(taken.size());
    {
      std::vector<std::jthread> stopping;
      std::size_t i = 0;
      for (auto& [id, engine] : taken) {
        stopping.emplace_back([&failed, i, engine = engine] {
          if (auto stopped = engine->Stop(); !stopped) failed[i] = stopped.error();
        });
        ++i;
      }
    }
    std::vector<l10n::Error> errors;
    for (auto& error : failed) {
      if (error) errors.push_back(std::move(*error));
    }
    if (auto joined = l10n::JoinAll(std::move(errors))) return std::unexpected(*joined);
    return {};
  }

  void StopForeign(const MockServerWorkspace* owner) override {
    std::lock_guard cycle(lifecycle_);
    std::vector<mocks::ServerID> foreign;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, engine] : running_) {
        auto it = owners_.find(id);
        std::shared_ptr<MockServerWorkspace> started_by =
            it == owners_.end() ? nullptr : it->second.lock();
        if (!owner || started_by.get() != owner) foreign.push_back(id);
      }
    }
    for (const auto& id : foreign) {
      if (auto stopped = StopLocked(id); !stopped) {
        deps_.logger.Warn("stop mock server of another workspace", {{"error", stopped.error()}});
      }
    }
  }

  void Restore(const base::Context& ctx) override {
    auto session = deps_.session();
    // An untrusted workspace starts nothing by itself: its files may come from anyone.
    if (!session || !(*session)->Trusted()) return;
    auto locals = (*session)->Mocks().LocalMockServers();
    for (const auto& server : (*session)->Mocks().MockServerDefinitions()) {
      auto it = locals.find(server.id);
      if (it == locals.end() || !it->second.running) continue;
      if (auto started = StartServer(ctx, *session, server.id); !started) {
        deps_.logger.Error("start mock server on workspace open",
                           {{"name", server.name}, {"error", started.error()}});
      }
    }
  }

  l10n::Result<void> StartServer(const base::Context& ctx,
                                 const std::shared_ptr<MockServerWorkspace>& session,
                                 const mocks::ServerID& id) override {
    std::lock_guard cycle(lifecycle_);
    return StartLocked(ctx, session, id);
  }

  l10n::Result<void> StopServer(const base::Context&, const mocks::ServerID& id) override {
    std::lock_guard cycle(lifecycle_);
    return StopLocked(id);
  }

  l10n::Result<void> Restart(const base::Context& ctx,
                             const std::shared_ptr<MockServerWorkspace>& session,
                             const mocks::ServerID& id) override {
    std::lock_guard cycle(lifecycle_);
    if (!IsRunning(id)) return {};
    if (auto stopped = StopLocked(id); !stopped) return stopped;
    return StartLocked(ctx, session, id);
  }

  bool IsRunning(const mocks::ServerID& id) override {
    std::lock_guard lock(mu_);
    auto it = running_.find(id);
    return it != running_.end() && it->second->IsRunning();
  }

  void ResetJournal() override { journal_.Reset(""); }

  l10n::Result<void> Shutdown(const base::Context& ctx) override {
    auto stopped = StopAll(ctx);
    journal_.Stop();
    return stopped;
  }

 private:
  template <class Make>
  l10n::Result<MockServerDraft> Drafted(const Make& make) {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    vault::MockServers* store = (*session)->Mocks().MockServerStore();
    if (store == nullptr) return std::unexpected(kNoWorkspace);
    return make(MockServerBuild{**session, *store, Reserved(), deps_.logger});
  }

  l10n::Result<mocks::Server> InStore(const base::Context& ctx, const ServerStoreEdit& edit) {
    auto session = deps_.session();
    if (!session) return std::unexpected(session.error());
    return EditServerStore(ctx, **session, edit);
  }

  // A chaos step of the open session's server; the state also when the step failed.
  MockServerAnswer ChaosStep(const mocks::ServerID& id,
                             const std::function<l10n::Result<void>(SessionChaos&)>& step) {
    auto session = deps_.session();
    if (!session) return {MockServerState{}, kNoWorkspace};
    if (!(*session)->Mocks().MockServer(id)) return {MockServerState{}, mocks::kServerNotFound};
    auto done = step((*session)->Chaos());
    return {State(id), ErrorOf(done)};
  }

  static std::optional<l10n::Error> ErrorOf(const l10n::Result<void>& result) {
    if (result) return std::nullopt;
    return result.error();
  }

  l10n::Result<void> StartLocked(const base::Context& ctx,
                                 const std::shared_ptr<MockServerWorkspace>& session,
                                 const mocks::ServerID& id) {
    auto launched = Launch(ctx, session, id);
    Remember(id, launched);
    return launched;
  }

  void Remember(const mocks::ServerID& id, const l10n::Result<void>& outcome) {
    std::lock_guard lock(mu_);
    if (outcome) {
      failures_.erase(id);
    } else {
      failures_[id] = outcome.error().Message();
    }
  }

  // The port is checked against the proxy's and against our own running servers before the
  // bind, so that a clash with a server of this workspace names that server.
  // The ports no mock server may take, with their owners: the proxy's.
  mocks::ReservedPorts Reserved() const {
    mocks::ReservedPorts reserved;
    if (deps_.proxy_port) {
      reserved[static_cast<int>(deps_.proxy_port())] =
          l10n::T("core.mock-servers.proxy-port-owner");
    }
    return reserved;
  }

  l10n::Result<void> CheckPort(const mocks::Server& server,
                               const std::vector<mocks::Server>& servers) {
    mocks::ReservedPorts reserved = Reserved();
    std::vector<mocks::Server> holders;
    {
      std::lock_guard lock(mu_);
      for (const auto& other : servers) {
        if (other.id == server.id || other.port != server.port) continue;
        auto it = running_.find(other.id);
        if (it != running_.end() && it->second->IsRunning()) holders.push_back(other);
      }
    }
    return mocks::CheckPort(holders, reserved, server);
  }

  std::vector<std::string> LocalNames() const {
    std::vector<std::string> names{"localhost", "127.0.0.1", "::1", "10.0.2.2", "10.0.3.2"};
    if (deps_.network_addresses) {
      for (auto& ip : deps_.network_addresses()) names.push_back(std::move(ip));
    }
    return names;
  }

  l10n::Result<void> Launch(const base::Context&,
                            const std::shared_ptr<MockServerWorkspace>& session,
                            const mocks::ServerID& id) {
    auto definition = session->Mocks().MockServer(id);
    if (!definition) return std::unexpected(mocks::kServerNotFound);
    if (auto free = CheckPort(*definition, session->Mocks().MockServerDefinitions()); !free) {
      return free;
    }
    if (IsRunning(id)) return {};
    auto locals = session->Mocks().LocalMockServers();
    bool network = false;
    if (auto it = locals.find(id); it != locals.end()) network = it->second.network;

    mockserver::Options options;
    options.address = BindHost(network);
    options.port = definition->port;
    options.logger = deps_.logger.With({{"mockServer", definition->name}});
    options.respond = ResponderFor(deps_.session, id);
    if (deps_.chaos) {
      options.chaos = [chaos = deps_.chaos, id](std::string_view method, std::string_view path) {
        return chaos(id, method, path);
      };
    }
    options.on_hit = [journal = &journal_, id](mockserver::Hit&& hit) {
      journal->Record(id, std::move(hit));
    };
    options.local_names = LocalNames();
    options.keep_body = kMockHitBodyKeepLimit;
    if (deps_.issuer) {
      if (auto issuer = deps_.issuer(); issuer) {
        options.certificates = [issuer = *issuer](const std::vector<std::string>& names) {
          return issuer->ForNames(names);
        };
      } else {
        deps_.logger.Warn("mock server without HTTPS: root certificate unavailable",
                          {{"error", issuer.error()}});
      }
    }
    auto engine = std::make_shared<mockserver::Server>(std::move(options));
    if (auto started = engine->Start(); !started) return started;

    auto live = deps_.session();
    if (!live || *live != session) {
      (void)engine->Stop();
      return std::unexpected(kNoWorkspace);
    }
    Engine stale;
    {
      std::lock_guard lock(mu_);
      auto& slot = running_[id];
      stale = std::exchange(slot, engine);
      owners_[id] = session;
    }
    if (stale) (void)stale->Stop();
    return {};
  }

  l10n::Result<void> StopLocked(const mocks::ServerID& id) {
    Engine engine;
    {
      std::lock_guard lock(mu_);
      if (auto it = running_.find(id); it != running_.end()) {
        engine = std::move(it->second);
        running_.erase(it);
      }
      owners_.erase(id);
      failures_.erase(id);
    }
    if (!engine) return {};
    if (auto stopped = engine->Stop(); !stopped) {
      return std::unexpected(l10n::Error::Wrap(stopped.error(), "core.mock-servers.error.stop"));
    }
    return {};
  }

  MockServersDeps deps_;
  // Before the engines: their hit callbacks write into it until they are stopped.
  MockJournal journal_;
  std::mutex lifecycle_;  // every start and stop; taken before mu_
  std::mutex mu_;         // the maps below
  std::map<mocks::ServerID, Engine> running_;
  std::map<mocks::ServerID, std::weak_ptr<MockServerWorkspace>> owners_;
  std::map<mocks::ServerID, std::string> failures_;
};

}  // namespace

std::unique_ptr<MockServers> NewMockServers(const MockServersDeps& deps) {
  return std::make_unique<LiveMockServers>(deps);
}

}  // namespace dravo::app
