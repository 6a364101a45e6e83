// Start, stop and the state queries of the server, through its public face.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "proxy/server.h"
#include "proxy/test_support.h"
#include "testing/temp_dir.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;

Options At(std::string address, int port = 0, logging::Logger logger = {}) {
  Options options;
  options.address = std::move(address);
  options.port = port;
  options.logger = std::move(logger);
  return options;
}

// A log in a folder of its own, read back line by line.
struct Logged {
  Logged() { logger = *logging::Logger::New(folder, logging::kInfo, false); }
  // Whether a line holds every one of the fragments.
  bool Has(std::vector<std::string> fragments) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const auto& f : fragments) all = all && line.find(f) != std::string::npos;
        if (all) return true;
      }
    }
    return false;
  }
  dravo::testing::TempDir temp{"dravo-proxy-log"};
  std::string folder = temp.path().string();
  logging::Logger logger;
};

TEST(Lifecycle, AddressesAreWrittenAsConfiguredAndAsListening) {
  EXPECT_EQ(Server(At("::1", 9090)).Address(), "[::1]:9090");
  EXPECT_EQ(Server(At("127.0.0.1", 9090)).Address(), "127.0.0.1:9090");

  Logged log;
  Server server(At("127.0.0.1", 0, log.logger));
  EXPECT_EQ(server.ListenAddress(), "127.0.0.1:0");
  ASSERT_TRUE(server.Start());
  std::string listening = server.ListenAddress();
  EXPECT_TRUE(listening.starts_with("127.0.0.1:"));
  EXPECT_NE(listening, "127.0.0.1:0");
  EXPECT_EQ(server.Address(), "127.0.0.1:0");
  EXPECT_TRUE(log.Has(
      {R"("level":"INFO")", R"("msg":"proxy started")", R"("address":")" + listening + "\""}));
  ASSERT_TRUE(server.Stop());
  EXPECT_TRUE(log.Has({R"("msg":"proxy stopped")"}));
  EXPECT_EQ(server.ListenAddress(), "127.0.0.1:0");
}

TEST(Lifecycle, StartAndStopAreIdempotentAndRestartable) {
  Server server(At("127.0.0.1"));
  EXPECT_TRUE(server.Stop());
  ASSERT_TRUE(server.Start());
  base::Time first = server.StartedAt();
  EXPECT_TRUE(server.IsRunning());
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.StartedAt(), first);
  ASSERT_TRUE(server.Stop());
  EXPECT_FALSE(server.IsRunning());
  EXPECT_TRUE(server.Stop());
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(server.IsRunning());
  EXPECT_GT(server.StartedAt(), first);
}

TEST(Lifecycle, TakenPortAsksForAnother) {
  asio::io_context io;
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  int port = taken.local_endpoint().port();
  Server server(At("127.0.0.1", port));
  auto started = server.Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Key(), "proxy.error.address-use-another-program-choose");
  EXPECT_TRUE(started.error().Message().starts_with(
      "address 127.0.0.1:" + std::to_string(port) +
      " is in use by another program: choose another port in settings: "))
      << started.error().Message();
  EXPECT_FALSE(server.IsRunning());
  taken.close();
  EXPECT_TRUE(server.Start());
}

TEST(Lifecycle, StopLetsRequestsInProgressFinishAndClosesIdleConnections) {
  Origin origin;
  std::atomic<bool> entered{false};
  origin.Handle("/slow", [&](Origin::Exchange& ex) -> Task<void> {
    entered = true;
    co_await Sleep(400ms);
    co_await ex.Write(Origin::Reply(200, "late"));
  });
  Proxy proxy;
  // An idle kept connection goes at once.
  asio::io_context io;
  tcp::socket idle(io);
  idle.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                             static_cast<unsigned short>(proxy.port())));

  Process curl({"curl", "-sS", "-x", proxy.url(), origin.URL("/slow")});
  for (int i = 0; i < 400 && !entered; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(entered);
  auto stopping = std::chrono::steady_clock::now();
  ASSERT_TRUE(proxy.server().Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  Ran ran = curl.Finish();
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "late");
  char byte;
  error_code ec;
  idle.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // Nothing listens any more.
  Ran refused = test::Run({"curl", "-sS", "-x", proxy.url(), origin.URL("/slow")});
  EXPECT_NE(refused.status, 0);
}

}  // namespace
}  // namespace dravo::proxy
