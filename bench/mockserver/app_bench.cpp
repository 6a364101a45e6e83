// The mock server as users run it, for the load benchmark (bench/mockserver/run.sh): the program's
// runtime with a workspace open, the proxy recording and one mock server of the workspace started
// through the mock-server operations, answering "/small" and "/big" from body files. Run it with
// HOME and the XDG folders pointing into a scratch folder.
//
//   dravo_mockserver_app_bench PORT PROXY_PORT WORKSPACE

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mocks/new_session_mocks.h"
#include "app/mockservers/mock_servers.h"
#include "app/mockservers/new_mock_servers.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/subsystems.h"
#include "bench/stop_signals.h"
#include "config/settings.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Endpoint(const std::string& id, const std::string& type, const std::string& body) {
  return R"({"id":")" + id + R"(","name":")" + id +
         R"(","enabled":true,"match":{"method":"GET","path":"/)" + id +
         R"("},"response":{"status":200,"headers":[{"name":"Content-Type","value":")" + type +
         R"("}],"delayMs":0,"bodyFile":")" + body + R"("}})";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dravo;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT PROXY_PORT WORKSPACE\n", argv[0]);
    return 2;
  }
  const sigset_t signals = bench::BlockStopSignals();
  int port = std::atoi(argv[1]);
  int proxy_port = std::atoi(argv[2]);
  fs::path space = argv[3];
  fs::path server = space / "mock-servers" / "Bench";
  Write(server / "server.json",
        R"({"id":"bench","name":"Bench","description":"","port":)" + std::to_string(port) + "}");
  Write(server / "small.endpoint.json", Endpoint("small", "application/json", "small.body.json"));
  Write(server / "small.body.json", R"({"id":1,"name":"Ada","active":true})");
  Write(server / "big.endpoint.json", Endpoint("big", "application/octet-stream", "big.body.bin"));
  Write(server / "big.body.bin", std::string(1 << 20, 'x'));

  app::Subsystems subsystems;
  subsystems.session_mocks = [](const app::SessionMocksDeps& deps) {
    return app::NewSessionMocks(deps);
  };
  subsystems.mock_servers = [](const app::MockServersDeps& deps) {
    return app::NewMockServers(deps);
  };
  auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
  if (!runtime) {
    std::fprintf(stderr, "%s\n", runtime.error().Message().c_str());
    return 1;
  }
  auto& rt = **runtime;
  if (auto set = rt.Config().Update([&](config::Config& c) { c.proxy.port = proxy_port; }); !set) {
    std::fprintf(stderr, "%s\n", set.error().Message().c_str());
    return 1;
  }
  if (auto opened = rt.OpenWorkspace(base::Context::Background(), space.string()); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().Message().c_str());
    return 1;
  }
  if (auto proxy = rt.Proxy().Start(); proxy.error) {
    std::fprintf(stderr, "%s\n", proxy.error->Message().c_str());
    return 1;
  }
  auto started = rt.MockServers().Start(base::Context::Background(), "bench");
  if (started.error) {
    std::fprintf(stderr, "%s\n", started.error->Message().c_str());
    return 1;
  }
  std::printf("listening %s\n", started.state.address.c_str());
  std::fflush(stdout);

  bench::WaitForStopSignal(signals);
  (void)rt.Close();
  return 0;
}
