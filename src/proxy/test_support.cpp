/*
 * Plays every party of a proxy test: it runs client programs and collects their output, answers
 * requests on a loopback port, and starts the proxy between the two. A request typically goes from
 * Proxy::Curl to the proxy, whose resolver sends ".test" names to loopback, where Origin::Accept
 * passes the connection to Origin::Serve and a handler answers it. The origin stores requests from
 * its own thread and the proxy stores exchanges through its sink, so a mutex guards both lists and
 * readers get copies. Keys comes first in TLS tests, since it makes the certificates that the
 * origin and the proxy options are built from.
 */
#include "proxy/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "domain/traffic/status.h"
#include "platform/certs/authority.h"
#include "platform/certs/issuer.h"
#include "platform/logging/spawn.h"
#include "platform/network/address.h"
#include "proxy/net.h"
#include "testing/files.h"

extern char** environ;

namespace dravo::proxy::test {

// ---- Processes ------------------------------------------------------------------------------

Process::Process(const std::vector<std::string>& argv) {
  int out[2], err[2];
  // O_CLOEXEC keeps these ends out of other programs started meanwhile; a write end inherited
  // there would hold back end of file.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    // Names are compared in lower case, so HTTP_PROXY and https_proxy both go. NO_PROXY goes too,
    // because curl would heed it even with -x and pass the proxy by.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.ends_with("_proxy")) continue;
    env.emplace_back(entry);
  }
  child_.emplace(argv,
                 process::SpawnOptions{.output = out[1], .errors = err[1], .environment = &env});
  ::close(out[1]);
  ::close(err[1]);
  // Only the read ends are kept. With the write ends closed on this side, a read returns 0 once
  // the program and its children have closed theirs.
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Process::~Process() {
  // The program and what it started go before the pipes they may still write to.
  child_.reset();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

// Waits once for either pipe and takes at most one buffer from each that is ready. Both pipes are
// drained together, so a program that fills its error pipe does not block while the caller waits
// for output.
bool Process::ReadSome(int timeout_ms) {
  // poll skips negative descriptors, so a pipe that was already closed needs no case of its own.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int n = ::poll(fds, 2, timeout_ms);
  if (n <= 0) return n == 0;
  bool open = false;
  char buffer[16384];
  for (int i = 0; i < 2; ++i) {
    // A reference, so that setting it to -1 below marks the member itself as closed.
    int& fd = i == 0 ? out_fd_ : err_fd_;
    if (fd < 0) continue;
    // A hangup can arrive with bytes still in the pipe, so it leads to a read as well; the pipe is
    // closed only when the read yields nothing.
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        open = true;
      } else {
        ::close(fd);
        fd = -1;
      }
    } else {
      open = true;
    }
  }
  return open || out_fd_ >= 0 || err_fd_ >= 0;
}

bool Process::WaitFor(std::string_view text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The whole output is searched each time, so text that came earlier or was split over two reads
  // is found. Nothing is consumed: Finish still returns it.
  while (out_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Leaving at zero also keeps a negative timeout from poll, which would wait without end.
    if (left.count() <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return false;
    ReadSome(static_cast<int>(left.count()));
  }
  return true;
}

Ran Process::Finish() {
  Ran ran;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < deadline) {
    // Slices of one second let the loop look at its 60 s deadline even when the program is silent.
    ReadSome(1000);
  }
  if (child_ && child_->started()) {
    // A program that closed its output but does not end is ended: its status stays -1.
    auto status = child_->Wait();
    ran.status = dravo::testing::ExitStatus(status ? *status : child_->Stop(SIGKILL));
  }
  ran.out = out_;
  ran.err = err_;
  return ran;
}

Ran Run(const std::vector<std::string>& argv) { return Process(argv).Finish(); }

// ---- Origin server --------------------------------------------------------------------------

Origin::Origin(std::string tls_chain_pem, std::string tls_key_pem) : acceptor_(io_) {
  // Port 0 lets the system choose a free port, which is read back after the bind. As listen also
  // happens in the constructor, clients can connect as soon as it returns.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  if (!tls_chain_pem.empty()) {
    tls_.emplace(ssl::context::tls_server);
    tls_->use_certificate_chain(asio::buffer(tls_chain_pem));
    tls_->use_private_key(asio::buffer(tls_key_pem), ssl::context::pem);
  }
  // The accept loop is queued before the thread starts: run() returns at once when it finds no
  // work.
  logging::Spawn(io_, Accept());
  thread_ = std::thread([this] { io_.run(); });
}

Origin::~Origin() {
  // An accept is normally still pending, so run() would not return by itself and the join would
  // hang without this stop.
  io_.stop();
  thread_.join();
}

void Origin::Handle(std::string path, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[std::move(path)] = std::move(handler);
}

std::string Origin::URL(std::string_view path, std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_) + std::string(path);
}

std::vector<Received> Origin::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::size_t Origin::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

