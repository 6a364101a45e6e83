#include "platform/storage/vault/mock_servers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "base/utf8.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/mock_server_files.h"
#include "platform/storage/vault/staging.h"

namespace dravo::vault {

const Error kEndpointNoId = Error::Sentinel("platform.vault.error.endpoint-no-id");

namespace {

using detail::FoundEndpoint;
using detail::FoundServer;
using detail::ServerDraft;
using detail::ServerManifest;

const Error kOldFormat = Error::Sentinel("platform.vault.error.mock-server-file-old-format");

// The older one-file server: its endpoints are rule objects, their bodies inline.
struct LegacyHeader {
  std::string id;
  std::string name;
  int port = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &LegacyHeader::id), Member("name", &LegacyHeader::name),
                      Member("port", &LegacyHeader::port)};
  }
};
struct InlineBody {
  std::string body;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("body", &InlineBody::body)};
  }
};
struct InlineRule {
  InlineBody response;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("response", &InlineRule::response)};
  }
};
struct LegacyEndpoint {
  mocks::Rule rule;
  std::string body;
};
struct LegacyServer {
  LegacyHeader header;
  std::vector<LegacyEndpoint> endpoints;
  std::vector<std::string> dropped;  // what the conversion leaves out, said as problems
};

std::string DroppedEndpoint(std::size_t index, std::string reason) {
  return l10n::T("platform.vault.problem.legacy-endpoint-skipped",
                 {{"number", static_cast<std::int64_t>(index + 1)}, {"reason", std::move(reason)}});
}

// Endpoints that don't decode, or have no identifier, are dropped, and so are body file names:
// the older format keeps bodies inline.
Result<LegacyServer> ReadLegacy(const fs::path& file) {
  auto bytes = safefs::ReadFile(file, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(Error::Wrap(bytes.error(), kOldFormat.Key()));
  LegacyServer legacy;
  if (auto r = DecodeJSON(file, *bytes, legacy.header); !r) {
    return std::unexpected(Error::Wrap(r.error(), kOldFormat.Key()));
  }
  if (legacy.header.id.empty()) return std::unexpected(kOldFormat);
  auto doc = base::json::Document::Parse(*bytes);
  if (!doc) return legacy;
  auto list = doc->Root().Find("endpoints");
  if (!list || list->kind() != base::json::Node::Kind::kArray) return legacy;
  for (std::size_t i = 0; i < list->Size(); ++i) {
    const std::string raw = list->Item(i).Serialize();
    LegacyEndpoint endpoint;
    InlineRule inline_rule;
    auto decoded = base::json::Unmarshal(raw, endpoint.rule);
    if (decoded) decoded = base::json::Unmarshal(raw, inline_rule);
    if (!decoded) {
      legacy.dropped.push_back(DroppedEndpoint(i, JsonReason(raw, decoded.error())));
      continue;
    }
    if (endpoint.rule.id.empty()) {
      legacy.dropped.push_back(DroppedEndpoint(i, kEndpointNoId.Message()));
      continue;
    }
    if (!endpoint.rule.response.body_file.empty()) {
      legacy.dropped.push_back(l10n::T("platform.vault.problem.legacy-body-file-dropped",
                                       {{"name", ShownName(endpoint.rule.name)},
                                        {"file", ShownName(endpoint.rule.response.body_file)}}));
      endpoint.rule.response.body_file.clear();
    }
    endpoint.body = std::move(inline_rule.response.body);
    legacy.endpoints.push_back(std::move(endpoint));
  }
  return legacy;
}

Problem RejectedServer(const fs::path& manifest, const std::string& reason) {
  return {manifest.string(),
          l10n::T("platform.vault.problem.mock-server-skipped", {{"reason", reason}}),
          {},
          false};
}

bool Below(const fs::path& path, const fs::path& folder) {
  const std::string p = path.string();
  const std::string f = folder.string();
  return p.size() > f.size() + 1 && p.starts_with(f) && p[f.size()] == '/';
}

// The folder of a manifest the ledger confirmed; empty for anything else.
fs::path ServerFolderOf(const std::optional<fs::path>& manifest) {
  if (!manifest || manifest->filename() != kServerManifest) return {};
  return manifest->parent_path();
}

}  // namespace

MockServers::MockServers(fs::path root) : root_(std::move(root)) {}

// ---- Older one-file servers ----

