// Sends through the requester against a loopback server: 2,000 sequential 1 KiB sends beside the
// same transfers made with bare libcurl (a fresh handle each, as the requester does), then 20
// parallel sends of 6 MiB answers with the peak resident memory they add.
//
//   dravo_bench_requester [--sends N]

#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/peak_memory.h"
#include "requester/executor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSmall = 1024;
constexpr std::size_t kLarge = 6 * 1024 * 1024;

// A pool of threads that each accept and serve one connection at a time; answers "/large" with 6
// MiB and anything else with 1 KiB, then closes, since neither client reuses connections.
class Server {
 public:
  Server() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 256);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 32; ++i) workers_.emplace_back([this] { Accept(); });
  }
  ~Server() {
    // Wakes every accept with an error.
    ::shutdown(fd_, SHUT_RDWR);
    workers_.clear();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void Accept() {
    while (true) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      Serve(client);
    }
  }
  static bool WriteAll(int client, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(client, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  static void Serve(int client) {
    std::string request;
    char buffer[16384];
    while (true) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      const std::size_t head = request.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      std::size_t length = 0;
      if (auto at = request.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(request.substr(at + 16));
      }
      if (request.size() >= head + 4 + length) break;
    }
    const bool large = request.find(" /large ") != std::string::npos;
    // One shared answer body: the server's own memory stays out of the figures.
    static const std::string kBody(kLarge, 'x');
    const std::size_t size = large ? kLarge : kSmall;
    const std::string head = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n",
        size);
    if (WriteAll(client, head) && !WriteAll(client, std::string_view(kBody).substr(0, size))) {
      fmt::print(stderr, "server: the answer was cut\n");
    }
    ::close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<std::jthread> workers_;
};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

double BareSend(const std::string& url, const std::string& body) {
  const auto start = Clock::now();
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) fmt::print(stderr, "bare libcurl: {}\n", curl_easy_strerror(code));
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double RequesterSend(const dravo::requester::Executor& executor,
                     const dravo::apiclient::Request& request) {
  const auto start = Clock::now();
  auto result = executor.Execute(dravo::base::Context::Background(), request, {}, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!result || result->exchange.state != dravo::traffic::kStateCompleted) {
    fmt::print(stderr, "requester: send failed\n");
  }
  return ms;
}

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures Of(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

dravo::apiclient::Request Request(std::string url, std::string body) {
  dravo::apiclient::Request request;
  request.method = body.empty() ? "GET" : "POST";
  request.url = std::move(url);
  request.body.mode = "text";
  request.body.text = std::move(body);
  request.settings.timeout_ms = 60000;
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  int sends = 2000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sends") == 0) sends = std::atoi(argv[i + 1]);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Server server;
  const std::string url = fmt::format("http://127.0.0.1:{}/small", server.port());
  const std::string body(kSmall, 'b');
  const dravo::requester::Executor executor("VarnholtDravo/bench");
  const dravo::apiclient::Request small = Request(url, body);

  // Alternating keeps both sides under the same load of the shared machine.
  std::vector<double> bare, requester;
  for (int i = 0; i < 20; ++i) BareSend(url, body), RequesterSend(executor, small);
  for (int i = 0; i < sends; ++i) {
    bare.push_back(BareSend(url, body));
    requester.push_back(RequesterSend(executor, small));
  }
  const Figures b = Of(bare), r = Of(requester);
  fmt::print("{} sequential sends of 1 KiB (request and answer) to a loopback server\n", sends);
  fmt::print("  bare libcurl   median {:.3f} ms   p99 {:.3f} ms\n", b.median, b.p99);
  fmt::print("  requester      median {:.3f} ms   p99 {:.3f} ms\n", r.median, r.p99);
  fmt::print("  overhead       median {:+.3f} ms   p99 {:+.3f} ms   (goal: within 0.3 ms)\n",
             r.median - b.median, r.p99 - b.p99);

  const dravo::apiclient::Request large =
      Request(fmt::format("http://127.0.0.1:{}/large", server.port()), "");
  RequesterSend(executor, large);  // the server's shared body exists before the peak is reset
  dravo::bench::ResetPeak();
  const long before = dravo::bench::StatusKB("VmHWM:");
  {
    std::vector<std::jthread> senders;
    std::atomic<int> truncated = 0;
    for (int i = 0; i < 20; ++i) {
      senders.emplace_back([&] {
        auto result = executor.Execute(dravo::base::Context::Background(), large, {}, nullptr);
        if (result && result->exchange.response && result->exchange.response->truncated) {
          ++truncated;
        }
      });
    }
    senders.clear();
    fmt::print("20 parallel sends of 6 MiB answers without a spool: {} kept 5 MiB\n",
               truncated.load());
  }
  const long peak = dravo::bench::StatusKB("VmHWM:");
  const double added = static_cast<double>(peak - before) / 1024.0;
  fmt::print("  peak resident memory added {:.1f} MiB   (limit: 20 x 5 MiB + 50 MiB = 150 MiB)\n",
             added);
  return 0;
}
