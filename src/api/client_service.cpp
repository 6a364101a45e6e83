/*
 * Turns calls from the page into work on the open workspace's stores or on the runtime's client,
 * and turns the outcome into DTOs or passes the error on. Methods that need the workspace ask the
 * runtime for the session on each call and keep none between calls, so they follow whichever
 * workspace is open at that moment. Events take the opposite way: the constructor subscribes to
 * the runtime's hub and forwards to the broadcaster. Bind registers functions that hold this
 * object's address, so the service must stay in place for as long as its methods can be called.
 */
#include "api/client_service.h"

#include <memory>
#include <utility>

#include "api/file_grants.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/client/client_scenarios.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"

namespace dravo::api {

namespace {

// Converts the value of a successful result and hands an error on unchanged, without calling the
// converter. The new value type follows from the converter: a stored request passed with
// ToRequestDTO comes out as a Result of RequestDTO.
template <class T, class F>
auto Mapped(l10n::Result<T> result, F convert) -> l10n::Result<decltype(convert(*result))> {
  if (!result) return std::unexpected(result.error());
  return convert(*result);
}

// Request identifiers are drawn from the same generator as those of traffic and are kept as text.
apiclient::RequestID FreshRequestID() { return apiclient::RequestID(traffic::NewID().String()); }

}  // namespace

// Uses the shared grants; the other constructor takes the caller's, which lets the import tests
// run tokens on a clock of their own.
ClientService::ClientService(app::Runtime& runtime, Shell& shell, Broadcaster& broadcast)
    : ClientService(runtime, shell, broadcast, FileGrants::Shared()) {}

ClientService::ClientService(app::Runtime& runtime, Shell& shell, Broadcaster& broadcast,
                             FileGrants& grants)
    : runtime_(runtime), shell_(shell), grants_(grants) {
  // The listeners below capture this pointer and nothing of the service. The broadcaster therefore
  // has to outlive the subscriptions, since an event may arrive at any time while they are active.
  Broadcaster* to = &broadcast;
  // The event carries the whole list it was given, converted as in RunVariables(), so the page can
  // handle both the same way. The workspace id lets it tell which workspace the change belongs to.
  run_variables_ = runtime_.Events().Subscribe<app::RunVariablesChanged>(
      [to](const app::RunVariablesChanged& event) {
        EmitValue(*to, "client:run-variables",
                  RunVariablesEventDTO{.workspace_id = event.workspace,
                                       .variables = ToRunVariableDTOs(event.variables)});
      });
  // Only identifiers are sent, not the exchange itself.
  stored_ = runtime_.Events().Subscribe<app::SendStored>([to](const app::SendStored& event) {
    EmitValue(*to, "client:history-stored",
              HistoryStoredEventDTO{.workspace_id = event.workspace,
                                    .exchange_id = event.exchange.String()});
  });
  masked_ = runtime_.Events().Subscribe<app::HistoryMasked>([to](const app::HistoryMasked& event) {
    // All identifiers of one masking go out in a single event: three masked exchanges give one
    // "client:history-masked" with three exchange_ids.
    HistoryMaskedEventDTO dto{.workspace_id = event.workspace, .exchange_ids = {}};
    for (const auto& id : event.ids) dto.exchange_ids.push_back(id.String());
    EmitValue(*to, "client:history-masked", dto);
  });
}

// Builds a request in memory only; it reaches the collections when the page passes it to
// SaveRequest. It needs no open workspace and can't return an error.
RequestDTO ClientService::NewRequest(const std::string& name) const {
  std::string named = name;
  // The trimmed text serves only this check. A name of blanks gets the default, while " Orders "
  // is passed on with its spaces.
  if (base::TrimSpace(named).empty()) named = l10n::T("api.client-service.default-name");
  return ToRequestDTO(apiclient::NewRequest(FreshRequestID(), std::move(named)));
}

l10n::Result<std::vector<CollectionNodeDTO>> ClientService::Tree(const base::Context& ctx) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return Mapped((*session)->CollectionStore().Tree(ctx), ToCollectionNodeDTOs);
}

l10n::Result<RequestDTO> ClientService::GetRequest(const base::Context& ctx,
                                                   const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return Mapped((*session)->CollectionStore().Get(ctx, apiclient::RequestID(id)), ToRequestDTO);
}

