/*
 * Puts the runtime's chain operations behind named methods: `Bind` registers a handler for each,
 * the handler calls the member function, and that turns DTOs into domain values, asks the runtime
 * and turns the result back. Failures take three ways out. A chain or traffic problem becomes a
 * successful answer with its problem field set, a missing workspace becomes an empty answer for
 * tokens and run lists, and other errors pass through unchanged. Apart from the handlers, the
 * constructor forwards run updates to the broadcaster, so events flow even while a `Run` call is
 * still waiting.
 */
#include "api/chain_service.h"

#include <utility>

#include "api/methods.h"
#include "api/shell.h"
#include "app/chains/chain_details.h"
#include "app/chains/chains_from_traffic.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "domain/chain/problem.h"

namespace dravo::api {

namespace {

// A chain problem is the user's to mend: it comes back in a successful answer.
l10n::Result<ChainSaveDTO> Saved(l10n::Result<chain::Chain> saved) {
  if (saved) return ChainSaveDTO{.chain = ToChainDTO(*saved), .problem = {}};
  // `ProblemOf` gives null for an error that is no chain problem, such as a missing workspace;
  // that one falls through and stays a failed call.
  if (const chain::Problem* problem = chain::ProblemOf(saved.error())) {
    return ChainSaveDTO{.chain = {}, .problem = ToChainProblemDTO(*problem)};
  }
  return std::unexpected(saved.error());
}

// Shared by `Runs` and `LastRuns`; T may be whatever list `ToChainRunDTOs` accepts.
template <class T>
l10n::Result<std::vector<ChainRunDTO>> RunList(l10n::Result<T> runs) {
  if (!runs) {
    // Only this error reads as "no runs yet". A wider test would show real storage failures as an
    // empty history.
    if (runs.error().Is(app::kNoWorkspace)) return std::vector<ChainRunDTO>();
    return std::unexpected(runs.error());
  }
  return ToChainRunDTOs(*runs);
}

}  // namespace

ChainService::ChainService(app::Runtime& runtime, Broadcaster& broadcast) : runtime_(runtime) {
  // The handler keeps its own pointer and nothing of the service, so the broadcaster has to
  // outlive `runs_`.
  Broadcaster* to = &broadcast;
  runs_ = runtime_.Events().Subscribe<app::ChainRunUpdate>([to](const app::ChainRunUpdate& update) {
    EmitValue(*to, kChainRunEvent, ToChainRunEventDTO(update));
  });
}

// Reads through the session's collection store rather than `Chains()`, so without an open
// workspace it fails before any lookup.
l10n::Result<ChainViewDTO> ChainService::Get(const base::Context& ctx,
                                             const std::string& id) const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  auto details = app::ReadChain(ctx, (*session)->CollectionStore(), id);
  if (!details) return std::unexpected(details.error());
  return ToChainViewDTO(details->chain, details->folder, details->steps, details->auth);
}

l10n::Result<ChainViewDTO> ChainService::Describe(const base::Context& ctx,
                                                  const ChainDTO& dto) const {
  app::ChainScenarios& chains = runtime_.Chains();
  // Normalized once, up front, so that the folder, the steps, the sign-in and the returned chain
  // all come from the same form.
  const chain::Chain normal = chain::Normalize(FromChainDTO(dto));
  std::string folder;
  // A new chain has no identifier to look up. A failed lookup is dropped on purpose: an unsaved
  // draft with an unknown id still gets its view, with folder "".
  if (!normal.id.empty()) {
    if (auto located = chains.Locate(ctx, normal.id)) folder = std::move(*located);
  }
  // These two lookups do report their errors. Without a workspace the failed `Locate` above is
  // swallowed, yet the call still ends with kNoWorkspace from here.
  auto steps = chains.Steps(ctx, normal);
  if (!steps) return std::unexpected(steps.error());
  auto auth = chains.AuthRequests(ctx, normal);
  if (!auth) return std::unexpected(auth.error());
  return ToChainViewDTO(normal, std::move(folder), *steps, *auth);
}

