#pragma once

// Peers for the proxy's tests: real client processes (curl), a small origin server on loopback,
// and a proxy under test that collects the exchanges it records.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "domain/traffic/exchange.h"
#include "proxy/net.h"
#include "proxy/server_impl.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

namespace dravo::proxy::test {

using namespace std::chrono_literals;

// ---- Processes ------------------------------------------------------------------------------

struct Ran {
  int status = -1;  // exit status; -1 when the program did not end normally
  std::string out;
  std::string err;
};

// A program started with its output on pipes, without the proxy settings of the environment.
class Process {
 public:
  explicit Process(const std::vector<std::string>& argv);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads standard output until it holds `text`; false when the time ran out or it ended first.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit);
  // Reads to the end and waits for the program.
  Ran Finish();
  const std::string& out() const { return out_; }

 private:
  bool ReadSome(int timeout_ms);

  std::optional<dravo::testing::Child> child_;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

Ran Run(const std::vector<std::string>& argv);

// ---- Origin server --------------------------------------------------------------------------

// One request as the origin received it.
struct Received {
  std::string method;
  std::string target;
  traffic::Header header;  // canonical names
  std::string body;
  traffic::Header trailers;
  std::size_t connection = 0;  // which accepted connection carried it, from 1
};

class Origin {
 public:
  // The conversation on one request: the head was read; the handler reads the body if it wants
  // and writes raw bytes.
  class Exchange {
   public:
    const Received& request() const { return received_; }
    Task<std::string> ReadBody();
    Task<bool> Write(std::string bytes);
    // Ends the connection with a reset.
    void Reset();
    // Closes the connection after this exchange, without reading the rest of the body.
    void Close() { close_ = true; }

   private:
    friend class Origin;
    Exchange(Origin& origin, AnyStream& socket, beast::flat_buffer& buffer,
             http::request_parser<http::string_body>& parser, Received& received)
        : origin_(origin), socket_(socket), buffer_(buffer), parser_(parser), received_(received) {}
    // Keeps the request once: before the answer leaves when its body was read, so a client that
    // has its answer finds the request received.
    void Record();
    Origin& origin_;
    AnyStream& socket_;
    beast::flat_buffer& buffer_;
    http::request_parser<http::string_body>& parser_;
    Received& received_;
    bool close_ = false;
    bool reset_ = false;
    bool recorded_ = false;
  };
  using Handler = std::function<Task<void>(Exchange&)>;

  // TLS with the given certificate chain and key (PEM) when set; a TLS origin answers paths
  // without a handler with "secure hello".
  explicit Origin(std::string tls_chain_pem = {}, std::string tls_key_pem = {});
  ~Origin();

  void Handle(std::string path, Handler handler);
  int port() const { return port_; }
  std::string URL(std::string_view path, std::string_view host = "127.0.0.1") const;
  std::vector<Received> received() const;
  std::size_t connections() const;
  asio::io_context& io() { return io_; }

  // A complete response with a fixed body.
  static std::string Reply(int status, std::string_view body,
                           std::string_view extra_headers = "Content-Type: text/plain\r\n");

 private:
  Task<void> Accept();
  Task<void> Serve(tcp::socket socket, std::size_t number);

  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::optional<ssl::context> tls_;
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Received> received_;
  std::size_t connections_ = 0;
  std::thread thread_;
};

// ---- Proxy under test -----------------------------------------------------------------------

class Proxy {
 public:
  // Hosts named "*.test" resolve to 127.0.0.1 without asking the network; others are unknown.
  explicit Proxy(Options options = {}, Tuning tuning = {});
  ~Proxy();

  Server::Impl& server() { return *server_; }
  int port() const;
  std::string url() const;

  std::vector<traffic::Exchange> exchanges() const;
  // Waits until the sink received `count` exchanges; the last one or none.
  std::optional<traffic::Exchange> WaitForExchange(std::size_t count = 1,
                                                   std::chrono::milliseconds limit = 10s);

  // curl through the proxy, silent but for errors.
  Ran Curl(std::vector<std::string> args) const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<traffic::Exchange> exchanges_;
  std::unique_ptr<Server::Impl> server_;
};

// A local root for the proxy and a certificate of the origin's own (for origin.test and
// direct.test), each in a file of a temporary folder.
// What the proxy handed to its stream and message sinks.
struct Recorded {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<traffic::Message> messages;
  std::optional<traffic::Stream> totals;
};

// `options` with streams captured into `recorded`.
Options Capturing(Recorded& recorded, Options options = {});

class Keys {
 public:
  Keys();
  ~Keys();
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // Leaves from the root; upstream trusts the origin's certificate; direct.test is not
  // intercepted.
  Options ProxyOptions() const;
  std::string root_file() const { return (folder_ / "root.pem").string(); }
  std::string origin_file() const { return (folder_ / "origin.pem").string(); }
  std::string origin_key_file() const { return (folder_ / "origin-key.pem").string(); }
  std::string both_file() const { return (folder_ / "both.pem").string(); }
  const std::string& origin_pem() const { return origin_pem_; }
  const std::string& origin_key() const { return origin_key_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  dravo::testing::TempDir temp_{"dravo-tunnel"};
  std::filesystem::path folder_ = temp_.path();
  std::string root_pem_, origin_pem_, origin_key_;
  std::shared_ptr<certs::Issuer> issuer_;
};

// Whether a program is on the PATH.
bool HaveProgram(const std::string& name);

// A plain TCP client for what curl cannot send: writes the bytes, reads until the server closes
// or the limit passes.
std::string RawExchange(int port, std::string_view bytes, std::chrono::milliseconds limit = 5s);

}  // namespace dravo::proxy::test