// The answer is built from what the store returns, not from the argument, so a caller that sent a
// new request has to take its identifier from there.
l10n::Result<RequestDTO> ClientService::SaveRequest(const base::Context& ctx,
                                                    const std::string& folder,
                                                    const RequestDTO& dto) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  apiclient::Request request = FromRequestDTO(dto);
  // An empty identifier marks a request not saved before. One that is set is kept, so the save
  // applies to that same request.
  if (request.id.empty()) request.id = FreshRequestID();
  return Mapped((*session)->CollectionStore().Save(ctx, folder, request), ToRequestDTO);
}

// Reads the request and its folder first and writes last, so a failure in either lookup leaves the
// collections as they were. The copy lands in the folder of the original.
l10n::Result<RequestDTO> ClientService::DuplicateRequest(const base::Context& ctx,
                                                         const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  vault::Collections& collections = (*session)->CollectionStore();
  auto request = collections.Get(ctx, apiclient::RequestID(id));
  if (!request) return std::unexpected(request.error());
  auto folder = collections.Locate(ctx, apiclient::RequestID(id));
  if (!folder) return std::unexpected(folder.error());
  apiclient::Request copy = std::move(*request);
  // Must come before Save: with the old identifier the store would be handed the original's
  // identity under a new name.
  copy.id = FreshRequestID();
  // The name argument is built from the old name before the assignment replaces it.
  copy.name = l10n::T("domain.mocks.copy-name", {{"name", copy.name}});
  return Mapped(collections.Save(ctx, *folder, copy), ToRequestDTO);
}

l10n::Result<void> ClientService::DeleteRequest(const base::Context& ctx,
                                                const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CollectionStore().Delete(ctx, apiclient::RequestID(id));
}

// The identifier stays the same; only the folder is given anew, so references to the request by id
// remain valid.
l10n::Result<void> ClientService::MoveRequest(const base::Context& ctx, const std::string& id,
                                              const std::string& folder) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CollectionStore().Move(ctx, apiclient::RequestID(id), folder);
}

l10n::Result<std::string> ClientService::LocateRequest(const base::Context& ctx,
                                                       const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CollectionStore().Locate(ctx, apiclient::RequestID(id));
}

l10n::Result<std::string> ClientService::CreateFolder(const base::Context& ctx,
                                                      const std::string& parent,
                                                      const std::string& name) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CollectionStore().CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> ClientService::RenameFolder(const base::Context& ctx,
                                                      const std::string& folder,
                                                      const std::string& name) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CollectionStore().RenameFolder(ctx, folder, name);
}

l10n::Result<void> ClientService::DeleteFolder(const base::Context& ctx,
                                               const std::string& folder) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->CollectionStore().DeleteFolder(ctx, folder);
}

// A workspace without environments gives an empty list, not an error.
l10n::Result<std::vector<EnvironmentDTO>> ClientService::Environments(
    const base::Context& ctx) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  auto environments = (*session)->EnvironmentStore().List(ctx);
  if (!environments) return std::unexpected(environments.error());
  std::vector<EnvironmentDTO> out;
  for (const auto& environment : *environments) out.push_back(ToEnvironmentDTO(environment));
  return out;
}

// Saving goes through the session, whereas listing and deleting use the environment store
// directly. Keep that path when changing this: a direct write to the store would skip whatever the
// session does on a save.
l10n::Result<EnvironmentDTO> ClientService::SaveEnvironment(const base::Context& ctx,
                                                            const EnvironmentDTO& dto) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  apiclient::Environment environment = FromEnvironmentDTO(dto);
  // As with requests, an empty identifier means a new environment; the caller learns the one
  // assigned from the returned DTO.
  if (environment.id.empty()) environment.id = apiclient::EnvironmentID(traffic::NewID().String());
  return Mapped((*session)->SaveEnvironment(ctx, environment), ToEnvironmentDTO);
}

