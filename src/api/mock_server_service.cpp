/*
 * Serves the front end's mock server calls: it passes them to the runtime, converts the results
 * and keeps pages in step through events. Edits that answer a server or a draft end in Changed or
 * Drafted, which announce the states only on success, while start, stop and network access end in
 * Answered, which announces on failure too. Two subscriptions made in the constructor forward
 * recorded hits and chaos changes to the broadcaster. The servers themselves live in the runtime
 * and the open workspace's session, which are asked anew by each call that needs them.
 */
#include "api/mock_server_service.h"

#include "api/file_grants.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/chaos/session_chaos.h"
#include "app/mocks/mock_bodies.h"
#include "app/mocks/session_mocks.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/mocks/errors.h"
#include "domain/traffic/id.h"

namespace dravo::api {
namespace {

// The front end listens for these exact names, so renaming one only here silently stops its
// updates.
constexpr std::string_view kStateChanged = "mock-server:state-changed";
constexpr std::string_view kHits = "mock-server:hits";
constexpr std::string_view kHitsNotKept = "mock-server:hits-not-kept";

// Sends the whole list of states and not just the one that changed, so a listener can replace what
// it holds. As a free function it can be called from the subscription handlers, which do not hold
// the service.
void AnnounceStates(app::Runtime& runtime, Broadcaster& broadcast) {
  EmitValue(broadcast, kStateChanged, runtime.MockServers().States());
}

// The open workspace's chaos-run starts; none without a workspace or when its run history cannot
// be read.
RunStartsSource RunStarts(const app::Runtime& runtime) {
  // The returned function keeps a reference to the runtime, which must outlive it, and touches the
  // session only when called. Making one for a list without chaos seeds therefore costs no
  // workspace access.
  return [&runtime]() -> app::RunStartLookup {
    auto session = runtime.Session();
    if (!session) return {};
    // The read gets the background context, so cancelling a front-end call does not reach it.
    auto lookup = (*session)->Chaos().RunStartedAt(base::Context::Background());
    // The error goes no further: the hits are still delivered, just without their run starts.
    if (!lookup) return {};
    return std::move(*lookup);
  };
}

}  // namespace

MockServerDTO ToMockServerDTO(const mocks::Server& server) {
  MockServerDTO out{.id = server.id,
                    .name = server.name,
                    .description = server.description,
                    .port = server.port,
                    .endpoints = {},
                    .folders = server.folders};
  out.endpoints.reserve(server.endpoints.size());
  for (const auto& endpoint : server.endpoints) {
    MockDTO dto = ToMockDTO(endpoint);
    // The folder is copied on its own after the conversion, as SaveEndpoint does in the other
    // direction. Keep the two in step.
    dto.folder = endpoint.folder;
    out.endpoints.push_back(std::move(dto));
  }
  return out;
}

// Uses the shared file grants; the other constructor lets the caller supply its own.
MockServerService::MockServerService(app::Runtime& runtime, Broadcaster& broadcast, Shell& shell)
    : MockServerService(runtime, broadcast, shell, FileGrants::Shared()) {}

MockServerService::MockServerService(app::Runtime& runtime, Broadcaster& broadcast, Shell& shell,
                                     const FileGrants& grants)
    : runtime_(runtime), broadcast_(broadcast), shell_(shell), grants_(grants) {
  // The handlers capture these two pointers and not `this`, so they do not depend on the service's
  // own address. The runtime and the broadcaster must live as long as the subscriptions.
  app::Runtime* rt = &runtime_;
  Broadcaster* to = &broadcast_;
  subscriptions_.push_back(runtime_.Events().Subscribe<app::MockHitsRecorded>(
      [rt, to](const app::MockHitsRecorded& hits) {
        // Every batch comes here: with no page to show it, nothing is encoded.
        if (!to->Listening()) return;
        // The batch and the not-kept counts are independent: one notice can lead to either event,
        // to both or to none.
        if (!hits.batch.empty()) EmitValue(*to, kHits, ToMockHitDTOs(hits.batch, RunStarts(*rt)));
        if (hits.not_kept) EmitValue(*to, kHitsNotKept, ToMockHitsNotKeptDTOs(*hits.not_kept));
      }));
  // The notice's content is not read; it only triggers a fresh list of states.
  subscriptions_.push_back(runtime_.Events().Subscribe<app::MockServerChaosChanged>(
      [rt, to](const app::MockServerChaosChanged&) { AnnounceStates(*rt, *to); }));
}

void MockServerService::Announce() const { AnnounceStates(runtime_, broadcast_); }

// Tells only whether a session can be had and passes on its error if not. SaveEndpoint and Stop
// call it before they do any work.
l10n::Result<void> MockServerService::Workspace() const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return {};
}

