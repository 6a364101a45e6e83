// Limits of the root-store parsers: the scan of a 32 MiB Apple-style page (goal: under 2 s),
// and a 1 MiB gzip that unpacks past 64 MiB (goal: refused within 100 MiB of extra memory), then
// a Get that finds its cached copy (it opens no socket: the address has no server behind it).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_rootstores &&
//   build/bench/bench/dravo_bench_rootstores

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/peak_memory.h"
#include "platform/rootstores/fetcher.h"
#include "platform/rootstores/parsers.h"

namespace rootstores = dravo::rootstores;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Page(std::size_t size) {
  std::string page = "<html><body><h2>Trusted Certificates</h2><table>\n";
  for (int i = 0; page.size() < size; ++i) {
    page += "<tr><td>Root certificate authority number " + std::to_string(i) + "</td><td>";
    const std::string hex = fmt::format("{:064X}", static_cast<unsigned>(i));
    for (std::size_t p = 0; p < hex.size(); p += 2)
      page += hex.substr(p, 2) + (p % 8 ? " " : "&nbsp;");
    page += "</td><td>RSA 4096 bits, expires 2040</td></tr>\n";
  }
  return page + "</table><h2>Always Ask</h2></body></html>";
}

// A tar.gz of entries of zeros, each `entry` bytes, `count` of them.
std::string Bomb(std::int64_t entry, int count) {
  std::string out(8 << 20, '\0');
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  const std::string block(1 << 20, '\0');
  for (int i = 0; i < count; ++i) {
    archive_entry* header = archive_entry_new();
    archive_entry_set_pathname(header, fmt::format("files/zeros.{}", i).c_str());
    archive_entry_set_filetype(header, AE_IFREG);
    archive_entry_set_perm(header, 0644);
    archive_entry_set_size(header, entry);
    archive_write_header(a, header);
    for (std::int64_t left = entry; left > 0; left -= static_cast<std::int64_t>(block.size()))
      archive_write_data(a, block.data(), block.size());
    archive_entry_free(header);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

}  // namespace

int main() {
  const std::string page = Page(32 << 20);
  auto start = Clock::now();
  auto fingerprints = rootstores::ParseApplePage(page);
  fmt::print("apple page {:.1f} MiB: {} fingerprints in {:.3f} s (goal < 2 s)\n",
             page.size() / 1048576.0, fingerprints ? fingerprints->size() : 0, Seconds(start));

  // A declared size above the limit is refused at once; here each entry lies below it and only
  // their sum runs past.
  const std::string bomb = Bomb(std::int64_t{60} << 20, 17);
  dravo::bench::ResetPeak();
  const long before = dravo::bench::StatusKB("VmRSS:");
  start = Clock::now();
  auto unpacked = rootstores::ParseAndroidArchive(bomb);
  fmt::print(
      "gzip of {:.2f} MiB unpacking to 1020 MiB: \"{}\" in {:.3f} s, {} MiB above the start "
      "(goal < 100)\n",
      bomb.size() / 1048576.0, unpacked ? "accepted" : unpacked.error().Message(), Seconds(start),
      (dravo::bench::StatusKB("VmHWM:") - before) / 1024);

  const auto dir = std::filesystem::temp_directory_path() / "dravo-bench-rootstores";
  std::filesystem::create_directories(dir);
  rootstores::Fetcher fetcher(dir, false, "");
  const std::string address = "https://127.0.0.1:9/ca/cacert.pem";
  std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
  std::ofstream(fetcher.CachePath(address), std::ios::binary) << bundle.rdbuf();
  start = Clock::now();
  auto got = fetcher.Get(dravo::base::Context::Background(), address,
                         [](std::string_view data) -> dravo::l10n::Result<void> {
                           auto parsed = rootstores::ParseOpenRoots(data);
                           if (!parsed) return std::unexpected(parsed.error());
                           return {};
                         });
  fmt::print("cached Get: {} in {:.3f} s\n", got ? "the copy" : got.error().Message(),
             Seconds(start));
  std::filesystem::remove_all(dir);
  return 0;
}