// Deletes first and clears the active choice second. If the delete fails, the active environment
// stays selected; if only the clearing fails, its error is returned although the environment is
// already gone.
l10n::Result<void> ClientService::DeleteEnvironment(const base::Context& ctx,
                                                    const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  if (auto deleted = (*session)->EnvironmentStore().Delete(ctx, apiclient::EnvironmentID(id));
      !deleted) {
    return deleted;
  }
  app::MonitoringSession& core = (*session)->Core();
  // Only the deleted environment is deselected. With "a" active, deleting "a" sets the empty id,
  // which stands for none, while deleting "b" changes nothing. Without this the session would keep
  // pointing at an environment that no longer exists.
  if (core.ActiveEnvironment() == id) return core.SetActiveEnvironment("");
  return {};
}

// No open workspace and no active environment both give the empty string, so a caller can't tell
// them apart here.
std::string ClientService::ActiveEnvironment() const {
  auto session = runtime_.Session();
  if (!session) return {};
  return (*session)->Core().ActiveEnvironment();
}

// The identifier isn't looked up here; the empty string clears the choice, as DeleteEnvironment
// does.
l10n::Result<void> ClientService::SetActiveEnvironment(const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Core().SetActiveEnvironment(id);
}

// The request is sent as the caller passes it, so it needn't have been saved. An error is returned
// only when the client's Send fails; trouble with captures travels in the result's problem next to
// the exchange.
l10n::Result<SendResultDTO> ClientService::Send(const base::Context& ctx, const RequestDTO& dto,
                                                const std::string& environment) const {
  auto sent = runtime_.Client().Send(ctx, environment, FromRequestDTO(dto));
  if (!sent) return std::unexpected(sent.error());
  // The session is asked for after the send, and its absence is no error: the request has already
  // gone out, so the answer is still built, with a null session.
  auto session = runtime_.Session();
  // A plain pointer into the local `session`, which has to stay in scope until the DTO is built.
  const app::Session* open = session ? session->get() : nullptr;
  SendResultDTO result;
  // Cancellation is taken off the context here. Otherwise a caller that cancels just after the
  // send would also stop the loading of bodies for an exchange that took place.
  result.exchange = ToDetailDTOWithBodies(ctx.WithoutCancel(), open, sent->detail);
  result.missing = sent->missing;
  for (const auto& captured : sent->captures) {
    result.captures.push_back(ToCaptureResultDTO(captured));
  }
  result.environment = sent->environment;
  result.problem = ToCaptureProblemDTO(sent->problem);
  return result;
}

// Asks the client and not the session, so this method has no workspace error of its own to report.
std::vector<RunVariableDTO> ClientService::RunVariables() const {
  return ToRunVariableDTOs(runtime_.Client().RunVariables());
}

l10n::Result<void> ClientService::RemoveRunVariable(const std::string& key) const {
  return runtime_.Client().RemoveRunVariable(key);
}

l10n::Result<void> ClientService::ClearRunVariables() const {
  return runtime_.Client().ClearRunVariables();
}

l10n::Result<CaptureHintsDTO> ClientService::CaptureHints(const base::Context& ctx,
                                                          const std::string& exchange) const {
  return Mapped(runtime_.Client().CaptureHints(ctx, traffic::ID(exchange)), ToCaptureHintsDTO);
}

// The request comes whole from the caller beside the exchange id, so the rule can belong to edits
// not yet saved. Mind the order: the client takes rule and environment before the request, this
// method after it.
l10n::Result<CaptureNowResultDTO> ClientService::CaptureNow(const base::Context& ctx,
                                                            const std::string& exchange,
                                                            const RequestDTO& request, int rule,
                                                            const std::string& environment) const {
  auto outcome = runtime_.Client().CaptureNow(ctx, traffic::ID(exchange), rule, environment,
                                              FromRequestDTO(request));
  if (!outcome) return std::unexpected(outcome.error());
  return CaptureNowResultDTO{.capture = ToCaptureResultDTO(outcome->capture),
                             .environment = outcome->environment,
                             .problem = ToCaptureProblemDTO(outcome->problem)};
}

l10n::Result<std::vector<ExchangeSummaryDTO>> ClientService::History(const base::Context& ctx,
                                                                     std::int64_t before,
                                                                     int limit) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  auto* exchanges = (*session)->ClientExchanges();
  // A session may have no store of client exchanges. The page then sees an empty history and not
  // an error.
  if (exchanges == nullptr) return std::vector<ExchangeSummaryDTO>{};
  traffic::Filter filter;
  // Without this origin the list would also take in traffic that the client didn't send.
  filter.origin = traffic::kOriginClient;
  // Zero means from the newest, and negative values are brought to it: -5 becomes 0, while 120
  // stays 120. For the next page a caller passes the sequence of the oldest entry it has.
  filter.before_sequence = before > 0 ? before : 0;
  // Handed on as given; zero and negative limits are not adjusted here.
  filter.limit = limit;
  return Mapped(exchanges->List(ctx, filter), ToSummaryDTOs);
}