// The common end of the edits. An error passes through without an event; on success the states go
// out before the converted server is returned, so a page may see the event ahead of the answer.
l10n::Result<MockServerDTO> MockServerService::Changed(
    const l10n::Result<mocks::Server>& changed) const {
  if (!changed) return std::unexpected(changed.error());
  Announce();
  return ToMockServerDTO(*changed);
}

// A draft can fail in two ways: it was not made at all, or it was written but could not be loaded
// again. Neither case announces the states.
l10n::Result<MockServerDraftDTO> MockServerService::Drafted(
    const l10n::Result<app::MockServerDraft>& drafted) const {
  if (!drafted) return std::unexpected(drafted.error());
  // The server is on disk but not among the loaded ones; the page lists again after an error.
  if (drafted->reload_error) return std::unexpected(*drafted->reload_error);
  Announce();
  return MockServerDraftDTO{.server = ToMockServerDTO(drafted->server),
                            .variants = ToEndpointVariantsDTOs(drafted->variants),
                            .warnings = drafted->warnings};
}

// An answer carries a state and, possibly, an error. The error wins, and the state beside it is
// not sent.
l10n::Result<app::MockServerState> MockServerService::Answer(
    const app::MockServerAnswer& answer) const {
  if (answer.error) return std::unexpected(*answer.error);
  return answer.state;
}

// Announces before looking at the error, so a failed start, stop or network change still refreshes
// the states that pages show.
l10n::Result<app::MockServerState> MockServerService::Answered(
    const app::MockServerAnswer& answer) const {
  Announce();
  return Answer(answer);
}

l10n::Result<std::string> MockServerService::ServiceName(const base::Context&) const {
  return std::string(kServiceName);
}

l10n::Result<std::vector<MockServerDTO>> MockServerService::List(const base::Context& ctx) const {
  auto servers = runtime_.MockServers().List(ctx);
  if (!servers) {
    // Having no workspace open is an ordinary situation for the page and not a failure, so it gets
    // an empty list. Other errors pass through.
    if (servers.error().Is(app::kNoWorkspace)) return std::vector<MockServerDTO>{};
    return std::unexpected(servers.error());
  }
  std::vector<MockServerDTO> out;
  out.reserve(servers->size());
  for (const auto& server : *servers) out.push_back(ToMockServerDTO(server));
  return out;
}

// Treats a missing workspace as List does: no problems instead of an error.
l10n::Result<std::vector<FileProblemDTO>> MockServerService::Problems(const base::Context&) const {
  auto session = runtime_.Session();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return std::vector<FileProblemDTO>{};
    return std::unexpected(session.error());
  }
  return AppendFileProblemDTOs({}, (*session)->Workspace().directory, "mock-servers",
                               ToVaultProblems((*session)->Mocks().MockServerProblems()));
}

// Gives the same list that AnnounceStates sends, so a page can load it once and then follow the
// events.
l10n::Result<std::vector<app::MockServerState>> MockServerService::States(
    const base::Context&) const {
  return runtime_.MockServers().States();
}

// Nothing is checked here or in the similar edits below: an error from the runtime goes through
// Changed as it is.
l10n::Result<MockServerDTO> MockServerService::Create(const base::Context& ctx,
                                                      const std::string& name) const {
  return Changed(runtime_.MockServers().Create(ctx, name));
}

