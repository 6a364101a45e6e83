#include "api/cases_service.h"

#include "api/file_grants.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/mocks/cases.h"
#include "app/mocks/mock_bodies.h"
#include "app/runtime.h"
#include "app/shared/errors.h"
#include "domain/mocks/errors.h"

namespace dravo::api {
namespace {

template <class T>
l10n::Result<T> Value(app::CaseChange<T> change) {
  if (!change.outcome) return std::unexpected(change.outcome.error());
  return std::move(change.value);
}

// A name problem comes back as the result, not as a failure.
l10n::Result<CaseSaveDTO> SaveResult(app::CaseChange<mocks::Case> change) {
  if (!change.outcome) {
    if (auto problem = ToCaseNameProblemDTO(change.outcome.error())) {
      return CaseSaveDTO{.saved = std::nullopt, .problem = std::move(problem)};
    }
    return std::unexpected(change.outcome.error());
  }
  return CaseSaveDTO{.saved = ToCaseDTO(change.value), .problem = std::nullopt};
}

// A mock that is no longer a root mock reads as switched off.
bool IsRootEnabled(const app::RootEnabledMap& roots, const mocks::ID& mock_id) {
  auto found = roots.find(mock_id);
  return found != roots.end() && found->second;
}

}  // namespace

CaseDTO ToCaseDTO(const mocks::Case& item) {
  return CaseDTO{
      .id = item.id, .name = item.name, .override_count = static_cast<int>(item.overrides.size())};
}

std::optional<CaseNameProblemDTO> ToCaseNameProblemDTO(const l10n::Error& error) {
  struct Known {
    const l10n::Error* error;
    const char* code;
  };
  for (const Known& known :
       {Known{&mocks::kCaseNameEmpty, "empty"}, Known{&mocks::kCaseNameLong, "tooLong"},
        Known{&mocks::kCaseNameTaken, "taken"}}) {
    // The fixed error's own text, rendered in the language of this call.
    if (error.Is(*known.error)) {
      return CaseNameProblemDTO{.code = known.code, .message = known.error->Message()};
    }
  }
  return std::nullopt;
}

OverrideDTO ToOverrideDTO(const mocks::Override& item, bool root_enabled) {
  OverrideDTO out;
  out.mock_id = item.mock_id;
  out.enabled = item.enabled;
  out.root_enabled = root_enabled;
  out.status = item.status;
  for (const auto& header : item.headers) out.headers.push_back({header.name, header.value});
  out.body = ToMockBodyDTO(item.body_file);
  return out;
}

CasesService::CasesService(const app::Runtime& runtime, Broadcaster& broadcast, Shell& shell)
    : CasesService(runtime, broadcast, shell, FileGrants::Shared()) {}

CasesService::CasesService(const app::Runtime& runtime, Broadcaster& broadcast, Shell& shell,
                           const FileGrants& grants)
    : mocks_([&runtime] { return runtime.Mocks(); }),
      broadcast_(broadcast),
      shell_(shell),
      grants_(grants) {}

std::string CasesService::ActiveID() const {
  auto active = app::ActiveCase(mocks_);
  if (!active || !*active) return {};
  return (*active)->id;
}

// The broadcaster only queues the event for the page, so no call waits for the interface.
void CasesService::Changed() const { broadcast_.Emit(kCasesChanged); }

void CasesService::ActiveRefreshed(const std::string& case_id) const {
  if (!case_id.empty() && ActiveID() == case_id) {
    EmitValue(broadcast_, kActiveCaseChanged, ActiveCaseDTO{.id = case_id});
  }
}

l10n::Result<OverrideDTO> CasesService::StoredOverrideDTO(const base::Context& ctx,
                                                          const mocks::Override& item) const {
  auto roots = app::RootEnabled(ctx, mocks_);
  if (!roots) return std::unexpected(roots.error());
  return ToOverrideDTO(item, IsRootEnabled(*roots, item.mock_id));
}

l10n::Result<ActiveCaseDTO> CasesService::Active(const base::Context&) const {
  auto active = app::ActiveCase(mocks_);
  if (!active) return std::unexpected(active.error());
  return ActiveCaseDTO{.id = *active ? (*active)->id : std::string()};
}

l10n::Result<CaseDTO> CasesService::AddOverrides(const base::Context& ctx,
                                                 const std::string& case_id,
                                                 const std::vector<std::string>& mock_ids) const {
  auto added = Value(app::AddCaseOverrides(ctx, mocks_, case_id, mock_ids));
  if (!added) return std::unexpected(added.error());
  Changed();
  ActiveRefreshed(case_id);
  return ToCaseDTO(*added);
}

l10n::Result<CaseSaveDTO> CasesService::Create(const base::Context& ctx, const std::string& name,
                                               const std::vector<std::string>& mock_ids) const {
  auto out = SaveResult(app::CreateCase(ctx, mocks_, name, mock_ids));
  if (out && out->saved) Changed();
  return out;
}

l10n::Result<void> CasesService::Delete(const base::Context& ctx,
                                        const std::string& case_id) const {
  const bool was_active = !case_id.empty() && ActiveID() == case_id;
  if (auto deleted = app::DeleteCase(ctx, mocks_, case_id); !deleted) return deleted;
  Changed();
  if (was_active) EmitValue(broadcast_, kActiveCaseChanged, ActiveCaseDTO{});
  return {};
}

l10n::Result<void> CasesService::DeleteOverride(const base::Context& ctx,
                                                const std::string& case_id,
                                                const std::string& mock_id) const {
  if (auto deleted = app::DeleteCaseOverride(ctx, mocks_, case_id, mock_id); !deleted) {
    return deleted;
  }
  Changed();
  ActiveRefreshed(case_id);
  return {};
}

l10n::Result<CaseDTO> CasesService::Duplicate(const base::Context& ctx,
                                              const std::string& case_id) const {
  auto copy = Value(app::DuplicateCase(ctx, mocks_, case_id));
  if (!copy) return std::unexpected(copy.error());
  Changed();
  return ToCaseDTO(*copy);
}

l10n::Result<std::vector<CaseDTO>> CasesService::List(const base::Context& ctx) const {
  auto cases = app::Cases(ctx, mocks_);
  if (!cases) {
    if (cases.error().Is(app::kNoWorkspace)) return std::vector<CaseDTO>{};
    return std::unexpected(cases.error());
  }
  std::vector<CaseDTO> out;
  out.reserve(cases->size());
  for (const auto& item : *cases) out.push_back(ToCaseDTO(item));
  return out;
}

l10n::Result<void> CasesService::OpenOverrideBody(const base::Context& ctx,
                                                  const std::string& case_id,
                                                  const std::string& mock_id) const {
  auto item = app::CaseOverride(ctx, mocks_, case_id, mock_id);
  if (!item) return std::unexpected(item.error());
  // The override exists; it only has nothing to show.
  if (item->body_file.empty()) return std::unexpected(kNothingToReveal);
  return shell_.Reveal(item->body_file);
}

l10n::Result<std::string> CasesService::OverrideBodyPreview(const base::Context& ctx,
                                                            const std::string& case_id,
                                                            const std::string& mock_id) const {
  auto item = app::CaseOverride(ctx, mocks_, case_id, mock_id);
  if (!item) return std::unexpected(item.error());
  if (item->body_file.empty()) return std::string();
  return app::mockbodies::BodyPreview(item->body_file);
}

l10n::Result<std::vector<OverrideDTO>> CasesService::Overrides(const base::Context& ctx,
                                                               const std::string& case_id) const {
  auto overrides = app::CaseOverrides(ctx, mocks_, case_id);
  if (!overrides) return std::unexpected(overrides.error());
  auto roots = app::RootEnabled(ctx, mocks_);
  if (!roots) return std::unexpected(roots.error());
  std::vector<OverrideDTO> out;
  out.reserve(overrides->size());
  for (const auto& item : *overrides) {
    out.push_back(ToOverrideDTO(item, IsRootEnabled(*roots, item.mock_id)));
  }
  return out;
}

l10n::Result<CaseSaveDTO> CasesService::Rename(const base::Context& ctx, const std::string& case_id,
                                               const std::string& name) const {
  auto out = SaveResult(app::RenameCase(ctx, mocks_, case_id, name));
  if (out && out->saved) Changed();
  return out;
}

l10n::Result<OverrideDTO> CasesService::SaveOverride(const base::Context& ctx,
                                                     const std::string& case_id,
                                                     const OverrideDTO& item) const {
  auto change = BodyChangeFrom(item.body, grants_);
  if (!change) return std::unexpected(change.error());
  // The body change alone decides the body file.
  mocks::Override given;
  given.mock_id = item.mock_id;
  given.enabled = item.enabled;
  given.status = item.status;
  for (const auto& header : item.headers) given.headers.push_back({header.name, header.value});
  auto saved = Value(app::SaveCaseOverride(ctx, mocks_, case_id, given, *change));
  if (!saved) return std::unexpected(saved.error());
  Changed();
  ActiveRefreshed(case_id);
  return StoredOverrideDTO(ctx, *saved);
}

l10n::Result<std::string> CasesService::ServiceName(const base::Context&) const {
  return std::string(kServiceName);
}

l10n::Result<ActiveCaseDTO> CasesService::SetActive(const base::Context&,
                                                    const std::string& case_id) const {
  if (auto set = app::SetActiveCase(mocks_, case_id); !set) return std::unexpected(set.error());
  ActiveCaseDTO out{.id = case_id};
  EmitValue(broadcast_, kActiveCaseChanged, out);
  return out;
}

l10n::Result<OverrideDTO> CasesService::SetOverrideEnabled(const base::Context& ctx,
                                                           const std::string& case_id,
                                                           const std::string& mock_id,
                                                           bool enabled) const {
  auto saved = Value(app::SetCaseOverrideEnabled(ctx, mocks_, case_id, mock_id, enabled));
  if (!saved) return std::unexpected(saved.error());
  Changed();
  ActiveRefreshed(case_id);
  return StoredOverrideDTO(ctx, *saved);
}

void CasesService::Bind(Methods& methods) {
  const std::string name(kServiceName);
  methods.Bind(name, "Active", [this](const base::Context& ctx) { return Active(ctx); });
  methods.Bind(name, "AddOverrides",
               [this](const base::Context& ctx, std::string id, std::vector<std::string> mocks) {
                 return AddOverrides(ctx, id, mocks);
               });
  methods.Bind(name, "Create",
               [this](const base::Context& ctx, std::string case_name,
                      std::vector<std::string> mocks) { return Create(ctx, case_name, mocks); });
  methods.Bind(name, "Delete",
               [this](const base::Context& ctx, std::string id) { return Delete(ctx, id); });
  methods.Bind(name, "DeleteOverride",
               [this](const base::Context& ctx, std::string id, std::string mock_id) {
                 return DeleteOverride(ctx, id, mock_id);
               });
  methods.Bind(name, "Duplicate",
               [this](const base::Context& ctx, std::string id) { return Duplicate(ctx, id); });
  methods.Bind(name, "List", [this](const base::Context& ctx) { return List(ctx); });
  methods.Bind(name, "OpenOverrideBody",
               [this](const base::Context& ctx, std::string id, std::string mock_id) {
                 return OpenOverrideBody(ctx, id, mock_id);
               });
  methods.Bind(name, "OverrideBodyPreview",
               [this](const base::Context& ctx, std::string id, std::string mock_id) {
                 return OverrideBodyPreview(ctx, id, mock_id);
               });
  methods.Bind(name, "Overrides",
               [this](const base::Context& ctx, std::string id) { return Overrides(ctx, id); });
  methods.Bind(name, "Rename",
               [this](const base::Context& ctx, std::string id, std::string case_name) {
                 return Rename(ctx, id, case_name);
               });
  methods.Bind(name, "SaveOverride",
               [this](const base::Context& ctx, std::string id, OverrideDTO item) {
                 return SaveOverride(ctx, id, item);
               });
  methods.Bind(name, "ServiceName", [this](const base::Context& ctx) { return ServiceName(ctx); });
  methods.Bind(name, "SetActive",
               [this](const base::Context& ctx, std::string id) { return SetActive(ctx, id); });
  methods.Bind(name, "SetOverrideEnabled",
               [this](const base::Context& ctx, std::string id, std::string mock_id, bool enabled) {
                 return SetOverrideEnabled(ctx, id, mock_id, enabled);
               });
}

}  // namespace dravo::api
