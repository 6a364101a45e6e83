#include "dravomocks/control_api.h"

#include <gtest/gtest.h>

namespace dravo::dravomocks {
namespace {

TEST(ControlAccessTest, HostMustBeTheLoopbackWithTheControlPort) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1:5000", true},   {"LOCALHOST:5000", true},   {"[::1]:5000", true},
      {"127.0.0.1", false},       {"127.0.0.1:5001", false},  {"example.test:5000", false},
      {"127.0.0.2:5000", false},  {"127.0.0.1:05000", false}, {"", false},
      {"localhost.:5000", false}, {"[::1]", false},
  };
  for (const auto& [host, allowed] : cases) {
    EXPECT_EQ(ControlHostAllowed(host, "5000"), allowed) << host;
  }
  // Without a port a Host means port 80.
  EXPECT_TRUE(ControlHostAllowed("127.0.0.1", "80"));
  EXPECT_TRUE(ControlHostAllowed("[::1]", "80"));
}

TEST(ControlAccessTest, TokenIsTheBearerCredentialExactly) {
  const std::string token(64, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Bearer " + token, true},
      {"bearer " + token, true},
      {"BEARER    " + token, true},
      {"Bearer " + token + " ", false},
      {"Bearer " + token.substr(1), false},
      {"Bearer " + token + "a", false},
      {"Bearer " + std::string(63, 'a') + "b", false},
      {"Basic " + token, false},
      {"Bearer", false},
      {"Bearer ", false},
      {token, false},
      {"", false},
  };
  for (const auto& [header, ok] : cases) {
    EXPECT_EQ(ControlAuthorized(header, token), ok) << header;
  }
}

}  // namespace
}  // namespace dravo::dravomocks