l10n::Result<ChainAuthTokenDTO> ChainService::AuthToken(const base::Context& ctx,
                                                        const ChainDTO& dto,
                                                        const std::string& environment) const {
  auto token = runtime_.Chains().AuthToken(ctx, chain::Normalize(FromChainDTO(dto)), environment);
  if (!token) {
    // The default DTO says that no token is present, which lets the page show a signed-out chain
    // without handling an error.
    if (token.error().Is(app::kNoWorkspace)) return ChainAuthTokenDTO{};
    return std::unexpected(token.error());
  }
  return ToChainAuthTokenDTO(*token);
}

l10n::Result<void> ChainService::ForgetAuth(const base::Context& ctx, const std::string& id) const {
  return runtime_.Chains().ForgetAuth(ctx, id);
}

// `Create`, `Save` and `Rename` all answer through `Saved`, so the page reads one shape: either a
// chain or a problem.
l10n::Result<ChainSaveDTO> ChainService::Create(const base::Context& ctx, const std::string& folder,
                                                const std::string& name) const {
  return Saved(runtime_.Chains().Create(ctx, folder, name));
}

l10n::Result<ChainSaveDTO> ChainService::Save(const base::Context& ctx, const std::string& folder,
                                              const ChainDTO& chain) const {
  // The chain is handed on as it was sent, without the `Normalize` that `Describe` and `AuthToken`
  // apply first.
  return Saved(runtime_.Chains().Save(ctx, folder, FromChainDTO(chain)));
}

l10n::Result<ChainSaveDTO> ChainService::Rename(const base::Context& ctx, const std::string& id,
                                                const std::string& name) const {
  return Saved(runtime_.Chains().Rename(ctx, id, name));
}

l10n::Result<void> ChainService::Delete(const base::Context& ctx, const std::string& id) const {
  return runtime_.Chains().Delete(ctx, id);
}

l10n::Result<void> ChainService::Move(const base::Context& ctx, const std::string& id,
                                      const std::string& folder) const {
  return runtime_.Chains().Move(ctx, id, folder);
}

l10n::Result<std::string> ChainService::Locate(const base::Context& ctx,
                                               const std::string& id) const {
  return runtime_.Chains().Locate(ctx, id);
}

l10n::Result<ChainRunResultDTO> ChainService::Run(const base::Context& ctx, const std::string& id,
                                                  const std::optional<ChainDTO>& edited,
                                                  const std::string& environment) const {
  std::optional<chain::Chain> chain;
  // An empty optional tells the runner to use the saved chain; an edited one runs under `id`,
  // whatever identifier its DTO carries.
  if (edited) chain = FromChainDTO(*edited);
  auto run = runtime_.Chains().Run(ctx, id, std::move(chain), environment);
  // A run that was stopped is still a run: its outcome is in the state field, not in an error.
  if (run) return ChainRunResultDTO{.run = ToChainRunDTO(*run), .problem = {}};
  // Reached when the chain was refused, for example with code noSteps: `run` stays null and
  // `problem` is set.
  if (const chain::Problem* problem = chain::ProblemOf(run.error())) {
    return ChainRunResultDTO{.run = {}, .problem = ToChainProblemDTO(*problem)};
  }
  // Other refusals, such as a second run of a chain that is already running, are failed calls.
  return std::unexpected(run.error());
}

// Gives no sign of whether anything was running, so stopping an idle chain looks the same to the
// caller.
void ChainService::Stop(const std::string& id) const { runtime_.Chains().Stop(id); }

std::vector<ChainRunDTO> ChainService::Active() const {
  return ToChainRunDTOs(runtime_.Chains().Active());
}

l10n::Result<std::vector<ChainRunDTO>> ChainService::Runs(const base::Context& ctx,
                                                          const std::string& id, int limit) const {
  return RunList(runtime_.Chains().Runs(ctx, id, limit));
}

l10n::Result<std::vector<ChainRunDTO>> ChainService::LastRuns(const base::Context& ctx) const {
  return RunList(runtime_.Chains().LastRuns(ctx));
}

// Unlike the run lists, this fails without a workspace, since it does not go through `RunList`.
l10n::Result<std::vector<ExchangeSummaryDTO>> ChainService::RunExchanges(
    const base::Context& ctx, const std::string& run) const {
  auto exchanges = runtime_.Chains().RunExchanges(ctx, run);
  if (!exchanges) return std::unexpected(exchanges.error());
  return ToSummaryDTOs(*exchanges);
}

