#include "api/breakpoint_service.h"

#include "api/methods.h"
#include "api/shell.h"
#include "app/breakpoints/breakpoints.h"
#include "app/breakpoints/paused_exchange.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"

namespace dravo::api {
namespace {

l10n::Result<BreakpointsDTO> Answered(const l10n::Result<mocks::Breakpoints>& list) {
  if (!list) return std::unexpected(list.error());
  return ToBreakpointsDTO(*list);
}

}  // namespace

BreakpointsDTO ToBreakpointsDTO(const mocks::Breakpoints& list) {
  BreakpointsDTO dto{.enabled = list.enabled, .rules = {}};
  for (const auto& rule : list.rules) {
    dto.rules.push_back({.id = rule.id,
                         .enabled = rule.enabled,
                         .method = rule.match.method,
                         .host = rule.match.host,
                         .path = rule.match.path,
                         .request = rule.request,
                         .response = rule.response});
  }
  return dto;
}

BreakpointService::BreakpointService(app::Runtime& runtime, Broadcaster& broadcast)
    : runtime_(runtime), broadcast_(broadcast) {
  held_ = runtime_.Events().Subscribe<app::BreakpointHeld>(
      [this](const app::BreakpointHeld& event) { Publish(event.paused, event.pause); });
}

BreakpointService::~BreakpointService() = default;

l10n::Result<std::optional<BreakpointsDTO>> BreakpointService::Rules() {
  auto list = runtime_.Breakpoints().Rules();
  if (!list) {
    if (list.error().Is(app::kNoWorkspace)) return std::optional<BreakpointsDTO>();
    return std::unexpected(list.error());
  }
  return std::optional(ToBreakpointsDTO(*list));
}

l10n::Result<BreakpointsDTO> BreakpointService::SaveRule(const BreakpointDTO& dto) {
  mocks::Breakpoint rule;
  rule.id = dto.id;
  rule.enabled = dto.enabled;
  rule.match.method = dto.method;
  rule.match.host = dto.host;
  rule.match.path = dto.path;
  rule.request = dto.request;
  rule.response = dto.response;
  return Answered(runtime_.Breakpoints().SaveRule(std::move(rule)));
}

l10n::Result<BreakpointsDTO> BreakpointService::DeleteRule(const std::string& id) {
  return Answered(runtime_.Breakpoints().DeleteRule(id));
}

l10n::Result<BreakpointsDTO> BreakpointService::SetEnabled(bool on) {
  return Answered(runtime_.Breakpoints().SetEnabled(on));
}

l10n::Result<BreakpointsDTO> BreakpointService::FromExchange(const base::Context& ctx,
                                                             const std::string& id) {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  auto detail = (*session)->Core().Exchanges()->Get(ctx, traffic::ID(id));
  if (!detail) return std::unexpected(detail.error());
  mocks::Breakpoint rule;
  rule.enabled = true;
  rule.match.method = detail->method;
  rule.match.host = detail->host;
  std::string path = detail->path.substr(0, detail->path.find('?'));
  rule.match.path = path.empty() ? "/" : path;
  rule.request = true;
  rule.response = true;
  return Answered(runtime_.Breakpoints().SaveRule(std::move(rule)));
}

std::vector<app::PausedExchange> BreakpointService::Pending() {
  return runtime_.Breakpoints().Pending();
}

l10n::Result<void> BreakpointService::Resolve(const std::string& id,
                                              const app::PauseDecision& decision) {
  return runtime_.Breakpoints().Resolve(id, decision);
}

void BreakpointService::ReleaseAll() { runtime_.Breakpoints().ReleaseAll(); }

void BreakpointService::Publish(const app::PausedExchange* paused, const std::string& id) {
  if (paused) {
    EmitValue(broadcast_, "breakpoint:paused", *paused);
  } else {
    EmitValue(broadcast_, "breakpoint:resolved", PauseResolvedDTO{.id = id});
  }
}

void BreakpointService::Bind(Methods& methods) {
  methods.Bind(kName, "ServiceName",
               [](const base::Context&) { return l10n::Result<std::string>(std::string(kName)); });
  methods.Bind(kName, "Rules", [this](const base::Context&) { return Rules(); });
  methods.Bind(kName, "SaveRule",
               [this](const base::Context&, BreakpointDTO rule) { return SaveRule(rule); });
  methods.Bind(kName, "DeleteRule",
               [this](const base::Context&, std::string id) { return DeleteRule(id); });
  methods.Bind(kName, "SetEnabled",
               [this](const base::Context&, bool on) { return SetEnabled(on); });
  methods.Bind(kName, "FromExchange",
               [this](const base::Context& ctx, std::string id) { return FromExchange(ctx, id); });
  methods.Bind(kName, "Pending", [this](const base::Context&) {
    return l10n::Result<std::vector<app::PausedExchange>>(Pending());
  });
  methods.Bind(kName, "Resolve",
               [this](const base::Context&, std::string id, app::PauseDecision decision) {
                 return Resolve(id, decision);
               });
  methods.Bind(kName, "ReleaseAll", [this](const base::Context&) {
    ReleaseAll();
    return l10n::Result<void>();
  });
}

}  // namespace dravo::api
