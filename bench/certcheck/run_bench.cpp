// One certificate check of 100 hosts behind 4 loopback servers with 4 distinct chains, judged
// against 14 Android and 14 iOS root stores and the open list, all taken from saved copies: the
// most probes in flight at once, the connections that reached the stand-in of the store
// sources, the time from the last probe to the saved report and the peak resident memory.
//
//   dravo_bench_certcheck_run

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/certchecks/folder_workspace_test.h"
#include "app/certchecks/service.h"
#include "base/event_hub.h"
#include "bench/peak_memory.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/fetcher.h"
#include "platform/rootstores/fixtures_test.h"
#include "platform/rootstores/parsers.h"
#include "platform/rootstores/sources.h"
#include "platform/tlsprobe/peers_test_support.h"

namespace {

using namespace dravo;
using Clock = std::chrono::steady_clock;

constexpr int kHosts = 100;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a reader opens it.
void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A loopback port that listens and never accepts; returns the socket and sets the port.
int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The port in address is still 0, so bind lets the kernel pick a free one and getsockname writes
  // it back. The kernel completes handshakes for a listening socket without accept, so clients
  // wait in the backlog until Pending counts them.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return fd;
}

// Connections waiting on the listener that nobody accepts.
int Pending(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Non-blocking mode, set above, makes accept4 fail once the queue is empty, which ends the loop.
  // Counting takes the connections off the queue, so a second call would count just those that
  // came since.
  int count = 0;
  for (int client; (client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ++count)
    ::close(client);
  return count;
}

// Every store of the catalogue as a saved copy: the system's roots and the probes' test root.
void SaveCopies(const std::filesystem::path& stores, const std::filesystem::path& work,
                const std::string& test_root) {
  std::vector<std::filesystem::path> files = rootstores::test::PackageFiles();
  files.push_back(test_root);
  std::vector<certs::Certificate> roots;
  std::string bundle;
  for (const auto& file : files) {
    const std::string pem = Read(file);
    // The same files serve twice: as PEM text for the open list and, parsed, as certificates for
    // the fingerprints on the iOS page.
    bundle += pem;
    for (certs::Certificate& cert : rootstores::ParsePEM(pem)) roots.push_back(std::move(cert));
  }
  // Used here for CachePath alone: each copy has to lie under the name where the run looks for
  // that URL. The run is given the same folder and product string.
  rootstores::Fetcher fetcher(stores, false, "VarnholtDravo/bench");
  std::filesystem::create_directories(stores);
  // One archive and, further down, one page stand for every version, so the stores of a platform
  // are filled from the same roots.
  const std::string archive = rootstores::test::TarGz(work, files);
  for (const auto& version : rootstores::AndroidVersions())
    Write(fetcher.CachePath(version.ArchiveURL()), archive);
  const std::string page = rootstores::test::ApplePage(rootstores::test::Fingerprints(roots), {});
  for (const auto& version : rootstores::IOSVersions()) Write(fetcher.CachePath(version.url), page);
  Write(fetcher.CachePath(rootstores::OpenRootsURL()), bundle);
}

}  // namespace

