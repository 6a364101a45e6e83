#include "mockserver/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "platform/certs/authority.h"
#include "platform/truststore/command.h"

namespace dravo::mockserver::test {

namespace fs = std::filesystem;

Ran RunTool(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  auto started = std::chrono::steady_clock::now();
  auto result = truststore::RunCommand(argv, {}, started + limit);
  Ran ran{result.exit_status.value_or(-1), result.output};
  ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return ran;
}

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

mocks::Endpoint Endpoint(std::string id, std::string method, std::string path, int status,
                         std::vector<mocks::Header> headers) {
  mocks::Endpoint endpoint;
  endpoint.id = id;
  endpoint.name = "endpoint " + id;
  endpoint.enabled = true;
  endpoint.match.method = std::move(method);
  endpoint.match.path = std::move(path);
  endpoint.response.status = status;
  endpoint.response.headers = std::move(headers);
  return endpoint;
}

Fixture::Fixture() {
  auto authority = certs::LoadOrCreate(folder_ / "ca");
  if (!authority) throw std::runtime_error(authority.error().Message());
  root_pem_ = authority->certificate_pem();
  std::ofstream(folder_ / "root.pem") << root_pem_;
  auto issuer = certs::Issuer::New(*authority);
  if (!issuer) throw std::runtime_error(issuer.error().Message());
  issuer_ = *issuer;
  definition_ = mocks::NewServer("s", "Server", 9091);
}

Fixture::~Fixture() {
  if (server_) (void)server_->Stop();
  server_.reset();
}

void Fixture::Add(mocks::Endpoint endpoint, std::string body) {
  if (!body.empty()) {
    fs::path file = folder_ / ("body-" + endpoint.id);
    std::ofstream(file, std::ios::binary) << body;
    endpoint.response.body_file = file.string();
  }
  std::lock_guard lock(definition_mu_);
  definition_.endpoints.push_back(std::move(endpoint));
}

Options Fixture::MakeOptions() {
  Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.keep_body = 1 << 20;
  options.respond = [this](const mocks::Request& request) -> l10n::Result<Reply> {
    std::lock_guard lock(definition_mu_);
    if (auto rule = definition_.Respond(request)) {
      Reply reply{.id = rule->id,
                  .name = rule->name,
                  .method = rule->match.method,
                  .status = rule->response.status,
                  .headers = rule->response.headers,
                  .open = nullptr,
                  .delay = std::chrono::milliseconds(rule->response.delay_ms)};
      if (!rule->response.body_file.empty()) reply.open = FileBody(rule->response.body_file);
      return reply;
    }
    if (auto unmatched = definition_.Unmatched(request)) {
      return std::unexpected(Miss(std::move(*unmatched)));
    }
    return std::unexpected(kNoMatchingMock);
  };
  options.on_hit = [this](const Hit& hit) {
    std::lock_guard lock(mu_);
    hits_.push_back(hit);
    cv_.notify_all();
  };
  options.certificates = [issuer = issuer_](const std::vector<std::string>& names) {
    return issuer->ForNames(names);
  };
  options.local_names = {"localhost"};
  return options;
}

Server& Fixture::Start(Options options) {
  if (server_) (void)server_->Stop();
  server_ = std::make_unique<Server>(std::move(options));
  auto started = server_->Start();
  if (!started) throw std::runtime_error(started.error().Message());
  return *server_;
}

int Fixture::port() const { return server_ ? server_->Port() : 0; }

std::string Fixture::URL(std::string_view path, bool tls) const {
  return std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port()) +
         std::string(path);
}

Ran Fixture::Curl(std::vector<std::string> args) const {
  std::vector<std::string> argv = {"curl", "-sS", "--noproxy", "*", "--cacert", root_file()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv);
}

std::vector<Hit> Fixture::WaitForHits(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, limit, [&] { return hits_.size() >= count; });
  return hits_;
}

std::vector<Hit> Fixture::hits() {
  std::lock_guard lock(mu_);
  return hits_;
}

std::string Fixture::Raw(std::string_view bytes, std::chrono::milliseconds limit) const {
  std::vector<Arrival> ignored;
  return Raw(bytes, limit, ignored);
}

std::string Fixture::Raw(std::string_view bytes, std::chrono::milliseconds limit,
                         std::vector<Arrival>& arrivals) const {
  int fd = ConnectLoopback(port());
  std::string got;
  if (fd >= 0) {
    (void)!::write(fd, bytes.data(), bytes.size());
    auto sent = std::chrono::steady_clock::now();
    auto deadline = sent + limit;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[16384];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      arrivals.push_back({std::chrono::steady_clock::now() - sent, static_cast<std::size_t>(n)});
    }
    ::close(fd);
  }
  return got;
}

}  // namespace dravo::mockserver::test
