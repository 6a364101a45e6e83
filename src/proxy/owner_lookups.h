#pragma once

// Names the local programs behind client connections (internal). A lookup may read the whole
// connection table, and a client can open connections or streams far faster than that: so each
// connection is looked up at most once, on a thread of its own here rather than in the blocking
// pool that requests share, lookups of connections that have ended are skipped, and a request
// waits for the answer at most a time limit (its record then names no program; later requests of
// the connection get the name).

#include <condition_variable>
#include <deque>
#include <functional>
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
  // Ends the thread; queued lookups are dropped and their requests have long stopped waiting.
  void Stop();

 private:
  struct Pending {
    std::weak_ptr<httpserver::ClientOwner> slot;
    std::string client_address;
    asio::any_io_executor executor;
  };
  void Work(std::stop_token stop);

  Lookup lookup_;
  Known known_;
  Duration limit_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::deque<Pending> queue_;
  std::jthread worker_;
};

}  // namespace dravo::proxy
