#include "platform/storage/vault/archive_entries.h"

#include <array>

#include "base/strings.h"
#include "domain/apiclient/secrets.h"
#include "domain/archive/paths.h"
#include "domain/uptime/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

namespace {

struct StoredID {
  std::string id;
  static constexpr auto JsonFields() { return std::tuple{base::json::Member("id", &StoredID::id)}; }
};

Error ReadFailure(std::string file, Error cause) {
  return Error::Wrap(std::move(cause), "platform.vault.error.archive-read",
                     {{"file", std::move(file)}});
}

}  // namespace

Result<std::string> WithStoredID(const fs::path& file, std::string bytes, std::string_view id) {
  StoredID stored;
  if (auto r = DecodeJSON(file, bytes, stored); !r) return std::unexpected(r.error());
  if (stored.id == id) return bytes;
  const std::array<std::string, 1> member{"id"};
  auto replaced = ReplaceField(bytes, member, *base::json::Marshal(std::string(id)));
  if (!replaced) {
    return std::unexpected(Error::Wrap(replaced.error(), "platform.vault.error.field",
                                       {{"file", file.filename().string()}, {"field", "id"}}));
  }
  return std::move(*replaced);
}

Result<archive::File> ArchiveEntry(const fs::path& file, const fs::path& root,
                                   std::string_view prefix, std::string_view kind, std::string id,
                                   std::string name) {
  auto bytes = safefs::ReadFile(file, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(ReadFailure(file.filename().string(), bytes.error()));
  auto data = WithStoredID(file, std::move(*bytes), id);
  if (!data) return std::unexpected(data.error());
  return archive::File{.path = std::string(prefix) + "/" + RelativeTo(root, file),
                       .kind = std::string(kind),
                       .id = std::move(id),
                       .name = std::move(name),
                       .data = std::move(*data),
                       .secrets = {}};
}

std::vector<std::string> WithoutSecretValues(std::vector<apiclient::Variable>& variables) {
  for (apiclient::Variable& variable : variables) {
    if (variable.secret) variable.value.clear();
  }
  return apiclient::SecretNames(variables);
}

Result<std::string> EnvironmentView(const fs::path& file, std::string bytes, std::string_view id,
                                    apiclient::Environment& environment,
                                    std::vector<std::string>& secrets) {
  environment = {};
  if (auto r = DecodeJSON(file, bytes, environment); !r) return std::unexpected(r.error());
  if (!id.empty()) environment.id = apiclient::EnvironmentID(id);
  secrets = WithoutSecretValues(environment.variables);
  const bool any_secret = std::any_of(environment.variables.begin(), environment.variables.end(),
                                      [](const apiclient::Variable& v) { return v.secret; });
  if (!any_secret) return bytes;
  return EncodeJSON(file, environment);
}

// ---- The stores ----

Result<archive::File> Monitors::ArchiveFile(const base::Context& ctx, const uptime::MonitorID& id) {
  auto entry = Get(ctx, id);
  if (!entry) return std::unexpected(entry.error());
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  return ArchiveEntry(*path, root_, archive::kUptimeSection, archive::kMonitor, id.String(),
                      entry->name);
}

Result<FolderArchive> Monitors::ArchiveFolder(const base::Context& ctx, std::string_view folder) {
  auto stands = FolderStands(ctx, folder);
  if (!stands) return std::unexpected(stands.error());
  if (!stands->own_file) return FolderArchive{};
  auto dir = Within(root_, stands->folder);
  if (!dir) return std::unexpected(uptime::kOutsideRoot);
  const std::string rel = RelativeTo(root_, *dir);
  auto bytes = safefs::ReadFile(*dir / kFolderStandsFile, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(ReadFailure(std::string(kFolderStandsFile), bytes.error()));
  return FolderArchive{.file = archive::File{.path = std::string(archive::kUptimeSection) + "/" +
                                                     rel + "/" + std::string(kFolderStandsFile),
                                             .kind = std::string(archive::kMonitorFolder),
                                             .id = rel,
                                             .name = archive::FolderName(rel),
                                             .data = std::move(*bytes),
                                             .secrets = {}},
                       .stands = std::move(stands->own),
                       .own_file = true};
}

Result<archive::File> CertSets::ArchiveFile(const base::Context& ctx, const certcheck::SetID& id) {
  auto entry = Get(ctx, id);
  if (!entry) return std::unexpected(entry.error());
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  return ArchiveEntry(*path, root_, archive::kCertSetsSection, archive::kCertificateSet,
                      id.String(), entry->name);
}

Result<archive::File> Collections::ArchiveRequest(const base::Context& ctx,
                                                  const apiclient::RequestID& id) {
  auto request = Get(ctx, id);
  if (!request) return std::unexpected(request.error());
  auto path = LocateFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  return ArchiveEntry(*path, root_, archive::kCollectionsSection, archive::kRequest, id.String(),
                      request->name);
}

Result<archive::File> Collections::ArchiveChain(const base::Context& ctx, const chain::ID& id) {
  auto found = Chain(ctx, id);
  if (!found) return std::unexpected(found.error());
  auto path = LocateChainFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  return ArchiveEntry(*path, root_, archive::kCollectionsSection, archive::kChain, id, found->name);
}

Result<archive::File> Environments::ArchiveFile(const base::Context& ctx,
                                                const apiclient::EnvironmentID& id) {
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  auto file = ArchiveEntry(*path, root_, archive::kEnvironmentsSection, archive::kEnvironment,
                           id.String(), "");
  if (!file) return std::unexpected(file.error());
  apiclient::Environment environment;
  auto data =
      EnvironmentView(*path, std::move(file->data), id.String(), environment, file->secrets);
  if (!data) return std::unexpected(data.error());
  file->data = std::move(*data);
  file->name = std::string(base::TrimSpace(environment.name));
  return file;
}

std::optional<fs::path> Monitors::Owner(const uptime::MonitorID& id) {
  std::lock_guard lock(mu_);
  return index_.Lookup(id.String());
}

std::optional<fs::path> CertSets::Owner(const certcheck::SetID& id) {
  std::lock_guard lock(mu_);
  return index_.Lookup(id.String());
}

std::optional<fs::path> Collections::RequestOwner(const apiclient::RequestID& id) {
  std::lock_guard lock(mu_);
  return index_.Lookup(id.String());
}

std::optional<fs::path> Collections::ChainOwner(const chain::ID& id) {
  std::lock_guard lock(mu_);
  return chains_.Lookup(id);
}

std::optional<fs::path> Environments::Owner(const apiclient::EnvironmentID& id) {
  std::lock_guard lock(mu_);
  return index_.Lookup(id.String());
}

}  // namespace dravo::vault
