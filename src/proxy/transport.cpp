#include "proxy/transport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/scope_guard.h"
#include "httpserver/body_read_limit.h"
#include "platform/logging/spawn.h"
#include "proxy/http2_upstream.h"
#include "proxy/net.h"
#include "proxy/upstream_error.h"

namespace dravo::proxy {
namespace {

constexpr std::size_t kUploadBuffer = 32 * 1024;
constexpr std::size_t kBodyReadRoom = 64 * 1024;
constexpr std::size_t kIdleBufferLimit = 16 * 1024;

// An idle connection that the server closed, or that holds bytes nobody asked for, cannot carry
// another request.
bool StillUsable(UpstreamConn& conn) {
  char byte;
  ssize_t n = ::recv(conn.stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return false;
  if (n > 0) return false;
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

const void* HomeOf(const asio::any_io_executor& loop) {
  return &asio::query(loop, asio::execution::context);
}

// Moves a plain idle connection of another loop onto `loop`: left there, every read would
// complete on that loop and each piece of a body would cross threads, which costs a large body
// more than half its speed. A TLS connection keeps its loop (its session cannot be moved). False
// when the socket was lost on the way and the connection is unusable.
bool MoveToLoop(UpstreamConn& conn, const asio::any_io_executor& loop) {
  const void* home = HomeOf(loop);
  if (conn.home == home || conn.stream.tls()) return true;
  tcp::socket& old = conn.stream.socket();
  error_code ec;
  const auto protocol = old.local_endpoint(ec).protocol();
  if (ec) return false;
  const int fd = old.release(ec);
  if (ec) return false;
  tcp::socket moved(loop);
  moved.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return false;
  }
  conn.stream = AnyStream(std::move(moved));
  conn.stream.AckAtOnce();
  conn.home = home;
  return true;
}

}  // namespace

Transport::Transport(base::WorkPool& blocking, TransportSettings settings, ssl::context& tls,
                     std::function<bool(const network::Address&)> forbidden)
    : blocking_(blocking),
      settings_(std::move(settings)),
      tls_(tls),
      forbidden_(std::move(forbidden)) {}

Transport::~Transport() { CloseIdle(); }

std::unique_ptr<UpstreamConn> Transport::TakeIdle(const PoolKey& key, const void* home) {
  auto now = std::chrono::steady_clock::now();
  while (true) {
    std::unique_ptr<UpstreamConn> conn;
    {
      std::lock_guard lock(mu_);
      auto it = idle_.find(key);
      if (it == idle_.end() || it->second.empty()) return nullptr;
      auto& list = it->second;
      // Connections of the caller's own loop first: their completions need no other thread.
      auto at =
          std::find_if(list.rbegin(), list.rend(), [&](const auto& c) { return c->home == home; });
      auto chosen = at == list.rend() ? std::prev(list.end()) : std::prev(at.base());
      conn = std::move(*chosen);
      list.erase(chosen);
      --idle_total_;
    }
    // Checked outside the lock: it asks the socket.
    if (now - conn->idle_since < settings_.idle_timeout && StillUsable(*conn)) return conn;
    conn->stream.Close();
  }
}

Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Transport::Connect(const PoolKey& key,
                                                                     RequestContext* context,
                                                                     bool fresh,
                                                                     asio::any_io_executor loop,
                                                                     bool http2) {
  if (!fresh) {
    if (auto conn = TakeIdle(key, HomeOf(loop)); conn && MoveToLoop(*conn, loop)) {
      conn->reused = true;
      co_return conn;
    }
  }
  co_return co_await Dial(key, context, loop, http2);
}

std::shared_ptr<HTTP2Client> Transport::TakeHTTP2(const PoolKey& key,
                                                  const asio::any_io_executor& loop) {
  const void* home = HomeOf(loop);
  std::lock_guard lock(mu_);
  auto it = http2_.find(key);
  if (it == http2_.end()) return nullptr;
  std::shared_ptr<HTTP2Client> found;
  auto& list = it->second;
  for (auto c = list.begin(); c != list.end();) {
    auto client = c->lock();
    if (!client || !HTTP2Usable(*client)) {
      c = list.erase(c);
      continue;
    }
    if (HomeOf(HTTP2Loop(*client)) == home) {
      found = std::move(client);
      break;
    }
    ++c;
  }
  if (list.empty()) http2_.erase(it);
  return found;
}

bool Transport::AddHTTP2(const PoolKey& key, const std::shared_ptr<HTTP2Client>& client) {
  std::lock_guard lock(mu_);
  if (stopped_) return false;
  http2_[key].push_back(client);
  http1_servers_.erase(key);
  return true;
}

void Transport::StopHTTP2(Duration limit) {
  std::vector<std::shared_ptr<HTTP2Client>> running;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    for (auto& [key, list] : http2_) {
      for (auto& weak : list) {
        if (auto client = weak.lock()) running.push_back(std::move(client));
      }
    }
    http2_.clear();
  }
  proxy::StopHTTP2(running, limit);
  // A client may have ended meanwhile: its last reference goes on its own loop, where its
  // connection's timers and session live, not on the stopping thread.
  for (auto& client : running) {
    asio::any_io_executor loop = HTTP2Loop(*client);
    asio::post(loop, [client = std::move(client)] {});
  }
}

bool Transport::MaySpeakHTTP2(const PoolKey& key) const {
  std::lock_guard lock(mu_);
  return !http1_servers_.contains(key);
}

std::shared_ptr<Event> Transport::JoinHTTP2Dial(const PoolKey& key,
                                                const asio::any_io_executor& loop, bool& leader) {
  std::lock_guard lock(mu_);
  auto& dial = http2_dials_[{key, HomeOf(loop)}];
  leader = dial == nullptr;
  if (leader) dial = std::make_shared<Event>(loop);
  return dial;
}

void Transport::EndHTTP2Dial(const PoolKey& key, const asio::any_io_executor& loop) {
  std::shared_ptr<Event> dial;
  {
    std::lock_guard lock(mu_);
    auto it = http2_dials_.find({key, HomeOf(loop)});
    if (it == http2_dials_.end()) return;
    dial = std::move(it->second);
    http2_dials_.erase(it);
  }
  dial->Set();
}

Task<l10n::Result<std::unique_ptr<UpstreamConn>>> Transport::Dial(const PoolKey& key,
                                                                  RequestContext* context,
                                                                  asio::any_io_executor loop,
                                                                  bool http2) {
  DialRequest request{.host = key.host, .port = key.port, .forbidden = forbidden_};
  auto dialled = co_await proxy::Dial(loop, blocking_, settings_.dial, request, context);
  if (!dialled) co_return std::unexpected(dialled.error());

  auto conn = std::make_unique<UpstreamConn>();
  conn->home = HomeOf(loop);
  conn->key = key;
  conn->remote_address = std::move(dialled->remote_address);
  if (key.scheme != "https") {
    conn->stream = AnyStream(std::move(dialled->socket));
    conn->stream.AckAtOnce();
    co_return conn;
  }

  auto tls = std::make_unique<TLSSocket>(std::move(dialled->socket), tls_);
  SSL* ssl = tls->native_handle();
  error_code ignored;
  if (asio::ip::make_address(key.host, ignored); ignored) {
    SSL_set_tlsext_host_name(ssl, key.host.c_str());
    SSL_set1_host(ssl, key.host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), key.host.c_str());
  }
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  static constexpr unsigned char kBoth[] = "\x02h2\x08http/1.1";
  static constexpr unsigned char kHTTP1[] = "\x08http/1.1";
  if (http2) {
    SSL_set_alpn_protos(ssl, kBoth, sizeof kBoth - 1);
  } else {
    SSL_set_alpn_protos(ssl, kHTTP1, sizeof kHTTP1 - 1);
  }

