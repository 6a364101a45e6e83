// Many sends through one executor at once; run under the thread sanitizer too.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <thread>
#include <vector>

#include "requester/executor.h"
#include "requester/peer_test_support.h"

namespace dravo::requester {
namespace {

TEST(RequesterParallel, SixtyFourSendsOnOneExecutor) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  testing::Peer echo(
      {"python3", std::string(root ? root : ".") + "/src/requester/testdata/echo_server.py"});
  const Executor executor = Executor("VarnholtDravo/test").WithBodyLimit(1024 * 1024);
  constexpr int kSends = 64;
  std::vector<std::string> targets(kSends);
  std::vector<std::string> states(kSends);
  {
    std::vector<std::jthread> senders;
    for (int i = 0; i < kSends; ++i) {
      senders.emplace_back([&, i] {
        apiclient::Request request;
        request.method = "GET";
        request.url = "http://" + echo.Origin() + "/echo/{{n}}?id={{$uuid}}";
        request.settings.timeout_ms = 30000;
        auto result =
            executor.Execute(base::Context::Background(), request,
                             {{.key = "n", .value = std::to_string(i), .enabled = true}}, nullptr);
        if (!result) return;
        states[i] = result->exchange.state.String();
        if (result->exchange.response) {
          auto got = boost::json::parse(result->exchange.response->body.inline_bytes);
          targets[i] = std::string(got.at("target").as_string());
        }
      });
    }
  }
  for (int i = 0; i < kSends; ++i) {
    EXPECT_EQ(states[i], "completed") << i;
    EXPECT_TRUE(targets[i].starts_with("/echo/" + std::to_string(i) + "?id=")) << targets[i];
  }
}

}  // namespace
}  // namespace dravo::requester
