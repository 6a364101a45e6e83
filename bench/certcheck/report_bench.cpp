// Building a certificate report: 100 hosts against 14 Android and 14 iOS stores of 150 roots,
// with every verdict verified (goal: under 1 s and under 100 MiB). The two oldest Android stores
// lack the hosts' root, so the failing paths are measured as well.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_certcheck_report &&
//   build/bench/bench/dravo_bench_certcheck_report

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "bench/peak_memory.h"
#include "platform/certcheck/made_chains.h"
#include "platform/certcheck/report.h"
#include "platform/rootstores/catalogue.h"

namespace certcheck = dravo::certcheck;
namespace made = dravo::certcheck::made;
namespace rootstores = dravo::rootstores;
using Clock = std::chrono::steady_clock;

namespace {

certcheck::Store StoreOf(std::string_view platform, int index, const certcheck::Chain& roots) {
  certcheck::Store store;
  const bool android = platform == rootstores::kAndroid;
  store.roots = std::make_shared<const rootstores::Store>(rootstores::NewStore(
      platform, fmt::format("{}", index + 1), android ? 21 + index : 0, "bench", roots));
  return store;
}

}  // namespace

int main() {
  constexpr int kHosts = 100;
  constexpr int kStores = 14;
  const made::Key root_key = made::NewKey();
  const made::Key ca_key = made::NewKey();
  const certcheck::Chain::value_type root =
      made::Make("Bench Root", root_key.get(), "Bench Root", root_key.get(), true, 1);
  const certcheck::Chain::value_type ca =
      made::Make("Bench CA", ca_key.get(), "Bench Root", root_key.get(), true, 2);
  certcheck::Chain others;
  for (int i = 0; i < 150; ++i) {
    const made::Key key = made::NewKey();
    const std::string name = fmt::format("Other Root {}", i);
    others.push_back(made::Make(name, key.get(), name, key.get(), true, 100 + i));
  }
  certcheck::Chain full(others.begin(), others.end() - 1);
  full.push_back(root);
  const certcheck::Chain& lacking = others;

  certcheck::Input in;
  in.title = "Bench";
  in.expiry_warn_days = 30;
  in.now = dravo::base::FromUnixMillis(1780272000000);
  for (int i = 0; i < kStores; ++i) {
    in.android.push_back(StoreOf(rootstores::kAndroid, i, i < 2 ? lacking : full));
    in.ios.push_back(StoreOf(rootstores::kIOS, i, full));
  }
  for (int i = 0; i < kHosts; ++i) {
    const made::Key leaf_key = made::NewKey();
    const std::string host = fmt::format("h{}.bench.test", i);
    certcheck::Probe probe;
    probe.host = {host, 443, ""};
    probe.certs = {
        made::Make(host, leaf_key.get(), "Bench CA", ca_key.get(), false, 1000 + i, host), ca};
    in.probes.push_back(std::move(probe));
  }

  const long before_kb = dravo::bench::StatusKB("VmRSS:");
  dravo::bench::ResetPeak();
  const auto start = Clock::now();
  const std::clock_t cpu_start = std::clock();
  const certcheck::Report report = certcheck::Build(in);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const long peak_kb = dravo::bench::StatusKB("VmHWM:");
  fmt::print(
      "{} hosts, {} + {} stores of 150 roots: {} ({}); built in {:.0f} ms, {:.0f} ms of CPU (goal: "
      "1000 ms), "
      "peak {:.1f} MiB, {:.1f} MiB above the input (goal: 100 MiB)\n",
      kHosts, kStores, kStores, report.headline, report.tone.String(), ms, cpu_ms, peak_kb / 1024.0,
      (peak_kb - before_kb) / 1024.0);
  return 0;
}
