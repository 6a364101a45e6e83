// The body model methods of the contract service.

#include "api/contract_service.h"
#include "api/methods.h"
#include "api/sessions.h"
#include "app/mocks/session_mocks.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "domain/mocks/errors.h"
#include "domain/mocks/server.h"

namespace dravo::api {
// Built per call from the session's store, exchanges and body opener. Unlike `CasesOf` it passes
// no clock and no announcer. The result refers to the session and must not outlive it.
app::BodyModels BodyModelsOf(const app::Session& session) {
  const app::MonitoringSession& core = session.Core();
  return app::BodyModels(
      {.contracts = session.Contracts().Store(),
       .exchanges = core.Exchanges().get(),
       .open = [&core](const app::BodySource& source) { return core.OpenBody(source); }});
}

namespace {

// Carries the three outcomes over unchanged: an error stays an error, an empty model stays empty,
// and a model is converted. The lookups by exchange, mock and endpoint all end here.
l10n::Result<std::optional<BodyModelDTO>> Converted(
    const l10n::Result<std::optional<app::BodyModel>>& model) {
  if (!model) return std::unexpected(model.error());
  if (!*model) return std::optional<BodyModelDTO>();
  return std::optional<BodyModelDTO>(ToBodyModelDTO(**model));
}

}  // namespace

// The result isn't optional: the text itself yields a model, so the caller gets either one or an
// error.
l10n::Result<BodyModelDTO> ContractService::ModelOfBody(const base::Context& ctx,
                                                        const std::string& text,
                                                        const ModelRefDTO& ref) const {
  // Comes before the session lookup because this model is also the answer when no workspace is
  // open.
  app::BodyModel model = app::ModelOfBody(text);
  auto session = sessions_.Session();
  if (!session) {
    // Without a workspace there is no contract store to check against, so the unchecked model is
    // returned.
    if (session.error() == app::kNoWorkspace) return ToBodyModelDTO(model);
    return std::unexpected(session.error());
  }
  // `model` is moved into the check; read only `checked` from here on.
  auto checked = BodyModelsOf(**session).Check(ctx, std::move(model), ref.Ref());
  if (!checked) return std::unexpected(checked.error());
  return ToBodyModelDTO(*checked);
}

// `side` is passed on as text without a check here; `OfExchange` decides which values it takes.
l10n::Result<std::optional<BodyModelDTO>> ContractService::ModelOfExchange(
    const base::Context& ctx, const std::string& exchange, const std::string& side) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<BodyModelDTO>();
    return std::unexpected(session.error());
  }
  return Converted(BodyModelsOf(**session).OfExchange(ctx, exchange, side));
}

l10n::Result<std::optional<BodyModelDTO>> ContractService::ModelOfMock(
    const base::Context& ctx, const std::string& mock) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<BodyModelDTO>();
    return std::unexpected(session.error());
  }
  // A linear search by id in which the first match wins. The conversion happens inside the loop,
  // while `rule` still refers to a live element.
  for (const mocks::Rule& rule : (*session)->Mocks().MockRules()) {
    if (rule.id != mock) continue;
    return Converted(BodyModelsOf(**session).OfRule(ctx, rule));
  }
  // An unknown id is an error, while a missing workspace gives an empty answer, so the caller can
  // tell them apart.
  return std::unexpected(mocks::kMockNotFound);
}

l10n::Result<std::optional<BodyModelDTO>> ContractService::ModelOfMockEndpoint(
    const base::Context& ctx, const std::string& server, const std::string& endpoint) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<BodyModelDTO>();
    return std::unexpected(session.error());
  }
  // Searches in two steps, first the server and then its endpoints, so that each kind of miss gets
  // its own error.
  for (const mocks::Server& defined : (*session)->Mocks().MockServerDefinitions()) {
    if (defined.id != server) continue;
    for (const mocks::Endpoint& e : defined.endpoints) {
      if (e.id == endpoint) return Converted(BodyModelsOf(**session).OfRule(ctx, e));
    }
    // Reached when the server matched but none of its endpoints did. Returning here ends the
    // search; going on would end in the server-not-found error although the server exists.
    return std::unexpected(mocks::kEndpointNotFound);
  }
  return std::unexpected(mocks::kServerNotFound);
}

// Called from `Bind`. The lambda parameters fix the order of the call's arguments; server and
// endpoint are both strings, so swapping them would compile and then fail the lookup.
void ContractService::BindBodies(Methods& methods) {
  const std::string service(kServiceName);
  methods.Bind(service, "ModelOfBody",
               [this](const base::Context& ctx, std::string text, ModelRefDTO ref) {
                 return ModelOfBody(ctx, text, ref);
               });
  methods.Bind(service, "ModelOfExchange",
               [this](const base::Context& ctx, std::string exchange, std::string side) {
                 return ModelOfExchange(ctx, exchange, side);
               });
  methods.Bind(service, "ModelOfMock", [this](const base::Context& ctx, std::string mock) {
    return ModelOfMock(ctx, mock);
  });
  methods.Bind(service, "ModelOfMockEndpoint",
               [this](const base::Context& ctx, std::string server, std::string endpoint) {
                 return ModelOfMockEndpoint(ctx, server, endpoint);
               });
}

}  // namespace dravo::api
