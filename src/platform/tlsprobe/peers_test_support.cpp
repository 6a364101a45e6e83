#include "platform/tlsprobe/peers_test_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "testing/command.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace dravo::tlsprobe::test {

namespace {

constexpr std::string_view kCaConfig = R"([ca]
default_ca = probe_ca
[probe_ca]
database = index.txt
new_certs_dir = .
serial = serial
policy = any
default_md = sha256
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
[inter_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
[leaf_ext]
basicConstraints = CA:false
subjectAltName = $ENV::SAN
)";

Pki MakeCertificates() {
  static testing::TempDir dir;
  const std::string d = testing::Quoted(dir.path().string());
  {
    std::ofstream(dir.path() / "ca.cnf") << kCaConfig;
    std::ofstream(dir.path() / "index.txt");
  }
  // Each leaf: NAME, key type, digest, validity options, SAN.
  std::string script =
      "set -e; cd " + d +
      "; export SAN=DNS:probe.test\n"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 "
      "  -subj '/CN=Probe Test Root' 2>/dev/null\n"
      "openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr "
      "  -subj '/CN=Probe Test Intermediate' 2>/dev/null\n"
      "openssl ca -batch -notext -rand_serial -config ca.cnf -cert root.pem -keyfile root.key "
      "  -extensions inter_ext -days 30 -in inter.csr -out inter.pem 2>/dev/null\n"
      "leaf() { name=$1; bits=$2; md=$3; shift 3;\n"
      "  openssl req -newkey rsa:$bits -nodes -keyout $name.key -out $name.csr "
      "    -subj \"/CN=$SAN_CN\" 2>/dev/null\n"
      "  openssl ca -batch -notext -rand_serial -config ca.cnf -cert inter.pem -keyfile inter.key "
      "    -extensions leaf_ext -md $md \"$@\" -in $name.csr -out $name.pem 2>/dev/null; }\n"
      "export SAN_CN=probe.test\n"
      "leaf valid 2048 sha256 -days 30\n"
      "leaf expired 2048 sha256 -startdate 20200101000000Z -enddate 20210101000000Z\n"
      "leaf future 2048 sha256 -startdate 20990101000000Z -enddate 21000101000000Z\n"
      "leaf sha1 2048 sha1 -days 30\n"
      "leaf rsa1024 1024 sha256 -days 30\n"
      "SAN=DNS:other.test SAN_CN=other.test leaf wrongname 2048 sha256 -days 30\n"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem "
      "  -days 30 -subj '/CN=probe.test' -addext subjectAltName=DNS:probe.test 2>/dev/null\n";
  testing::Ran ran = testing::Shell(script);
  if (ran.status != 0) {
    std::fprintf(stderr, "making test certificates failed:\n%s\n", ran.output.c_str());
    std::abort();
  }
  return Pki{dir.path()};
}

}  // namespace

const Pki& Certificates() {
  static const Pki pki = MakeCertificates();
  return pki;
}

Peer::Peer(std::vector<std::string> argv) : port_(testing::FreePort()) {
  for (std::string& arg : argv) {
    if (auto at = arg.find("{port}"); at != std::string::npos) {
      arg.replace(at, 6, std::to_string(port_));
    }
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("OPENSSL_CONF=")) env.emplace_back(*e);
  }
  child_ = std::make_unique<testing::Child>(argv, process::SpawnOptions{.environment = &env});
  const auto until = std::chrono::steady_clock::now() + testing::kStateDeadline;
  while (child_->started() && !child_->Ended() && std::chrono::steady_clock::now() < until) {
    if (testing::Accepts(port_)) {
      ready_ = true;
      break;
    }
    ::poll(nullptr, 0, 20);
  }
}

Peer::~Peer() = default;

std::vector<std::string> TlsServer(const std::string& cert, const std::string& key,
                                   std::vector<std::string> extra) {
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:{port}",
                                   "-cert",   cert,       "-key",    key,
                                   "-www",    "-quiet"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

RawServer::RawServer(Mode mode, int hold_ms, std::shared_ptr<Gauge> gauge)
    : mode_(mode),
      hold_ms_(hold_ms),
      gauge_(gauge ? std::move(gauge) : std::make_shared<Gauge>()),
      listener_(128) {
  if (mode_ != Mode::kSilent) thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

RawServer::~RawServer() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void RawServer::Serve(std::stop_token stop) {
  struct Held {
    int fd;
    std::chrono::steady_clock::time_point until;
  };
  std::vector<Held> held;
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = held.begin(); it != held.end();) {
      if (it->until <= now) {
        // Counted out before the close: once closed, the prober may start its next
        // probe on another server before this thread runs again.
        --gauge_->open;
        ::close(it->fd);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
    pollfd pfd{listener_.fd(), POLLIN, 0};
    if (::poll(&pfd, 1, 10) <= 0) continue;
    const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    switch (mode_) {
      case Mode::kReset: {
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(client);
        break;
      }
      case Mode::kHold: {
        const int now_open = ++gauge_->open;
        int seen = gauge_->max_open.load();
        while (now_open > seen && !gauge_->max_open.compare_exchange_weak(seen, now_open)) {
        }
        held.push_back({client, now + std::chrono::milliseconds(hold_ms_)});
        break;
      }
      default:
        ::close(client);
    }
  }
  for (const Held& h : held) ::close(h.fd);
}

}  // namespace dravo::tlsprobe::test