int main() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "bench-certcheck-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  int port = 0;
  // Opened before the variable for the store sources is set, because its port goes into that
  // address. A store fetched from there instead of from a saved copy then shows as a connection
  // here.
  const int stand_in = Listen(port);
  if (stand_in < 0) {
    fmt::print(stderr, "listen on loopback failed\n");
    return 1;
  }
  ::setenv(std::string(rootstores::kSourcesVariable).c_str(),
           ("https://127.0.0.1:" + std::to_string(port)).c_str(), 1);

  const tlsprobe::test::Pki& pki = tlsprobe::test::Certificates();
  std::filesystem::create_directories(dir / "work");
  SaveCopies(dir / "trust-stores", dir / "work", pki.File("root.pem"));

  std::vector<std::unique_ptr<tlsprobe::test::Peer>> servers;
  // The order fixes which hosts get which chain, as host i uses server i % 4. These three are
  // given inter.pem as well as the leaf; the self-signed one added last has no intermediate.
  for (const char* leaf : {"valid", "expired", "wrongname"}) {
    servers.push_back(std::make_unique<tlsprobe::test::Peer>(tlsprobe::test::TlsServer(
        pki.File(std::string(leaf) + ".pem"), pki.File(std::string(leaf) + ".key"),
        {"-cert_chain", pki.File("inter.pem")})));
  }
  servers.push_back(std::make_unique<tlsprobe::test::Peer>(
      tlsprobe::test::TlsServer(pki.File("selfsigned.pem"), pki.File("selfsigned.key"))));

  auto ws = std::make_shared<app::FolderWorkspace>(dir / "space");
  vault::CertSetEntry entry;
  entry.id = certcheck::SetID("bench");
  entry.name = "Bench";
  entry.min_android_api = 24;
  entry.min_ios = "12";
  entry.expiry_warn_days = 30;
  for (int i = 0; i < kHosts; ++i) {
    // The names resolve to loopback through the resolver below, so the port is what leads to a
    // server. Each server gets 25 hosts.
    entry.hosts.push_back(certcheck::Host{"h" + std::to_string(i) + ".test",
                                          servers[static_cast<std::size_t>(i) % 4]->port(), ""});
  }
  if (auto saved = ws->CertSets().Save(base::Context::Background(), "", entry); !saved) {
    fmt::print(stderr, "save the set: {}\n", saved.error().Message());
    return 1;
  }

  // A probe starts with its lookup and ends with its host record.
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> most{0};
  app::CertChecksDeps deps;
  deps.monitoring.product = {.name = "Varnholt Dravo", .version = "bench"};
  deps.monitoring.events = std::make_shared<base::EventHub>();
  deps.monitoring.resolver = [&](std::string_view) -> l10n::Result<std::vector<network::Address>> {
    // Lookups begun less hosts recorded: the 9th lookup with 5 hosts recorded means 4 in flight.
    // The value of finished comes from the progress events handled below.
    const int now = ++started - finished.load();
    // Raises the maximum without a lock. A failed exchange loads the current value into seen, so
    // the loop ends once another thread has stored a figure at least as high.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
  };
  deps.stores_dir = dir / "trust-stores";
  deps.workspace = [ws]() -> l10n::Result<std::shared_ptr<app::CertCheckWorkspace>> { return ws; };
  auto checks = app::NewCertChecks(
      deps, {.prober = nullptr,
             .roots = app::FetchedRootsFactory(deps.stores_dir, "VarnholtDravo/bench")});
  std::mutex mu;
  Clock::time_point last_probe{};
  Clock::time_point ended{};
  const base::Subscription heard = deps.monitoring.events->Subscribe<app::CertCheckProgress>(
      [&](const app::CertCheckProgress& p) {
        std::lock_guard lock(mu);
        // Only a growing count moves last_probe, so it stays at the event that reported the last
        // host; after 99, 100, 100 the third event changes nothing.
        if (p.hosts_done > finished.load()) {
          finished = static_cast<int>(p.hosts_done);
          last_probe = Clock::now();
        }
        if (p.stage == "done" || p.stage == "failed") ended = Clock::now();
      });

  // Comes after the setup, so that memory used and freed while the copies were made does not count
  // towards the peak.
  dravo::bench::ResetPeak();
  const auto start = Clock::now();
  auto snapshot = checks->Run(base::Context::Background(), entry.id);
  const auto total = Clock::now() - start;
  if (!snapshot) {
    fmt::print(stderr, "run: {}\n", snapshot.error().Message());
    return 1;
  }
  const auto ms = [](auto d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  fmt::print("hosts {}, stores 14 + 14 and the open list from saved copies\n", kHosts);
  fmt::print("headline: {}\n", snapshot->headline);
  fmt::print("probes at once, most: {} (limit 4)\n", most.load());
  fmt::print("connections to the store sources: {} (goal 0)\n", Pending(stand_in));
  fmt::print("last probe to saved report: {} ms (goal 3000)\n", ms(ended - last_probe));
  fmt::print("whole run: {} ms\n", ms(total));
  fmt::print("peak resident memory: {:.1f} MiB (goal 200)\n",
             static_cast<double>(dravo::bench::StatusKB("VmHWM:")) / 1024.0);
  checks.reset();
  ws.reset();
  servers.clear();
  ::close(stand_in);
  std::filesystem::remove_all(dir);
  // The goals are printed beside the figures and do not affect the exit code, unlike a step that
  // fails, which returns 1.
  return 0;
}