l10n::Result<ChainTrafficPlanDTO> ChainService::PlanFromTraffic(
    const base::Context& ctx, const ChainTrafficRequestDTO& request) const {
  auto plan = runtime_.Chains().PlanFromTraffic(ctx, FromChainTrafficRequestDTO(request));
  if (!plan) return std::unexpected(plan.error());
  // A plan's own problem travels inside the plan, so no problem check is needed here.
  return ToChainTrafficPlanDTO(*plan);
}

l10n::Result<ChainTrafficResultDTO> ChainService::CreateFromTraffic(
    const base::Context& ctx, const ChainTrafficCreateDTO& create) const {
  auto created = runtime_.Chains().CreateFromTraffic(ctx, FromChainTrafficCreateDTO(create));
  if (created) return ToChainTrafficResultDTO(*created);
  // Starts out empty, so both branches below return an answer whose chain is unset.
  ChainTrafficResultDTO problem;
  // Two kinds of problem can come back: one from planning the recorded traffic, one from the chain
  // built out of it. Both end in the same DTO field.
  if (const recorded::Problem* p = app::TrafficProblemOf(created.error())) {
    problem.problem = ToChainProblemDTO(*p);
    return problem;
  }
  if (const chain::Problem* p = chain::ProblemOf(created.error())) {
    problem.problem = ToChainProblemDTO(*p);
    return problem;
  }
  return std::unexpected(created.error());
}

// The handlers capture `this`, so the service must outlive their use by `methods`. Their
// parameters after the context are filled from the JSON argument array by position, so changing
// the order here changes what callers must send.
void ChainService::Bind(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const std::string k(kServiceName);
  methods.Bind(k, "ServiceName", [](Ctx) { return l10n::Result<S>(S(kServiceName)); });
  methods.Bind(k, "Get", [this](Ctx ctx, S id) { return Get(ctx, id); });
  methods.Bind(k, "Describe", [this](Ctx ctx, ChainDTO chain) { return Describe(ctx, chain); });
  methods.Bind(k, "AuthToken", [this](Ctx ctx, ChainDTO chain, S environment) {
    return AuthToken(ctx, chain, environment);
  });
  methods.Bind(k, "ForgetAuth", [this](Ctx ctx, S id) { return ForgetAuth(ctx, id); });
  methods.Bind(k, "Create",
               [this](Ctx ctx, S folder, S name) { return Create(ctx, folder, name); });
  methods.Bind(k, "Save",
               [this](Ctx ctx, S folder, ChainDTO chain) { return Save(ctx, folder, chain); });
  methods.Bind(k, "Rename", [this](Ctx ctx, S id, S name) { return Rename(ctx, id, name); });
  methods.Bind(k, "Delete", [this](Ctx ctx, S id) { return Delete(ctx, id); });
  methods.Bind(k, "Move", [this](Ctx ctx, S id, S folder) { return Move(ctx, id, folder); });
  methods.Bind(k, "Locate", [this](Ctx ctx, S id) { return Locate(ctx, id); });
  // A run holds its call up to the runner's limit.
  methods.BindLong(k, "Run", [this](Ctx ctx, S id, std::optional<ChainDTO> edited, S environment) {
    // A JSON null for `edited` arrives as an empty optional and selects the saved chain.
    return Run(ctx, id, edited, environment);
  });
  // `Stop` returns void, so the handler supplies the successful result that the binding expects;
  // the caller sees an empty answer text.
  methods.Bind(k, "Stop", [this](Ctx, S id) {
    Stop(id);
    return l10n::Result<void>();
  });
  methods.Bind(k, "Active",
               [this](Ctx) { return l10n::Result<std::vector<ChainRunDTO>>(Active()); });
  methods.Bind(k, "Runs", [this](Ctx ctx, S id, int limit) { return Runs(ctx, id, limit); });
  methods.Bind(k, "LastRuns", [this](Ctx ctx) { return LastRuns(ctx); });
  methods.Bind(k, "PlanFromTraffic", [this](Ctx ctx, ChainTrafficRequestDTO request) {
    return PlanFromTraffic(ctx, request);
  });
  methods.Bind(k, "CreateFromTraffic", [this](Ctx ctx, ChainTrafficCreateDTO create) {
    return CreateFromTraffic(ctx, create);
  });
  methods.Bind(k, "RunExchanges", [this](Ctx ctx, S run) { return RunExchanges(ctx, run); });
}

}  // namespace dravo::api
