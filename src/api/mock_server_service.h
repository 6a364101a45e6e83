#pragma once

// The front-end service of the mock servers page: servers, their endpoints, folders and body
// files, starting and stopping, network access and chaos, network addresses, the hit journal,
// the built-in templates and the export of a server as a note. Every call asks the runtime for
// the session open at that moment; the service keeps no state of its own.
//
// Events: "mock-server:state-changed" carries the state of every server of the open workspace,
// sent after each change of a server (before the result is converted), after every start, stop
// and change of network access whatever came of it, and on every chaos change of a mock server;
// "mock-server:hits" carries the hits of each journal batch and "mock-server:hits-not-kept" every
// server's count of hits the journal could not keep, with a batch when one changed; both only
// while a page listens. All are sent from the thread that raised them; the broadcaster only
// queues them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/common_dto.h"
#include "api/mock_hit_dto.h"
#include "api/mock_server_templates.h"
#include "api/mocks_dto.h"
#include "api/proxy_service.h"
#include "app/mockservers/mock_servers.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/json.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class FileGrants;
class Methods;
class Shell;

struct MockServerDTO {
  std::string id;
  std::string name;
  std::string description;
  int port = 0;
  std::vector<MockDTO> endpoints;
  std::vector<std::string> folders;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using S = MockServerDTO;
    return std::tuple{Member("id", &S::id),
                      Member("name", &S::name),
                      Member("description", &S::description),
                      Member("port", &S::port),
                      Member("endpoints", &S::endpoints),
                      Member("folders", &S::folders)};
  }
};

struct MockServerDraftDTO {
  MockServerDTO server;
  std::vector<EndpointVariantsDTO> variants;
  std::vector<std::string> warnings;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = MockServerDraftDTO;
    return std::tuple{Member("server", &D::server), Member("variants", &D::variants),
                      Member("warnings", &D::warnings)};
  }
};

struct MockServerNoteDTO {
  std::string path;
  bool exists = false;
  bool written = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &MockServerNoteDTO::path),
                      Member("exists", &MockServerNoteDTO::exists),
                      Member("written", &MockServerNoteDTO::written)};
  }
};

// The endpoints as MockDTOs with their folders, in the server's order.
MockServerDTO ToMockServerDTO(const mocks::Server& server);

class MockServerService {
 public:
  // Subscribes to the hit journal and to the mock servers' chaos changes for the life of the
  // runtime; the listeners hold the runtime and the broadcaster, never the service.
  MockServerService(app::Runtime& runtime, Broadcaster& broadcast, Shell& shell);
  MockServerService(app::Runtime& runtime, Broadcaster& broadcast, Shell& shell,
                    const FileGrants& grants);

  static constexpr std::string_view kServiceName = "MockServerService";
  void Bind(Methods& methods);