// Name and port are set together. A call that leaves out the last argument does not keep the old
// port: the missing number is decoded as 0 and passed on.
l10n::Result<MockServerDTO> MockServerService::Update(const base::Context& ctx,
                                                      const std::string& id,
                                                      const std::string& name, int port) const {
  return Changed(runtime_.MockServers().Update(ctx, id, name, port));
}

l10n::Result<MockServerDTO> MockServerService::Describe(const base::Context& ctx,
                                                        const std::string& id,
                                                        const std::string& description) const {
  return Changed(runtime_.MockServers().Describe(ctx, id, description));
}

l10n::Result<MockServerDTO> MockServerService::Duplicate(const base::Context& ctx,
                                                         const std::string& id) const {
  return Changed(runtime_.MockServers().Duplicate(ctx, id));
}

// There is no server left to answer with, so this cannot end in Changed and repeats its rule by
// hand: announce only after success.
l10n::Result<void> MockServerService::Delete(const base::Context& ctx,
                                             const std::string& id) const {
  auto deleted = runtime_.MockServers().Delete(ctx, id);
  if (!deleted) return deleted;
  Announce();
  return {};
}

// Goes through Drafted because the answer holds more than the server: the variants and the
// warnings of the draft come with it.
l10n::Result<MockServerDraftDTO> MockServerService::FromBranch(const base::Context& ctx,
                                                               const std::string& host,
                                                               const std::string& path) const {
  return Drafted(runtime_.MockServers().FromBranch(ctx, host, path));
}

l10n::Result<MockServerDraftDTO> MockServerService::FromSelection(
    const base::Context& ctx, const std::vector<EndpointRefDTO>& refs) const {
  return Drafted(runtime_.MockServers().FromSelection(ctx, FromEndpointRefDTOs(refs)));
}

// Stores and announces nothing. The page gets an endpoint with a fresh identifier, which becomes
// part of a server only through SaveEndpoint.
l10n::Result<MockDTO> MockServerService::NewEndpoint(const base::Context&) const {
  const mocks::Endpoint endpoint = mocks::NewEndpoint(traffic::NewID().String());
  MockDTO out = ToMockDTO(endpoint);
  out.folder = endpoint.folder;
  // The converted body is replaced as a whole, so everything but the text set next has its default
  // value. The text is an empty JSON object.
  out.body = MockBodyDTO{};
  out.body.text = "{}";
  return out;
}

l10n::Result<MockServerDTO> MockServerService::SaveEndpoint(const base::Context& ctx,
                                                            const std::string& id,
                                                            const MockDTO& endpoint) const {
  // Checked first, so that without a workspace the body is not even looked at.
  if (auto open = Workspace(); !open) return std::unexpected(open.error());
  mocks::Endpoint saved;
  // FromMockDTO gives only the rule part. Assigning through the base reference fills that part and
  // leaves the endpoint's own members alone, which is why the folder follows separately.
  static_cast<mocks::Rule&>(saved) = FromMockDTO(endpoint);
  saved.folder = endpoint.folder;
  // A body that cannot be had writes nothing.
  auto change = BodyChangeFrom(endpoint.body, grants_);
  if (!change) return std::unexpected(change.error());
  // `saved` is moved from here and must not be read afterwards.
  return Changed(runtime_.MockServers().SaveEndpoint(ctx, id, std::move(saved), *change));
}

l10n::Result<MockServerDTO> MockServerService::SetEndpointEnabled(const base::Context& ctx,
                                                                  const std::string& id,
                                                                  const std::string& endpoint,
                                                                  bool on) const {
  return Changed(runtime_.MockServers().SetEndpointEnabled(ctx, id, endpoint, on));
}

// The three identifiers are all strings, so a swapped pair still compiles. Their order must match
// here, in the runtime call and in Bind.
l10n::Result<MockServerDTO> MockServerService::MoveEndpoint(const base::Context& ctx,
                                                            const std::string& id,
                                                            const std::string& endpoint,
                                                            const std::string& folder) const {
  return Changed(runtime_.MockServers().MoveEndpoint(ctx, id, endpoint, folder));
}

