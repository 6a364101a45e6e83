// A client on another machine, played by a network namespace behind a veth pair: it may use the
// proxy to reach the network, but not this computer's own addresses.

#include <gtest/gtest.h>
#include <unistd.h>

#include "proxy/test_support.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Addresses from the benchmarking range, on a link that exists only for the test.
constexpr std::string_view kSubnet = "198.18.77.";
constexpr std::string_view kHostAddress = "198.18.77.1";
constexpr std::string_view kDeviceAddress = "198.18.77.2";

class Namespace {
 public:
  Namespace() {
    // Never on top of a network this computer really uses.
    Ran addresses = test::Run({"ip", "-4", "-o", "addr", "show"});
    if (addresses.status != 0 || addresses.out.find(kSubnet) != std::string::npos) {
      error_ = "the test subnet is in use or the addresses cannot be read";
      return;
    }
    std::string id = std::to_string(::getpid() % 100000);
    name_ = "dravo-" + id;
    host_link_ = "dvh" + id;
    std::string device_link = "dvn" + id;
    std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", name_},
        {"ip", "link", "add", host_link_, "type", "veth", "peer", "name", device_link},
        {"ip", "link", "set", device_link, "netns", name_},
        {"ip", "addr", "add", std::string(kHostAddress) + "/24", "dev", host_link_},
        {"ip", "link", "set", host_link_, "up"},
        {"ip", "netns", "exec", name_, "ip", "addr", "add", std::string(kDeviceAddress) + "/24",
         "dev", device_link},
        {"ip", "netns", "exec", name_, "ip", "link", "set", device_link, "up"},
        {"ip", "netns", "exec", name_, "ip", "link", "set", "lo", "up"},
    };
    for (const auto& step : steps) {
      Ran ran = test::Run(step);
      if (ran.status != 0) {
        error_ = step[0] + " " + step[1] + " " + step[2] + ": " + ran.err;
        return;
      }
    }
    ready_ = true;
  }
  ~Namespace() {
    if (name_.empty()) return;
    Ran ran = test::Run({"ip", "netns", "del", name_});
    if (ran.status != 0) ADD_FAILURE() << "ip netns del " << name_ << ": " << ran.err;
    test::Run({"ip", "link", "del", host_link_});
  }
  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }

  // A Python script inside the namespace, with its arguments.
  Ran Python(const std::string& script, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"ip", "netns", "exec", name_, "python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv);
  }

  // curl inside the namespace, through the proxy (through a CONNECT tunnel with `tunnel`).
  Ran Curl(const std::string& proxy, const std::string& url, bool tunnel = false) const {
    std::vector<std::string> argv = {"ip",  "netns",      "exec", name_, "curl",
                                     "-sS", "--max-time", "10",   "-w",  " %{http_code}"};
    if (tunnel) argv.push_back("-p");
    argv.insert(argv.end(), {"-x", proxy, url});
    return test::Run(argv);
  }

 private:
  std::string name_;
  std::string host_link_;
  bool ready_ = false;
  std::string error_;
};

TEST(RemoteClient, MayNotReachThisComputerThroughTheProxy) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Namespace device;
  if (!device.ready()) GTEST_SKIP() << "no network namespace here: " << device.error();

  Origin origin;
  origin.Handle("/", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.Write(Origin::Reply(200, "inside"));
  });
  Options options;
  options.address = std::string(kHostAddress);
  Proxy proxy(options);
  std::string proxy_url = proxy.url();
  std::string port = std::to_string(origin.port());

  const std::string refused =
      "Varnholt Dravo: devices on the network can’t reach this computer’s addresses through "
      "the proxy\n 403";
  for (std::string host : std::vector<std::string>{"127.0.0.1", "localhost", "api.localhost",
                                                   "[::1]", std::string(kHostAddress)}) {
    SCOPED_TRACE(host);
    Ran ran = device.Curl(proxy_url, "http://" + host + ":" + port + "/");
    EXPECT_EQ(ran.out, refused) << ran.err;
  }
  // A name is judged where it is dialled: this one resolves to the loopback. It gets the same
  // answer as the address, plainly and as the Host of a request inside a tunnel, and like the
  // address it leaves no record.
  for (bool tunnel : {false, true}) {
    SCOPED_TRACE(tunnel ? "inside a tunnel" : "plain");
    Ran ran = device.Curl(proxy_url, "http://origin.test:" + port + "/", tunnel);
    EXPECT_EQ(ran.out, refused) << ran.err;
  }
  // A WebSocket upgrade to that name is refused alike, also without a record.
  Ran upgrade = device.Python(
      "import socket,sys\n"
      "host, port = sys.argv[1], int(sys.argv[2])\n"
      "s = socket.create_connection((host, port), timeout=10)\n"
      "s.sendall(('GET http://origin.test:' + sys.argv[3] + '/ HTTP/1.1\\r\\nHost: origin.test:' +"
      " sys.argv[3] + '\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n'"
      " 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n')"
      ".encode())\n"
      "print(s.makefile('rb').readline().decode().strip())\n",
      {std::string(kHostAddress), std::to_string(proxy.port()), port});
  EXPECT_EQ(upgrade.out, "HTTP/1.1 403 Forbidden\n") << upgrade.err;
  EXPECT_FALSE(proxy.WaitForExchange(1, 500ms));
  EXPECT_EQ(origin.connections(), 0u);
}

}  // namespace
}  // namespace dravo::proxy