Result<fs::path> MockServers::MigrateLegacyServer(const fs::path& file,
                                                  std::vector<std::string>* dropped) {
  auto legacy = ReadLegacy(file);
  if (!legacy) return std::unexpected(legacy.error());
  if (dropped != nullptr) *dropped = std::move(legacy->dropped);
  // Put together aside, so that a failure leaves no half-made server holding the identifier.
  auto staging = MakeStagingFolder(root_, kImportPrefix);
  if (!staging) return std::unexpected(staging.error());
  auto fail = [&](Error cause) { return std::unexpected(RemoveAfterFailure(*staging, cause)); };
  const ServerManifest manifest{legacy->header.id, legacy->header.name, "", legacy->header.port};
  if (auto r = WriteNewJSON(*staging / kServerManifest, manifest); !r) return fail(r.error());
  for (const LegacyEndpoint& endpoint : legacy->endpoints) {
    auto path = UniquePath(*staging, Slugify(endpoint.rule.name), kEndpointSuffix);
    if (!path) return fail(path.error());
    BodyChange change = ReplaceBody(endpoint.body);
    if (endpoint.body.empty()) change.mode = BodyRemove;
    if (auto r = WriteRuleFile({}, *path, kEndpointSuffix, endpoint.rule, change); !r) {
      return fail(r.error());
    }
  }
  auto folder = UniquePath(root_, Slugify(legacy->header.name), "");
  if (!folder) return fail(folder.error());
  if (std::rename(staging->c_str(), folder->c_str()) != 0) {
    return fail(Error::Os("rename", staging->string(), errno));
  }
  return folder;
}

Result<void> MockServers::ConvertLegacy(const fs::path& file, std::vector<Problem>* problems) {
  std::vector<std::string> dropped;
  auto folder = MigrateLegacyServer(file, &dropped);
  if (!folder) return std::unexpected(folder.error());
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    // Both left in place, the server would be there twice, and once more at every retry.
    return std::unexpected(RemoveAfterFailure(*folder, Error::Os("remove", file.string(), errno)));
  }
  if (problems != nullptr) {
    for (std::string& message : dropped) {
      problems->push_back(ProblemAt(*folder / kServerManifest, std::move(message)));
    }
  }
  return {};
}

std::vector<Problem> MockServers::MigrateLegacy() {
  std::vector<Problem> problems;
  auto entries = ListFolder(root_);
  if (!entries) return problems;
  for (const Entry& entry : *entries) {
    if (entry.type != EntryType::kFile || !entry.name.ends_with(kLegacyServerSuffix)) continue;
    // A file that can't be converted stays and is tried again at the next listing.
    (void)ConvertLegacy(root_ / entry.name, &problems);
  }
  return problems;
}

Result<ServerDraft> MockServers::DraftLegacy(const fs::path& file) {
  auto legacy = ReadLegacy(file);
  if (!legacy) return std::unexpected(legacy.error());
  ServerDraft draft;
  draft.manifest = {legacy->header.id, legacy->header.name, "", legacy->header.port};
  draft.legacy = file;
  for (std::string& message : legacy->dropped) {
    draft.rejected.push_back(ProblemAt(file, std::move(message)));
  }
  // Claims under names no file has, so that nothing is ever rewritten on their behalf.
  draft.claim = file.string() + "#server";
  for (std::size_t i = 0; i < legacy->endpoints.size(); ++i) {
    LegacyEndpoint& item = legacy->endpoints[i];
    const fs::path claim = file.string() + "#" + std::to_string(i);
    if (!item.body.empty()) {
      auto staged =
          stage_.Put(claim, Slugify(item.rule.name), item.rule.response.ContentType(), item.body);
      if (!staged) return std::unexpected(staged.error());
      item.rule.response.body_file = staged->string();
    }
    item.rule.description = mocks::ClampDescription(item.rule.description);
    auto lifted = LiftRule(item.rule);
    mocks::Endpoint endpoint;
    static_cast<mocks::Rule&>(endpoint) = std::move(item.rule);
    FoundEndpoint found{.endpoint = endpoint.Normalize(),
                        .path = claim,
                        .lifted = std::move(lifted),
                        .refused_body = {}};
    if (auto valid = found.endpoint.Validate(); !valid) {
      draft.rejected.push_back({file.string(),
                                l10n::T("platform.vault.problem.endpoint-skipped",
                                        {{"reason", FileReason(valid.error())}}),
                                {},
                                false});
      continue;
    }
    draft.endpoints.push_back(std::move(found));
  }
  return draft;
}

Result<FoundServer> MockServers::Materialize(FoundServer found) {
  if (found.legacy.empty()) return found;
  if (auto r = ConvertLegacy(found.legacy); !r) return std::unexpected(r.error());
  servers_.Reset();
  endpoints_.Reset();
  auto again = Find(found.id);
  if (!again) return again;
  if (!again->legacy.empty()) return std::unexpected(mocks::kServerNotFound);
  return again;
}