// Reply(404, "no such page") carries "Content-Length: 12". The extra headers are pasted in as they
// are, so each of their lines must bring its own "\r\n".
std::string Origin::Reply(int status, std::string_view body, std::string_view extra_headers) {
  return "HTTP/1.1 " + std::to_string(status) + " " + traffic::ReasonPhrase(status) + "\r\n" +
         std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

Task<void> Origin::Accept() {
  while (true) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    std::size_t number;
    {
      std::lock_guard lock(mu_);
      // Counted before any TLS handshake, so a connection whose handshake fails still raises
      // connections().
      number = ++connections_;
    }
    logging::Spawn(io_, Serve(std::move(socket), number));
  }
}

Task<std::string> Origin::Exchange::ReadBody() {
  if (!parser_.is_done()) {
    co_await http::async_read(socket_, buffer_, parser_, asio::as_tuple(asio::use_awaitable));
  }
  received_.body = parser_.get().body();
  // The parser adds trailers to the same fields as the head, so names that the head did not have
  // are taken as trailers. A trailer that repeats a head name is not listed.
  for (const auto& field : parser_.get()) {
    std::string name = CanonicalHeaderKey(std::string(field.name_string()));
    if (!received_.header.contains(name)) {
      received_.trailers[name].push_back(std::string(field.value()));
    }
  }
  co_return received_.body;
}

void Origin::Exchange::Record() {
  if (recorded_) return;
  recorded_ = true;
  std::lock_guard lock(origin_.mu_);
  // Stores a copy: a body read after this point would not reach the list, which is why Write
  // records early only when the parser is done.
  origin_.received_.push_back(received_);
}

