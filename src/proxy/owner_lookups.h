#pragma once

// Names the local programs behind client connections (internal). A lookup may read the whole
// connection table, and a client can open connections or streams far faster than that: so each
// connection is looked up at most once, on a thread of its own here rather than in the blocking
// pool that requests share, and lookups of connections that have ended are skipped. A request is
// forwarded while its connection is looked up; its record waits for the answer at most a time
// limit (it then names no program; later requests of the connection get the name).

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "httpserver/client_conn.h"
#include "proxy/net.h"

namespace dravo::proxy {

class OwnerLookups {
 public:
  using Lookup = std::function<std::string(std::string_view client_address)>;
  using Known = std::function<std::optional<std::string>(std::string_view client_address)>;

  // `lookup` may block; `known` answers without waiting, or not at all. No lookup: no names.
  OwnerLookups(Lookup lookup, Known known, Duration limit);
  ~OwnerLookups();
  OwnerLookups(const OwnerLookups&) = delete;
  OwnerLookups& operator=(const OwnerLookups&) = delete;

  // The program of the connection whose record `slot` holds (made here when empty), on the
  // connection's event loop.
  Task<std::string> Name(std::shared_ptr<httpserver::ClientOwner>& slot,
                         const std::string& client_address);
  // Starts the lookup of that connection unless it was asked for before, without waiting; on the
  // connection's event loop. The record, none when there are no lookups.
  std::shared_ptr<httpserver::ClientOwner> Ask(std::shared_ptr<httpserver::ClientOwner>& slot,
                                               const std::string& client_address,
                                               const asio::any_io_executor& executor);
  // Runs `then` with the program's name once the lookup ended (empty after the time limit): at
  // once when the name is known and no record of the connection waits before it, otherwise later
  // on the connection's loop, in the order asked. When the loops go first, `then` runs as they
  // shut down with what is known. On the connection's event loop.
  void WhenNamed(std::shared_ptr<httpserver::ClientOwner> owner,
                 const asio::any_io_executor& executor, std::function<void(std::string)> then);
  // Waits at most `limit` until every `then` of WhenNamed has run; not on an event loop.
  void Drain(Duration limit);
  // Ends the thread; queued lookups are dropped and their requests have long stopped waiting.
  void Stop();

 private:
  struct Pending {
    std::weak_ptr<httpserver::ClientOwner> slot;
    std::string client_address;
    asio::any_io_executor executor;
  };
  void Work(std::stop_token stop);
  struct Waiter;
  Task<void> AwaitName(std::shared_ptr<Waiter> waiter);
  Task<std::string> Wait(std::shared_ptr<httpserver::ClientOwner> owner);

  Lookup lookup_;
  Known known_;
  Duration limit_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::deque<Pending> queue_;
  std::mutex waiting_mu_;
  std::condition_variable waiting_done_;
  int waiting_ = 0;  // WhenNamed calls whose `then` has not run
  std::map<const httpserver::ClientOwner*, int> waiting_for_;  // the same for each connection
  std::jthread worker_;
};

}  // namespace dravo::proxy