// Gives back a request made from recorded traffic without storing it here; keeping it takes a
// SaveRequest.
l10n::Result<RequestDTO> ClientService::FromExchange(const base::Context& ctx,
                                                     const std::string& exchange) const {
  return Mapped(runtime_.Client().FromExchange(ctx, traffic::ID(exchange)), ToRequestDTO);
}

l10n::Result<BranchPlanDTO> ClientService::PlanBranch(const base::Context& ctx,
                                                      const std::string& host,
                                                      const std::string& path) const {
  auto plan = runtime_.Client().PlanBranch(ctx, host, path);
  if (!plan) return std::unexpected(plan.error());
  // A plan with no endpoints becomes an error, so the page never gets an empty plan to confirm.
  if (plan->endpoints == 0) return std::unexpected(kEmptyGroup);
  return ToBranchPlanDTO(*plan);
}

// Host and path are given again in place of a plan id, so no earlier PlanBranch call is needed.
// This differs from SaveImport, which takes the id of a plan made before.
l10n::Result<BranchImportDTO> ClientService::SaveBranch(const base::Context& ctx,
                                                        const std::string& host,
                                                        const std::string& path,
                                                        const BranchOptionsDTO& options) const {
  // Only the suggestions the caller sends back are applied; one left out of the options counts as
  // declined.
  std::vector<apiclient::Suggestion> accepted;
  for (const auto& s : options.variables) accepted.push_back(FromSuggestionDTO(s));
  auto saved = runtime_.Client().SaveBranch(ctx, host, path, options.environment_id,
                                            options.environment_name, accepted);
  if (!saved) return std::unexpected(saved.error());
  // Nothing created is reported with the same error as an empty plan. The check can only follow
  // the save, since the count comes from its result.
  if (saved->created == 0) return std::unexpected(kEmptyGroup);
  return ToBranchImportDTO(*saved);
}

// Works on the request passed in, with the environment named by the caller and not the active one.
// CurlFromExchange takes neither, as it starts from a recorded exchange.
l10n::Result<CurlDTO> ClientService::CurlFromRequest(const base::Context& ctx,
                                                     const RequestDTO& request,
                                                     const std::string& environment) const {
  auto made = runtime_.Client().CurlFor(ctx, FromRequestDTO(request), environment);
  if (!made) return std::unexpected(made.error());
  return CurlDTO{.command = std::move(made->command), .warnings = std::move(made->warnings)};
}

l10n::Result<CurlDTO> ClientService::CurlFromExchange(const base::Context& ctx,
                                                      const std::string& exchange) const {
  auto made = runtime_.Client().CurlForExchange(ctx, traffic::ID(exchange));
  if (!made) return std::unexpected(made.error());
  return CurlDTO{.command = std::move(made->command), .warnings = std::move(made->warnings)};
}

// Reads the command without a context and without saving; warnings come back beside the request,
// so a command understood only in part can still be shown.
l10n::Result<CurlImportDTO> ClientService::ImportCurl(const std::string& command) const {
  auto imported = runtime_.Client().FromCurl(command);
  if (!imported) return std::unexpected(imported.error());
  return CurlImportDTO{.request = ToRequestDTO(imported->request),
                       .warnings = std::move(imported->warnings)};
}

