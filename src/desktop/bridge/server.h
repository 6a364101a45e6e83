#pragma once

// The server behind Bridge (internal): the HTTP side that serves the front end's files
// (assets.cpp), one WebSocket session per page (session.cpp), the calls each session runs on the
// worker pool and the messages that answer them (calls.cpp), and the lifecycle (bridge.cpp).

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/json.h"
#include "base/work_pool.h"
#include "desktop/bridge/access.h"
#include "desktop/bridge/bridge.h"
#include "desktop/bridge/transfers.h"

namespace dravo::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = base::json;
using tcp = asio::ip::tcp;
template <class T = void>
using Task = asio::awaitable<T>;

inline constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

inline constexpr std::size_t kMaxMessage = 64 << 20;  // one call with its arguments
// Unsent messages of one page; a page that stops reading is dropped rather than held in memory.
inline constexpr std::size_t kMaxQueued = 256 << 20;
inline constexpr std::size_t kMaxCallId = 128;
inline constexpr std::size_t kMaxHeader = 16 << 10;
inline constexpr std::size_t kMaxRequestBody = 16 << 10;  // pages only GET
inline constexpr auto kIdleTimeout = std::chrono::seconds(60);

// Flags of an error reply that the front end tells apart from failures of the method itself.
enum ErrorFlags : unsigned { kNoFlags = 0, kCanceled = 1, kUnknownMethod = 2 };

// The reply of a call that returned `result` (JSON; empty for none); none when it is not JSON.
std::optional<std::string> ResultMessage(std::string_view id, std::string_view result);
// The reply of a failed call; `detail` is the error marshaller's JSON.
std::string ErrorMessage(std::string_view id, const l10n::Error& error, unsigned flags,
                         const std::optional<std::string>& detail);

class Session;

struct Bridge::Impl {
  Impl(Binding b, Options o)
      : binding(std::move(b)),
        options(std::move(o)),
        acceptor(ioc),
        pool(static_cast<std::size_t>(std::max(1, options.workers))) {
    for (const auto& file : options.assets) assets.emplace(std::string(file.name), file.data);
  }

  Task<> Accept();
  Task<> Serve(tcp::socket socket);
  // A request to a one-time address (transfers_serve.cpp), its header read; false when the
  // connection is to end.
  Task<bool> Transfer(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                      http::request_parser<http::empty_body>& head, const Verdict& verdict);
  http::response<http::span_body<const char>> Respond(const http::request<http::string_body>& req,
                                                      const Verdict& verdict) const;
  // Runs a handler on the worker pool, or a long one on a thread of its own, and hands its reply
  // back to the session on the I/O thread.
  void Run(std::weak_ptr<Session> session, std::string id, const Method* method, std::string args,
           std::stop_source stop);
  void Execute(std::weak_ptr<Session> session, std::string id, const Method* method,
               std::string_view args, std::stop_source stop);
  void StartLong(std::function<void()> call);
  // Returns once every long call has returned.
  void WaitLong();
  std::string FailureMessage(std::string_view id, const l10n::Error& error) const;
  // Closes the listener and every page, which cancels their calls; once.
  void CloseSessions();
  // Whether every handler returned before `deadline`.
  bool Settle(std::chrono::steady_clock::time_point deadline);
  void Stop();

  const Binding binding;
  const Options options;
  std::map<std::string, std::string_view, std::less<>> assets;
  std::optional<Access> access;
  std::uint16_t port = 0;

  // Run by one thread, so the sessions and their queues need no lock.
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  tcp::acceptor acceptor;
  // Open pages; touched on the I/O thread only.
  std::set<Session*> sessions;
  // Their number, read from any thread.
  std::atomic<int> connected{0};
  base::WorkPool pool;
  // Threads of long calls: running, and finished but not yet joined.
  std::mutex long_mu;
  std::condition_variable long_idle;
  std::list<std::jthread> long_calls;
  std::list<std::jthread> long_done;
  // Handlers queued or running, on the pool and on threads of their own.
  std::mutex calls_mu;
  std::condition_variable calls_idle;
  int calls = 0;
  std::jthread io_thread;
  bool sessions_closed = false;
  bool stopped = false;
};

// One page's WebSocket: reads calls and cancellations, writes replies and events in order.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Bridge::Impl& bridge, beast::tcp_stream stream)
      : bridge_(bridge), ws_(stream.release_socket()), nudge_(ws_.get_executor()) {}

  // Accepts the upgrade, then reads the page's messages until the connection ends.
  Task<> Run(http::request<http::string_body> request);
  // Queues a message for the page; a page too far behind is dropped.
  void Send(std::string message);
  // The reply of a finished handler, unless the call was cancelled meanwhile.
  void Finish(const std::string& id, const std::stop_source& stop, std::string message);
  // Cancels the page's calls and closes its connection.
  void Close();

 private:
  // Completes the upgrade; false when the page went away meanwhile.
  Task<bool> Accept(http::request<http::string_body> request);
  Task<> Write();
  // One message of the page: a call or a cancellation (calls.cpp).
  void Handle(std::string_view text);
  void Call(std::string id, const json::Node& root);
  void Cancel(const std::string& id);

  Bridge::Impl& bridge_;
  // On the bare socket: the WebSocket stream keeps its own timers, and the timed stream's layer
  // would double the code every operation instantiates.
  websocket::stream<tcp::socket> ws_;
  asio::steady_timer nudge_;
  std::deque<std::string> out_;
  std::size_t queued_ = 0;
  bool closed_ = false;
  std::unordered_map<std::string, std::stop_source> pending_;
};

}  // namespace dravo::bridge