  RequestContext::Registration cancel;
  if (context) {
    cancel = context->OnCancel([raw = tls.get()] {
      error_code e;
      raw->next_layer().cancel(e);
    });
  }
  auto shaken = co_await WithTimeout(
      tls->async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable)),
      settings_.tls_handshake);
  cancel.Reset();
  std::string where = "tcp " + conn->remote_address;
  if (context && context->cancelled()) co_return std::unexpected(Cancelled());
  if (!shaken) co_return std::unexpected(TimedOut("tls handshake", where));
  if (auto [ec] = *shaken; ec) {
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      NetFailure f;
      f.kind = NetFailure::Kind::kCertificate;
      f.op = "tls";
      f.host = key.host;
      f.detail = X509_verify_cert_error_string(verify);
      co_return std::unexpected(NetError(std::move(f)));
    }
    co_return std::unexpected(FromCode(ec, "tls handshake", where));
  }
  const unsigned char* chosen = nullptr;
  unsigned int chosen_length = 0;
  SSL_get0_alpn_selected(ssl, &chosen, &chosen_length);
  conn->http2 = chosen_length == 2 && chosen[0] == 'h' && chosen[1] == '2';
  if (http2 && !conn->http2) {
    std::lock_guard lock(mu_);
    http1_servers_.insert(key);
  }
  conn->stream = AnyStream(std::move(tls));
  conn->stream.AckAtOnce();
  co_return conn;
}

