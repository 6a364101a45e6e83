#pragma once

// The upstream side of forwarding (internal): pools of idle HTTP/1.1 connections per server, and
// one request sent over such a connection with its response read back in pieces.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/traffic/header.h"
#include "domain/traffic/url.h"
#include "l10n/error.h"
#include "platform/network/address.h"
#include "platform/servertrace/recorder.h"
#include "proxy/any_stream.h"
#include "proxy/async_util.h"
#include "proxy/body_source.h"
#include "proxy/dial.h"
#include "proxy/http1.h"
#include "proxy/net.h"
#include "proxy/request_context.h"

namespace dravo::proxy {

struct TransportSettings {
  DialSettings dial;
  Duration tls_handshake = std::chrono::seconds(15);
  std::size_t max_idle = 256;
  std::size_t max_idle_per_host = 16;
  Duration idle_timeout = std::chrono::seconds(90);
  Duration response_header = std::chrono::seconds(120);
  Duration expect_continue = std::chrono::seconds(1);
};

struct PoolKey {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, without brackets
  std::string port;
  friend auto operator<=>(const PoolKey&, const PoolKey&) = default;
};

struct UpstreamConn {
  AnyStream stream;
  beast::flat_buffer buffer;
  PoolKey key;
  std::string remote_address;
  bool reused = false;
  std::chrono::steady_clock::time_point idle_since;
  const void* home = nullptr;  // the event loop the socket belongs to
};

class Transport {
 public:
  // `forbidden` is set for the transport of remote clients: their dials go through the guard.
  Transport(asio::thread_pool& blocking, TransportSettings settings, ssl::context& tls,
            std::function<bool(const network::Address&)> forbidden);
  ~Transport();

  // An idle connection to the server, those of `loop` (the caller's event loop) first, or a new
  // one on that loop (always new when `fresh`).
  Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Connect(const PoolKey& key,
                                                            RequestContext* context, bool fresh,
                                                            asio::any_io_executor loop);
  // Keeps a connection whose last response was read whole for the next request.
  void Release(std::unique_ptr<UpstreamConn> conn);
  // Closes every idle connection, and those idle for longer than the limit when `expired_only`.
  void CloseIdle(bool expired_only = false);
  std::size_t IdleCount() const;

  const TransportSettings& settings() const { return settings_; }
  asio::thread_pool& blocking() { return blocking_; }

 private:
  Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Dial(const PoolKey& key,
                                                         RequestContext* context,
                                                         asio::any_io_executor loop);
  std::unique_ptr<UpstreamConn> TakeIdle(const PoolKey& key, const void* home);

  asio::thread_pool& blocking_;
  TransportSettings settings_;
  ssl::context& tls_;
  std::function<bool(const network::Address&)> forbidden_;

  // Held for a few instructions by every request of every event loop: it spins rather than
  // sleeps.
  mutable SpinLock mu_;
  std::map<PoolKey, std::deque<std::unique_ptr<UpstreamConn>>> idle_;  // back: most recent
  std::size_t idle_total_ = 0;
};

// The request as it goes upstream.
struct OutgoingRequest {
  std::string method;
  PoolKey server;
  std::string request_uri;                     // origin form
  std::string host;                            // the Host header
  traffic::Header header;                      // without hop-by-hop and framing headers
  BodySource* body = nullptr;                  // none: no body
  std::optional<std::int64_t> content_length;  // with a body: declared, else sent chunked
  bool expect_continue = false;
  // Learns the remote address of the connection used, also when the exchange then fails.
  servertrace::Recorder* trace = nullptr;
  // Times the wait for the response head; a limit of the call's own when none.
  Deadline* deadline = nullptr;
};

// One request on one upstream connection: Send writes it (the body streams in the background,
// beside the response) and reads the response head; the body is then read in pieces.
class UpstreamCall : public std::enable_shared_from_this<UpstreamCall> {
 public:
  static Task<l10n::Result<std::shared_ptr<UpstreamCall>>> Send(Transport& transport,
                                                                const OutgoingRequest& request,
                                                                RequestContext& context);
  ~UpstreamCall();

  int status() const { return parser_->status; }
  int version() const { return parser_->version; }
  const traffic::Header& header() const { return parser_->header; }
  traffic::Header TakeHeader() { return std::move(parser_->header); }
  const std::string& remote_address() const { return conn_->remote_address; }
  // The declared length of the response body, none when it is chunked or ends with the
  // connection.
  std::optional<std::uint64_t> content_length() const;

  // Places up to buffer.size() body bytes; 0 at the end of the body.
  Task<l10n::Result<std::size_t>> ReadBody(std::span<char> buffer);
  bool BodyDone() const { return parser_->is_done(); }
  const traffic::Header& trailers() const { return parser_->trailers; }

  // Set once the request body was sent whole, given up or cut off.
  Event& upload_done() { return upload_done_; }
  bool upload_complete() const { return upload_complete_; }
  // Stops sending the request body: the connection will not be reused.
  void StopUpload();

  // Ends the call: the connection goes back to the pool when its response was read whole and
  // nothing else went wrong, else it is closed. Waits for the upload to stop.
  Task<void> Finish();

  UpstreamCall(Transport& transport, std::unique_ptr<UpstreamConn> conn, OutgoingRequest request,
               RequestContext& context, const asio::any_io_executor& executor);

 private:
  Task<l10n::Result<void>> Exchange();
  Task<error_code> ReadHead();
  Task<void> Upload();
  // The wait for the response head is timed once the request was sent.
  void ArmHeadLimit();
  void DisarmHeadLimit();
  l10n::Error ErrorOf(const error_code& ec, std::string_view op);

  Transport& transport_;
  std::unique_ptr<UpstreamConn> conn_;
  OutgoingRequest request_;
  RequestContext& context_;
  RequestContext::Registration cancel_;
  std::optional<ResponseParser> parser_;
  Event upload_done_;
  Event continue_;    // the server said 100 Continue
  Event final_head_;  // a final response head arrived
  bool upload_complete_ = false;
  bool upload_stopped_ = false;
  bool broken_ = false;  // the connection may not carry another request
  bool got_response_bytes_ = false;
  std::optional<l10n::Error> upload_error_;
  bool finished_ = false;
  std::string upload_head_;
  bool awaiting_head_ = false;
  bool head_timed_out_ = false;
  std::optional<Deadline> own_deadline_;
  Deadline* head_limit_ = nullptr;
  asio::any_io_executor upload_done_executor_;
};

}  // namespace dravo::proxy