l10n::Result<MockServerDTO> MockServerService::DeleteEndpoint(const base::Context& ctx,
                                                              const std::string& id,
                                                              const std::string& endpoint) const {
  return Changed(runtime_.MockServers().DeleteEndpoint(ctx, id, endpoint));
}

l10n::Result<MockServerDTO> MockServerService::CreateFolder(const base::Context& ctx,
                                                            const std::string& id,
                                                            const std::string& parent,
                                                            const std::string& name) const {
  return Changed(runtime_.MockServers().CreateFolder(ctx, id, parent, name));
}

l10n::Result<MockServerDTO> MockServerService::RenameFolder(const base::Context& ctx,
                                                            const std::string& id,
                                                            const std::string& folder,
                                                            const std::string& name) const {
  return Changed(runtime_.MockServers().RenameFolder(ctx, id, folder, name));
}

// The folder comes before its new parent, while CreateFolder takes the parent first.
l10n::Result<MockServerDTO> MockServerService::MoveFolder(const base::Context& ctx,
                                                          const std::string& id,
                                                          const std::string& folder,
                                                          const std::string& parent) const {
  return Changed(runtime_.MockServers().MoveFolder(ctx, id, folder, parent));
}

l10n::Result<MockServerDTO> MockServerService::DeleteFolder(const base::Context& ctx,
                                                            const std::string& id,
                                                            const std::string& folder) const {
  return Changed(runtime_.MockServers().DeleteFolder(ctx, id, folder));
}

l10n::Result<MockServerDTO> MockServerService::SetFolderEnabled(const base::Context& ctx,
                                                                const std::string& id,
                                                                const std::string& folder,
                                                                bool on) const {
  return Changed(runtime_.MockServers().SetFolderEnabled(ctx, id, folder, on));
}

// Walks from the session to the server and on to the endpoint, with a separate error for each step
// that finds nothing. An endpoint without a body file is a success with an empty path, so callers
// must test for that themselves, and the two here treat it differently.
l10n::Result<std::string> MockServerService::BodyPath(const std::string& id,
                                                      const std::string& endpoint) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  auto server = (*session)->Mocks().SharedMockServer(id);
  if (!server) return std::unexpected(mocks::kServerNotFound);
  auto found = server->Endpoint(endpoint);
  if (!found) return std::unexpected(mocks::kEndpointNotFound);
  // The path is returned as a copy, so it stays usable after the server and the session are
  // released.
  return found->response.body_file;
}

l10n::Result<std::string> MockServerService::BodyPreview(const base::Context&,
                                                         const std::string& id,
                                                         const std::string& endpoint) const {
  auto path = BodyPath(id, endpoint);
  if (!path) return std::unexpected(path.error());
  // An endpoint without a body file simply has nothing to preview, which is not an error.
  if (path->empty()) return std::string();
  return app::mockbodies::BodyPreview(*path);
}

l10n::Result<void> MockServerService::OpenBody(const base::Context&, const std::string& id,
                                               const std::string& endpoint) const {
  auto path = BodyPath(id, endpoint);
  if (!path) return std::unexpected(path.error());
  // Unlike in BodyPreview, a missing body file is an error here, since the shell would have
  // nothing to reveal.
  if (path->empty()) return std::unexpected(kNothingToReveal);
  return shell_.Reveal(*path);
}

l10n::Result<app::MockServerState> MockServerService::Start(const base::Context& ctx,
                                                            const std::string& id) const {
  return Answered(runtime_.MockServers().Start(ctx, id));
}

l10n::Result<app::MockServerState> MockServerService::Stop(const base::Context& ctx,
                                                           const std::string& id) const {
  // Without a workspace the runtime is not asked to stop anything, but the states still go out, so
  // a page that shows an outdated one is corrected.
  if (auto open = Workspace(); !open) {
    Announce();
    return std::unexpected(open.error());
  }
  return Answered(runtime_.MockServers().Stop(ctx, id));
}

