/*
 * Answers front-end calls about contracts by fetching the current session, building a short-lived
 * `ContractCases` over its store, running one use case and converting the outcome to a DTO. Reads
 * turn the no-workspace error into an empty answer and pass other errors on; accepting and undoing
 * share `Act`, which passes on all errors. The history check bypasses `ContractCases` and goes to
 * the checker that the session's contracts hold. `Bind` makes the methods callable by name and
 * also pulls in the host, body and report groups.
 */
#include "api/contract_service.h"

#include "api/methods.h"
#include "api/sessions.h"
#include "app/hooks/contracts.h"
#include "app/session.h"
#include "app/shared/errors.h"

namespace dravo::api {

// The result points into the session: a raw exchange pointer and callbacks that refer to it.
// Callers therefore keep their `session` local alive for as long as they use the cases.
app::ContractCases ContractService::CasesOf(const app::Session& session) const {
  // `core` is a reference, so the lambda that captures it refers to the session's own object, not
  // to this stack frame, and still works after the return.
  const app::MonitoringSession& core = session.Core();
  return app::ContractCases(
      {.contracts = session.Contracts().Store(),
       .exchanges = core.Exchanges().get(),
       .open = [&core](const app::BodySource& source) { return core.OpenBody(source); },
       .announce =
           [&session](const app::ContractChange& change) { session.Contracts().Announce(change); },
       .contracts_changed = {},
       .now = now_,
       .unavailable = app::kNoWorkspace});
}

l10n::Result<std::string> ContractService::ServiceName(const base::Context&) const {
  return std::string(kServiceName);
}

// Keeps three outcomes apart: an error, success without a model, and a model. That is why the
// result is tested twice, first `!model` for the error and then `!*model` for the empty case,
// before `**model` is read.
l10n::Result<std::optional<ResponseModelDTO>> ContractService::Model(
    const base::Context& ctx, const std::string& exchange) const {
  auto session = sessions_.Session();
  if (!session) {
    // Only this one error becomes an empty answer; another session error must still reach the
    // caller.
    if (session.error() == app::kNoWorkspace) return std::optional<ResponseModelDTO>();
    return std::unexpected(session.error());
  }
  auto model = CasesOf(**session).Model(ctx, exchange);
  if (!model) return std::unexpected(model.error());
  if (!*model) return std::optional<ResponseModelDTO>();
  return std::optional<ResponseModelDTO>(ToResponseModelDTO(**model));
}

l10n::Result<std::optional<ContractDTO>> ContractService::Contract(
    const base::Context& ctx, const ContractKeyDTO& key) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<ContractDTO>();
    return std::unexpected(session.error());
  }
  // Held in a local because two queries run on it: the contract first, then the sequence number of
  // its last matching exchange.
  auto cases = CasesOf(**session);
  auto found = cases.ContractOf(ctx, key.Key());
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<ContractDTO>();
  // Needs the contract found above, so both checks must come first. The list holds one exchange
  // id, and a failed lookup fails the whole call instead of giving a contract without its number.
  auto sequences = cases.Sequences(ctx, {(*found)->last_match.exchange});
  if (!sequences) return std::unexpected(sequences.error());
  return std::optional<ContractDTO>(ToContractDTO(**found, *sequences));
}

// `out` stays empty both without a workspace and when the node has no evidence, so the caller
// can't tell these two apart.
l10n::Result<std::vector<ContractDriftDTO>> ContractService::Changes(
    const base::Context& ctx, const ContractNodeDTO& node) const {
  std::vector<ContractDriftDTO> out;
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return out;
    return std::unexpected(session.error());
  }
  auto evidence = CasesOf(**session).Evidence(ctx, node.Node());
  if (!evidence) return std::unexpected(evidence.error());
  out.reserve(evidence->size());
  for (const auto& e : *evidence) out.push_back(ToContractDriftDTO(e));
  return out;
}

// `step` gets the cases and returns a result whose value `ToContractDriftDTO` accepts. It runs
// before `Act` returns, so the lambdas below may capture their arguments by reference. The
// template is defined here, not in the header, so callers have to stay in this source file.
template <class Step>
l10n::Result<ContractDriftDTO> ContractService::Act(Step&& step) const {
  auto session = sessions_.Session();
  // Unlike the reads, no exception for the missing workspace: a write that did nothing must not
  // look like a success.
  if (!session) return std::unexpected(session.error());
  auto cases = CasesOf(**session);
  auto evidence = step(cases);
  if (!evidence) return std::unexpected(evidence.error());
  return ToContractDriftDTO(*evidence);
}

