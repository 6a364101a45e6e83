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
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/work_pool.h"
#include "domain/traffic/header.h"
#include "domain/traffic/url.h"
#include "l10n/error.h"
#include "platform/network/address.h"
#include "platform/servertrace/recorder.h"
#include "proxy/dial.h"
#include "proxy/net.h"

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
  bool http2 = false;  // the server chose HTTP/2 in the TLS handshake
  beast::flat_buffer buffer;
  PoolKey key;
  std::string remote_address;
  bool reused = false;
  std::chrono::steady_clock::time_point idle_since;
  const void* home = nullptr;  // the event loop the socket belongs to
};

class HTTP2Client;

class Transport {
 public:
  // `forbidden` is set for the transport of remote clients: their dials go through the guard.
  Transport(base::WorkPool& blocking, TransportSettings settings, ssl::context& tls,
            std::function<bool(const network::Address&)> forbidden);
  ~Transport();

  // An idle connection to the server, those of `loop` (the caller's event loop) first, or a new
  // one on that loop (always new when `fresh`). With `http2` a new TLS connection offers HTTP/2
  // too; otherwise it offers only HTTP/1.1.
  Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Connect(const PoolKey& key,
                                                            RequestContext* context, bool fresh,
                                                            asio::any_io_executor loop,
                                                            bool http2 = false);
  // An HTTP/2 connection to the server on `loop` that takes new streams, if there is one.
  std::shared_ptr<HTTP2Client> TakeHTTP2(const PoolKey& key, const asio::any_io_executor& loop);
  // Keeps a new HTTP/2 connection for the requests to come; false once the transport stopped
  // them (the connection is then not to be used).
  bool AddHTTP2(const PoolKey& key, const std::shared_ptr<HTTP2Client>& client);
  // Closes every HTTP/2 connection, with its streams, and waits at most `limit` until each has
  // stopped; no new one is kept afterwards. Not to be called on an event loop.
  void StopHTTP2(Duration limit);
  // Whether the server may choose HTTP/2: it has not chosen HTTP/1.1 when offered both.
  bool MaySpeakHTTP2(const PoolKey& key) const;
  // Requests to a server that speaks HTTP/2 share one dial per event loop: the first (`leader`)
  // dials and calls EndHTTP2Dial; the others wait for the event and look again.
  std::shared_ptr<Event> JoinHTTP2Dial(const PoolKey& key, const asio::any_io_executor& loop,
                                       bool& leader);
  void EndHTTP2Dial(const PoolKey& key, const asio::any_io_executor& loop);
  // Keeps a connection whose last response was read whole for the next request.
  void Release(std::unique_ptr<UpstreamConn> conn);
  // Closes every idle connection, and those idle for longer than the limit when `expired_only`.
  void CloseIdle(bool expired_only = false);
  std::size_t IdleCount() const;

  const TransportSettings& settings() const { return settings_; }
  base::WorkPool& blocking() { return blocking_; }

 private:
  Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Dial(const PoolKey& key,
                                                         RequestContext* context,
                                                         asio::any_io_executor loop, bool http2);
  std::unique_ptr<UpstreamConn> TakeIdle(const PoolKey& key, const void* home);

  base::WorkPool& blocking_;
  TransportSettings settings_;
  ssl::context& tls_;
  std::function<bool(const network::Address&)> forbidden_;

  // Held for a few instructions by every request of every event loop: it spins rather than
  // sleeps.
  mutable SpinLock mu_;
  std::map<PoolKey, std::deque<std::unique_ptr<UpstreamConn>>> idle_;  // back: most recent
  std::size_t idle_total_ = 0;
  // HTTP/2 connections; each serves the requests of the event loop it was dialled on. A
  // connection keeps itself alive while it runs and closes itself when idle.
  std::map<PoolKey, std::vector<std::weak_ptr<HTTP2Client>>> http2_;
  bool stopped_ = false;
  std::set<PoolKey> http1_servers_;
  std::map<std::pair<PoolKey, const void*>, std::shared_ptr<Event>> http2_dials_;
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

// One request sent upstream and its response, read back in pieces, over HTTP/1.1 or HTTP/2.
class UpstreamExchange {
 public:
  virtual ~UpstreamExchange() = default;
  virtual int status() const = 0;
  virtual int version() const = 0;  // 11, or 20 for HTTP/2
  virtual traffic::Header TakeHeader() = 0;
  // The declared length of the response body, none when it is chunked or ends with the
  // connection.
  virtual std::optional<std::uint64_t> content_length() const = 0;
  // Places up to buffer.size() body bytes; 0 at the end of the body.
  virtual Task<l10n::Result<std::size_t>> ReadBody(std::span<char> buffer) = 0;
  virtual bool BodyDone() const = 0;
  virtual const traffic::Header& trailers() const = 0;
  // Ends the exchange: the connection is kept for the next request when nothing went wrong.
  // Waits for the upload to stop.
  virtual Task<void> Finish() = 0;
};

// Writes the request (the body streams in the background, beside the response) and reads the
// response head: over HTTP/2 when the server chose it for TLS, else over HTTP/1.1.
Task<l10n::Result<std::shared_ptr<UpstreamExchange>>> SendUpstream(Transport& transport,
                                                                   const OutgoingRequest& request,
                                                                   RequestContext& context);

// One request on one HTTP/1.1 upstream connection.
class UpstreamCall final : public UpstreamExchange,
                           public std::enable_shared_from_this<UpstreamCall> {
 public:
  ~UpstreamCall() override;

  int status() const override { return parser_->status; }
  int version() const override { return parser_->version; }
  const traffic::Header& header() const { return parser_->header; }
  traffic::Header TakeHeader() override { return std::move(parser_->header); }
  const std::string& remote_address() const { return conn_->remote_address; }
  std::optional<std::uint64_t> content_length() const override;

  Task<l10n::Result<std::size_t>> ReadBody(std::span<char> buffer) override;
  bool BodyDone() const override { return parser_->is_done(); }
  const traffic::Header& trailers() const override { return parser_->trailers; }

  // Set once the request body was sent whole, given up or cut off.
  Event& upload_done() { return upload_done_; }
  bool upload_complete() const { return upload_complete_; }

  // Ends the call: the connection goes back to the pool when its response was read whole and
  // nothing else went wrong, else it is closed. Waits for the upload to stop.
  Task<void> Finish() override;

  UpstreamCall(Transport& transport, std::unique_ptr<UpstreamConn> conn, OutgoingRequest request,
               RequestContext& context, const asio::any_io_executor& executor);

 private:
  friend Task<l10n::Result<std::shared_ptr<UpstreamExchange>>> SendUpstream(Transport&,
                                                                            const OutgoingRequest&,
                                                                            RequestContext&);
  Task<l10n::Result<void>> Exchange();
  Task<error_code> ReadHead();
  Task<void> Upload();
  // Whether the next body read finds bytes that have already arrived in the socket (bytes in
  // the buffer may be a part that needs more).
  bool Readable();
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
  bool broken_ = false;                    // the connection may not carry another request
  std::optional<l10n::Error> body_error_;  // a body read failed after placing bytes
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