l10n::Result<app::MockServerState> MockServerService::SetNetworkAccess(const base::Context& ctx,
                                                                       const std::string& id,
                                                                       bool on) const {
  return Answered(runtime_.MockServers().SetNetworkAccess(ctx, id, on));
}

l10n::Result<app::MockServerState> MockServerService::SetChaosProfile(
    const base::Context&, const std::string& id, const std::string& profile) const {
  // Uses Answer and not Answered: the states event for chaos comes from the MockServerChaosChanged
  // subscription, and announcing here as well could send it twice. The next two methods follow the
  // same rule.
  return Answer(runtime_.MockServers().SetChaosProfile(id, profile));
}

l10n::Result<app::MockServerState> MockServerService::SetChaosEnabled(const base::Context&,
                                                                      const std::string& id,
                                                                      bool on) const {
  return Answer(runtime_.MockServers().SetChaosEnabled(id, on));
}

l10n::Result<app::MockServerState> MockServerService::RestartChaosRun(const base::Context&,
                                                                      const std::string& id) const {
  return Answer(runtime_.MockServers().RestartChaosRun(id));
}

// The addresses are taken from the runtime's proxy and not from the mock servers.
l10n::Result<std::vector<NetworkAddressDTO>> MockServerService::Addresses(
    const base::Context&) const {
  return NetworkAddressDTOs(runtime_.Proxy());
}

// Shares its conversion with the batch events, so rows loaded here and rows that arrive later have
// the same form.
l10n::Result<std::vector<MockHitDTO>> MockServerService::Hits(const base::Context&) const {
  return ToMockHitDTOs(runtime_.MockServers().Hits(), RunStarts(runtime_));
}

l10n::Result<std::vector<MockHitsNotKeptDTO>> MockServerService::HitsNotKept(
    const base::Context&) const {
  return ToMockHitsNotKeptDTOs(runtime_.MockServers().HitsNotKept());
}

l10n::Result<std::optional<MockHitResponseDTO>> MockServerService::HitResponse(
    const base::Context&, std::int64_t sequence) const {
  auto kept = runtime_.MockServers().HitResponse(sequence);
  // A response that cannot be found answers null and not an error, since the hits may have been
  // cleared after the page listed them.
  if (!kept) return std::optional<MockHitResponseDTO>{};
  return ToMockHitResponseDTO(*kept);
}

// Null means that there is no model to show: no kept response, a missing or empty body, a body
// that is not JSON, no open workspace, or no model found. Other failures come back as errors.
l10n::Result<std::optional<MockHitModelDTO>> MockServerService::HitModel(
    const base::Context& ctx, std::int64_t sequence) const {
  auto kept = runtime_.MockServers().HitResponse(sequence);
  // The order of the tests matters: the response is checked before its body, and the body before
  // its content.
  if (!kept || !kept->body || kept->body->empty()) return std::optional<MockHitModelDTO>{};
  // A reference into `kept`, which must stay alive and unchanged until the method returns.
  const std::string& bytes = *kept->body;
  // Besides the media type, only the first kBodySniff bytes are handed over, so a large body is
  // not examined in full. For a shorter body substr stops at its end: 10 bytes with a larger limit
  // give a view of 10 bytes.
  if (!app::JsonBody(kept->media_type, std::string_view(bytes).substr(0, app::kBodySniff))) {
    return std::optional<MockHitModelDTO>{};
  }
  // The session is asked for only now, so the cheaper tests above give their null answer whatever
  // the state of the workspace.
  auto session = runtime_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<MockHitModelDTO>{};
    return std::unexpected(session.error());
  }
  auto model = BodyModelsOf(**session).OfBytes(ctx, bytes, false,
                                               {"", kept->method, kept->path, kept->status});
  if (!model) return std::unexpected(model.error());
  // Two layers are opened in turn: the result tells whether the search worked, and the optional
  // inside it whether a model was found. Both must be checked before the double dereference below.
  if (!*model) return std::optional<MockHitModelDTO>{};
  return std::optional<MockHitModelDTO>(ToBodyModelDTO(**model));
}

