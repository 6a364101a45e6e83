#include "api/chaos_service.h"

#include "api/methods.h"
#include "api/shell.h"
#include "app/chaos/chaos_state.h"
#include "app/chaos/session_chaos.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/chaos/errors.h"
#include "domain/chaos/seed.h"
#include "platform/watch/change.h"

namespace dravo::api {
namespace {

// A name the user must change, as a problem of the field "name"; none for other failures.
std::optional<ChaosProblemDTO> NameProblem(const l10n::Error& error) {
  struct Known {
    const l10n::Error* error;
    const char* code;
  };
  for (const Known& known :
       {Known{&chaos::kProfileNameEmpty, "empty"}, Known{&chaos::kProfileNameLong, "tooLong"},
        Known{&chaos::kProfileNameTaken, "taken"}}) {
    if (error.Is(*known.error)) {
      return ChaosProblemDTO{
          .field = "name", .code = known.code, .message = known.error->Message()};
    }
  }
  return std::nullopt;
}

}  // namespace

ChaosService::ChaosService(app::Runtime& runtime, Broadcaster& broadcast)
    : runtime_(runtime), broadcast_(broadcast) {
  Broadcaster* to = &broadcast_;
  subscriptions_.push_back(
      runtime_.Events().Subscribe<app::ChaosChanged>([to](const app::ChaosChanged& event) {
        EmitValue(*to, "chaos:state-changed", ToChaosStateDTO(event.state));
      }));
  subscriptions_.push_back(runtime_.Events().Subscribe<app::ChaosRunsChanged>(
      [to](const app::ChaosRunsChanged&) { to->Emit("chaos:runs-changed", {}); }));
  subscriptions_.push_back(runtime_.Events().Subscribe<app::WorkspaceFilesChanged>(
      [to](const app::WorkspaceFilesChanged& event) {
        if (watch::Touches(event.change, "chaos")) to->Emit("chaos:profiles-changed", {});
      }));
}

l10n::Result<std::shared_ptr<app::Session>> ChaosService::Open() const {
  return runtime_.Session();
}

l10n::Result<ChaosStateDTO> ChaosService::State() {
  auto session = Open();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return ChaosStateDTO{};
    return std::unexpected(session.error());
  }
  return ToChaosStateDTO((*session)->Chaos().State());
}

l10n::Result<ChaosStateDTO> ChaosService::StateAfter(const l10n::Result<void>& changed) {
  if (!changed) return std::unexpected(changed.error());
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return ToChaosStateDTO((*session)->Chaos().State());
}

l10n::Result<ChaosStateDTO> ChaosService::SetEnabled(bool on) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return StateAfter((*session)->Chaos().SetEnabled(on));
}

l10n::Result<ChaosStateDTO> ChaosService::SetActive(const std::string& id) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return StateAfter((*session)->Chaos().SetActiveProfile(id));
}

l10n::Result<ChaosStateDTO> ChaosService::RestartRun() {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  (*session)->Chaos().RestartRun();
  return StateAfter({});
}

l10n::Result<std::vector<ChaosRunDTO>> ChaosService::Runs(const base::Context& ctx) {
  auto session = Open();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return std::vector<ChaosRunDTO>{};
    return std::unexpected(session.error());
  }
  auto history = (*session)->Chaos().RunHistory(ctx);
  if (!history) return std::unexpected(history.error());
  return ToChaosRunDTOs(*history);
}

l10n::Result<ChaosStateDTO> ChaosService::Replay(const std::string& source, const std::string& code,
                                                 const std::string& id) {
  auto seed = chaos::ParseSeed(code);
  if (!seed) return std::unexpected(seed.error());
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return StateAfter((*session)->Chaos().Replay(source, seed->value, id));
}

l10n::Result<ChaosReplayDTO> ChaosService::ReplayCode(const std::string& code,
                                                      const std::string& id) {
  auto seed = chaos::ParseSeed(code);
  if (!seed) {
    return ChaosReplayDTO{
        .state = std::nullopt,
        .problem = ChaosProblemDTO{
            .field = "code", .code = "runCodeInvalid", .message = seed.error().Message()}};
  }
  if (id.empty()) return std::unexpected(app::kChaosNeedsProfile);
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  auto state =
      StateAfter((*session)->Chaos().Replay(std::string(chaos::kSourceTraffic), seed->value, id));
  if (!state) return std::unexpected(state.error());
  return ChaosReplayDTO{.state = std::move(*state), .problem = std::nullopt};
}

