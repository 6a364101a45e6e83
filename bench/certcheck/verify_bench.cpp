// The search limits of chain verification: 32 served certificates of one subject cross-signing
// each other against a store of 150 roots of that subject (goal: judged within 50 ms, stopping at
// the signature cap), and an ordinary three-certificate chain for comparison.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_certcheck &&
//   build/bench/bench/dravo_bench_certcheck

#include <fmt/format.h>

#include <chrono>

#include "platform/certcheck/made_chains.h"
#include "platform/certcheck/verify.h"
#include "platform/rootstores/catalogue.h"

namespace certcheck = dravo::certcheck;
namespace rootstores = dravo::rootstores;
using Clock = std::chrono::steady_clock;

namespace {

certcheck::LoadedStore StoreOf(const certcheck::Chain& roots) {
  certcheck::Store store;
  store.roots = std::make_shared<const rootstores::Store>(
      rootstores::NewStore(rootstores::kAndroid, "14", 34, "bench", roots));
  return certcheck::NewStore(store);
}

void Measure(const char* what, const certcheck::Chain& served, const certcheck::LoadedStore& store,
             const char* host) {
  certcheck::Probe probe;
  probe.host = {host, 443, ""};
  probe.certs = served;
  const auto now = dravo::base::FromUnixMillis(1780272000000);
  constexpr int kRounds = 20;
  double worst = 0;
  double total = 0;
  certcheck::Verdict verdict;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    verdict = certcheck::Verify(certcheck::IntermediatesOf(served), store, now, probe);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    worst = std::max(worst, ms);
    total += ms;
  }
  fmt::print("{}: reason {}, {}; mean {:.2f} ms, worst {:.2f} ms over {} rounds\n", what,
             verdict.reason.String(), verdict.detail, total / kRounds, worst, kRounds);
}

}  // namespace

int main() {
  const certcheck::made::CrossSigned loop =
      certcheck::made::MakeCrossSigned(certcheck::kMaxServed - 1, 150);
  Measure("32 cross-signing certificates, 150 roots (goal: 50 ms)", loop.served,
          StoreOf(loop.roots), "loop.test");

  const certcheck::made::Key root_key = certcheck::made::NewKey();
  const certcheck::made::Key ca_key = certcheck::made::NewKey();
  const certcheck::made::Key leaf_key = certcheck::made::NewKey();
  const certcheck::Chain plain{
      certcheck::made::Make("www.bench.test", leaf_key.get(), "Bench CA", ca_key.get(), false, 1,
                            "www.bench.test"),
      certcheck::made::Make("Bench CA", ca_key.get(), "Bench Root", root_key.get(), true, 2)};
  certcheck::Chain roots = loop.roots;
  roots.push_back(
      certcheck::made::Make("Bench Root", root_key.get(), "Bench Root", root_key.get(), true, 3));
  Measure("leaf and intermediate, 151 roots", plain, StoreOf(roots), "www.bench.test");
  return 0;
}
