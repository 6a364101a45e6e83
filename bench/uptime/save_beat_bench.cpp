// Saving monitor checks: SaveBeat per second on one thread into an empty history and into one
// that holds 100,000 checks, there alone and then with the traffic recorder saving a batch of 64
// exchanges into the same database every PAUSE milliseconds beside it (0: back to back), and
// last with the program's own recorder fed RATE exchanges a second beside it, as the proxy
// hands them over. Every exchange handed to a recorder must be stored; the exit status is 2 when
// one is missing. The writers share the database's one write lock, so the recorder's own rate is
// printed too.
//
//   dravo_bench_uptime_save_beat [--checks N] [--stored N] [--pause MS] [--rate N] [--dir FOLDER]

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/traffic/traffic_monitor.h"
#include "base/context.h"
#include "bench/uptime/bench_history.h"
#include "domain/traffic/id.h"
#include "platform/logging/logging.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/monitoring.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kStart = 1'709'632'800'000;  // 2024-03-05 10:00 UTC
constexpr int kTargets = 20;

const char* kStatuses[] = {"up", "up", "up", "up", "up", "up", "degraded", "down", "pending"};
const char* kServers[] = {"10.0.0.1:443", "10.0.0.2:443", "10.0.0.3:443"};

// One check of target i % 20, one every 3 seconds per target.
uptime::Beat BeatAt(std::int64_t i) {
  std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
  h ^= h >> 29;
  uptime::Beat beat;
  beat.monitor_id = uptime::TargetID(fmt::format("monitor-{}", i % kTargets));
  beat.at = base::FromUnixMillis(kStart + i * 150);
  beat.status = kStatuses[h % std::size(kStatuses)];
  beat.status_code = uptime::Failed(beat.status) ? 503 : 200;
  if (uptime::Failed(beat.status)) beat.cause = std::string(uptime::kCauseServerError);
  beat.timing.total = std::chrono::microseconds(5'000 + static_cast<std::int64_t>(h % 400'000));
  beat.server = kServers[(h >> 8) % std::size(kServers)];
  return beat;
}

