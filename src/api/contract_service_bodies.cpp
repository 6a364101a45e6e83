// The body model methods of the contract service.

#include "api/contract_service.h"
#include "api/methods.h"
#include "api/sessions.h"
#include "app/errors.h"
#include "app/session.h"

namespace dravo::api {
namespace {

app::BodyModels ModelsOf(const app::Session& session) {
  const app::MonitoringSession& core = session.Core();
  return app::BodyModels(
      {.contracts = session.Contracts(),
       .exchanges = core.Exchanges().get(),
       .open = [&core](const app::BodySource& source) { return core.OpenBody(source); }});
}

}  // namespace

l10n::Result<BodyModelDTO> ContractService::ModelOfBody(const base::Context& ctx,
                                                        const std::string& text,
                                                        const ModelRefDTO& ref) const {
  app::BodyModel model = app::ModelOfBody(text);
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return ToBodyModelDTO(model);
    return std::unexpected(session.error());
  }
  auto checked = ModelsOf(**session).Check(ctx, std::move(model), ref.Ref());
  if (!checked) return std::unexpected(checked.error());
  return ToBodyModelDTO(*checked);
}

l10n::Result<std::optional<BodyModelDTO>> ContractService::ModelOfExchange(
    const base::Context& ctx, const std::string& exchange, const std::string& side) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<BodyModelDTO>();
    return std::unexpected(session.error());
  }
  auto model = ModelsOf(**session).OfExchange(ctx, exchange, side);
  if (!model) return std::unexpected(model.error());
  if (!*model) return std::optional<BodyModelDTO>();
  return std::optional<BodyModelDTO>(ToBodyModelDTO(**model));
}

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
}

}  // namespace dravo::api