void Transport::Release(std::unique_ptr<UpstreamConn> conn) {
  conn->idle_since = std::chrono::steady_clock::now();
  if (conn->buffer.size() == 0 && conn->buffer.capacity() > kIdleBufferLimit) {
    conn->buffer.shrink_to_fit();
  }
  conn->reused = false;
  std::vector<std::unique_ptr<UpstreamConn>> evicted;
  {
    std::lock_guard lock(mu_);
    auto& list = idle_[conn->key];
    if (list.size() >= settings_.max_idle_per_host) {
      evicted.push_back(std::move(conn));
    } else {
      list.push_back(std::move(conn));
      ++idle_total_;
    }
    // Over the total limit the connection idle for longest goes.
    while (idle_total_ > settings_.max_idle) {
      auto oldest = idle_.end();
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (it->second.empty()) continue;
        if (oldest == idle_.end() ||
            it->second.front()->idle_since < oldest->second.front()->idle_since) {
          oldest = it;
        }
      }
      if (oldest == idle_.end()) break;
      evicted.push_back(std::move(oldest->second.front()));
      oldest->second.pop_front();
      --idle_total_;
    }
  }
  for (auto& c : evicted) c->stream.Close();
}

void Transport::CloseIdle(bool expired_only) {
  auto now = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<UpstreamConn>> closing;
  std::vector<std::shared_ptr<HTTP2Client>> http2;
  {
    std::lock_guard lock(mu_);
    // HTTP/2 connections time their idleness themselves.
    if (!expired_only) {
      for (auto& [key, list] : http2_) {
        for (auto& weak : list) {
          if (auto client = weak.lock()) http2.push_back(std::move(client));
        }
      }
    }
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& list = it->second;
      while (!list.empty() &&
             (!expired_only || now - list.front()->idle_since >= settings_.idle_timeout)) {
        closing.push_back(std::move(list.front()));
        list.pop_front();
        --idle_total_;
      }
      it = list.empty() ? idle_.erase(it) : std::next(it);
    }
  }
  for (auto& c : closing) c->stream.Close();
  for (auto& client : http2) CloseHTTP2(client, true);
}

std::size_t Transport::IdleCount() const {
  std::lock_guard lock(mu_);
  return idle_total_;
}

// ---------------------------------------------------------------------------------------------

UpstreamCall::UpstreamCall(Transport& transport, std::unique_ptr<UpstreamConn> conn,
                           OutgoingRequest request, RequestContext& context,
                           const asio::any_io_executor& executor)
    : transport_(transport),
      conn_(std::move(conn)),
      request_(std::move(request)),
      context_(context),
      upload_done_(executor),
      continue_(executor),
      final_head_(executor),
      upload_done_executor_(executor) {}

UpstreamCall::~UpstreamCall() {
  DisarmHeadLimit();
  if (conn_ && !finished_) conn_->stream.Close();
}

