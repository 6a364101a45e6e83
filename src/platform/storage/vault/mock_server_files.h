#pragma once

// Inside the mock-server store: the records of a scan and the reading of one server folder,
// shared by its reading, editing and import code. Not for other callers.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/storage/vault/problems.h"
#include "platform/storage/vault/rule_files.h"

namespace dravo::vault::detail {

// server.json; an empty description is left out.
struct ServerManifest {
  std::string id;
  std::string name;
  std::string description;
  int port = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &ServerManifest::id), Member("name", &ServerManifest::name),
                      Member("description", &ServerManifest::description, base::json::kOmitEmpty),
                      Member("port", &ServerManifest::port)};
  }
};

// A manifest that exists but can't be used; its text is "couldn’t read server.json: {reason}".
struct ManifestError {
  l10n::Error cause;
};
l10n::Error ManifestFailure(l10n::Error cause);

// A folder without server.json: no mock server, left out without a problem.
extern const l10n::Error kNoManifest;

struct FoundEndpoint {
  mocks::Endpoint endpoint;
  std::filesystem::path path;
  int lifted = 0;            // the informational status served as 200, 0 for none
  std::string refused_body;  // a stored body file name that isn't one, served as no body
};

// One server folder as read, before identifiers are settled.
struct ServerDraft {
  ServerManifest manifest;
  std::filesystem::path directory;  // empty for a server served from its older file
  std::filesystem::path legacy;     // that older file
  std::filesystem::path claim;      // where the manifest's identifier is claimed
  std::vector<std::string> folders;
  std::vector<FoundEndpoint> endpoints;
  std::vector<Problem> rejected;
  std::optional<l10n::Error> walk_failure;
};

// One server after identifiers are settled; a failed server has an empty `server`.
struct FoundServer {
  std::string id;
  mocks::Server server;
  std::filesystem::path directory;
  std::filesystem::path legacy;
  std::map<std::string, std::filesystem::path> endpoints;  // identifier -> file
  std::optional<l10n::Error> failure;
};

struct Scanned {
  std::vector<FoundServer> servers;
  std::vector<Problem> problems;
};

// Reads server.json and walks the folder (hidden entries and links left out).
l10n::Result<ServerDraft> DraftServer(const std::filesystem::path& folder,
                                      const InlineBodies& inline_bodies);
// The server with the settled identifiers (`ids` by file), normalised, validated and sorted.
FoundServer Finish(ServerDraft draft, const std::string& id,
                   const std::map<std::filesystem::path, std::string>& ids);
// A folder read on its own: the manifest's identifier, endpoint identifiers told apart in memory
// only, endpoint problems dropped. The server's own failure is the error.
l10n::Result<mocks::Server> ReadServer(const std::filesystem::path& folder,
                                       const InlineBodies& inline_bodies = {});

}  // namespace dravo::vault::detail