Task<bool> Origin::Exchange::Write(std::string bytes) {
  // A request without a body is done as soon as its head is read, so it is recorded here even if
  // the handler never calls ReadBody.
  if (parser_.is_done()) Record();
  auto [ec, n] =
      co_await asio::async_write(socket_, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

// Lingering for zero seconds makes the close drop unsent data and send RST instead of FIN. The
// flag then tells Serve to read no further from this socket.
void Origin::Exchange::Reset() {
  ::linger lg{1, 0};
  ::setsockopt(socket_.socket().native_handle(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  error_code ignored;
  socket_.socket().close(ignored);
  reset_ = true;
}

Task<void> Origin::Serve(tcp::socket plain, std::size_t number) {
  AnyStream socket;
  if (tls_) {
    auto stream = std::make_unique<TLSSocket>(std::move(plain), *tls_);
    auto [ec] = co_await stream->async_handshake(ssl::stream_base::server,
                                                 asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    socket = AnyStream(std::move(stream));
  } else {
    socket = AnyStream(std::move(plain));
  }
  // Lives as long as the connection, because a read may already hold the start of the next
  // request; the parser is new for each one.
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    // Beast limits request bodies to 1 MB by default, which would fail large uploads.
    parser.body_limit(boost::none);
    auto [ec, n] = co_await http::async_read_header(socket, buffer, parser,
                                                    asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    Received received;
    received.method = std::string(parser.get().method_string());
    received.target = std::string(parser.get().target());
    received.connection = number;
    for (const auto& field : parser.get()) {
      received.header[CanonicalHeaderKey(std::string(field.name_string()))].push_back(
          std::string(field.value()));
    }
    // Holds references to locals of this loop round, so a handler must not keep the exchange after
    // it finishes.
    Exchange exchange(*this, socket, buffer, parser, received);
    // "/a?x=1" looks up "/a"; without a query the whole target is the path.
    std::string path = received.target.substr(0, received.target.find('?'));
    Handler handler;
    {
      std::lock_guard lock(mu_);
      auto it = handlers_.find(path);
      // Copied for two reasons: a coroutine lambda reads its captures from this object while
      // suspended, even if Handle replaces the entry, and the handler must run unlocked because
      // Record takes the same mutex.
      if (it != handlers_.end()) handler = it->second;
    }
    if (handler) {
      co_await handler(exchange);
    } else if (tls_) {
      co_await exchange.ReadBody();
      co_await exchange.Write(Reply(200, "secure hello"));
    } else {
      co_await exchange.ReadBody();
      co_await exchange.Write(Reply(404, "no such page"));
    }
    // An unread rest of the body would otherwise be parsed as the head of the next request.
    if (!exchange.reset_ && !exchange.close_ && !parser.is_done()) co_await exchange.ReadBody();
    exchange.Record();
    if (exchange.reset_ || exchange.close_ || !parser.keep_alive()) {
      socket.Close();
      co_return;
    }
  }
}

// ---- Proxy under test -----------------------------------------------------------------------

namespace {

l10n::Result<std::vector<network::Address>> TestResolver(std::string_view host) {
  if (host.ends_with(".test") || host == "localhost") {
    return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
  }
  return std::unexpected(l10n::Error::Plain("lookup " + std::string(host) + ": no such host"));
}

}  // namespace

Proxy::Proxy(Options options, Tuning tuning) {
  options.address = options.address.empty() ? "127.0.0.1" : options.address;
  // A caller's own sink replaces this one, and then exchanges() stays empty and WaitForExchange
  // runs into its limit.
  if (!options.sink) {
    options.sink = [this](traffic::Exchange exchange) {
      std::lock_guard lock(mu_);
      exchanges_.push_back(std::move(exchange));
      cv_.notify_all();
    };
  }
  if (!tuning.transport.dial.resolver) tuning.transport.dial.resolver = TestResolver;
  server_ = std::make_unique<Server::Impl>(std::move(options), std::move(tuning));
  auto started = server_->Start();
  // Throwing here skips the destructor body, but the members are still destroyed, server_ first
  // because it is declared last. The sink's mutex and list thus outlive it.
  if (!started) throw std::runtime_error("proxy did not start: " + started.error().Message());
}

Proxy::~Proxy() { server_.reset(); }

int Proxy::port() const {
  std::string address = server_->ListenAddress();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

std::string Proxy::url() const { return "http://" + server_->ListenAddress(); }

std::vector<traffic::Exchange> Proxy::exchanges() const {
  std::lock_guard lock(mu_);
  return exchanges_;
}

std::optional<traffic::Exchange> Proxy::WaitForExchange(std::size_t count,
                                                        std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, limit, [&] { return exchanges_.size() >= count; })) return std::nullopt;
  // Gives exchange number `count`, not the newest: with three stored, a count of 2 returns the
  // second. The count must be at least 1.
  return exchanges_[count - 1];
}

Ran Proxy::Curl(std::vector<std::string> args) const {
  // The caller's arguments come last, so a repeated option such as --max-time overrides the one
  // here. The 20 s stay below the 60 s that Finish allows.
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "20", "-x", url()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

namespace {

namespace fs = std::filesystem;

using dravo::testing::ReadFile;

}  // namespace

// A local root for the proxy and a certificate of the origin's own, each in a file of a temporary
// folder.
Keys::Keys() {
  auto authority = certs::LoadOrCreate(folder_ / "ca");
  if (!authority) throw std::runtime_error(authority.error().Message());
  root_pem_ = authority->certificate_pem();
  auto issuer = certs::Issuer::New(*authority);
  if (!issuer) throw std::runtime_error(issuer.error().Message());
  issuer_ = *issuer;
  // The certificate is self-signed, so it can serve as its own trust root in ProxyOptions, and
  // -nodes leaves the key unencrypted so that it loads without a passphrase.
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
      "-subj /CN=origin.test -addext subjectAltName=DNS:origin.test,DNS:"
      "direct.test -days 2 -keyout " +
      (folder_ / "origin-key.pem").string() + " -out " + (folder_ / "origin.pem").string() +
      " 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  origin_pem_ = ReadFile(folder_ / "origin.pem");
  origin_key_ = ReadFile(folder_ / "origin-key.pem");
  std::ofstream(folder_ / "root.pem") << root_pem_;
  // For clients that meet both kinds of certificate: leaves from the root on intercepted hosts,
  // and the origin's own on direct.test.
  std::ofstream(folder_ / "both.pem") << root_pem_ << origin_pem_;
}

Keys::~Keys() = default;

Options Keys::ProxyOptions() const {
  Options options;
  options.issuer = issuer_;
  options.upstream_tls = TLSClientConfig{origin_pem_};
  options.intercept = [](std::string_view host) { return host != "direct.test"; };
  return options;
}

bool HaveProgram(const std::string& name) {
  // The name becomes part of a shell line, so it must be a plain program name.
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RawExchange(int port, std::string_view bytes, std::chrono::milliseconds limit) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  asio::write(socket, asio::buffer(bytes));
  std::string out;
  // The limit covers reading only; connecting and writing block before it starts and throw on
  // failure. A timeout returns what has arrived, just as a close does.
  auto deadline = std::chrono::steady_clock::now() + limit;
  int fd = socket.native_handle();
  char buffer[16384];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline may pass after the loop's check, and a negative timeout would make poll wait
    // forever, hence the floor of 0.
    if (::poll(&pfd, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Replaces both stream sinks in the options. They hold `recorded` by reference, so it must outlive
// the proxy. Messages of all streams go into one list, while totals keeps only the latest stream.
Options Capturing(Recorded& recorded, Options options) {
  options.capture_streams = true;
  options.stream_sink = [&recorded](traffic::ID, traffic::Stream stream) {
    std::lock_guard lock(recorded.mu);
    recorded.totals = stream;
    recorded.cv.notify_all();
  };
  options.message_sink = [&recorded](traffic::ID, std::vector<traffic::Message> batch) {
    std::lock_guard lock(recorded.mu);
    for (auto& m : batch) recorded.messages.push_back(std::move(m));
    recorded.cv.notify_all();
  };
  return options;
}

}  // namespace dravo::proxy::test
