// The HTML page of a certificate report of 100 hosts judged on 28 version ranges (14 Android,
// 14 iOS), with both root tables, 4 chains and the method section filled. Goals: under 100 ms
// per page and under 1 MiB of page. Run it on an idle machine: the figures are wall-clock times.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_certreport_page &&
//   build/bench/bench/dravo_bench_certreport_page

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/certreport/certreport.h"

namespace certcheck = dravo::certcheck;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kHosts = 100;
// Per platform; the server columns, cells and method sources use 2 * kRanges, which is 28.
constexpr int kRanges = 14;

// A fixed pattern instead of random values, so each pass renders the same input. Multiples of 7
// (0, 7, 14) give a failing cell and the rest an OK one. The angle brackets in the failing note
// have a meaning in HTML, so text that needs escaping is part of the input.
certcheck::Cell CellOf(int i) {
  return certcheck::Cell{i % 7 == 0 ? "Untrusted" : "OK",
                         certcheck::Tone(i % 7 == 0 ? certcheck::kToneBad : certcheck::kToneOK),
                         i % 7 == 0 ? "no path to a trusted root <from the store>" : "",
                         certcheck::Reason(i % 7 == 0 ? certcheck::kReasonAuthority : "")};
}

certcheck::RootTable TableOf(std::string_view platform, bool api) {
  certcheck::RootTable table;
  table.platform = certcheck::Platform(platform);
  table.title = fmt::format("Which {} versions dropped out", platform);
  table.intro = "Roots are checked against the store of each version's first release.";
  table.verdict = {"Two versions lack the root of 12 hosts.", certcheck::Tone(certcheck::kToneBad)};
  table.show_api = api;
  for (int r = 0; r < 4; ++r) table.roots.push_back({fmt::format("Root {}", r), "ab:cd:ef:01"});
  for (int c = 0; c < 4; ++c) table.chains.push_back({fmt::format("Leaf {}", c), "*.bench.test"});
  // Versions run from 7.0 to 20.0 and, when api is set, API levels from 24 to 37; otherwise the
  // level is empty.
  for (int v = 0; v < kRanges; ++v) {
    certcheck::VersionRow row{
        fmt::format("{}.0", v + 7), api ? fmt::format("{}", v + 24) : "", {}, {}};
    // One cell for each root and each chain added above, in the same order; a change to either
    // count has to be made in both places.
    for (int r = 0; r < 4; ++r) row.presence.push_back(CellOf(v + r));
    for (int c = 0; c < 4; ++c) row.chains.push_back(CellOf(v * 3 + c));
    table.rows.push_back(std::move(row));
  }
  return table;
}

certcheck::Report MakeReport() {
  certcheck::Report r;
  r.title = "Bench hosts";
  r.description = "One hundred hosts & their chains";
  r.generated = "Jun 1, 2026, 10:00";
  r.tone = certcheck::Tone(certcheck::kToneBad);
  r.headline = "12 hosts fail on some versions";
  for (int i = 0; i < 3; ++i) {
    r.metrics.push_back(
        {fmt::format("{}", i * 12), "hosts", certcheck::Tone(certcheck::kToneWarn)});
  }
  r.summary.tone = certcheck::Tone(certcheck::kToneBad);
  r.summary.findings = {{"Android 7.0–7.1", "12 hosts are rejected"}, {"iOS 12", "3 hosts"}};
  // Android columns go in before the iOS ones. The cells of a server row name no column and match
  // by position, so the cell at index 14 belongs to the first iOS column.
  for (int i = 0; i < kRanges; ++i) {
    r.servers.columns.push_back({certcheck::Platform(certcheck::kAndroid),
                                 fmt::format("Android {}", i + 7), fmt::format("API {}", i + 24)});
  }
  for (int i = 0; i < kRanges; ++i) {
    r.servers.columns.push_back(
        {certcheck::Platform(certcheck::kIOS), fmt::format("iOS {}", i + 12), ""});
  }
  for (int h = 0; h < kHosts; ++h) {
    certcheck::ServerRow row;
    row.host = fmt::format("h{}.bench.test", h);
    row.purpose = "API";
    // False for hosts 0, 25, 50 and 75, whose rows then get no cells; the other 96 get 28 each,
    // 2688 in total.
    row.reachable = h % 25 != 0;
    row.root = "Bench Root";
    row.expiry = {"Jan 1, 2027", certcheck::Tone(certcheck::kToneNeutral), "214 days left", {}};
    row.failure = {"connection refused", certcheck::Tone(certcheck::kToneBad), "dial tcp", {}};
    if (row.reachable) {
      for (int c = 0; c < 2 * kRanges; ++c) row.cells.push_back(CellOf(h + c));
    }
    r.servers.rows.push_back(std::move(row));
  }
  r.platforms = {TableOf(certcheck::kAndroid, true), TableOf(certcheck::kIOS, false)};
  for (int c = 0; c < 4; ++c) {
    certcheck::ReportChain chain;
    // Deals the hosts out in steps of four: chain 0 takes h0, h4 and so on up to h96, so each
    // chain lists 25 hosts and no host is on two chains.
    for (int h = c; h < kHosts; h += 4) chain.hosts.push_back(fmt::format("h{}.bench.test", h));
    for (int d = 0; d < 3; ++d) {
      chain.links.push_back({d, fmt::format("Link {}", d), CellOf(d), d < 2, {"", {}}});
    }
    chain.notes = {{"The root is not sent.", certcheck::Tone(certcheck::kToneMuted)}};
    r.chains.push_back(std::move(chain));
  }
  r.advice = {{"Send the intermediate", "Configure the server to send the whole chain."}};
  r.method.items = {{"Every host is probed over TLS.", "Roots", "https://roots.example.test/"}};
  for (int s = 0; s < 2 * kRanges; ++s) {
    r.method.sources.push_back({fmt::format("Store {}", s),
                                "150 roots",
                                "https://s.example.test/",
                                "Jun 1, 2026",
                                {"", {}},
                                ""});
  }
  return r;
}

}  // namespace

int main() {
  // Built once, outside the loop, so that the timings cover rendering alone.
  const certcheck::Report report = MakeReport();
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int i = 0; i < 30; ++i) {
    const auto start = Clock::now();
    auto page = dravo::certreport::Render("Dravo", "bench", report);
    // The clock is read before the result is checked and before the page is freed at the end of
    // the pass, so neither counts.
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!page) {
      fmt::print(stderr, "render failed: {}\n", page.error().Message());
      return 1;
    }
    bytes = page->size();
  }
  std::sort(times.begin(), times.end());
  // Needs the sorted order, as does times.back() for the worst. With 30 samples this is index 15,
  // the upper of the two middle ones.
  const double median = times[times.size() / 2];
  fmt::print("page of {} hosts, {} ranges: median {:.2f} ms, worst {:.2f} ms (goal < 100 ms)\n",
             kHosts, 2 * kRanges, median, times.back());
  fmt::print("page size: {:.1f} KiB (goal < 1024 KiB)\n", static_cast<double>(bytes) / 1024);
  // The median decides the exit code, so a single slow pass shows in the worst figure without
  // failing the bench.
  return median < 100 && bytes < 1024 * 1024 ? 0 : 1;
}