  l10n::Result<std::string> ServiceName(const base::Context& ctx) const;
  // Re-reads the servers; empty without a workspace.
  l10n::Result<std::vector<MockServerDTO>> List(const base::Context& ctx) const;
  l10n::Result<std::vector<FileProblemDTO>> Problems(const base::Context& ctx) const;
  l10n::Result<std::vector<app::MockServerState>> States(const base::Context& ctx) const;
  l10n::Result<MockServerDTO> Create(const base::Context& ctx, const std::string& name) const;
  l10n::Result<MockServerDTO> Update(const base::Context& ctx, const std::string& id,
                                     const std::string& name, int port) const;
  l10n::Result<MockServerDTO> Describe(const base::Context& ctx, const std::string& id,
                                       const std::string& description) const;
  l10n::Result<MockServerDTO> Duplicate(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id) const;
  l10n::Result<MockServerDraftDTO> FromBranch(const base::Context& ctx, const std::string& host,
                                              const std::string& path) const;
  l10n::Result<MockServerDraftDTO> FromSelection(const base::Context& ctx,
                                                 const std::vector<EndpointRefDTO>& refs) const;
  // An unsaved endpoint with a "{}" text body; needs no workspace.
  l10n::Result<MockDTO> NewEndpoint(const base::Context& ctx) const;
  l10n::Result<MockServerDTO> SaveEndpoint(const base::Context& ctx, const std::string& id,
                                           const MockDTO& endpoint) const;
  l10n::Result<MockServerDTO> SetEndpointEnabled(const base::Context& ctx, const std::string& id,
                                                 const std::string& endpoint, bool on) const;
  l10n::Result<MockServerDTO> MoveEndpoint(const base::Context& ctx, const std::string& id,
                                           const std::string& endpoint,
                                           const std::string& folder) const;
  l10n::Result<MockServerDTO> DeleteEndpoint(const base::Context& ctx, const std::string& id,
                                             const std::string& endpoint) const;
  l10n::Result<MockServerDTO> CreateFolder(const base::Context& ctx, const std::string& id,
                                           const std::string& parent,
                                           const std::string& name) const;
  l10n::Result<MockServerDTO> RenameFolder(const base::Context& ctx, const std::string& id,
                                           const std::string& folder,
                                           const std::string& name) const;
  l10n::Result<MockServerDTO> MoveFolder(const base::Context& ctx, const std::string& id,
                                         const std::string& folder,
                                         const std::string& parent) const;
  l10n::Result<MockServerDTO> DeleteFolder(const base::Context& ctx, const std::string& id,
                                           const std::string& folder) const;
  l10n::Result<MockServerDTO> SetFolderEnabled(const base::Context& ctx, const std::string& id,
                                               const std::string& folder, bool on) const;
  // A data URL of an image body, the empty text for an endpoint without a body file.
  l10n::Result<std::string> BodyPreview(const base::Context& ctx, const std::string& id,
                                        const std::string& endpoint) const;
  // Shows the endpoint's body file in the system file manager; kNothingToReveal without one.
  l10n::Result<void> OpenBody(const base::Context& ctx, const std::string& id,
                              const std::string& endpoint) const;
  // These three announce the states whatever came of them.
  l10n::Result<app::MockServerState> Start(const base::Context& ctx, const std::string& id) const;
  l10n::Result<app::MockServerState> Stop(const base::Context& ctx, const std::string& id) const;
  l10n::Result<app::MockServerState> SetNetworkAccess(const base::Context& ctx,
                                                      const std::string& id, bool on) const;
  // Announced by the chaos listener.
  l10n::Result<app::MockServerState> SetChaosProfile(const base::Context& ctx,
                                                     const std::string& id,
                                                     const std::string& profile) const;
  l10n::Result<app::MockServerState> SetChaosEnabled(const base::Context& ctx,
                                                     const std::string& id, bool on) const;
  l10n::Result<app::MockServerState> RestartChaosRun(const base::Context& ctx,
                                                     const std::string& id) const;
  l10n::Result<std::vector<NetworkAddressDTO>> Addresses(const base::Context& ctx) const;
  // Without a workspace the hits come without their chaos-run starts.
  l10n::Result<std::vector<MockHitDTO>> Hits(const base::Context& ctx) const;
  // The servers with hits answered but not kept since their hits were last cleared.
  l10n::Result<std::vector<MockHitsNotKeptDTO>> HitsNotKept(const base::Context& ctx) const;
  // Null for an unknown hit or one without a kept response.
  l10n::Result<std::optional<MockHitResponseDTO>> HitResponse(const base::Context& ctx,
                                                              std::int64_t sequence) const;
  l10n::Result<std::optional<MockHitModelDTO>> HitModel(const base::Context& ctx,
                                                        std::int64_t sequence) const;
  // Every server's hits for an empty identifier.
  l10n::Result<void> ClearHits(const base::Context& ctx, const std::string& id) const;
  l10n::Result<std::vector<MockTemplateCategoryDTO>> Templates(const base::Context& ctx) const;
  l10n::Result<MockTemplatePreviewDTO> TemplatePreview(const base::Context& ctx,
                                                       const std::string& id) const;
  // A blank name takes the template's own.
  l10n::Result<MockServerDTO> FromTemplate(const base::Context& ctx, const std::string& id,
                                           const std::string& name) const;
  l10n::Result<MockServerNoteDTO> ExportNote(const base::Context& ctx, const std::string& id,
                                             bool overwrite) const;

 private:
  // The server after a change: announced first, then converted.
  l10n::Result<MockServerDTO> Changed(const l10n::Result<mocks::Server>& changed) const;
  l10n::Result<MockServerDraftDTO> Drafted(const l10n::Result<app::MockServerDraft>& drafted) const;
  // Announces, then gives the state or the failure that came with it.
  l10n::Result<app::MockServerState> Answered(const app::MockServerAnswer& answer) const;
  l10n::Result<app::MockServerState> Answer(const app::MockServerAnswer& answer) const;
  // The endpoint's body file as loaded, empty when it has none.
  l10n::Result<std::string> BodyPath(const std::string& id, const std::string& endpoint) const;
  // kNoWorkspace when no workspace is open.
  l10n::Result<void> Workspace() const;
  void Announce() const;

  app::Runtime& runtime_;
  Broadcaster& broadcast_;
  // Ended with the service, so that no event reaches it once it is gone.
  std::vector<base::Subscription> subscriptions_;
  Shell& shell_;
  const FileGrants& grants_;
};

}  // namespace dravo::api
