// One history-masking pass over 100,000 client exchanges of which 2,000 hold the secret (goal:
// under 60 s), while another thread lists the newest 200 exchanges as the traffic page does
// (goal: every answer within 100 ms). Prints the pass time and the list latencies.

#include <fmt/core.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/client/history_mask.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace {

using namespace dravo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

traffic::Exchange ClientExchange(int i, const std::string& authorization) {
  traffic::Exchange e;
  e.id = traffic::ID("E" + std::to_string(i));
  e.origin = traffic::kOriginClient;
  e.scheme = traffic::kSchemeHTTPS;
  e.state = traffic::kStateCompleted;
  e.request.method = "GET";
  e.request.url = traffic::URL{.scheme = "https",
                               .host = "api.test",
                               .path = "/items/" + std::to_string(i),
                               .raw_path = "",
                               .raw_query = ""};
  e.request.headers = {{"Authorization", {authorization}}, {"Accept", {"application/json"}}};
  e.response = traffic::Response{};
  e.response->status_code = 200;
  e.response->headers = {{"Content-Type", {"application/json"}}};
  e.response->body.inline_bytes = R"({"items":[1,2,3],"page":1})";
  e.response->body.size = static_cast<std::int64_t>(e.response->body.inline_bytes.size());
  e.started_at = base::Now();
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  int holding = 2000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rows") rows = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--holding") holding = std::atoi(argv[i + 1]);
  }
  const std::string secret = "s3cr3t-Value-123";
  std::string folder =
      (std::filesystem::temp_directory_path() / "dravo-history-mask-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::filesystem::path dir(folder);
  auto db = sqlite::Database::Open({}, sqlite::DefaultOptions((dir / "workspace.db").string()));
  if (!db) {
    fmt::print(stderr, "open: {}\n", db.error().Message());
    return 1;
  }
  sqlite::ExchangeRepository repo(*db);
  bodyfiles::Store bodies(dir / "bodies");

  const int every = std::max(1, rows / std::max(1, holding));
  std::vector<traffic::Exchange> batch;
  const auto filling = Clock::now();
  for (int i = 0; i < rows; ++i) {
    batch.push_back(ClientExchange(i, i % every == 0 ? "Bearer " + secret : "Bearer public"));
    if (batch.size() == 1000 || i + 1 == rows) {
      if (auto saved = repo.SaveBatch({}, batch); !saved) {
        fmt::print(stderr, "save: {}\n", saved.error().Message());
        return 1;
      }
      batch.clear();
    }
  }
  fmt::print("stored {} client exchanges ({} holding the secret) in {:.1f} s\n", rows,
             (rows + every - 1) / every, Ms(Clock::now() - filling) / 1000);

  std::atomic<bool> done = false;
  std::vector<double> latencies;
  std::thread lister([&] {
    traffic::Filter filter;
    filter.limit = 200;
    while (!done) {
      const auto at = Clock::now();
      (void)repo.List({}, filter);
      latencies.push_back(Ms(Clock::now() - at));
      std::this_thread::sleep_for(20ms);
    }
  });

  std::atomic<std::size_t> changed = 0;
  app::HistoryMasker mask(
      {.done = [&](const std::vector<std::string>&,
                   const std::vector<traffic::ID>& ids) { changed = ids.size(); },
       .repository = &repo,
       .bodies = &bodies});
  std::stop_source stop;
  std::thread worker([&] { mask.Run(base::Context(stop.get_token())); });
  const auto started = Clock::now();
  mask.Offer({secret});
  mask.Idle().wait();
  const double took = Ms(Clock::now() - started);
  stop.request_stop();
  worker.join();
  done = true;
  lister.join();

  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies.empty() ? 0.0
                             : latencies[std::min(latencies.size() - 1,
                                                  static_cast<std::size_t>(q * latencies.size()))];
  };
  fmt::print("pass: {:.2f} s for {} masked exchanges (goal under 60 s)\n", took / 1000,
             changed.load());
  fmt::print(
      "traffic list during the pass: {} calls, median {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms "
      "(goal every call within 100 ms)\n",
      latencies.size(), at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return took < 60000 && (latencies.empty() || latencies.back() < 100) ? 0 : 2;
}