// ---- Scans ----

Result<detail::Scanned> MockServers::Scan() {
  detail::Scanned out;
  auto entries = ListFolder(root_);
  if (!entries) {
    if (l10n::IsNotExist(entries.error())) {
      servers_.Reset();
      endpoints_.Reset();
      unreadable_.clear();
      return out;
    }
    return std::unexpected(
        Error::Wrap(entries.error(), "platform.vault.error.read-mock-servers-folder"));
  }
  // Older files are served from memory only while the workspace isn't trusted.
  const bool in_memory = !IsTrusted();
  std::set<fs::path> unwritten;
  auto guarded = [&unwritten](FixFunc fix) -> FixFunc {
    return [&unwritten, fix = std::move(fix)](const fs::path& path, const std::string& id) {
      if (unwritten.contains(path)) return Result<void>{};
      return fix(path, id);
    };
  };
  Resolver server_ids(
      root_, servers_, *this,
      guarded([](const fs::path& path, const std::string& id) { return RewriteID(path, id); }));
  Resolver endpoint_ids(root_, endpoints_, *this, guarded(FixRule(std::string(kEndpointSuffix))));
  std::vector<ServerDraft> drafts;
  std::map<std::string, fs::path> unreadable;
  for (const Entry& entry : *entries) {
    const fs::path path = root_ / entry.name;
    Result<ServerDraft> draft = std::unexpected(detail::kNoManifest);
    if (IsFolderLink(root_, entry)) {
      out.problems.push_back(RejectedServer(path, FolderLinkReason()));
      continue;
    }
    if (entry.type == EntryType::kFolder) {
      draft = detail::DraftServer(path, Inline());
    } else if (in_memory && entry.type == EntryType::kFile &&
               entry.name.ends_with(kLegacyServerSuffix)) {
      draft = DraftLegacy(path);
    } else {
      continue;
    }
    if (!draft) {
      if (const auto* failure = draft.error().Find<detail::ManifestError>()) {
        const fs::path manifest = path / kServerManifest;
        out.problems.push_back(RejectedServer(manifest, FileReason(failure->cause)));
        if (auto id = UnreadableID(manifest); !id.empty()) unreadable[id] = manifest;
      }
      continue;
    }
    for (Problem& problem : draft->rejected) out.problems.push_back(std::move(problem));
    draft->rejected.clear();
    if (!draft->legacy.empty()) unwritten.insert(draft->claim);
    server_ids.Add(draft->manifest.id, draft->claim);
    for (const FoundEndpoint& endpoint : draft->endpoints) {
      Lifted(endpoint.path, endpoint.lifted);
      if (!draft->legacy.empty()) unwritten.insert(endpoint.path);
      endpoint_ids.Add(endpoint.endpoint.id, endpoint.path);
    }
    drafts.push_back(std::move(*draft));
  }
  unreadable_ = std::move(unreadable);
  auto settled_servers = server_ids.Resolve();
  auto settled_endpoints = endpoint_ids.Resolve();
  for (const Resolver* resolver : {&server_ids, &endpoint_ids}) {
    for (const auto& [copy, owner] : resolver->Repairs()) {
      if (unwritten.contains(copy)) continue;  // an older file served from memory has no path
      out.problems.push_back(RepairedCopy(root_, copy, owner));
    }
  }
  for (ServerDraft& draft : drafts) {
    std::optional<Error> walk_failure = draft.walk_failure;
    const std::string id = settled_servers[draft.claim];
    FoundServer found = detail::Finish(std::move(draft), id, settled_endpoints);
    if (walk_failure) {
      found.server = {};
      found.failure = walk_failure;
    }
    out.servers.push_back(std::move(found));
  }
  return out;
}

std::string MockServers::UnreadableID(const fs::path& manifest) const {
  // Decoding goes on past a member of the wrong type, so the identifier often survives.
  ServerManifest partial;
  if (auto bytes = safefs::ReadFile(manifest, safefs::kWorkspaceFileLimit)) {
    (void)base::json::Unmarshal(*bytes, partial);
    if (!partial.id.empty()) return partial.id;
  }
  if (auto id = servers_.IdAt(manifest)) return *id;
  for (const auto& [id, path] : unreadable_) {
    if (path == manifest) return id;
  }
  return {};
}