// Reports success in every case and sends no event itself, so the page that asks has to update its
// own list.
l10n::Result<void> MockServerService::ClearHits(const base::Context&, const std::string& id) const {
  runtime_.MockServers().ClearHits(id);
  return {};
}

l10n::Result<std::vector<MockTemplateCategoryDTO>> MockServerService::Templates(
    const base::Context&) const {
  return ToMockTemplateCategoryDTOs(runtime_.MockServers().Templates());
}

// Shows what a template holds without making a server; FromTemplate does that.
l10n::Result<MockTemplatePreviewDTO> MockServerService::TemplatePreview(
    const base::Context&, const std::string& id) const {
  auto found = runtime_.MockServers().Template(id);
  if (!found) return std::unexpected(found.error());
  return ToMockTemplatePreviewDTO(*found);
}

// Here `id` names the template, not a server as in the other edits.
l10n::Result<MockServerDTO> MockServerService::FromTemplate(const base::Context& ctx,
                                                            const std::string& id,
                                                            const std::string& name) const {
  return Changed(runtime_.MockServers().FromTemplate(ctx, id, name));
}

l10n::Result<MockServerNoteDTO> MockServerService::ExportNote(const base::Context& ctx,
                                                              const std::string& id,
                                                              bool overwrite) const {
  auto note = runtime_.MockServers().ExportNote(ctx, id, overwrite);
  if (!note) return std::unexpected(note.error());
  // An answer without an error does not prove that the note was written. The page has to read
  // `written`, and `exists` beside it.
  return MockServerNoteDTO{.path = note->path, .exists = note->exists, .written = note->written};
}

