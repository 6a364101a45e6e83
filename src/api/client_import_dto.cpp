/*
 * Turns a planned or saved import into the structs the import dialog reads, and the dialog's
 * source into the app's own form. The planned folder becomes a preview tree by recursion, with
 * each request normalised first. Known import errors become a problem value; for other errors the
 * result is empty and the caller has to pass the error on.
 */
#include "api/client_import_dto.h"

#include "app/client/client_imports.h"
#include "l10n/error.h"

namespace dravo::api {

namespace {

// Subfolders first, then requests as the API client would send them; nothing has an
// identifier or path yet.
std::vector<CollectionNodeDTO> ToImportTreeDTO(const importing::Folder& folder) {
  std::vector<CollectionNodeDTO> nodes;
  // A folder with one request and one subfolder of two requests gives two nodes: first the
  // subfolder, with two children, then the request.
  for (const auto& child : folder.folders) {
    nodes.push_back({.id = {},
                     .kind = "folder",
                     .name = child.name,
                     .path = {},
                     .method = {},
                     .url = {},
                     .children = ToImportTreeDTO(child)});
  }
  for (const auto& request : folder.requests) {
    const apiclient::Request normal = apiclient::Normalize(request);
    nodes.push_back({.id = {},
                     .kind = "request",
                     .name = normal.name,
                     .path = {},
                     .method = normal.method,
                     .url = normal.url,
                     .children = {}});
  }
  return nodes;
}

}  // namespace

app::ImportSource FromImportSourceDTO(const ImportSourceDTO& dto) {
  return app::ImportSource{
      .kind = dto.kind, .text = dto.text, .name = dto.name, .path = dto.path, .url = dto.url};
}

ImportPlanDTO ToImportPlanDTO(const app::ImportPlan& plan) {
  ImportPlanDTO dto;
  dto.plan_id = plan.id;
  dto.format = plan.format;
  dto.version = plan.version;
  dto.title = plan.title;
  dto.folder_name = plan.folder_name;
  dto.folders = plan.folders;
  dto.requests = plan.requests;
  dto.tree = ToImportTreeDTO(plan.root);
  // Set even when the plan has no variables, so the page gets an empty list; null stays the mark
  // of a plan that failed.
  dto.variables.emplace();
  for (const auto& v : plan.variables)
    dto.variables->push_back({v.key, v.value, v.enabled, v.secret});
  dto.servers = plan.servers;
  dto.warnings.emplace();
  for (const auto& w : plan.warnings) dto.warnings->push_back({w.code, w.count, w.items});
  if (plan.curl) {
    dto.curl =
        CurlImportDTO{.request = ToRequestDTO(plan.curl->request), .warnings = plan.curl->warnings};
  }
  return dto;
}

// The problem is left unset, as a result built here stands for a finished save. SaveImport fills
// it itself when saving fails.
ImportResultDTO ToImportResultDTO(const app::ImportResult& result) {
  return ImportResultDTO{.folder_path = result.folder_path,
                         .folders = result.folders,
                         .requests = result.requests,
                         .environment = result.environment,
                         .problem = std::nullopt};
}

std::optional<ImportProblemDTO> ToImportProblemDTO(const l10n::Error& error) {
  const app::ImportError* problem = app::FindImportError(error);
  if (!problem) return std::nullopt;
  return ImportProblemDTO{
      .code = problem->code, .message = problem->Message(), .status = problem->status};
}

}  // namespace dravo::api