std::optional<FoundServer> MockServers::Known(const fs::path& folder) {
  auto draft = detail::DraftServer(folder, Inline());
  if (!draft || draft->walk_failure) return std::nullopt;
  for (const FoundEndpoint& endpoint : draft->endpoints) Lifted(endpoint.path, endpoint.lifted);
  auto id = servers_.Settled(draft->claim, draft->manifest.id);
  if (!id) return std::nullopt;
  std::map<fs::path, std::string> ids;
  for (const FoundEndpoint& endpoint : draft->endpoints) {
    auto settled = endpoints_.Settled(endpoint.path, endpoint.endpoint.id);
    if (!settled) return std::nullopt;
    ids[endpoint.path] = *settled;
  }
  return detail::Finish(std::move(*draft), *id, ids);
}

Result<FoundServer> MockServers::Read(const fs::path& folder) {
  if (auto known = Known(folder)) return std::move(*known);
  auto scanned = Scan();
  if (!scanned) return std::unexpected(scanned.error());
  for (FoundServer& found : scanned->servers) {
    if (found.legacy.empty() && found.directory == folder) return std::move(found);
  }
  return std::unexpected(mocks::kServerNotFound);
}

Result<FoundServer> MockServers::Find(const mocks::ServerID& id) {
  if (fs::path folder = ServerFolderOf(servers_.Lookup(id)); !folder.empty()) {
    if (auto known = Known(folder); known && known->id == id) return std::move(*known);
  }
  auto scanned = Scan();
  if (!scanned) return std::unexpected(scanned.error());
  for (FoundServer& found : scanned->servers) {
    if (found.id == id) return std::move(found);
  }
  return std::unexpected(mocks::kServerNotFound);
}

Result<fs::path> MockServers::Locate(const mocks::ServerID& id) {
  if (fs::path folder = ServerFolderOf(servers_.Lookup(id)); !folder.empty()) return folder;
  auto found = Find(id);
  if (!found) return std::unexpected(found.error());
  auto real = Materialize(std::move(*found));
  if (!real) return std::unexpected(real.error());
  return real->directory;
}

Result<std::pair<fs::path, fs::path>> MockServers::LocateEndpoint(const mocks::ServerID& server_id,
                                                                  const mocks::ID& endpoint_id) {
  fs::path folder = ServerFolderOf(servers_.Lookup(server_id));
  if (!folder.empty()) {
    if (auto file = endpoints_.Lookup(endpoint_id); file && Below(*file, folder)) {
      return std::pair{folder, *file};
    }
  }
  auto found = Find(server_id);
  if (!found) return std::unexpected(found.error());
  auto real = Materialize(std::move(*found));
  if (!real) return std::unexpected(real.error());
  auto file = real->endpoints.find(endpoint_id);
  return std::pair{real->directory, file == real->endpoints.end() ? fs::path() : file->second};
}

// ---- Reading ----

Result<MockServers::Listing> MockServers::ListWithProblems(const base::Context&) {
  // A workspace that isn't trusted gets nothing written, not even the empty folder.
  const bool trusted = IsTrusted();
  if (trusted) {
    if (auto r = safefs::MakeFolders(root_, kDirMode); !r) {
      return std::unexpected(
          Error::Wrap(r.error(), "platform.vault.error.create-mock-servers-folder"));
    }
  }
  std::lock_guard lock(mu_);
  std::vector<Problem> problems;
  if (trusted) problems = MigrateLegacy();
  auto scanned = Scan();
  if (!scanned) return std::unexpected(scanned.error());
  for (Problem& problem : scanned->problems) problems.push_back(std::move(problem));
  std::vector<std::pair<std::string, mocks::Server>> servers;
  for (FoundServer& found : scanned->servers) {
    if (found.failure) {
      fs::path at = found.legacy.empty() ? found.directory / kServerManifest : found.legacy;
      problems.push_back(RejectedServer(at, found.failure->Message()));
      continue;
    }
    std::string key = base::utf8::ToLower(found.server.name);
    servers.emplace_back(std::move(key), std::move(found.server));
  }
  std::stable_sort(servers.begin(), servers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  SortProblems(problems);
  Listing listing;
  for (auto& entry : servers) listing.servers.push_back(std::move(entry.second));
  for (Problem& problem : problems) listing.problems.push_back(MockProblem(std::move(problem)));
  return listing;
}

Result<std::vector<mocks::Server>> MockServers::List(const base::Context& ctx) {
  auto listing = ListWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->servers);
}

Result<mocks::Server> MockServers::Get(const base::Context&, const mocks::ServerID& id) {
  std::lock_guard lock(mu_);
  auto found = Find(id);
  if (!found) return std::unexpected(found.error());
  if (found->failure) return std::unexpected(*found->failure);
  return std::move(found->server);
}

}  // namespace dravo::vault
