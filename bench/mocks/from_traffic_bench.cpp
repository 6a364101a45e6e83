// A mock server from a branch of recorded traffic at scale: a host with 1,000 endpoints of 20
// exchanges each, recorded into a workspace opened by the runtime with the proxy running, then
// FromBranch on the host's root. Half the endpoints answer two ways told apart by a query
// parameter, so they split into two variants. A second build is stopped midway to time how soon
// it returns and to check that it leaves no server behind.
//
//   dravo_bench_mocks_from_traffic [--endpoints N] [--per N] [--keep 1]

#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/mocks/new_session_mocks.h"
#include "app/mockservers/mock_server_scenarios.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "domain/traffic/id.h"
#include "platform/storage/vault/mock_servers.h"

namespace {

using namespace dravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kHost = "api.bench.test";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

traffic::Body Inline(std::string bytes) {
  traffic::Body body;
  body.size = static_cast<std::int64_t>(bytes.size());
  body.media_type = {"application/json", "", traffic::kKindJSON};
  body.storage = traffic::kStorageInline;
  body.inline_bytes = std::move(bytes);
  return body;
}

traffic::Exchange Recorded(int endpoint, int n, base::Time at) {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateCompleted;
  const bool split = endpoint % 2 == 0;
  const std::string mode = n % 2 == 0 ? "list" : "grid";
  traffic::URL url;
  url.scheme = "https";
  url.host = std::string(kHost);
  url.SetEscapedPath(fmt::format("/api/area{}/resource{}", endpoint / 50, endpoint));
  url.raw_query = fmt::format("mode={}", mode);
  e.request.url = url;
  e.request.method = "GET";
  e.request.proto = "HTTP/1.1";
  e.request.headers = {{"Accept", {"application/json"}}};
  e.request.body.media_type.kind = traffic::kKindEmpty;
  e.request.body.storage = traffic::kStorageEmpty;
  traffic::Response response;
  response.proto = "HTTP/1.1";
  response.status_code = 200;
  response.headers = {{"Content-Type", {"application/json"}},
                      {"Date", {"Sun, 27 Dec 2026 08:00:00 GMT"}}};
  response.body = Inline(fmt::format(
      R"({{"endpoint":{},"mode":"{}","self":"https://{}/api/resource{}","items":[1,2,3,4,5,6,7,8]}})",
      endpoint, split ? mode : "any", kHost, endpoint));
  response.headers["Content-Length"] = {std::to_string(response.body.size)};
  e.response = std::move(response);
  e.started_at = at;
  return e;
}

// The runtime's subsystems with the workspace's real mocks in each session.
app::Subsystems LiveMocks() {
  app::Subsystems subsystems;
  subsystems.session_mocks = [](const app::SessionMocksDeps& deps) {
    return app::NewSessionMocks(deps);
  };
  return subsystems;
}

int Flag(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

std::size_t ServerFolders(const fs::path& root) {
  std::size_t n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory() && entry.path().filename().string().front() != '.') ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int endpoints = Flag(argc, argv, "--endpoints", 1000);
  const int per = Flag(argc, argv, "--per", 20);
  char tmpl[] = "/tmp/dravo-bench-mocks-XXXXXX";
  const fs::path home = ::mkdtemp(tmpl);
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    ::setenv(name, home.c_str(), 1);
  }
  auto runtime = app::Runtime::Bootstrap(false, LiveMocks());
  if (!runtime) {
    fmt::print(stderr, "runtime: {}\n", runtime.error().Message());
    return 1;
  }
  const fs::path space = home / "space";
  fs::create_directories(space);
  if (auto opened = (*runtime)->OpenWorkspace({}, space.string()); !opened) {
    fmt::print(stderr, "workspace: {}\n", opened.error().Message());
    return 1;
  }
  auto proxy = (*runtime)->Proxy().Start();
  auto session = *(*runtime)->Session();

  const auto seeding = Clock::now();
  std::vector<traffic::Exchange> batch;
  const base::Time start = base::Now() - std::chrono::hours(1);
  int recorded = 0;
  for (int n = 0; n < per; ++n) {
    for (int e = 0; e < endpoints; ++e) {
      batch.push_back(Recorded(e, n, start + std::chrono::milliseconds(recorded++)));
      if (batch.size() == 2000) {
        if (auto saved = session->Core().Exchanges()->SaveBatch({}, batch); !saved) {
          fmt::print(stderr, "seed: {}\n", saved.error().Message());
          return 1;
        }
        batch.clear();
      }
    }
  }
  if (!batch.empty()) (void)session->Core().Exchanges()->SaveBatch({}, batch);
  fmt::print("recorded {} exchanges on {} endpoints in {:.2f} s (proxy {})\n", recorded, endpoints,
             Seconds(Clock::now() - seeding), proxy.error ? "not running" : "running");

  if (int settle = Flag(argc, argv, "--settle", 0); settle > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(settle));
  }
  app::MockServerBuild build{*session, *session->Mocks().MockServerStore(), {}, logging::Logger()};
  const auto began = Clock::now();
  auto built = app::FromBranch({}, build, kHost, "/");
  const double took = Seconds(Clock::now() - began);
  if (!built) {
    fmt::print(stderr, "FromBranch: {}\n", built.error().Message());
    return 1;
  }
  fmt::print("FromBranch: {} endpoints ({} split) in {:.2f} s (goal: under 10 s)\n",
             built->server.endpoints.size(), built->variants.size(), took);

  const fs::path root = space / "mock-servers";
  const std::size_t before = ServerFolders(root);
  std::stop_source stop;
  Clock::time_point returned;
  l10n::Result<app::MockServerDraft> stopped = std::unexpected(l10n::Error::Plain("not run"));
  std::jthread second([&] {
    stopped = app::FromBranch(base::Context(stop.get_token()), build, kHost, "/");
    returned = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(took / 3));
  const auto asked = Clock::now();
  stop.request_stop();
  second.join();
  fmt::print(
      "stopped after {:.2f} s: returned {:.3f} s after the stop (goal: within 1 s), {}, "
      "{} partial server left\n",
      took / 3, Seconds(returned - asked), stopped ? "completed" : "failed as asked",
      ServerFolders(root) - before);

  session.reset();
  (void)(*runtime)->CloseContext({});
  if (Flag(argc, argv, "--keep", 0) == 0) {
    fs::remove_all(home);
  } else {
    fmt::print("kept {}\n", home.string());
  }
  return 0;
}