Task<l10n::Result<std::shared_ptr<UpstreamExchange>>> SendUpstream(Transport& transport,
                                                                   const OutgoingRequest& request,
                                                                   RequestContext& context) {
  auto executor = co_await asio::this_coro::executor;
  Duration head_limit = transport.settings().response_header;
  bool tls = request.server.scheme == "https";
  // A server that may speak HTTP/2 gets one connection per event loop: requests wait for a dial
  // in progress rather than open connections of their own.
  bool leader = false;
  for (int round = 0; tls && round < 2 && !leader; ++round) {
    if (auto client = transport.TakeHTTP2(request.server, executor)) {
      if (request.trace) request.trace->Remember(HTTP2RemoteAddress(*client));
      co_return co_await SendHTTP2(std::move(client), request, context, head_limit);
    }
    if (!transport.MaySpeakHTTP2(request.server)) break;
    auto dial = transport.JoinHTTP2Dial(request.server, executor, leader);
    if (!leader) co_await dial->Wait();
  }
  base::ScopeGuard end_dial([&] {
    if (leader) transport.EndHTTP2Dial(request.server, executor);
  });
  for (int attempt = 0;; ++attempt) {
    auto conn = co_await transport.Connect(request.server, &context, attempt > 0, executor, tls);
    if (!conn) co_return std::unexpected(conn.error());
    if (request.trace) request.trace->Remember((*conn)->remote_address);
    if ((*conn)->http2) {
      auto client = StartHTTP2Client(std::move(*conn), transport.settings().idle_timeout);
      if (!client) co_return std::unexpected(client.error());
      if (!transport.AddHTTP2(request.server, *client)) {
        CloseHTTP2(*client, false);
        co_return std::unexpected(l10n::Error::Plain("http2: connection closing"));
      }
      // The waiting requests take the new connection at once.
      if (std::exchange(leader, false)) transport.EndHTTP2Dial(request.server, executor);
      co_return co_await SendHTTP2(std::move(*client), request, context, head_limit);
    }
    if (std::exchange(leader, false)) transport.EndHTTP2Dial(request.server, executor);
    bool reused = (*conn)->reused;
    auto call =
        std::make_shared<UpstreamCall>(transport, std::move(*conn), request, context, executor);
    auto sent = co_await call->Exchange();
    if (sent) co_return call;
    // A kept connection that the server closed meanwhile fails before any answer; a request
    // without a body is then safely sent again on a new connection.
    bool retry = reused && attempt == 0 && !call->got_response_bytes_ && request.body == nullptr &&
                 !context.cancelled();
    co_await call->Finish();
    if (!retry) co_return std::unexpected(sent.error());
  }
}

l10n::Error UpstreamCall::ErrorOf(const error_code& ec, std::string_view op) {
  if (context_.cancelled()) return Cancelled();
  return FromCode(ec, op, "tcp " + conn_->remote_address);
}

std::optional<std::uint64_t> UpstreamCall::content_length() const {
  auto n = parser_->content_length();
  if (!n) return std::nullopt;
  return *n;
}

