// How fast a history check of a large workspace stops: 200,000 stored JSON responses, none of
// them checked, a check over their host, and Stop once the first progress arrives. Prints the
// time from Stop to the final state, and the responses the check got through before.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_contract_history_stop &&
//     build/bench/bench/dravo_bench_contract_history_stop

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/contracts/contract_analyzer.h"
#include "app/contracts/contract_history.h"
#include "app/contracts/test_support.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace app = dravo::app;
namespace sqlite = dravo::sqlite;
namespace traffic = dravo::traffic;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kExchanges = 200'000;

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "dravo-bench-history-stop";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const dravo::base::Context ctx;
  auto db = sqlite::Database::Open(ctx, sqlite::DefaultOptions((dir / "workspace.db").string()));
  if (!db) {
    fmt::print("open: {}\n", db.error().Message());
    return 1;
  }
  sqlite::ExchangeRepository exchanges(*db);
  sqlite::ContractRepository contracts(*db);
  for (int from = 0; from < kExchanges; from += 1000) {
    std::vector<traffic::Exchange> batch;
    for (int n = from; n < from + 1000; ++n) {
      batch.push_back(app::JSONExchange(R"({"id":)" + std::to_string(n) + R"(,"tags":["a"]})",
                                        "/users/" + std::to_string(n % 1000)));
    }
    if (auto saved = exchanges.SaveBatch(ctx, batch); !saved) {
      fmt::print("save: {}\n", saved.error().Message());
      return 1;
    }
  }

  dravo::bodyfiles::Store bodies(dir / "bodies");
  app::ContractAnalyzerDeps deps;
  deps.repository = &contracts;
  deps.open = [&bodies](const app::BodySource& source) { return app::OpenBody(bodies, source); };
  app::LiveContractAnalyzer analyzer(deps);
  analyzer.Start(ctx);

  std::mutex mu;
  std::condition_variable cv;
  std::optional<app::ContractCheck> progress;
  std::optional<app::ContractCheck> final;
  app::LiveContractHistory history(
      &analyzer,
      {.learning = &analyzer,
       .logger = {},
       .checks =
           [&](const app::ContractCheck& c) {
             std::lock_guard lock(mu);
             (c.state == app::kCheckRunning ? progress : final) = c;
             cv.notify_all();
           },
       .base = ctx,
       .store = &contracts,
       .fill_templates = [&](const dravo::base::Context& c,
                             int limit) { return exchanges.FillPathTemplates(c, limit); }});
  history.Start({"api.test:8080", "", "", false});
  std::unique_lock lock(mu);
  // Let it work a while: the forced first publication, then some throttled ones.
  cv.wait(lock, [&] { return progress && progress->done > 2000; });
  const auto stop = Clock::now();
  history.Stop();
  cv.wait(lock, [&] { return final.has_value(); });
  const auto took = std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
  fmt::print("stored {} responses; stopped after {} of {} in {:.1f} ms ({})\n", kExchanges,
             final->done, final->total, took, final->state);
  lock.unlock();
  history.Close();
  analyzer.Stop();
  std::filesystem::remove_all(dir);
  return took <= 250 ? 0 : 1;
}