// The names and the order of parameters are the contract with the page, which sends a JSON array
// by position: MoveRequest expects ["id","folder"], but SaveRequest ["folder",{request}]. Changing
// a lambda's parameter types or order changes what the page has to send.
void ClientService::Bind(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const std::string k(kServiceName);
  methods.Bind(k, "ServiceName", [](Ctx) { return l10n::Result<S>(S(kServiceName)); });
  // Wrapped in a Result because the method itself returns a plain value, unlike most here;
  // ActiveEnvironment and RunVariables are wrapped for the same reason.
  methods.Bind(k, "NewRequest",
               [this](Ctx, S name) { return l10n::Result<RequestDTO>(NewRequest(name)); });
  methods.Bind(k, "Tree", [this](Ctx ctx) { return Tree(ctx); });
  methods.Bind(k, "GetRequest", [this](Ctx ctx, S id) { return GetRequest(ctx, id); });
  methods.Bind(k, "SaveRequest", [this](Ctx ctx, S folder, RequestDTO request) {
    return SaveRequest(ctx, folder, request);
  });
  methods.Bind(k, "DuplicateRequest", [this](Ctx ctx, S id) { return DuplicateRequest(ctx, id); });
  methods.Bind(k, "DeleteRequest", [this](Ctx ctx, S id) { return DeleteRequest(ctx, id); });
  methods.Bind(k, "MoveRequest",
               [this](Ctx ctx, S id, S folder) { return MoveRequest(ctx, id, folder); });
  methods.Bind(k, "LocateRequest", [this](Ctx ctx, S id) { return LocateRequest(ctx, id); });
  methods.Bind(k, "CreateFolder",
               [this](Ctx ctx, S parent, S name) { return CreateFolder(ctx, parent, name); });
  methods.Bind(k, "RenameFolder",
               [this](Ctx ctx, S folder, S name) { return RenameFolder(ctx, folder, name); });
  methods.Bind(k, "DeleteFolder", [this](Ctx ctx, S folder) { return DeleteFolder(ctx, folder); });
  methods.Bind(k, "Environments", [this](Ctx ctx) { return Environments(ctx); });
  methods.Bind(k, "SaveEnvironment",
               [this](Ctx ctx, EnvironmentDTO dto) { return SaveEnvironment(ctx, dto); });
  methods.Bind(k, "DeleteEnvironment",
               [this](Ctx ctx, S id) { return DeleteEnvironment(ctx, id); });
  methods.Bind(k, "ActiveEnvironment",
               [this](Ctx) { return l10n::Result<S>(ActiveEnvironment()); });
  methods.Bind(k, "SetActiveEnvironment", [this](Ctx, S id) { return SetActiveEnvironment(id); });
  methods.Bind(k, "Send", [this](Ctx ctx, RequestDTO request, S environment) {
    return Send(ctx, request, environment);
  });
  methods.Bind(k, "RunVariables",
               [this](Ctx) { return l10n::Result<std::vector<RunVariableDTO>>(RunVariables()); });
  methods.Bind(k, "RemoveRunVariable", [this](Ctx, S key) { return RemoveRunVariable(key); });
  methods.Bind(k, "ClearRunVariables", [this](Ctx) { return ClearRunVariables(); });
  methods.Bind(k, "CaptureHints", [this](Ctx ctx, S id) { return CaptureHints(ctx, id); });
  methods.Bind(k, "CaptureNow", [this](Ctx ctx, S id, RequestDTO request, int rule, S environment) {
    return CaptureNow(ctx, id, request, rule, environment);
  });
  // `before` is 64 bits wide, as sequence numbers may outgrow an int; the limit needs no more than
  // an int.
  methods.Bind(k, "History", [this](Ctx ctx, std::int64_t before, int limit) {
    return History(ctx, before, limit);
  });
  methods.Bind(k, "FromExchange", [this](Ctx ctx, S id) { return FromExchange(ctx, id); });
  methods.Bind(k, "PlanBranch",
               [this](Ctx ctx, S host, S path) { return PlanBranch(ctx, host, path); });
  methods.Bind(k, "SaveBranch", [this](Ctx ctx, S host, S path, BranchOptionsDTO options) {
    return SaveBranch(ctx, host, path, options);
  });
  methods.Bind(k, "CurlFromRequest", [this](Ctx ctx, RequestDTO request, S environment) {
    return CurlFromRequest(ctx, request, environment);
  });
  methods.Bind(k, "CurlFromExchange", [this](Ctx ctx, S id) { return CurlFromExchange(ctx, id); });
  methods.Bind(k, "ImportCurl", [this](Ctx, S command) { return ImportCurl(command); });
  // Adds the import methods to the same table under the same service name, so one call to Bind
  // makes the whole service reachable.
  BindImports(methods);
}

}  // namespace dravo::api
