#pragma once

// The steps that turn a workspace file into a file of an archive: its bytes as they stand,
// carrying the identifier the store knows it by, with the values of secret variables left out
// of environments. An archived file is byte for byte the workspace file whenever the file
// already holds that identifier and no secret.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/environment.h"
#include "domain/archive/records.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"

namespace dravo::vault {

// A monitor folder's stand file as it travels; without an own file, `file` is empty.
struct FolderArchive {
  archive::File file;
  std::vector<uptime::Stand> stands;  // the folder's own
  bool own_file = false;
};

// The file read safely (at most 16 MiB, no link), made to carry `id`, under `prefix`, "/" and
// its path below `root`.
l10n::Result<archive::File> ArchiveEntry(const std::filesystem::path& file,
                                         const std::filesystem::path& root, std::string_view prefix,
                                         std::string_view kind, std::string id, std::string name);
// The bytes with the top-level "id" member's value replaced by `id` when it holds another;
// every other byte stays.
l10n::Result<std::string> WithStoredID(const std::filesystem::path& file, std::string bytes,
                                       std::string_view id);
// Empties the value of every secret variable; gives their names (apiclient::SecretNames).
std::vector<std::string> WithoutSecretValues(std::vector<apiclient::Variable>& variables);
// The environment file as an archive carries it: encoded anew with the secret values emptied
// when any variable is secret, else the bytes unchanged. `environment` gets the decoded file
// (its identifier replaced by `id` when one is given), `secrets` the emptied names.
l10n::Result<std::string> EnvironmentView(const std::filesystem::path& file, std::string bytes,
                                          std::string_view id, apiclient::Environment& environment,
                                          std::vector<std::string>& secrets);

}  // namespace dravo::vault
