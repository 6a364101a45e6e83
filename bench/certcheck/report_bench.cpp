// Building a certificate report: 100 hosts against 14 Android and 14 iOS stores of 150 roots,
// with every verdict verified. Goals: the analysis with the headline, tiles and summary under
// 1 s and 100 MiB; the sections below the summary under 500 ms more, with 4 distinct chains. The
// two oldest Android stores lack the hosts' root, so the failing paths, the root tables and the
// advice are measured as well. Run it on an idle machine: the figures are wall-clock times.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_certcheck_report &&
//   build/bench/bench/dravo_bench_certcheck_report

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "bench/peak_memory.h"
#include "platform/certcheck/analysis.h"
#include "platform/certcheck/made_chains.h"
#include "platform/rootstores/catalogue.h"

namespace certcheck = dravo::certcheck;
namespace made = dravo::certcheck::made;
namespace rootstores = dravo::rootstores;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kHosts = 100;
constexpr int kStores = 14;

certcheck::Store StoreOf(std::string_view platform, int index, const certcheck::Chain& roots) {
  certcheck::Store store;
  const bool android = platform == rootstores::kAndroid;
  store.roots = std::make_shared<const rootstores::Store>(rootstores::NewStore(
      platform, fmt::format("{}", index + 1), android ? 21 + index : 0, "bench", roots));
  return store;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double CpuSince(std::clock_t start) {
  return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// `chains` distinct leaves, each for "*.bench.test", shared by the hosts in turn.
void Measure(const certcheck::Input& base, EVP_PKEY* ca_key, const dravo::certs::Certificate& ca,
             int chains) {
  certcheck::Input in = base;
  std::vector<dravo::certs::Certificate> leaves;
  for (int i = 0; i < chains; ++i) {
    const made::Key leaf_key = made::NewKey();
    leaves.push_back(made::Make(fmt::format("leaf {}", i), leaf_key.get(), "Bench CA", ca_key,
                                false, 1000 + i, "*.bench.test"));
  }
  for (int i = 0; i < kHosts; ++i) {
    certcheck::Probe probe;
    probe.host = {fmt::format("h{}.bench.test", i), 443, ""};
    probe.certs = {leaves[static_cast<std::size_t>(i % chains)], ca};
    in.probes.push_back(std::move(probe));
  }

  const long before_kb = dravo::bench::StatusKB("VmRSS:");
  dravo::bench::ResetPeak();
  auto start = Clock::now();
  std::clock_t cpu = std::clock();
  const certcheck::Analysis analysis(certcheck::Normalize(in));
  const auto [tone, headline] = analysis.Headline();
  const auto metrics = analysis.Metrics();
  const auto summary = analysis.MakeSummary();
  const double top_ms = Since(start);
  const double top_cpu_ms = CpuSince(cpu);
  start = Clock::now();
  cpu = std::clock();
  const auto servers = analysis.Servers();
  for (const certcheck::PlatformRun& run : analysis.platforms()) {
    const auto table = analysis.RootTableOf(run);
  }
  const auto served = analysis.Chains();
  const auto advice = analysis.AdviceList();
  const auto method = analysis.MethodOf();
  const double sections_ms = Since(start);
  const double sections_cpu_ms = CpuSince(cpu);
  const long peak_kb = dravo::bench::StatusKB("VmHWM:");
  fmt::print(
      "{} hosts, {} distinct chains, {} + {} stores of 150 roots: {}; analysis, headline, tiles "
      "and summary {:.0f} ms, {:.0f} ms of CPU (goal: 1000 ms); the other sections {:.0f} ms, "
      "{:.0f} ms of CPU (goal: 500 ms); "
      "peak {:.1f} MiB, {:.1f} MiB above the input (goal: 100 MiB)\n",
      kHosts, chains, kStores, kStores, headline, top_ms, top_cpu_ms, sections_ms, sections_cpu_ms,
      peak_kb / 1024.0, (peak_kb - before_kb) / 1024.0);
}

}  // namespace

int main() {
  const made::Key root_key = made::NewKey();
  const made::Key ca_key = made::NewKey();
  const dravo::certs::Certificate root =
      made::Make("Bench Root", root_key.get(), "Bench Root", root_key.get(), true, 1);
  const dravo::certs::Certificate ca =
      made::Make("Bench CA", ca_key.get(), "Bench Root", root_key.get(), true, 2);
  certcheck::Chain others;
  for (int i = 0; i < 150; ++i) {
    const made::Key key = made::NewKey();
    const std::string name = fmt::format("Other Root {}", i);
    others.push_back(made::Make(name, key.get(), name, key.get(), true, 100 + i));
  }
  // Every store differs from the others (each leaves out another of the other roots), so no
  // verdict is shared between stores.
  const auto full = [&](std::size_t left_out) {
    certcheck::Chain roots;
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (i != left_out) roots.push_back(others[i]);
    }
    roots.push_back(root);
    return roots;
  };

  certcheck::Input in;
  in.title = "Bench";
  in.expiry_warn_days = 30;
  in.now = dravo::base::FromUnixMillis(1780272000000);
  for (int i = 0; i < kStores; ++i) {
    const auto index = static_cast<std::size_t>(i);
    in.android.push_back(StoreOf(rootstores::kAndroid, i, i < 2 ? others : full(index)));
    in.ios.push_back(StoreOf(rootstores::kIOS, i, full(kStores + index)));
  }
  Measure(in, ca_key.get(), ca, 4);
  Measure(in, ca_key.get(), ca, kHosts);
  return 0;
}