// Each lambda's parameter types decide how the JSON arguments are decoded, and their order is the
// order in which the front end must send them. The lambdas hold `this`, so the service must stay
// in place for as long as the table can be called. Every entry uses Bind and not BindLong, so none
// is marked as long running.
void MockServerService::Bind(Methods& methods) {
  const std::string n(kServiceName);
  using Ctx = const base::Context&;
  using S = std::string;
  methods.Bind(n, "ServiceName", [this](Ctx ctx) { return ServiceName(ctx); });
  methods.Bind(n, "List", [this](Ctx ctx) { return List(ctx); });
  methods.Bind(n, "Problems", [this](Ctx ctx) { return Problems(ctx); });
  methods.Bind(n, "States", [this](Ctx ctx) { return States(ctx); });
  methods.Bind(n, "Create", [this](Ctx ctx, S name) { return Create(ctx, name); });
  // The arguments ["a","b",8080] give id "a", name "b" and port 8080. A string in the third place
  // fails with position 3 before Update runs.
  methods.Bind(n, "Update",
               [this](Ctx ctx, S id, S name, int port) { return Update(ctx, id, name, port); });
  methods.Bind(n, "Describe", [this](Ctx ctx, S id, S text) { return Describe(ctx, id, text); });
  methods.Bind(n, "Duplicate", [this](Ctx ctx, S id) { return Duplicate(ctx, id); });
  methods.Bind(n, "Delete", [this](Ctx ctx, S id) { return Delete(ctx, id); });
  methods.Bind(n, "FromBranch",
               [this](Ctx ctx, S host, S path) { return FromBranch(ctx, host, path); });
  // The whole selection is a single argument, so two endpoints are sent as [[x,y]]. Sent as [x,y]
  // they would count as two arguments and be refused.
  methods.Bind(n, "FromSelection", [this](Ctx ctx, std::vector<EndpointRefDTO> refs) {
    return FromSelection(ctx, refs);
  });
  methods.Bind(n, "NewEndpoint", [this](Ctx ctx) { return NewEndpoint(ctx); });
  methods.Bind(n, "SaveEndpoint",
               [this](Ctx ctx, S id, MockDTO endpoint) { return SaveEndpoint(ctx, id, endpoint); });
  methods.Bind(n, "SetEndpointEnabled", [this](Ctx ctx, S id, S endpoint, bool on) {
    return SetEndpointEnabled(ctx, id, endpoint, on);
  });
  methods.Bind(n, "MoveEndpoint", [this](Ctx ctx, S id, S endpoint, S folder) {
    return MoveEndpoint(ctx, id, endpoint, folder);
  });
  methods.Bind(n, "DeleteEndpoint",
               [this](Ctx ctx, S id, S endpoint) { return DeleteEndpoint(ctx, id, endpoint); });
  // The parent stands before the name here, and the front end has to send them in that order;
  // swapped strings would still decode.
  methods.Bind(n, "CreateFolder", [this](Ctx ctx, S id, S parent, S name) {
    return CreateFolder(ctx, id, parent, name);
  });
  methods.Bind(n, "RenameFolder", [this](Ctx ctx, S id, S folder, S name) {
    return RenameFolder(ctx, id, folder, name);
  });
  methods.Bind(n, "MoveFolder", [this](Ctx ctx, S id, S folder, S parent) {
    return MoveFolder(ctx, id, folder, parent);
  });
  methods.Bind(n, "DeleteFolder",
               [this](Ctx ctx, S id, S folder) { return DeleteFolder(ctx, id, folder); });
  methods.Bind(n, "SetFolderEnabled", [this](Ctx ctx, S id, S folder, bool on) {
    return SetFolderEnabled(ctx, id, folder, on);
  });
  methods.Bind(n, "BodyPreview",
               [this](Ctx ctx, S id, S endpoint) { return BodyPreview(ctx, id, endpoint); });
  methods.Bind(n, "OpenBody",
               [this](Ctx ctx, S id, S endpoint) { return OpenBody(ctx, id, endpoint); });
  methods.Bind(n, "Start", [this](Ctx ctx, S id) { return Start(ctx, id); });
  methods.Bind(n, "Stop", [this](Ctx ctx, S id) { return Stop(ctx, id); });
  methods.Bind(n, "SetNetworkAccess",
               [this](Ctx ctx, S id, bool on) { return SetNetworkAccess(ctx, id, on); });
  methods.Bind(n, "SetChaosProfile",
               [this](Ctx ctx, S id, S profile) { return SetChaosProfile(ctx, id, profile); });
  methods.Bind(n, "SetChaosEnabled",
               [this](Ctx ctx, S id, bool on) { return SetChaosEnabled(ctx, id, on); });
  methods.Bind(n, "RestartChaosRun", [this](Ctx ctx, S id) { return RestartChaosRun(ctx, id); });
  methods.Bind(n, "Addresses", [this](Ctx ctx) { return Addresses(ctx); });
  methods.Bind(n, "Hits", [this](Ctx ctx) { return Hits(ctx); });
  methods.Bind(n, "HitsNotKept", [this](Ctx ctx) { return HitsNotKept(ctx); });
  // The number is decoded as a 64-bit integer, the same type in which MockHitDTO carries a hit's
  // sequence.
  methods.Bind(n, "HitResponse",
               [this](Ctx ctx, std::int64_t sequence) { return HitResponse(ctx, sequence); });
  methods.Bind(n, "HitModel",
               [this](Ctx ctx, std::int64_t sequence) { return HitModel(ctx, sequence); });
  methods.Bind(n, "ClearHits", [this](Ctx ctx, S id) { return ClearHits(ctx, id); });
  methods.Bind(n, "Templates", [this](Ctx ctx) { return Templates(ctx); });
  methods.Bind(n, "TemplatePreview", [this](Ctx ctx, S id) { return TemplatePreview(ctx, id); });
  methods.Bind(n, "FromTemplate",
               [this](Ctx ctx, S id, S name) { return FromTemplate(ctx, id, name); });
  // Leaving out the last argument means `overwrite` is false, so overwriting has to be asked for.
  methods.Bind(n, "ExportNote",
               [this](Ctx ctx, S id, bool overwrite) { return ExportNote(ctx, id, overwrite); });
}

}  // namespace dravo::api
