#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace dravo::machine {

// What this machine remembers of one mock server of a workspace.
struct LocalMockServer {
  bool running = false;
  bool network = false;  // listens on all interfaces instead of loopback
  std::string chaos_profile;

  // Says nothing: such an entry is removed from the map.
  bool Empty() const { return !running && !network && chaos_profile.empty(); }

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("running", &LocalMockServer::running, kOmitEmpty),
                      Member("network", &LocalMockServer::network, kOmitEmpty),
                      Member("chaosProfile", &LocalMockServer::chaos_profile, kOmitEmpty)};
  }
  friend bool operator==(const LocalMockServer&, const LocalMockServer&) = default;
};

// The content of state.json: facts about a workspace that belong to this user on this machine.
struct State {
  std::string directory;
  bool trusted = false;
  std::string active_environment;
  std::string active_case;
  std::string active_chaos_profile;
  std::map<std::string, LocalMockServer> mock_servers;
  std::string monitoring_retention;
  // Salted fingerprints of secret values already masked in the recorded history, and the salt
  // (masked_secrets.h).
  std::vector<std::string> masked_secrets;
  std::string masked_secrets_salt;
  std::vector<std::string> monitoring_stands;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("directory", &State::directory),
                      Member("trusted", &State::trusted),
                      Member("activeEnvironment", &State::active_environment, kOmitEmpty),
                      Member("activeCase", &State::active_case, kOmitEmpty),
                      Member("activeChaosProfile", &State::active_chaos_profile, kOmitEmpty),
                      Member("mockServers", &State::mock_servers, kOmitEmpty),
                      Member("monitoringRetention", &State::monitoring_retention, kOmitEmpty),
                      Member("maskedSecrets", &State::masked_secrets, kOmitEmpty),
                      Member("maskedSecretsSalt", &State::masked_secrets_salt, kOmitEmpty),
                      Member("monitoringStandsChoice", &State::monitoring_stands, kOmitEmpty)};
  }
  friend bool operator==(const State&, const State&) = default;
};

}  // namespace dravo::machine
