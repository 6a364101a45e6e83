#include "platform/storage/vault/mock_server_files.h"

#include <algorithm>

#include "base/utf8.h"
#include "l10n/lang.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/mock_servers.h"

namespace dravo::vault::detail {

const Error kNoManifest = Error::Sentinel("platform.vault.error.mock-server-no-id");

namespace {

Result<FoundEndpoint> EndpointAt(const fs::path& server, const fs::path& file,
                                 const InlineBodies& inline_bodies) {
  std::string refused;
  auto rule = ReadRuleFile(file, kEndpointSuffix, inline_bodies, &refused);
  if (!rule) return std::unexpected(rule.error());
  if (rule->id.empty()) return std::unexpected(kNoIdField);
  // An over-long description is cut rather than costing the endpoint.
  rule->description = mocks::ClampDescription(rule->description);
  FoundEndpoint found{
      .endpoint = {}, .path = file, .lifted = LiftRule(*rule), .refused_body = std::move(refused)};
  static_cast<mocks::Rule&>(found.endpoint) = std::move(*rule);
  found.endpoint.folder = RelativeTo(server, file.parent_path());
  found.endpoint = found.endpoint.Normalize();
  if (auto valid = found.endpoint.Validate(); !valid) return std::unexpected(valid.error());
  return found;
}

// Depth first in name order; links are neither entered nor read, links to folders are reported.
Result<void> Walk(const fs::path& server, const fs::path& folder, ServerDraft& draft,
                  const InlineBodies& inline_bodies) {
  auto entries = ListFolder(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const Entry& entry : *entries) {
    const fs::path path = folder / entry.name;
    if (IsFolderLink(folder, entry)) {
      draft.rejected.push_back(SkippedFolderLink(path));
    } else if (entry.type == EntryType::kFolder) {
      draft.folders.push_back(RelativeTo(server, path));
      if (auto r = Walk(server, path, draft, inline_bodies); !r) return r;
    } else if (entry.type == EntryType::kFile && entry.name.ends_with(kEndpointSuffix)) {
      auto found = EndpointAt(server, path, inline_bodies);
      if (found) {
        if (!found->refused_body.empty()) {
          draft.rejected.push_back(ProblemAt(path, RefusedBodyNotice(found->refused_body)));
        }
        draft.endpoints.push_back(std::move(*found));
      } else {
        draft.rejected.push_back({path.string(),
                                  l10n::T("platform.vault.problem.endpoint-skipped",
                                          {{"reason", FileReason(found.error())}}),
                                  {},
                                  false});
      }
    }
  }
  return {};
}

}  // namespace

Error ManifestFailure(Error cause) {
  return Error::WithDetail<ManifestError>(
      ManifestError{cause},
      [](const ManifestError& failure) {
        return l10n::T(
            "platform.vault.problem.read-manifest",
            {{"file", std::string(kServerManifest)}, {"reason", FileReason(failure.cause)}});
      },
      &cause);
}

Result<ServerDraft> DraftServer(const fs::path& folder, const InlineBodies& inline_bodies) {
  ServerDraft draft;
  draft.directory = folder;
  draft.claim = folder / kServerManifest;
  if (auto r = ReadJSON(draft.claim, draft.manifest); !r) {
    if (l10n::IsNotExist(r.error())) return std::unexpected(kNoManifest);
    return std::unexpected(ManifestFailure(r.error()));
  }
  if (draft.manifest.id.empty()) return std::unexpected(ManifestFailure(kNoIdField));
  if (auto r = Walk(folder, folder, draft, inline_bodies); !r) {
    draft.walk_failure = Error::Wrap(r.error(), "platform.vault.error.read-mock-server-endpoints");
  }
  return draft;
}

FoundServer Finish(ServerDraft draft, const std::string& id,
                   const std::map<fs::path, std::string>& ids) {
  FoundServer found{.id = id,
                    .server = {},
                    .directory = draft.directory,
                    .legacy = draft.legacy,
                    .endpoints = {},
                    .failure = std::nullopt};
  mocks::Server server = mocks::NewServer(id, draft.manifest.name, draft.manifest.port);
  server.description = mocks::ClampDescription(draft.manifest.description);
  server.folders = std::move(draft.folders);
  for (FoundEndpoint& endpoint : draft.endpoints) {
    if (auto settled = ids.find(endpoint.path); settled != ids.end()) {
      endpoint.endpoint.id = settled->second;
    }
    found.endpoints[endpoint.endpoint.id] = endpoint.path;
    server.endpoints.push_back(std::move(endpoint.endpoint));
  }
  server = server.Normalize();
  if (auto valid = server.Validate(); !valid) {
    found.failure = valid.error();
    return found;
  }
  std::sort(server.folders.begin(), server.folders.end());
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(server.endpoints.size());
  for (std::size_t i = 0; i < server.endpoints.size(); ++i) {
    keys.emplace_back(base::utf8::ToLower(server.endpoints[i].name), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const std::string& fa = server.endpoints[a.second].folder;
    const std::string& fb = server.endpoints[b.second].folder;
    if (fa != fb) return fa < fb;
    return a.first < b.first;
  });
  std::vector<mocks::Endpoint> sorted;
  sorted.reserve(keys.size());
  for (const auto& key : keys) sorted.push_back(std::move(server.endpoints[key.second]));
  server.endpoints = std::move(sorted);
  found.server = std::move(server);
  return found;
}

Result<mocks::Server> ReadServer(const fs::path& folder, const InlineBodies& inline_bodies) {
  auto draft = DraftServer(folder, inline_bodies);
  if (!draft) return std::unexpected(draft.error());
  if (draft->walk_failure) return std::unexpected(*draft->walk_failure);
  Ledger ledger;
  const CopyRepair none;
  Resolver resolver(folder, ledger, none, nullptr);
  for (const FoundEndpoint& endpoint : draft->endpoints) {
    resolver.Add(endpoint.endpoint.id, endpoint.path);
  }
  auto ids = resolver.Resolve();
  const std::string id = draft->manifest.id;
  FoundServer found = Finish(std::move(*draft), id, ids);
  if (found.failure) return std::unexpected(*found.failure);
  return std::move(found.server);
}

}  // namespace dravo::vault::detail
