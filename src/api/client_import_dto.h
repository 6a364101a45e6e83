/*
 * Holds the structs of the import dialog's exchange: a source goes in and a plan comes out, then
 * options go in and a result comes out. The plan reuses the node, variable and curl structs of
 * client_dto.h, whose using-declaration also supplies Member here. Plan, folder name and result
 * each have an optional problem, so a failure the import code recognises arrives as a normal
 * answer.
 */
#pragma once

// Imports into the collections as the import dialog sends and receives them. A problem the
// user can act on comes inside the answer; a plan that carries one has empty texts, zero counts
// and null lists.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/client_dto.h"
#include "base/json.h"

namespace dravo::app {
struct ImportPlan;
struct ImportResult;
struct ImportSource;
}  // namespace dravo::app
namespace dravo::l10n {
class Error;
}  // namespace dravo::l10n

namespace dravo::api {

// For a file import, path holds the token from ChooseImportFile. PlanImport exchanges it for the
// real path after this struct is converted, so the converter itself only copies.
struct ImportSourceDTO {
  std::string kind{}, text{}, name{}, path{}, url{};
  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    return std::tuple{Member("kind", &ImportSourceDTO::kind),
                      Member("text", &ImportSourceDTO::text, kOmitEmpty),
                      Member("name", &ImportSourceDTO::name, kOmitEmpty),
                      Member("path", &ImportSourceDTO::path, kOmitEmpty),
                      Member("url", &ImportSourceDTO::url, kOmitEmpty)};
  }
};

// `path` is a file token, never the file's path.
struct ImportFileDTO {
  std::string path, name;
  std::int64_t size = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("path", &ImportFileDTO::path), Member("name", &ImportFileDTO::name),
                      Member("size", &ImportFileDTO::size)};
  }
};

// ToImportPlanDTO fills this by position. The count is a number of its own, not derived from
// items, so do not expect it to equal the length of the list.
struct ImportWarningDTO {
  std::string code;
  int count = 0;
  std::vector<std::string> items;
  static constexpr auto JsonFields() {
    return std::tuple{Member("code", &ImportWarningDTO::code),
                      Member("count", &ImportWarningDTO::count),
                      Member("items", &ImportWarningDTO::items)};
  }
};

// Built by ToImportProblemDTO, with the message already turned into text. The status is copied
// from the import error, and its key is marked to be left out when empty.
struct ImportProblemDTO {
  std::string code, message;
  int status = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("code", &ImportProblemDTO::code),
                      Member("message", &ImportProblemDTO::message),
                      Member("status", &ImportProblemDTO::status, base::json::kOmitEmpty)};
  }
};

// Holds either a plan or a problem: ToImportPlanDTO fills the plan and leaves problem unset, while
// ProblemPlan in the service sets problem and nothing else.
struct ImportPlanDTO {
  std::string plan_id, format, version, title, folder_name;
  int folders = 0;
  int requests = 0;
  // Optional around the list so that null and an empty list stay distinct: null for no plan, empty
  // for a plan with nothing to show.
  std::optional<std::vector<CollectionNodeDTO>> tree;
  std::optional<std::vector<VariableDTO>> variables;
  std::optional<std::vector<std::string>> servers;
  std::optional<std::vector<ImportWarningDTO>> warnings;
  std::optional<CurlImportDTO> curl;
  std::optional<ImportProblemDTO> problem;
  static constexpr auto JsonFields() {
    return std::tuple{Member("planId", &ImportPlanDTO::plan_id),
                      Member("format", &ImportPlanDTO::format),
                      Member("version", &ImportPlanDTO::version),
                      Member("title", &ImportPlanDTO::title),
                      Member("folderName", &ImportPlanDTO::folder_name),
                      Member("folders", &ImportPlanDTO::folders),
                      Member("requests", &ImportPlanDTO::requests),
                      Member("tree", &ImportPlanDTO::tree),
                      Member("variables", &ImportPlanDTO::variables),
                      Member("servers", &ImportPlanDTO::servers),
                      Member("warnings", &ImportPlanDTO::warnings),
                      Member("curl", &ImportPlanDTO::curl),
                      Member("problem", &ImportPlanDTO::problem)};
  }
};

// ImportFolderName fills either the name or the problem; with a problem the name is empty.
struct ImportFolderNameDTO {
  std::string folder_name;
  std::optional<ImportProblemDTO> problem;
  static constexpr auto JsonFields() {
    return std::tuple{Member("folderName", &ImportFolderNameDTO::folder_name),
                      Member("problem", &ImportFolderNameDTO::problem)};
  }
};

// SaveImport moves the two environment strings into a nested environment part of
// app::ImportOptions; they are flat only here.
struct ImportOptionsDTO {
  std::string folder_name{}, environment_id{}, environment_name{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("folderName", &ImportOptionsDTO::folder_name),
                      Member("environmentId", &ImportOptionsDTO::environment_id),
                      Member("environmentName", &ImportOptionsDTO::environment_name)};
  }
};

// With a problem set by SaveImport, the path and environment are empty and both counts are 0, so
// test problem before reading the rest.
struct ImportResultDTO {
  std::string folder_path;
  int folders = 0;
  int requests = 0;
  std::string environment;
  std::optional<ImportProblemDTO> problem;
  static constexpr auto JsonFields() {
    return std::tuple{Member("folderPath", &ImportResultDTO::folder_path),
                      Member("folders", &ImportResultDTO::folders),
                      Member("requests", &ImportResultDTO::requests),
                      Member("environment", &ImportResultDTO::environment, base::json::kOmitEmpty),
                      Member("problem", &ImportResultDTO::problem)};
  }
};

app::ImportSource FromImportSourceDTO(const ImportSourceDTO& dto);
ImportPlanDTO ToImportPlanDTO(const app::ImportPlan& plan);
ImportResultDTO ToImportResultDTO(const app::ImportResult& result);
// The import problem the error is or wraps, in the current language; none for other errors.
std::optional<ImportProblemDTO> ToImportProblemDTO(const l10n::Error& error);

}  // namespace dravo::api