traffic::Exchange NewExchange(int n) {
  traffic::Exchange e;
  e.id = traffic::NewID();
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateCompleted;
  e.request.method = "GET";
  traffic::URL url;
  url.scheme = "https";
  url.host = "api.shop.example";
  url.SetEscapedPath(fmt::format("/orders/{}", n));
  e.request.url = url;
  e.request.proto = "HTTP/1.1";
  e.request.body.storage = traffic::kStorageEmpty;
  traffic::Response response;
  response.status_code = 200;
  response.proto = "HTTP/1.1";
  response.body.inline_bytes = R"({"ok":true})";
  response.body.size = 11;
  response.body.media_type = {"application/json", "", traffic::kKindJSON};
  response.body.storage = traffic::kStorageInline;
  e.response = response;
  e.started_at = base::Now();
  return e;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::int64_t StoredExchanges(const base::Context& ctx, sqlite::Database& db) {
  auto connection = db.Acquire(ctx);
  if (!connection) return -1;
  auto s = connection->Prepare("SELECT count(*) FROM exchanges");
  return s && s->Step().value_or(false) ? s->Int(0) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t checks = 5'000;
  std::int64_t stored = 100'000;
  int pause_ms = 10;
  int rate = 2'000;
  std::filesystem::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--checks") checks = std::atoll(argv[i + 1]);
    if (flag == "--stored") stored = std::atoll(argv[i + 1]);
    if (flag == "--pause") pause_ms = std::atoi(argv[i + 1]);
    if (flag == "--rate") rate = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--dir") dir = argv[i + 1];
  }
  const bench::BenchFolder folder(dir, "dravo-uptime-bench");
  const base::Context ctx;
  auto db = bench::OpenWorkspace(ctx, folder);
  if (!db) return 1;
  sqlite::MonitoringRepository history(*db);
  sqlite::ExchangeRepository exchanges(*db);

  std::int64_t next = 0;
  auto save = [&](std::int64_t n) -> bool {
    for (std::int64_t end = next + n; next < end; ++next) {
      if (auto saved = history.SaveBeat(ctx, BeatAt(next)); !saved) {
        fmt::print(stderr, "save check {}: {}\n", next, saved.error().Message());
        return false;
      }
    }
    return true;
  };

  // The first save of each target replays its (empty) history; it is not part of the figure.
  if (!save(kTargets)) return 1;
  auto begun = Clock::now();
  if (!save(checks)) return 1;
  fmt::print("empty history: {} checks in {:.2f} s, {:.0f} a second\n", checks,
             Seconds(Clock::now() - begun),
             static_cast<double>(checks) / Seconds(Clock::now() - begun));

  if (next < stored && !save(stored - next)) return 1;
  const std::int64_t held = next;
  begun = Clock::now();
  if (!save(checks)) return 1;
  fmt::print("{} stored checks: {} checks in {:.2f} s, {:.0f} a second\n", held, checks,
             Seconds(Clock::now() - begun),
             static_cast<double>(checks) / Seconds(Clock::now() - begun));

  // The recorder saves batches of 64 exchanges as fast as it can while the checks are saved.
  std::atomic<bool> stop = false;
  std::atomic<std::int64_t> handed = 0;
  std::atomic<std::int64_t> failed = 0;
  std::thread recorder([&] {
    int n = 0;
    while (!stop) {
      std::vector<traffic::Exchange> batch;
      for (int i = 0; i < 64; ++i) batch.push_back(NewExchange(n++));
      handed += static_cast<std::int64_t>(batch.size());
      if (!exchanges.SaveBatch(ctx, batch)) failed += static_cast<std::int64_t>(batch.size());
      if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
  });
  begun = Clock::now();
  const bool ok = save(checks);
  const auto took = Seconds(Clock::now() - begun);
  stop = true;
  recorder.join();
  if (!ok) return 1;
  const std::int64_t rows = StoredExchanges(ctx, *db);
  fmt::print("{} stored checks, recorder beside: {} checks in {:.2f} s, {:.0f} a second\n", held,
             checks, took, static_cast<double>(checks) / took);
  fmt::print("recorder: {} exchanges handed ({:.0f} a second), {} stored, {} in failed batches\n",
             handed.load(), static_cast<double>(handed.load()) / took, rows, failed.load());
  bool kept = rows == handed.load() && failed == 0;

  // The program's recorder, fed at a steady rate by a thread of its own as the proxy's threads
  // feed it; it chooses its own batches.
  const std::int64_t held_then = next;
  auto store = std::make_shared<sqlite::ExchangeRepository>(*db);
  app::TrafficMonitor monitor(store, logging::Logger());
  std::jthread saver([&] { monitor.Run(ctx); });
  std::atomic<bool> fed_enough = false;
  std::int64_t fed = 0;
  std::jthread feeder([&] {
    const auto start = Clock::now();
    const auto step = std::chrono::nanoseconds(1'000'000'000 / rate);
    while (!fed_enough) {
      monitor.Accept(NewExchange(static_cast<int>(fed)));
      ++fed;
      std::this_thread::sleep_until(start + step * fed);
    }
  });
  begun = Clock::now();
  const bool paced_ok = save(checks);
  const auto paced_took = Seconds(Clock::now() - begun);
  fed_enough = true;
  feeder.join();
  monitor.Stop();
  saver.join();
  if (!paced_ok) return 1;
  const std::int64_t paced_rows = StoredExchanges(ctx, *db) - rows;
  fmt::print(
      "{} stored checks, the program's recorder fed {} a second beside: {} checks in {:.2f} "
      "s, {:.0f} a second\n",
      held_then, rate, checks, paced_took, static_cast<double>(checks) / paced_took);
  fmt::print("recorder: {} exchanges fed ({:.0f} a second), {} stored, {} dropped\n", fed,
             static_cast<double>(fed) / paced_took, paced_rows, monitor.Dropped());
  kept = kept && paced_rows == fed && monitor.Dropped() == 0;
  (void)db->Close();
  return kept ? 0 : 2;
}
