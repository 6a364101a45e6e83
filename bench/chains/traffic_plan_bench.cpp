// Speed of planning a chain from recorded traffic again, as the dialog does on every toggle, in
// collections of 5,000 saved GET requests: the first plan reads every request, the next ones
// read only the tree and reuse what the first read. Prints both (goal for the next ones:
// 150 ms in a release build).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_traffic_plan &&
//   build/bench/bench/dravo_bench_traffic_plan

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/chains/chains_from_traffic.h"
#include "base/json.h"
#include "domain/recorded/discover.h"
#include "platform/storage/vault/collections.h"

namespace fs = std::filesystem;
namespace app = dravo::app;
namespace apiclient = dravo::apiclient;
namespace recorded = dravo::recorded;

namespace {

constexpr int kRequests = 5000;

std::vector<recorded::Exchange> Selection() {
  std::vector<recorded::Exchange> exchanges;
  for (int i = 0; i < 3; ++i) {
    recorded::Exchange e;
    e.key = fmt::format("ex{}", i);
    e.request.method = "GET";
    e.request.url = fmt::format("https://api.example.com/users/a7f3c9e1{}", i ? "/orders" : "");
    e.status = 200;
    e.content_type = "application/json";
    e.body = R"({"id":"a7f3c9e1","name":"Ann"})";
    exchanges.push_back(std::move(e));
  }
  return exchanges;
}

}  // namespace

int main() {
  const fs::path root =
      fs::temp_directory_path() / fmt::format("dravo-traffic-plan-{}", ::getpid());
  dravo::vault::Collections collections(root / "collections");
  const dravo::base::Context ctx;
  for (int i = 0; i < kRequests; ++i) {
    apiclient::Request r = apiclient::NewRequest(apiclient::RequestID(fmt::format("req-{:05d}", i)),
                                                 fmt::format("items {}", i));
    r.method = "GET";
    r.url = fmt::format("https://api.example.com/items/{}", i);
    // Written as files directly: saving one by one would measure the store's writer instead.
    const fs::path folder = root / "collections" / fmt::format("folder {}", i % 50);
    fs::create_directories(folder);
    std::ofstream(folder / fmt::format("items {}.request.json", i))
        << *dravo::base::json::Marshal(r);
  }
  const auto exchanges = Selection();
  app::ExistingCache cache;
  const app::RequestReader read = [&](const apiclient::RequestID& id) {
    return collections.Get(ctx, id);
  };
  auto plan_once = [&] {
    const auto start = std::chrono::steady_clock::now();
    auto tree = collections.Tree(ctx);
    auto existing = cache.Get(1, *tree, {"GET"}, read);
    auto plan = recorded::Discover(exchanges, {}, {}, *existing);
    (void)plan;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  fmt::print("first plan: {:.1f} ms\n", plan_once());
  double worst = 0;
  for (int i = 0; i < 10; ++i) worst = std::max(worst, plan_once());
  fmt::print("next plans, worst of 10: {:.1f} ms (goal 150 ms)\n", worst);
  fs::remove_all(root);
  return 0;
}