ChaosLimitsDTO ChaosService::Limits() { return ChaosLimits(); }

ChaosRuleDTO ChaosService::NewRule() {
  chaos::Rule rule;
  rule.match.path = "/**";
  rule.delay = {.enabled = true, .probability = 100, .response = {2000, 2000}, .request = {}};
  rule.errors = chaos::DefaultErrors();
  rule.network = chaos::DefaultNetwork();
  rule.speed = chaos::DefaultSpeed();
  return ToChaosRuleDTO(rule);
}

l10n::Result<std::vector<ChaosProfileSummaryDTO>> ChaosService::Profiles() {
  std::vector<ChaosProfileSummaryDTO> out;
  auto session = Open();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return out;
    return std::unexpected(session.error());
  }
  for (const auto& profile : (*session)->Chaos().Profiles()) {
    out.push_back(ToChaosProfileSummaryDTO(profile));
  }
  return out;
}

l10n::Result<std::optional<ChaosProfileDTO>> ChaosService::Profile(const std::string& id) {
  auto session = Open();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return std::optional<ChaosProfileDTO>();
    return std::unexpected(session.error());
  }
  for (const auto& profile : (*session)->Chaos().Profiles()) {
    if (profile.id == id) return std::optional(ToChaosProfileDTO(profile));
  }
  return std::optional<ChaosProfileDTO>();
}

l10n::Result<std::vector<FileProblemDTO>> ChaosService::Problems() {
  auto session = Open();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return std::vector<FileProblemDTO>{};
    return std::unexpected(session.error());
  }
  return AppendFileProblemDTOs({}, (*session)->Core().Root(), "chaos",
                               (*session)->Chaos().Problems());
}

l10n::Result<ChaosProfileSaveDTO> ChaosService::Saved(const l10n::Result<chaos::Profile>& saved) {
  if (!saved) {
    if (auto problem = NameProblem(saved.error())) {
      return ChaosProfileSaveDTO{.profile = std::nullopt, .problem = std::move(problem)};
    }
    return std::unexpected(saved.error());
  }
  broadcast_.Emit("chaos:profiles-changed", {});
  return ChaosProfileSaveDTO{.profile = ToChaosProfileSummaryDTO(*saved), .problem = std::nullopt};
}

l10n::Result<ChaosProfileSaveDTO> ChaosService::Create(const base::Context& ctx,
                                                       const std::string& name) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return Saved((*session)->Chaos().CreateProfile(ctx, name));
}

l10n::Result<ChaosProfileSaveDTO> ChaosService::Rename(const base::Context& ctx,
                                                       const std::string& id,
                                                       const std::string& name) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return Saved((*session)->Chaos().RenameProfile(ctx, id, name));
}

l10n::Result<ChaosProfileSaveDTO> ChaosService::Duplicate(const base::Context& ctx,
                                                          const std::string& id) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  return Saved((*session)->Chaos().DuplicateProfile(ctx, id));
}

l10n::Result<void> ChaosService::Delete(const base::Context& ctx, const std::string& id) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  auto deleted = (*session)->Chaos().DeleteProfile(ctx, id);
  if (!deleted && deleted.error().Is(chaos::kProfileNotFound)) return deleted;
  broadcast_.Emit("chaos:profiles-changed", {});
  return deleted;
}

l10n::Result<ChaosRuleSaveDTO> ChaosService::SaveRule(const base::Context& ctx,
                                                      const std::string& id,
                                                      const ChaosRuleDTO& dto) {
  chaos::Rule rule = FromChaosRuleDTO(dto);
  if (auto problem = ChaosRuleProblem(rule)) {
    return ChaosRuleSaveDTO{.rule = std::nullopt, .problem = std::move(problem)};
  }
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  auto saved = (*session)->Chaos().SaveRule(ctx, id, rule);
  if (!saved) return std::unexpected(saved.error());
  broadcast_.Emit("chaos:profiles-changed", {});
  return ChaosRuleSaveDTO{.rule = ToChaosRuleDTO(*saved), .problem = std::nullopt};
}