Task<l10n::Result<void>> UpstreamCall::Exchange() {
  cancel_ = context_.OnCancel([this] { conn_->stream.Cancel(); });
  // Only a request with a body needs framing headers of its own, and a copy to hold them.
  std::optional<traffic::Header> framed;
  if (request_.body) {
    framed = request_.header;
    if (request_.content_length) {
      SetHeader(*framed, "Content-Length", std::to_string(*request_.content_length));
    } else {
      SetHeader(*framed, "Transfer-Encoding", "chunked");
    }
  }
  std::string head = RequestHead(request_.method, request_.request_uri, request_.host,
                                 framed ? *framed : request_.header);

  if (request_.body == nullptr) {
    auto [ec, n] = co_await asio::async_write(conn_->stream, asio::buffer(head),
                                              asio::as_tuple(asio::use_awaitable));
    upload_complete_ = !ec;
    upload_done_.Set();
    if (ec) {
      broken_ = true;
      co_return std::unexpected(ErrorOf(ec, "write"));
    }
  } else {
    upload_head_ = std::move(head);
    // (No co_await in this statement: g++ 12 destroys some temporaries of such statements twice.)
    auto executor = co_await asio::this_coro::executor;
    logging::Spawn(executor, [self = shared_from_this()] { return self->Upload(); });
  }

  bool head_request = request_.method == "HEAD";
  awaiting_head_ = true;
  if (upload_done_.IsSet()) ArmHeadLimit();
  while (true) {
    parser_.emplace();
    if (head_request) parser_->skip(true);
    error_code ec = co_await ReadHead();
    if (head_timed_out_) ec = beast::error::timeout;
    if (ec) {
      awaiting_head_ = false;
      DisarmHeadLimit();
      broken_ = true;
      if (upload_error_ && !context_.cancelled()) co_return std::unexpected(*upload_error_);
      if (ec == beast::error::timeout) {
        co_return std::unexpected(TimedOut("awaiting response headers", ""));
      }
      co_return std::unexpected(ErrorOf(ec, "read"));
    }
    int status = parser_->status;
    if (status == 100) {
      continue_.Set();
      continue;
    }
    // Other interim answers (such as 103 Early Hints) are not relayed.
    if (status > 100 && status < 200 && status != 101) continue;
    break;
  }
  awaiting_head_ = false;
  DisarmHeadLimit();
  final_head_.Set();
  co_return l10n::Result<void>{};
}

Task<error_code> UpstreamCall::ReadHead() {
  auto [ec, n] = co_await http::async_read_header(conn_->stream, conn_->buffer, *parser_,
                                                  asio::as_tuple(asio::use_awaitable));
  if (parser_->got_some()) got_response_bytes_ = true;
  co_return ec;
}

void UpstreamCall::ArmHeadLimit() {
  if (!head_limit_) {
    if (!request_.deadline) own_deadline_.emplace(upload_done_executor_);
    head_limit_ = request_.deadline ? request_.deadline : &*own_deadline_;
  }
  head_limit_->Arm(transport_.settings().response_header, [this] {
    head_timed_out_ = true;
    conn_->stream.Cancel();
  });
}

void UpstreamCall::DisarmHeadLimit() {
  if (head_limit_) head_limit_->Disarm();
}

Task<void> UpstreamCall::Upload() {
  auto self = shared_from_this();
  BodySource* body = request_.body;
  auto finish = [&](bool complete) {
    upload_complete_ = complete;
    if (!complete) broken_ = true;
    body->Close();
    upload_done_.Set();
    if (awaiting_head_) ArmHeadLimit();
  };
  // A client body that breaks off ends the wait for a response that cannot come; a failed
  // write does not, because the server may have answered before it stopped reading.
  auto fail = [&](l10n::Error error, bool from_body) {
    if (from_body) {
      upload_error_ = std::move(error);
      if (!final_head_.IsSet()) conn_->stream.Cancel();
    }
    finish(false);
  };

  auto [ec, n] = co_await asio::async_write(conn_->stream, asio::buffer(upload_head_),
                                            asio::as_tuple(asio::use_awaitable));
  if (ec) {
    fail(ErrorOf(ec, "write"), false);
    co_return;
  }
  if (request_.expect_continue) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, transport_.settings().expect_continue);
    using namespace asio::experimental::awaitable_operators;
    co_await (continue_.Wait() || final_head_.Wait() ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    // The server answered without asking for the body: it is not sent, and the connection
    // cannot carry another request.
    if (final_head_.IsSet() && !continue_.IsSet()) {
      finish(false);
      co_return;
    }
  }

  bool chunked = !request_.content_length.has_value();
  auto storage = std::make_unique_for_overwrite<char[]>(kUploadBuffer);
  std::span<char> buffer(storage.get(), kUploadBuffer);
  while (!upload_stopped_) {
    auto read = co_await body->Read(buffer);
    if (upload_stopped_) break;
    if (!read) {
      fail(read.error(), true);
      co_return;
    }
    std::size_t size = *read;
    error_code wec;
    if (size == 0) {
      if (chunked) {
        const traffic::Header* trailers = body->Trailers();
        std::string last = LastChunk(trailers ? *trailers : traffic::Header{});
        std::tie(wec, n) = co_await asio::async_write(conn_->stream, asio::buffer(last),
                                                      asio::as_tuple(asio::use_awaitable));
      }
      if (wec) {
        fail(ErrorOf(wec, "write"), false);
        co_return;
      }
      finish(true);
      co_return;
    }
    if (chunked) {
      std::string chunk_head = ChunkHeader(size);
      std::array<asio::const_buffer, 3> parts{
          asio::buffer(chunk_head), asio::buffer(buffer.data(), size), asio::buffer("\r\n", 2)};
      std::tie(wec, n) =
          co_await asio::async_write(conn_->stream, parts, asio::as_tuple(asio::use_awaitable));
    } else {
      std::tie(wec, n) = co_await asio::async_write(
          conn_->stream, asio::buffer(buffer.data(), size), asio::as_tuple(asio::use_awaitable));
    }
    if (wec) {
      fail(ErrorOf(wec, "write"), false);
      co_return;
    }
  }
  finish(false);
}