// `const` covers the service's own fields; the call still changes the session's contract store.
l10n::Result<ContractDriftDTO> ContractService::Accept(const base::Context& ctx,
                                                       std::int64_t drift) const {
  return Act([&](app::ContractCases& c) { return c.AcceptChange(ctx, drift); });
}

// Takes an event id where `Accept` takes a drift id. Both are `std::int64_t`, so the compiler
// won't notice a mix-up.
l10n::Result<ContractDriftDTO> ContractService::AcceptEvent(const base::Context& ctx,
                                                            std::int64_t event) const {
  return Act([&](app::ContractCases& c) { return c.AcceptEvent(ctx, event); });
}

l10n::Result<ContractDriftDTO> ContractService::Undo(const base::Context& ctx,
                                                     std::int64_t event) const {
  return Act([&](app::ContractCases& c) { return c.UndoEvent(ctx, event); });
}

l10n::Result<ContractDriftDTO> ContractService::UndoChange(const base::Context& ctx,
                                                           std::int64_t drift) const {
  return Act([&](app::ContractCases& c) { return c.UndoChange(ctx, drift); });
}

l10n::Result<ContractCheckStartDTO> ContractService::CheckHistory(
    const ContractNodeDTO& node) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  app::ContractHistory* checks = (*session)->Contracts().Checks();
  // A session without a checker reports the same error as a missing workspace, so callers have one
  // case to handle.
  if (!checks) return std::unexpected(app::kNoWorkspace);
  auto [check, started] = checks->Start(node.Node());
  return ContractCheckStartDTO{.started = started,
                               .check = ToContractCheckDTO((*session)->WorkspaceID(), check)};
}

// Succeeds in all cases: without a session or a checker there is nothing to stop, and even other
// session errors are dropped.
l10n::Result<void> ContractService::StopHistoryCheck() const {
  auto session = sessions_.Session();
  if (!session) return {};
  if (app::ContractHistory* checks = (*session)->Contracts().Checks()) checks->Stop();
  return {};
}

// Has no way to report an error. A failed session, a missing checker and no check so far all give
// null, tested in this order because each step needs the one before.
std::optional<ContractCheckDTO> ContractService::HistoryCheck() const {
  auto session = sessions_.Session();
  if (!session) return std::nullopt;
  app::ContractHistory* checks = (*session)->Contracts().Checks();
  if (!checks) return std::nullopt;
  auto current = checks->Current();
  if (!current) return std::nullopt;
  return ToContractCheckDTO((*session)->WorkspaceID(), *current);
}

// The lambdas hold `this`, so the service must live as long as the bound methods can be called.
// The name strings are what callers use; renaming a C++ method doesn't require changing them.
void ContractService::Bind(Methods& methods) {
  const std::string service(kServiceName);
  methods.Bind(service, "ServiceName",
               [this](const base::Context& ctx) { return ServiceName(ctx); });
  methods.Bind(service, "Model", [this](const base::Context& ctx, std::string exchange) {
    return Model(ctx, exchange);
  });
  methods.Bind(service, "Contract",
               [this](const base::Context& ctx, ContractKeyDTO key) { return Contract(ctx, key); });
  methods.Bind(service, "Changes", [this](const base::Context& ctx, ContractNodeDTO node) {
    return Changes(ctx, node);
  });
  methods.Bind(service, "Accept",
               [this](const base::Context& ctx, std::int64_t drift) { return Accept(ctx, drift); });
  methods.Bind(service, "AcceptEvent", [this](const base::Context& ctx, std::int64_t event) {
    return AcceptEvent(ctx, event);
  });
  methods.Bind(service, "Undo",
               [this](const base::Context& ctx, std::int64_t event) { return Undo(ctx, event); });
  methods.Bind(service, "UndoChange", [this](const base::Context& ctx, std::int64_t drift) {
    return UndoChange(ctx, drift);
  });
  methods.Bind(service, "CheckHistory",
               [this](const base::Context&, ContractNodeDTO node) { return CheckHistory(node); });
  methods.Bind(service, "StopHistoryCheck",
               [this](const base::Context&) { return StopHistoryCheck(); });
  // The return type is spelled out because `HistoryCheck` returns a bare optional; this wraps it
  // in a `Result` like the other bindings.
  methods.Bind(service, "HistoryCheck",
               [this](const base::Context&) -> l10n::Result<std::optional<ContractCheckDTO>> {
                 return HistoryCheck();
               });
  // These register further methods under the same service name; without one of the calls its group
  // could not be reached.
  BindHosts(methods);
  BindBodies(methods);
  BindReports(methods);
}

}  // namespace dravo::api
