#include "httpserver/listener.h"

#include <algorithm>
#include <cerrno>

#include "platform/logging/spawn.h"

namespace dravo::httpserver {
namespace {

// Shortages that pass: accepting goes on after a pause.
bool Temporary(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec.value() == ENFILE;
}

}  // namespace

struct Listener::Serving {
  explicit Serving(const asio::any_io_executor& loop)
      : executor(loop), acceptor(std::make_shared<tcp::acceptor>(loop)) {}
  asio::any_io_executor executor;
  std::shared_ptr<tcp::acceptor> acceptor;
  std::function<void(error_code)> on_failure;
  std::atomic<bool> stopping{false};

  // The accepting coroutine uses the listener until its last step: Stop waits for that step, so
  // the listener may be destroyed once Stop returns.
  std::mutex ended_mu;
  std::condition_variable ended_cv;
  bool ended = false;
  void End() {
    {
      std::lock_guard lock(ended_mu);
      ended = true;
    }
    ended_cv.notify_all();
  }
};

Listener::Listener(std::vector<asio::any_io_executor> loops, Handler& handler,
                   ServeSettings settings, Prepare prepare)
    : loops_(std::move(loops)),
      handler_(handler),
      settings_(settings),
      prepare_(std::move(prepare)) {}

Listener::Listener(EventLoops& loops, Handler& handler, ServeSettings settings, Prepare prepare)
    : Listener(loops.Executors(), handler, settings, std::move(prepare)) {
  starts_ = &loops;
}

Listener::~Listener() = default;

error_code Listener::Start(const tcp::endpoint& endpoint,
                           std::function<void(error_code)> on_failure) {
  auto serving = std::make_shared<Serving>(loops_.front());
  serving->on_failure = std::move(on_failure);
  tcp::acceptor& acceptor = *serving->acceptor;
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ec;
  tcp::endpoint local = acceptor.local_endpoint(ec);
  {
    std::lock_guard lock(mu_);
    serving_ = serving;
    local_ = local;
  }
  logging::Spawn(serving->executor, Accept(serving));
  return {};
}

tcp::endpoint Listener::LocalEndpoint() const {
  std::lock_guard lock(mu_);
  return local_;
}

Task<void> Listener::Accept(std::shared_ptr<Serving> serving) {
  Duration backoff{};
  while (true) {
    const std::size_t index = next_loop_++ % loops_.size();
    asio::any_io_executor loop = loops_[index];
    auto [ec, socket] =
        co_await serving->acceptor->async_accept(loop, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (serving->stopping || ec == asio::error::operation_aborted) break;
      if (Temporary(ec)) {
        backoff =
            std::min<Duration>(backoff == Duration{} ? std::chrono::milliseconds(5) : backoff * 2,
                               std::chrono::seconds(1));
        co_await Sleep(backoff);
        continue;
      }
      bool current = false;
      {
        std::lock_guard lock(mu_);
        current = serving_ == serving;
      }
      if (current && serving->on_failure) serving->on_failure(ec);
      break;
    }
    backoff = {};
    if (Full()) {
      // Held and slowed requests must not take every descriptor of the process.
      error_code ignored;
      socket.close(ignored);
      continue;
    }
    if (starts_) starts_->Wake(index);
    if (prepare_) {
      auto held = std::make_shared<tcp::socket>(std::move(socket));
      {
        std::lock_guard lock(conns_mu_);
        preparing_.insert(held);
      }
      logging::Spawn(loop, PrepareThenServe(std::move(held), loop, serving));
      continue;
    }
    Register(std::make_shared<ClientConn>(std::move(socket), loop, handler_, settings_), serving);
  }
  serving->End();
}

bool Listener::Full() {
  if (settings_.max_connections == 0) return false;
  std::lock_guard lock(conns_mu_);
  return conns_.size() + preparing_.size() >= settings_.max_connections;
}

Task<void> Listener::PrepareThenServe(std::shared_ptr<tcp::socket> socket,
                                      asio::any_io_executor loop,
                                      std::shared_ptr<Serving> serving) {
  std::string remote = RemoteAddressText(*socket);
  {
    error_code ignored;
    socket->set_option(tcp::no_delay(true), ignored);
  }
  std::optional<Prepared> prepared = co_await prepare_(*socket);
  std::shared_ptr<ClientConn> conn;
  {
    std::lock_guard lock(conns_mu_);
    preparing_.erase(socket);
    conns_cv_.notify_all();
    if (prepared && prepared->stream.valid() && !serving->stopping) {
      conn =
          std::make_shared<ClientConn>(std::move(prepared->stream), std::move(prepared->buffer),
                                       std::move(remote), loop, handler_, settings_, std::nullopt);
      conns_.insert(conn);
    }
  }
  if (!conn) {
    error_code ignored;
    socket->close(ignored);
    co_return;
  }
  logging::SpawnThen(loop, conn->Run(), [this, conn] { Unregister(conn); });
}

void Listener::Register(std::shared_ptr<ClientConn> conn, const std::shared_ptr<Serving>& serving) {
  {
    std::lock_guard lock(conns_mu_);
    conns_.insert(conn);
  }
  logging::SpawnThen(conn->executor(), conn->Run(), [this, conn] { Unregister(conn); });
  if (serving->stopping) conn->Shutdown();
}

void Listener::Unregister(const std::shared_ptr<ClientConn>& conn) {
  std::lock_guard lock(conns_mu_);
  conns_.erase(conn);
  conns_cv_.notify_all();
}

bool Listener::Stop(Duration limit) {
  std::shared_ptr<Serving> serving;
  {
    std::lock_guard lock(mu_);
    serving = std::exchange(serving_, nullptr);
  }
  if (!serving) return true;
  serving->stopping = true;
  asio::post(serving->executor, [acceptor = serving->acceptor] {
    error_code ignored;
    acceptor->close(ignored);
  });
  {
    std::unique_lock lock(serving->ended_mu);
    serving->ended_cv.wait_for(lock, limit, [&] { return serving->ended; });
  }

  std::vector<std::shared_ptr<ClientConn>> open;
  {
    std::lock_guard lock(conns_mu_);
    open.assign(conns_.begin(), conns_.end());
    // A connection still being prepared has no request to finish.
    for (const auto& socket : preparing_) {
      asio::post(socket->get_executor(), [socket] {
        error_code ignored;
        socket->close(ignored);
      });
    }
  }
  for (auto& conn : open) conn->Shutdown();
  open.clear();
  {
    std::unique_lock lock(conns_mu_);
    bool drained =
        conns_cv_.wait_for(lock, limit, [&] { return conns_.empty() && preparing_.empty(); });
    if (!drained) open.assign(conns_.begin(), conns_.end());
  }
  for (auto& conn : open) conn->Close();
  return open.empty();
}

void Listener::DropConnections() {
  std::set<std::shared_ptr<ClientConn>> left;
  {
    std::lock_guard lock(conns_mu_);
    left.swap(conns_);
  }
  left.clear();
}

}  // namespace dravo::httpserver
