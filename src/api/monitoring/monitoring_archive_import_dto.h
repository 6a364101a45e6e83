#pragma once

// A staged archive import as the monitoring page shows it: the archive, its plan without the
// unchanged files, the user's choices and what the import did. Times are RFC 3339 texts in UTC to
// the second or empty; lists are always arrays. A refused archive comes back as a result that
// holds only its file name, the options and the problem.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/archive/records.h"
#include "l10n/error.h"

namespace dravo::archive {
struct ImportChoices;
struct ImportResult;
}  // namespace dravo::archive
namespace dravo::app {
struct StagedArchive;
}  // namespace dravo::app

namespace dravo::api {

struct ArchiveTargetDTO {
  std::string folder{};
  bool copy = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("folder", &ArchiveTargetDTO::folder),
                      Member("copy", &ArchiveTargetDTO::copy)};
  }
};

struct ArchiveChoicesDTO {
  std::string folder{};
  bool copy = false;
  std::string revision{}, conflicts{};
  std::map<std::string, std::string> files{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveChoicesDTO;
    return std::tuple{Member("folder", &D::folder), Member("copy", &D::copy),
                      Member("revision", &D::revision), Member("conflicts", &D::conflicts),
                      Member("files", &D::files)};
  }
};

// One member in which an archived file differs from the workspace's: both values, empty where
// that side has no such member.
struct ArchiveChangeDTO {
  std::string field{}, here{}, archived{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("field", &ArchiveChangeDTO::field),
                      Member("here", &ArchiveChangeDTO::here),
                      Member("archived", &ArchiveChangeDTO::archived)};
  }
};

struct ArchiveImportItemDTO {
  std::string path{}, target{}, folder{}, kind{}, id{}, name{}, status{}, modified_at{},
      modified_by{};
  std::vector<ArchiveChangeDTO> changes{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveImportItemDTO;
    return std::tuple{Member("path", &D::path),
                      Member("target", &D::target),
                      Member("folder", &D::folder),
                      Member("kind", &D::kind),
                      Member("id", &D::id),
                      Member("name", &D::name),
                      Member("status", &D::status),
                      Member("modifiedAt", &D::modified_at),
                      Member("modifiedBy", &D::modified_by),
                      Member("changes", &D::changes)};
  }
};

struct ArchiveProblemDTO {
  std::string code{}, file{}, message{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("code", &ArchiveProblemDTO::code),
                      Member("file", &ArchiveProblemDTO::file),
                      Member("message", &ArchiveProblemDTO::message)};
  }
};

struct ArchiveImportDTO {
  std::string token{}, file_name{};
  std::int64_t bytes = 0;
  std::string product{}, product_version{}, created_at{}, workspace{}, scope{}, folder{};
  bool copy = false;
  std::string revision{};
  int files = 0, added = 0, updated = 0, conflicts = 0, unchanged = 0;
  std::vector<ArchiveImportItemDTO> items{};
  // Environments whose secret values the archive left out.
  std::vector<archive::Secret> secrets{};
  std::optional<ArchiveProblemDTO> problem{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveImportDTO;
    return std::tuple{Member("token", &D::token),
                      Member("fileName", &D::file_name),
                      Member("bytes", &D::bytes),
                      Member("product", &D::product),
                      Member("productVersion", &D::product_version),
                      Member("createdAt", &D::created_at),
                      Member("workspace", &D::workspace),
                      Member("scope", &D::scope),
                      Member("folder", &D::folder),
                      Member("copy", &D::copy),
                      Member("revision", &D::revision),
                      Member("files", &D::files),
                      Member("added", &D::added),
                      Member("updated", &D::updated),
                      Member("conflicts", &D::conflicts),
                      Member("unchanged", &D::unchanged),
                      Member("items", &D::items),
                      Member("secrets", &D::secrets),
                      Member("problem", &D::problem)};
  }
};

struct ArchiveImportedDTO {
  std::string path{}, target{}, kind{}, id{}, name{}, outcome{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveImportedDTO;
    return std::tuple{Member("path", &D::path), Member("target", &D::target),
                      Member("kind", &D::kind), Member("id", &D::id),
                      Member("name", &D::name), Member("outcome", &D::outcome)};
  }
};

struct ArchiveImportResultDTO {
  std::vector<ArchiveImportedDTO> files{};
  int added = 0, updated = 0, replaced = 0, copied = 0, skipped = 0, unchanged = 0;
  std::vector<archive::Secret> secrets{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveImportResultDTO;
    return std::tuple{Member("files", &D::files),         Member("added", &D::added),
                      Member("updated", &D::updated),     Member("replaced", &D::replaced),
                      Member("copied", &D::copied),       Member("skipped", &D::skipped),
                      Member("unchanged", &D::unchanged), Member("secrets", &D::secrets)};
  }
};

// The empty text when not shown or unset, else UTC to the second with "Z".
std::string ArchiveTime(base::Time time, bool shown);
ArchiveImportDTO ToArchiveImportDTO(const app::StagedArchive& staged);
ArchiveImportResultDTO ToArchiveImportResultDTO(const archive::ImportResult& result);
archive::ImportChoices FromArchiveChoicesDTO(const ArchiveChoicesDTO& dto);
// Null unless the error is or wraps an archive problem.
std::optional<ArchiveProblemDTO> ArchiveProblemOf(const l10n::Error& error);

}  // namespace dravo::api
