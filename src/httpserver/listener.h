#pragma once

// Accepts the connections of one listening address and serves each with a ClientConn on one of
// the given event loops, in turn; stops gracefully. The owner keeps the loops: a connection and
// everything it starts run on the loop that accepted it.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "httpserver/async_util.h"
#include "httpserver/client_conn.h"
#include "httpserver/event_loops.h"
#include "httpserver/net.h"

namespace dravo::httpserver {

// An accepted connection made ready to serve: TLS or plain, with the bytes already read from it.
struct Prepared {
  AnyStream stream;
  beast::flat_buffer buffer;
};
// Makes an accepted socket ready on its loop (a look at its first byte, a TLS handshake); none
// closes it. The socket stays the caller's until the stream takes it over.
using Prepare = std::function<Task<std::optional<Prepared>>(tcp::socket& socket)>;

class Listener {
 public:
  // The first loop also runs the accepting. With `prepare`, each connection is prepared before
  // it is served; a stop closes the ones still being prepared.
  Listener(std::vector<asio::any_io_executor> loops, Handler& handler, ServeSettings settings,
           Prepare prepare = nullptr);
  // On a server's loops, each of which starts when it is handed its first connection.
  Listener(EventLoops& loops, Handler& handler, ServeSettings settings, Prepare prepare = nullptr);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Binds and listens on `endpoint`; `on_failure` is told when accepting later ends with an
  // error that is neither a stop nor a passing shortage.
  error_code Start(const tcp::endpoint& endpoint, std::function<void(error_code)> on_failure);
  // The address bound by the last Start.
  tcp::endpoint LocalEndpoint() const;
  // Stops accepting. Connections waiting for a request close now, the others after their
  // response, within `limit`; then every connection left is closed at once. False when some
  // had to be closed so.
  bool Stop(Duration limit);
  // Once the loops have dropped their pending coroutines: lets go of the connections that had no
  // turn to leave the set, which hold sockets and timers of the loops.
  void DropConnections();

 private:
  struct Serving;

  Task<void> Accept(std::shared_ptr<Serving> serving);
  Task<void> PrepareThenServe(std::shared_ptr<tcp::socket> socket, asio::any_io_executor loop,
                              std::shared_ptr<Serving> serving);
  bool Full();
  void Register(std::shared_ptr<ClientConn> conn, const std::shared_ptr<Serving>& serving);
  void Unregister(const std::shared_ptr<ClientConn>& conn);

  std::vector<asio::any_io_executor> loops_;
  EventLoops* starts_ = nullptr;
  Handler& handler_;
  ServeSettings settings_;
  std::atomic<std::size_t> next_loop_{0};

  mutable std::mutex mu_;
  std::shared_ptr<Serving> serving_;
  tcp::endpoint local_;

  std::mutex conns_mu_;
  std::condition_variable conns_cv_;
  std::set<std::shared_ptr<ClientConn>> conns_;
  std::set<std::shared_ptr<tcp::socket>> preparing_;
  Prepare prepare_;
};

}  // namespace dravo::httpserver
