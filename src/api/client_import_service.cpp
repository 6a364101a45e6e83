// The import dialog's calls of ClientService: choosing a file, planning, naming and saving.

#include "api/client_service.h"
#include "api/file_grants.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/client/client_imports.h"
#include "app/mocks/mock_bodies.h"
#include "app/runtime.h"
#include "l10n/lang.h"

namespace dravo::api {

namespace {

// The problem goes out inside a successful answer. The rest of the plan keeps its defaults, so its
// lists are unset rather than empty.
ImportPlanDTO ProblemPlan(ImportProblemDTO problem) {
  ImportPlanDTO dto;
  dto.problem = std::move(problem);
  return dto;
}

}  // namespace

// Has three outcomes: an error, no value when the chosen path is empty, or the file with a token
// in place of its path.
l10n::Result<std::optional<ImportFileDTO>> ClientService::ChooseImportFile(
    const base::Context& ctx) const {
  // The context's token is handed on with the request, so that cancelling the call can reach the
  // wait for the user.
  auto chosen = shell_.ChooseFile(FileRequest{.title = l10n::T("api.import-service.choose-title"),
                                              .button = l10n::T("api.shell.choose-button"),
                                              .max_bytes = kDocumentUploadBytes,
                                              .cancel = ctx.token()});
  if (!chosen) return std::unexpected(chosen.error());
  if (chosen->empty()) return std::nullopt;
  auto file = app::mockbodies::DescribeChosenFile(*chosen);
  if (!file) return std::unexpected(file.error());
  // Grant takes the real path and gives the token that PlanImport later passes to Resolve; the
  // page receives the token as path.
  auto token = grants_.Grant(file->path);
  if (!token) return std::unexpected(token.error());
  return ImportFileDTO{.path = std::move(*token), .name = file->name, .size = file->size};
}

l10n::Result<ImportPlanDTO> ClientService::PlanImport(const base::Context& ctx,
                                                      const ImportSourceDTO& dto) const {
  app::ImportSource source = FromImportSourceDTO(dto);
  if (source.kind == app::kImportFile) {
    // Only a file the user chose in the dialog is read.
    auto path = grants_.Resolve(dto.path);
    if (!path) {
      // A token that does not resolve ends the call here, before the import code sees the source.
      // The dereference below relies on ToImportProblemDTO recognising the ImportError built on
      // this line.
      const auto problem =
          app::ImportError{.code = std::string(app::kImportCodeFileNotChosen), .err = path.error()};
      return ProblemPlan(*ToImportProblemDTO(problem.ToError()));
    }
    source.path = std::move(*path);
  }
  auto plan = runtime_.Client().PlanImport(ctx, source);
  if (!plan) {
    // Problems the dialog can show become a plan; any other error stays an error of the call.
    if (auto problem = ToImportProblemDTO(plan.error())) return ProblemPlan(std::move(*problem));
    return std::unexpected(plan.error());
  }
  return ToImportPlanDTO(*plan);
}

l10n::Result<ImportFolderNameDTO> ClientService::ImportFolderName(const std::string& name) const {
  auto free = runtime_.Client().ImportFolderName(name);
  if (!free) {
    auto problem = ToImportProblemDTO(free.error());
    if (!problem) return std::unexpected(free.error());
    return ImportFolderNameDTO{.folder_name = {}, .problem = std::move(problem)};
  }
  return ImportFolderNameDTO{.folder_name = std::move(*free), .problem = std::nullopt};
}

// The plan is named by a string, and the dialog adds only a folder name and an environment choice;
// the preview tree is not sent back. Errors are split as in PlanImport.
l10n::Result<ImportResultDTO> ClientService::SaveImport(const base::Context& ctx,
                                                        const std::string& plan,
                                                        const ImportOptionsDTO& dto) const {
  const app::ImportOptions options{.folder_name = dto.folder_name,
                                   .environment = {.environment_id = dto.environment_id,
                                                   .environment_name = dto.environment_name}};
  auto saved = runtime_.Client().SaveImport(ctx, plan, options);
  if (!saved) {
    auto problem = ToImportProblemDTO(saved.error());
    if (!problem) return std::unexpected(saved.error());
    ImportResultDTO dto_problem;
    dto_problem.problem = std::move(problem);
    return dto_problem;
  }
  return ToImportResultDTO(*saved);
}

// The handlers capture this, so the service must outlive the bindings held by methods. The name
// strings are what callers use, so renaming a C++ method must not change them by accident.
void ClientService::BindImports(Methods& methods) {
  using Ctx = const base::Context&;
  const std::string k(kServiceName);
  // The call waits for the user in the file dialog, or for the page's chooser.
  methods.BindLong(k, "ChooseImportFile", [this](Ctx ctx) { return ChooseImportFile(ctx); });
  methods.Bind(k, "PlanImport",
               [this](Ctx ctx, ImportSourceDTO source) { return PlanImport(ctx, source); });
  // The context is accepted to fit the handler form but not used, as ImportFolderName takes only
  // the name.
  methods.Bind(k, "ImportFolderName",
               [this](Ctx, std::string name) { return ImportFolderName(name); });
  methods.Bind(k, "SaveImport", [this](Ctx ctx, std::string plan, ImportOptionsDTO options) {
    return SaveImport(ctx, plan, options);
  });
}

}  // namespace dravo::api
