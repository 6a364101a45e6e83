#pragma once

// Peers for the mock server's tests: a server started from an in-memory definition on a free
// loopback port, with a local root in a private folder, the hits it reported, and real clients.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "domain/mocks/server.h"
#include "mockserver/server.h"
#include "testing/temp_dir.h"

namespace dravo::mockserver::test {

using namespace std::chrono_literals;

struct Ran {
  int status = -1;  // exit status; -1 when the program did not run to its end
  std::string out;  // standard output and standard error together
  double seconds = 0;
};
// Runs a real program (curl, openssl, nc, python3) with a time limit.
Ran RunTool(const std::vector<std::string>& argv, std::chrono::seconds limit = 30s);

// A plain TCP connection to the port on loopback; -1 when refused.
int ConnectLoopback(int port);

// An endpoint of the definition.
mocks::Endpoint Endpoint(std::string id, std::string method, std::string path, int status = 200,
                         std::vector<mocks::Header> headers = {});

class Fixture {
 public:
  Fixture();
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // Endpoints answer from the definition; bodies are files in the private folder.
  void Add(mocks::Endpoint endpoint, std::string body = "");
  // Options with the responder, the hit journal and the certificates filled in.
  Options MakeOptions();
  // Starts a server with the options; fails the test when it does not start.
  Server& Start(Options options);
  Server& Start() { return Start(MakeOptions()); }

  int port() const;
  std::string URL(std::string_view path, bool tls = false) const;
  std::string root_file() const { return (folder_ / "root.pem").string(); }
  const std::filesystem::path& folder() const { return folder_; }

  // curl without proxies, trusting the local root, with the arguments and the URL.
  Ran Curl(std::vector<std::string> args) const;

  // Waits until `count` hits came; the hits so far.
  std::vector<Hit> WaitForHits(std::size_t count, std::chrono::milliseconds limit = 10s);
  std::vector<Hit> hits();

  // Sends raw bytes and reads until the server closes or the limit passes.
  std::string Raw(std::string_view bytes, std::chrono::milliseconds limit = 5s) const;
  // The same, noting when each read came and how many bytes it brought.
  struct Arrival {
    std::chrono::steady_clock::duration at;
    std::size_t bytes;
  };
  std::string Raw(std::string_view bytes, std::chrono::milliseconds limit,
                  std::vector<Arrival>& arrivals) const;

 private:
  testing::TempDir temp_{"dravo-mockserver"};
  std::filesystem::path folder_ = temp_.path();
  std::string root_pem_;
  std::shared_ptr<certs::Issuer> issuer_;
  // Endpoints may be added while the server answers.
  std::mutex definition_mu_;
  mocks::Server definition_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Hit> hits_;
  std::unique_ptr<Server> server_;
};

}  // namespace dravo::mockserver::test
