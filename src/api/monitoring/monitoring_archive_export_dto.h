#pragma once

// Exporting monitoring setups as an archive, as the monitoring page sees it: the scope asked
// for, the plan shown before the save dialog, the environments whose secret values stay out and
// the archive saved. Lists are always arrays.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "domain/archive/records.h"

namespace dravo::app {
struct ArchivePlan;
struct ArchiveResult;
struct ArchiveScope;
}  // namespace dravo::app

namespace dravo::api {

struct ArchiveScopeDTO {
  std::string kind{}, path{}, id{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveScopeDTO;
    return std::tuple{Member("kind", &D::kind), Member("path", &D::path), Member("id", &D::id)};
  }
};

// An environment whose secret values were left out, with the names of those variables: the
// manifest's own record, which the front end reads in the same shape.
using ArchiveSecretDTO = archive::Secret;

struct ArchiveMissingDTO {
  std::string kind{}, id{}, by{}, by_kind{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchiveMissingDTO;
    return std::tuple{Member("kind", &D::kind), Member("id", &D::id), Member("by", &D::by),
                      Member("byKind", &D::by_kind)};
  }
};

struct ArchivePlanDTO {
  std::string name{}, file_name{};
  std::int64_t monitors = 0, certificate_sets = 0, chains = 0, requests = 0, environments = 0,
               folders = 0;
  std::vector<ArchiveSecretDTO> secrets{};
  std::vector<ArchiveMissingDTO> missing{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = ArchivePlanDTO;
    return std::tuple{Member("name", &D::name),
                      Member("fileName", &D::file_name),
                      Member("monitors", &D::monitors),
                      Member("certificateSets", &D::certificate_sets),
                      Member("chains", &D::chains),
                      Member("requests", &D::requests),
                      Member("environments", &D::environments),
                      Member("folders", &D::folders),
                      Member("secrets", &D::secrets),
                      Member("missing", &D::missing)};
  }
};

struct SavedArchiveDTO {
  std::string path{}, name{};
  std::int64_t bytes = 0, files = 0;
  std::string sha256{};
  std::vector<ArchiveSecretDTO> secrets{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    using D = SavedArchiveDTO;
    return std::tuple{Member("path", &D::path),     Member("name", &D::name),
                      Member("bytes", &D::bytes),   Member("files", &D::files),
                      Member("sha256", &D::sha256), Member("secrets", &D::secrets)};
  }
};

// The suggested name of an archive: the base with each run of characters other than letters,
// digits, ".", "_" and "-" as one "-", trimmed of "-", "." and "_", the catalogue's word when
// nothing is left, at most 120 code points, and ".zip".
std::string ArchiveFileName(std::string_view file_base);

app::ArchiveScope FromArchiveScopeDTO(const ArchiveScopeDTO& scope);
ArchivePlanDTO ToArchivePlanDTO(const app::ArchivePlan& plan);
SavedArchiveDTO ToSavedArchiveDTO(const std::string& path, const app::ArchiveResult& result);

}  // namespace dravo::api