bool UpstreamCall::Readable() {
  // Bytes waiting in the socket of a TLS stream may be part of a record: only plain ones count.
  if (conn_->stream.tls()) return false;
  error_code ec;
  return conn_->stream.socket().available(ec) > 0 && !ec;
}

Task<l10n::Result<std::size_t>> UpstreamCall::ReadBody(std::span<char> buffer) {
  // Large bodies are read in large pieces: the read size follows the buffer's free room.
  if (!parser_->is_done() && conn_->buffer.capacity() < kBodyReadRoom &&
      !(content_length() && *content_length() <= kBodyReadRoom)) {
    conn_->buffer.reserve(kBodyReadRoom);
  }
  // The buffer fills with what has already arrived, so that a large body goes on in large
  // writes; a read that would wait ends the piece, so a streaming body is never held back.
  // A read that fails after bytes were placed hands those on first, and its error next time.
  if (body_error_) co_return std::unexpected(*std::exchange(body_error_, std::nullopt));
  // A client that has gone takes no more of the body: the upstream is not read on for it.
  if (context_.cancelled()) {
    broken_ = true;
    co_return std::unexpected(Cancelled());
  }
  httpserver::BodyReadLimit limit(conn_->buffer, httpserver::kMaxResponseHead);
  std::size_t placed = 0;
  while (!parser_->is_done() && placed < buffer.size()) {
    if (placed > 0 && !Readable()) break;
    parser_->SetBodyBuffer(buffer.data() + placed, buffer.size() - placed);
    auto [read_ec, n] = co_await http::async_read_some(conn_->stream, conn_->buffer, *parser_,
                                                       asio::as_tuple(asio::use_awaitable));
    error_code ec = httpserver::BodyReadLimit::Checked(read_ec);
    if (ec == http::error::need_buffer) ec = {};
    if (!ec && context_.cancelled()) ec = asio::error::operation_aborted;
    placed += parser_->placed();
    if (ec) {
      broken_ = true;
      if (placed == 0) co_return std::unexpected(ErrorOf(ec, "read"));
      body_error_ = ErrorOf(ec, "read");
      break;
    }
  }
  co_return placed;
}

Task<void> UpstreamCall::Finish() {
  if (finished_) co_return;
  cancel_.Reset();
  if (!upload_done_.IsSet()) {
    // Nothing more may be sent: cut the connection so that a blocked upload ends.
    broken_ = true;
    upload_stopped_ = true;
    conn_->stream.Cancel();
    co_await upload_done_.Wait();
  }
  finished_ = true;
  // Bytes past the end of the response (a body sent to a HEAD request) would be taken for the
  // next response: such a connection is not reused.
  bool reusable = !broken_ && upload_complete_ && parser_ && parser_->is_done() &&
                  parser_->keep_alive() && !context_.cancelled() && conn_->buffer.size() == 0;
  if (reusable) {
    transport_.Release(std::move(conn_));
  } else {
    conn_->stream.Close();
  }
}

}  // namespace dravo::proxy