l10n::Result<ChaosRuleDTO> ChaosService::SetRuleEnabled(const base::Context& ctx,
                                                        const std::string& id,
                                                        const std::string& rule_id, bool on) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  auto saved = (*session)->Chaos().SetRuleEnabled(ctx, id, rule_id, on);
  if (!saved) return std::unexpected(saved.error());
  broadcast_.Emit("chaos:profiles-changed", {});
  return ToChaosRuleDTO(*saved);
}

l10n::Result<void> ChaosService::DeleteRule(const base::Context& ctx, const std::string& id,
                                            const std::string& rule_id) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  if (auto deleted = (*session)->Chaos().DeleteRule(ctx, id, rule_id); !deleted) return deleted;
  broadcast_.Emit("chaos:profiles-changed", {});
  return {};
}

l10n::Result<ChaosProfileDTO> ChaosService::MoveRule(const base::Context& ctx,
                                                     const std::string& id,
                                                     const std::string& rule_id,
                                                     std::int64_t index) {
  auto session = Open();
  if (!session) return std::unexpected(session.error());
  auto moved = (*session)->Chaos().MoveRule(ctx, id, rule_id, index);
  if (!moved) return std::unexpected(moved.error());
  broadcast_.Emit("chaos:profiles-changed", {});
  return ToChaosProfileDTO(*moved);
}

void ChaosService::Bind(Methods& methods) {
  using Ctx = const base::Context&;
  methods.Bind(kName, "ServiceName",
               [](Ctx) { return l10n::Result<std::string>(std::string(kName)); });
  methods.Bind(kName, "State", [this](Ctx) { return State(); });
  methods.Bind(kName, "SetEnabled", [this](Ctx, bool on) { return SetEnabled(on); });
  methods.Bind(kName, "SetActive", [this](Ctx, std::string id) { return SetActive(id); });
  methods.Bind(kName, "RestartRun", [this](Ctx) { return RestartRun(); });
  methods.Bind(kName, "Runs", [this](Ctx ctx) { return Runs(ctx); });
  methods.Bind(kName, "Replay", [this](Ctx, std::string source, std::string code, std::string id) {
    return Replay(source, code, id);
  });
  methods.Bind(kName, "ReplayCode",
               [this](Ctx, std::string code, std::string id) { return ReplayCode(code, id); });
  methods.Bind(kName, "Limits", [](Ctx) { return l10n::Result<ChaosLimitsDTO>(Limits()); });
  methods.Bind(kName, "NewRule", [](Ctx) { return l10n::Result<ChaosRuleDTO>(NewRule()); });
  methods.Bind(kName, "Profiles", [this](Ctx) { return Profiles(); });
  methods.Bind(kName, "Profile", [this](Ctx, std::string id) { return Profile(id); });
  methods.Bind(kName, "Problems", [this](Ctx) { return Problems(); });
  methods.Bind(kName, "Create", [this](Ctx ctx, std::string name) { return Create(ctx, name); });
  methods.Bind(kName, "Rename",
               [this](Ctx ctx, std::string id, std::string name) { return Rename(ctx, id, name); });
  methods.Bind(kName, "Duplicate", [this](Ctx ctx, std::string id) { return Duplicate(ctx, id); });
  methods.Bind(kName, "Delete", [this](Ctx ctx, std::string id) { return Delete(ctx, id); });
  methods.Bind(kName, "SaveRule", [this](Ctx ctx, std::string id, ChaosRuleDTO rule) {
    return SaveRule(ctx, id, rule);
  });
  methods.Bind(kName, "SetRuleEnabled",
               [this](Ctx ctx, std::string id, std::string rule_id, bool on) {
                 return SetRuleEnabled(ctx, id, rule_id, on);
               });
  methods.Bind(kName, "DeleteRule", [this](Ctx ctx, std::string id, std::string rule_id) {
    return DeleteRule(ctx, id, rule_id);
  });
  methods.Bind(kName, "MoveRule",
               [this](Ctx ctx, std::string id, std::string rule_id, std::int64_t index) {
                 return MoveRule(ctx, id, rule_id, index);
               });
}

}  // namespace dravo::api
