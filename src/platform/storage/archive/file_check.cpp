/*
 * Turns an archived file's bytes into its identifier, name and secret names, or into the error
 * that refuses it. CheckFile picks a function by kind, which decodes the record, notes the stored
 * identifier, normalises, takes the name from the normal form and validates that form. Checked
 * then joins the facts with the validation result. Folders differ: their identifier and name come
 * from the path.
 */
#include "platform/storage/archive/file_check.h"

#include <filesystem>

#include "base/strings.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/secrets.h"
#include "domain/archive/paths.h"
#include "domain/certcheck/set.h"
#include "domain/chain/chain.h"
#include "domain/chain/validate.h"
#include "domain/uptime/target.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_entry.h"
#include "platform/storage/vault/problems.h"

namespace dravo::archive {

namespace {

using l10n::Result;

// Identifiers pass as they are stored: a padded one would name another item after trimming.
Result<void> CheckID(std::string_view id) {
  const std::string_view trimmed = base::TrimSpace(id);
  // " a " trims from three characters to one and is refused, as is an identifier that is empty or
  // only spaces.
  if (trimmed.empty() || trimmed.size() != id.size()) return std::unexpected(vault::kNoIdField);
  return {};
}

template <class T>
Result<T> Decoded(std::string_view path, std::string_view data) {
  T record;
  if (auto r = vault::DecodeJSON(std::filesystem::path(path), data, record); !r) {
    return std::unexpected(r.error());
  }
  return record;
}

Result<FileFacts> Checked(FileFacts facts, const Result<void>& valid) {
  // The identifier is tested first, so a file that fails both checks reports the identifier's
  // error.
  if (auto r = CheckID(facts.id); !r) return std::unexpected(r.error());
  if (!valid) return std::unexpected(valid.error());
  return facts;
}

Result<FileFacts> Monitor(std::string_view path, std::string_view data) {
  auto entry = Decoded<vault::MonitorEntry>(path, data);
  if (!entry) return std::unexpected(entry.error());
  // The identifier is copied out before the entry is moved into Normalize; afterwards the entry
  // must not be read.
  FileFacts facts{.id = entry->id.String(), .name = {}, .secrets = {}};
  const vault::MonitorEntry normal = vault::Normalize(std::move(*entry));
  facts.name = normal.name;
  return Checked(std::move(facts), vault::Validate(normal));
}

Result<FileFacts> Folder(std::string_view path, std::string_view data) {
  auto file = Decoded<uptime::FolderFile>(path, data);
  if (!file) return std::unexpected(file.error());
  // Cuts the section with its slash from the front and "/folder.json" from the end, so
  // a/b/folder.json below the section gives "a/b". Neither cut tests the text, so the path must
  // already have this form.
  std::string_view folder = path.substr(kUptimeSection.size() + 1);
  folder.remove_suffix(std::string_view("/folder.json").size());
  FileFacts facts{.id = std::string(folder), .name = FolderName(folder), .secrets = {}};
  return Checked(std::move(facts), uptime::Validate(uptime::Normalize(*file)));
}

Result<FileFacts> CertificateSet(std::string_view path, std::string_view data) {
  auto entry = Decoded<vault::CertSetEntry>(path, data);
  if (!entry) return std::unexpected(entry.error());
  FileFacts facts{.id = entry->id.String(), .name = {}, .secrets = {}};
  certcheck::Set normal = certcheck::Normalize(std::move(*entry));
  // A set without a name after normalisation is named after its file, less the kind's ending. This
  // comes before validation, which therefore sees the borrowed name.
  if (normal.name.empty()) {
    std::string base = std::filesystem::path(path).filename().string();
    // The path must carry the kind's ending, since the length is subtracted without a check.
    base.resize(base.size() - EndingOf(kCertificateSet).size());
    normal.name = std::move(base);
  }
  facts.name = normal.name;
  return Checked(std::move(facts), certcheck::ValidateCarried(normal));
}

Result<FileFacts> Chain(std::string_view path, std::string_view data) {
  auto chain = Decoded<chain::Chain>(path, data);
  if (!chain) return std::unexpected(chain.error());
  FileFacts facts{.id = chain->id, .name = {}, .secrets = {}};
  const chain::Chain normal = chain::Normalize(std::move(*chain));
  facts.name = normal.name;
  return Checked(std::move(facts), chain::Validate(normal));
}

Result<FileFacts> Request(std::string_view path, std::string_view data) {
  auto request = Decoded<apiclient::Request>(path, data);
  if (!request) return std::unexpected(request.error());
  FileFacts facts{.id = request->id.String(), .name = {}, .secrets = {}};
  const apiclient::Request normal = apiclient::Normalize(std::move(*request));
  facts.name = normal.name;
  return Checked(std::move(facts), apiclient::Validate(normal));
}

Result<FileFacts> Environment(std::string_view path, std::string_view data) {
  auto environment = Decoded<apiclient::Environment>(path, data);
  if (!environment) return std::unexpected(environment.error());
  FileFacts facts{.id = environment->id.String(), .name = {}, .secrets = {}};
  const apiclient::Environment normal = apiclient::Normalize(std::move(*environment));
  facts.name = normal.name;
  // Secret names come from the normalised variables, the same ones that are validated below.
  facts.secrets = apiclient::SecretNames(normal.variables);
  return Checked(std::move(facts), apiclient::Validate(normal));
}

}  // namespace

Result<FileFacts> CheckFile(std::string_view path, std::string_view kind, std::string_view data) {
  if (kind == kMonitor) return Monitor(path, data);
  if (kind == kMonitorFolder) return Folder(path, data);
  if (kind == kCertificateSet) return CertificateSet(path, data);
  if (kind == kChain) return Chain(path, data);
  if (kind == kRequest) return Request(path, data);
  if (kind == kEnvironment) return Environment(path, data);
  // A kind that none of the branches knows is reported as a path error.
  return std::unexpected(PathError(path));
}

}  // namespace dravo::archive
