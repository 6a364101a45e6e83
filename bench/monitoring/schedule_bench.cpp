// The monitoring schedule under load: N request monitors at an interval of S seconds against
// one loopback status server (src/app/monitoring/testdata/status_server.py) for D seconds on
// the real clock. Prints how late the checks started against their due times (the largest and
// the 99th percentile), the CPU the process spent as a share of one core, and the process's
// thread count at the start and at the end. The exit status is 2 when a check started more than
// a second late or the thread count grew.
//
//   dravo_bench_monitoring_schedule [--monitors N] [--interval S] [--seconds D] [--dir FOLDER]

#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"

namespace {

using namespace dravo;
using namespace std::chrono_literals;

int Threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  int monitors = 200;
  int interval = 20;
  int duration = 600;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "dravo-schedule-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--monitors") monitors = std::atoi(argv[i + 1]);
    if (flag == "--interval") interval = std::atoi(argv[i + 1]);
    if (flag == "--seconds") duration = std::atoi(argv[i + 1]);
    if (flag == "--dir") dir = argv[i + 1];
  }
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "server");
  std::filesystem::create_directories(dir / "workspace");

  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  const std::string script =
      std::string(root ? root : ".") + "/src/app/monitoring/testdata/status_server.py";
  FILE* server =
      popen(("echo $$; exec python3 " + script + " " + (dir / "server").string()).c_str(), "r");
  int pid = 0;
  int port = 0;
  if (!server || std::fscanf(server, "%d %d", &pid, &port) != 2) {
    fmt::print(stderr, "the status server did not start\n");
    return 1;
  }

  auto workspace = std::make_shared<app::testing::FolderWorkspace>(dir / "workspace", true);
  for (int i = 0; i < monitors; ++i) {
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID(fmt::format("m{:04}", i));
    entry.name = fmt::format("Monitor {}", i);
    entry.interval_seconds = interval;
    entry.request.method = "GET";
    entry.request.url = fmt::format("http://127.0.0.1:{}/health/{}", port, i);
    if (auto saved = workspace->Monitors().Save(base::Context(), "", entry); !saved) {
      fmt::print(stderr, "{}\n", saved.error().Message());
      return 1;
    }
  }

  // Each target's due time as the last published state showed it before its check.
  std::mutex mu;
  std::map<std::string, base::Time> due;
  std::vector<double> late_ms;
  app::MonitoringDeps deps;
  deps.product = {.name = "Varnholt Dravo", .version = "bench"};
  auto hub = std::make_shared<base::EventHub>();
  deps.events = hub;
  app::MonitoringEngine engine(std::move(deps));
  const base::Subscription updates =
      hub->Subscribe<app::MonitoringUpdate>([&](const app::MonitoringUpdate& update) {
        std::lock_guard lock(mu);
        for (const uptime::Beat& beat : update.beats) {
          if (auto it = due.find(beat.monitor_id.String()); it != due.end()) {
            late_ms.push_back(
                std::chrono::duration<double, std::milli>(beat.at - it->second).count());
          }
        }
        for (const app::MonitorState& state : update.states) {
          if (!state.checking && !base::IsZero(state.next_at))
            due[state.id.String()] = state.next_at;
        }
      });
  engine.Start(base::Context(), workspace);
  const int threads_before = Threads();
  const double cpu_before = CpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(duration));
  const double cpu = CpuSeconds() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int threads_after = Threads();
  engine.Stop();
  kill(pid, SIGTERM);
  pclose(server);

  std::lock_guard lock(mu);
  std::sort(late_ms.begin(), late_ms.end());
  const double worst = late_ms.empty() ? 0 : late_ms.back();
  const double p99 = late_ms.empty() ? 0 : late_ms[late_ms.size() * 99 / 100];
  fmt::print(
      "checks {}  late max {:.1f} ms  p99 {:.1f} ms  cpu {:.2f} % of a core  threads {} -> {}\n",
      late_ms.size(), worst, p99, 100 * cpu / wall, threads_before, threads_after);
  return worst > 1000 || threads_after > threads_before ? 2 : 0;
}
