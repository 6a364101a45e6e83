#pragma once

// The two files that earlier versions kept in the service folder before that state moved to the
// per-user machine-local store. They are only read.

#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "domain/mocks/breakpoint.h"
#include "platform/storage/vault/breakpoints.h"

namespace dravo::vault {

struct LocalMockServer {
  bool running = false;
  bool network = false;
  std::string chaos_profile;

  bool Empty() const { return !running && !network && chaos_profile.empty(); }

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("running", &LocalMockServer::running, base::json::kOmitEmpty),
        Member("network", &LocalMockServer::network, base::json::kOmitEmpty),
        Member("chaosProfile", &LocalMockServer::chaos_profile, base::json::kOmitEmpty)};
  }
  friend bool operator==(const LocalMockServer&, const LocalMockServer&) = default;
};

struct LocalState {
  std::string active_environment;
  std::map<std::string, LocalMockServer> mock_servers;  // by mock-server identifier

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("activeEnvironment", &LocalState::active_environment),
                      Member("mockServers", &LocalState::mock_servers, base::json::kOmitEmpty)};
  }
};

// ".varnholt/local.json": a missing file is an empty state without error; on another failure the
// error comes with whatever could be decoded.
ReadResult<LocalState> ReadLegacyLocalState(std::string_view folder);
// ".varnholt/breakpoints.json" through ReadBreakpointsFile; a missing file is its not-found error.
ReadResult<mocks::Breakpoints> ReadLegacyBreakpoints(std::string_view folder);

}  // namespace dravo::vault
