#pragma once

// Mock servers made from recorded traffic: a branch of one host's endpoint tree, or a selection
// of endpoints from any hosts, becomes a new stopped server on a free port with one endpoint per
// response variant, in folders that mirror the URL paths, the recorded base URLs turned into
// "{{baseUrl}}". These are the use cases of the mock servers object; they take what they need.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mocks/mock_scenarios.h"
#include "app/mocks/mock_variants.h"
#include "base/context.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::vault {
class MockServers;
}  // namespace dravo::vault

namespace dravo::app {

class MockServerWorkspace;

struct MockServerDraft {
  mocks::Server server;  // as read back after every save
  std::vector<EndpointVariants> variants;
  std::vector<std::string> warnings;
  // The server was built, but the session's definitions could not be re-read.
  std::optional<l10n::Error> reload_error;
};

// What building a server needs: the open session, the store it writes to, the ports no server
// may take (the proxy's), and the log.
struct MockServerBuild {
  MockServerWorkspace& session;
  vault::MockServers& store;
  mocks::ReservedPorts reserved;
  logging::Logger logger;
};

// Everything recorded for the host at or below the path; an empty branch gives an empty server.
l10n::Result<MockServerDraft> FromBranch(const base::Context& ctx, const MockServerBuild& build,
                                         std::string_view host, std::string_view path);
l10n::Result<MockServerDraft> FromSelection(const base::Context& ctx, const MockServerBuild& build,
                                            const std::vector<EndpointRef>& refs);

// The host followed by the path without trailing "/", at most 120 code points.
std::string BranchServerName(std::string_view host, std::string_view path);
// The hosts joined by ", ", at most 120 code points.
std::string SelectionServerName(const std::vector<std::string>& hosts);
// A recorded path segment as a folder name: ".", "..", a segment with "\" or ":", a reserved
// device name and an overlong segment are replaced, never resolved.
std::string FolderSegment(std::string_view segment);

}  // namespace dravo::app
