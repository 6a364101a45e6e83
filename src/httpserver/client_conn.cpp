#include "httpserver/client_conn.h"

#include <poll.h>

#include <array>

#include "base/strings.h"
#include "domain/traffic/status.h"
#include "httpserver/body_read_limit.h"
#include "httpserver/errors.h"
#include "httpserver/headers.h"
#include "httpserver/net_error.h"
#include "platform/logging/spawn.h"
#include "platform/network/address.h"

namespace dravo::httpserver {
namespace {

// After a response, up to this much of an unread request body is read and dropped so that the
// connection can carry the next request.
constexpr std::size_t kMaxDiscard = 256 * 1024;
constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kBodyReadRoom = 64 * 1024;

}  // namespace

std::string RemoteAddressText(const tcp::socket& socket) {
  error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  return network::JoinHostPort(endpoint.address().to_string(), std::to_string(endpoint.port()));
}

namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// RFC 9112 6.1 and 6.3: a request may carry Transfer-Encoding only in HTTP/1.1, and only with
// chunked as its final coding; anything else has no framing the proxy could pass on faithfully.
bool FramingAccepted(const traffic::Header& header, int version) {
  auto it = FindHeader(header, "Transfer-Encoding");
  if (it == header.end()) return true;
  if (version < 11) return false;
  std::string_view last;
  for (const std::string& value : it->second) {
    std::string_view rest = value;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view token = base::TrimSpace(rest.substr(0, comma));
      if (!token.empty()) last = token;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return EqualFold(last, "chunked");
}

// A request read inside a tunnel names its server by the tunnel's scheme and the request's Host,
// else the CONNECT target; the target is rebuilt so that the port follows the scheme.
l10n::Result<Target> TunnelTarget(const Target& target, std::string_view method,
                                  std::string_view host, const TunnelOrigin& tunnel) {
  if (target.form != Target::Form::kOrigin && target.form != Target::Form::kAbsolute) {
    return target;
  }
  std::string authority = target.form == Target::Form::kAbsolute && !target.url.host.empty()
                              ? target.url.host
                              : std::string(host);
  if (authority.empty()) authority = tunnel.authority;
  return ParseTarget(method, tunnel.scheme + "://" + authority + RequestURI(target.url));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The request body as it arrives from the client.

class ClientConn::Body final : public BodySource {
 public:
  Body(ClientConn& conn, RequestParser& parser, bool expect_continue)
      : conn_(conn), parser_(parser), expect_continue_(expect_continue) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    if (parser_.is_done()) co_return 0;
    if (expect_continue_ && !continue_sent_) {
      continue_sent_ = true;
      // Once the response has begun, a 100 Continue may no longer go out.
      if (!head_sent_) {
        writing_continue_ = true;
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [ec, n] = co_await asio::async_write(conn_.stream_, asio::buffer(kContinue),
                                                  asio::as_tuple(asio::use_awaitable));
        writing_continue_ = false;
        if (continue_written_) continue_written_->Set();
        if (ec) co_return std::unexpected(Failure(ec));
      }
    }
    // Large bodies are read in large pieces: the read size follows the buffer's free room.
    if (conn_.buffer_.capacity() < kBodyReadRoom) conn_.buffer_.reserve(kBodyReadRoom);
    BodyReadLimit limit(conn_.buffer_, kMaxRequestHead);
    while (!parser_.is_done()) {
      parser_.SetBodyBuffer(buffer.data(), buffer.size());
      auto [read_ec, n] = co_await http::async_read_some(conn_.stream_, conn_.buffer_, parser_,
                                                         asio::as_tuple(asio::use_awaitable));
      error_code ec = BodyReadLimit::Checked(read_ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) co_return std::unexpected(Failure(ec));
      if (parser_.placed() > 0) break;
    }
    if (parser_.is_done()) {
      conn_.body_read_ = true;
      conn_.StartWatch();
    }
    co_return parser_.placed();
  }

  const traffic::Header* Trailers() const override {
    return parser_.is_done() ? &parser_.trailers : nullptr;
  }

  void Interrupt() override {
    interrupted_ = true;
    conn_.stream_.Cancel();
  }

  bool done() const { return parser_.is_done(); }
  // The client still waits for leave to send its body.
  bool continue_pending() const { return expect_continue_ && !continue_sent_; }

  // Reads and drops up to `limit` bytes; true when the body ended within them.
  Task<bool> Discard(std::size_t limit) {
    std::array<char, 16 * 1024> scratch;
    std::size_t dropped = 0;
    while (!parser_.is_done() && dropped <= limit) {
      auto n = co_await Read(scratch);
      if (!n) co_return false;
      dropped += *n;
    }
    co_return parser_.is_done();
  }

  // The writer's view: the head went out, so no 100 Continue may follow; a 100 Continue still
  // being written must end before the response starts.
  void set_head_sent() { head_sent_ = true; }
  bool writing_continue() const { return writing_continue_; }
  Task<void> WaitForContinue() {
    if (!continue_written_) continue_written_.emplace(conn_.executor_);
    co_await continue_written_->Wait();
  }

 private:
  l10n::Error Failure(const error_code& ec) {
    if (interrupted_) return kInterrupted();
    if (ec == http::error::partial_message || ec == asio::error::eof ||
        ec == http::error::end_of_stream) {
      return kRequestBodyCut;
    }
    // Any other parser error is the client's framing (a bad chunk size, a missing CRLF).
    if (ec.category() == http::make_error_code(http::error::bad_chunk).category()) {
      return l10n::Error::Annotated(kMalformedRequestBody, ec.message());
    }
    return FromCode(ec, "read", "tcp " + conn_.remote_);
  }
  static l10n::Error kInterrupted() { return l10n::Error::Plain("request body read interrupted"); }

  ClientConn& conn_;
  RequestParser& parser_;
  bool expect_continue_;
  bool continue_sent_ = false;
  bool writing_continue_ = false;
  bool head_sent_ = false;
  bool interrupted_ = false;
  std::optional<Event> continue_written_;
};

// ---------------------------------------------------------------------------------------------
// The response as it goes to the client.

class ClientConn::Writer final : public ResponseWriter {
 public:
  Writer(ClientConn& conn, Body* body, bool head_request, int version)
      : conn_(conn), body_(body), head_request_(head_request), version_(version) {}

  traffic::Header& header() override { return header_; }
  traffic::Header& trailers() override { return trailers_; }

  void WriteHeader(int status) override {
    if (wrote_header_) return;
    wrote_header_ = true;
    status_ = status;
    auto length = ContentLength(header_);
    if (!BodyAllowed(status)) {
      mode_ = Mode::kNone;
      DeleteHeader(header_, "Transfer-Encoding");
    } else if (head_request_) {
      mode_ = Mode::kNone;
      DeleteHeader(header_, "Transfer-Encoding");
    } else if (length) {
      mode_ = Mode::kFixed;
      remaining_ = *length;
      DeleteHeader(header_, "Transfer-Encoding");
    } else if (version_ >= 11) {
      mode_ = Mode::kChunked;
      DeleteHeader(header_, "Content-Length");
      SetHeader(header_, "Transfer-Encoding", "chunked");
    } else {
      // An HTTP/1.0 client learns the end of the body from the end of the connection.
      mode_ = Mode::kClose;
      DeleteHeader(header_, "Content-Length");
      conn_.close_after_ = true;
    }
    if (mode_ != Mode::kChunked) DeleteHeader(header_, "Trailer");
    if (conn_.WillClose()) {
      conn_.close_after_ = true;
      SetHeader(header_, "Connection", "close");
    } else if (version_ < 11) {
      SetHeader(header_, "Connection", "keep-alive");
    }
  }

  Task<l10n::Result<void>> Write(std::string_view data) override {
    if (failed_) co_return std::unexpected(*failed_);
    if (finished_) co_return std::unexpected(l10n::Error::Plain("http: response already finished"));
    if (!wrote_header_) WriteHeader(200);
    std::string head = TakeHead();
    if (data.empty() || mode_ == Mode::kNone) {
      if (head.empty()) co_return l10n::Result<void>{};
      Buffers out = Parts({asio::buffer(head)});
      co_return co_await Send(out);
    }
    if (mode_ == Mode::kFixed) {
      if (static_cast<std::int64_t>(data.size()) > remaining_) {
        conn_.close_after_ = true;
        co_return std::unexpected(
            l10n::Error::Plain("http: wrote more than the declared Content-Length"));
      }
      remaining_ -= static_cast<std::int64_t>(data.size());
    }
    if (mode_ == Mode::kChunked) {
      std::string chunk = ChunkHeader(data.size());
      Buffers out = Parts(
          {asio::buffer(head), asio::buffer(chunk), asio::buffer(data), asio::buffer("\r\n", 2)});
      co_return co_await Send(out);
    }
    Buffers out = Parts({asio::buffer(head), asio::buffer(data)});
    co_return co_await Send(out);
  }

  Task<l10n::Result<void>> Flush() override {
    if (failed_) co_return std::unexpected(*failed_);
    if (!wrote_header_) WriteHeader(200);
    std::string head = TakeHead();
    if (head.empty()) co_return l10n::Result<void>{};
    Buffers out = Parts({asio::buffer(head)});
    co_return co_await Send(out);
  }

  Task<l10n::Result<void>> Finish(std::string_view data) override {
    if (finished_) co_return l10n::Result<void>{};
    if (failed_) co_return std::unexpected(*failed_);
    if (!wrote_header_) {
      // The whole body is known: it gets a length rather than chunks.
      if (!head_request_ && !ContentLength(header_) && trailers_.empty()) {
        SetHeader(header_, "Content-Length", std::to_string(data.size()));
      }
      WriteHeader(200);
    }
    std::string head = TakeHead();
    finished_ = true;
    if (mode_ == Mode::kNone) data = {};
    if (mode_ == Mode::kFixed) {
      if (static_cast<std::int64_t>(data.size()) > remaining_) {
        data = data.substr(0, static_cast<std::size_t>(remaining_));
      }
      remaining_ -= static_cast<std::int64_t>(data.size());
      // A body shorter than announced leaves the client waiting for the rest: only the end of
      // the connection tells it.
      if (remaining_ > 0) conn_.close_after_ = true;
    }
    if (mode_ == Mode::kClose) conn_.close_after_ = true;
    if (mode_ == Mode::kChunked) {
      std::string chunk = data.empty() ? std::string() : ChunkHeader(data.size());
      std::string last = LastChunk(trailers_);
      Buffers out = Parts({asio::buffer(head), asio::buffer(chunk), asio::buffer(data),
                           asio::buffer("\r\n", data.empty() ? 0 : 2), asio::buffer(last)});
      co_return co_await Send(out);
    }
    if (head.empty() && data.empty()) co_return l10n::Result<void>{};
    Buffers out = Parts({asio::buffer(head), asio::buffer(data)});
    co_return co_await Send(out);
  }

  Task<void> Abort() override {
    finished_ = true;
    aborted_ = true;
    conn_.close_after_ = true;
    conn_.stream_.Close();
    co_return;
  }

  bool wrote_header() const override { return wrote_header_; }
  bool finished() const override { return finished_; }
  int status() const override { return status_; }
  bool failed() const { return failed_.has_value() || aborted_; }

 private:
  enum class Mode { kNone, kFixed, kChunked, kClose };

  std::string TakeHead() {
    if (head_sent_) return {};
    head_sent_ = true;
    if (body_) body_->set_head_sent();
    return ResponseHead(status_, header_);
  }

  struct Buffers {
    std::array<asio::const_buffer, 5> parts{};
    std::size_t count = 0;
  };
  // The non-empty parts of one write.
  static Buffers Parts(std::initializer_list<asio::const_buffer> parts) {
    Buffers out;
    for (const auto& part : parts) {
      if (part.size() > 0) out.parts[out.count++] = part;
    }
    return out;
  }

  Task<l10n::Result<void>> Send(Buffers buffers) {
    std::size_t count = buffers.count;
    if (count == 0) co_return l10n::Result<void>{};
    if (body_ && body_->writing_continue()) co_await body_->WaitForContinue();
    auto [ec, n] = co_await asio::async_write(conn_.stream_, std::span(buffers.parts.data(), count),
                                              asio::as_tuple(asio::use_awaitable));
    if (ec) {
      failed_ = FromCode(ec, "write", "tcp " + conn_.remote_);
      conn_.close_after_ = true;
      co_return std::unexpected(*failed_);
    }
    co_return l10n::Result<void>{};
  }

  ClientConn& conn_;
  Body* body_;
  bool head_request_;
  int version_;
  traffic::Header header_;
  traffic::Header trailers_;
  int status_ = 0;
  Mode mode_ = Mode::kNone;
  std::int64_t remaining_ = 0;
  bool wrote_header_ = false;
  bool head_sent_ = false;
  bool finished_ = false;
  bool aborted_ = false;
  std::optional<l10n::Error> failed_;
};

// ---------------------------------------------------------------------------------------------

ClientConn::ClientConn(tcp::socket socket, asio::any_io_executor executor, Handler& handler,
                       ServeSettings settings)
    : executor_(std::move(executor)), handler_(handler), deadline_(executor_), settings_(settings) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  remote_ = RemoteAddressText(socket);
  stream_ = AnyStream(std::move(socket));
}

ClientConn::ClientConn(AnyStream stream, beast::flat_buffer buffer, std::string remote_address,
                       asio::any_io_executor executor, Handler& handler, ServeSettings settings,
                       std::optional<TunnelOrigin> tunnel)
    : stream_(std::move(stream)),
      executor_(std::move(executor)),
      handler_(handler),
      deadline_(executor_),
      settings_(settings),
      buffer_(std::move(buffer)),
      remote_(std::move(remote_address)),
      tunnel_(std::move(tunnel)) {}

ClientConn::~ClientConn() { stream_.Close(); }

void ClientConn::Reclaim() {
  // A buffer that grew for a large head goes back to a small one between requests.
  if (buffer_.size() == 0 && buffer_.capacity() > 16 * 1024) buffer_.shrink_to_fit();
}

void ClientConn::Shutdown() {
  asio::post(executor_, [self = shared_from_this()] {
    self->closing_ = true;
    if (self->idle_) self->stream_.Cancel();
  });
}

void ClientConn::Close() {
  asio::post(executor_, [self = shared_from_this()] {
    self->closing_ = true;
    self->stream_.Close();
    if (self->context_) self->context_->Cancel();
  });
}

bool ClientConn::WillClose() const {
  if (close_after_ || closing_) return true;
  // A body that was not read to its end and will not be drained cheaply ends the connection.
  if (body_ && !body_->done()) {
    if (body_->continue_pending()) return true;
  }
  return false;
}

Task<error_code> ClientConn::ReadHead(RequestParser& parser, bool first) {
  auto cancel = [this] { stream_.Cancel(); };
  // A kept connection waits for the first byte of its next request, which usually brings the
  // whole head along.
  if (buffer_.size() == 0 && !first) {
    deadline_.Arm(settings_.idle, cancel);
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kReadSize),
                                                    asio::as_tuple(asio::use_awaitable));
    deadline_.Disarm();
    if (deadline_.expired()) co_return beast::error::timeout;
    if (ec) co_return ec;
    buffer_.commit(n);
  }
  if (buffer_.size() > 0) {
    error_code ec;
    std::size_t used = parser.put(buffer_.data(), ec);
    buffer_.consume(used);
    if (!ec || parser.is_header_done()) co_return error_code{};
    if (ec != http::error::need_more) co_return ec;
  }
  deadline_.Arm(settings_.read_header, cancel);
  auto [ec, n] = co_await http::async_read_header(stream_, buffer_, parser,
                                                  asio::as_tuple(asio::use_awaitable));
  deadline_.Disarm();
  if (deadline_.expired()) co_return beast::error::timeout;
  co_return ec;
}

Task<void> ClientConn::Reply(int status, std::string_view text) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + traffic::ReasonPhrase(status) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                    "Content-Length: " +
                    std::to_string(text.size()) + "\r\n\r\n";
  out += text;
  co_await asio::async_write(stream_, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
}

Task<void> ClientConn::Run() {
  auto self = shared_from_this();
  bool first = true;
  while (!closing_) {
    RequestParser parser;
    idle_ = true;
    error_code ec = co_await ReadHead(parser, first);
    idle_ = false;
    first = false;
    if (closing_) break;
    if (ec) {
      // A broken or oversized head ends a tunnel without a reply.
      if (tunnel_) break;
      if (ec == http::error::header_limit) {
        co_await Reply(431, "431 Request Header Fields Too Large");
      } else if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
                 ec != http::error::end_of_stream && ec != http::error::partial_message) {
        co_await Reply(400, "400 Bad Request");
      }
      break;
    }

    IncomingRequest request;
    request.method = parser.method;
    request.target_text = parser.target;
    request.version = parser.version;
    request.proto = ProtoText(parser.version);
    request.header = std::move(parser.header);
    request.remote_address = remote_;
    request.conn = this;
    request.client_owner = &client_owner_;
    if (tunnel_) request.tunnel = &*tunnel_;
    request.tls = !tunnel_ && stream_.tls();
    auto host = request.header.find("Host");
    std::string host_value =
        host != request.header.end() && !host->second.empty() ? host->second.front() : "";
    if (host != request.header.end()) request.header.erase(host);

    auto target = ParseTarget(parser.method, parser.target);
    if (target && tunnel_) target = TunnelTarget(*target, parser.method, host_value, *tunnel_);
    if (!target) {
      if (tunnel_) break;
      co_await Reply(400, "400 Bad Request");
      break;
    }
    if (parser.host_fields > 1) {
      co_await Reply(400, "400 Bad Request: too many Host headers");
      break;
    }
    if (parser.version >= 11 && parser.host_fields == 0 && !tunnel_) {
      co_await Reply(400, "400 Bad Request: missing required Host header");
      break;
    }
    if (!FramingAccepted(request.header, parser.version)) {
      if (!tunnel_) co_await Reply(400, "400 Bad Request: unsupported Transfer-Encoding");
      break;
    }
    request.target = std::move(*target);
    request.host =
        request.target.form == Target::Form::kAbsolute ? request.target.url.host : host_value;
    if (auto expect = HeaderValue(request.header, "Expect"); expect && parser.version >= 11) {
      if (!EqualFold(*expect, "100-continue")) {
        co_await Reply(417, "417 Expectation Failed");
        break;
      }
      request.expect_continue = true;
    }
    if (auto length = parser.content_length()) {
      request.content_length = static_cast<std::int64_t>(*length);
    }
    bool has_body = parser.chunked() || (request.content_length && *request.content_length > 0);
    if (!has_body) request.expect_continue = false;

    RequestContext context;
    context.client_gone = [this] { return PeerClosed(); };
    context.watch_client = [this] {
      watch_wanted_ = true;
      StartWatch();
    };
    Body body(*this, parser, request.expect_continue);
    request.body = has_body ? &body : nullptr;
    request.context = &context;
    request.deadline = &deadline_;
    Writer writer(*this, &body, request.method == "HEAD", parser.version);
    close_after_ = !parser.keep_alive();
    body_ = &body;
    context_ = &context;
    body_read_ = !has_body;
    watch_wanted_ = false;

    co_await handler_.ServeHTTP(writer, request);

    co_await StopWatch();
    context_ = nullptr;
    if (hijacked_) co_return;
    if (!writer.finished()) co_await writer.Finish({});
    body_ = nullptr;
    if (writer.failed() || close_after_ || closing_) break;
    if (!body.done()) {
      if (body.continue_pending()) break;
      if (!co_await body.Discard(kMaxDiscard)) break;
    }
    Reclaim();
  }
  deadline_.Stop();
  stream_.Close();
}

bool ClientConn::PeerClosed() {
  if (!stream_.valid()) return true;
  pollfd probe{stream_.socket().native_handle(), POLLRDHUP, 0};
  if (::poll(&probe, 1, 0) <= 0) return false;
  return (probe.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The watch is one plain read, with no coroutine or timer of its own, started only for a request
// that waits on something other than its client and only once its body has been read (the read
// would take the body's bytes). It nearly always ends by being cancelled.
void ClientConn::StartWatch() {
  if (!watch_wanted_ || !body_read_ || watching_ || hijacked_ || !context_) return;
  watching_ = true;
  stopping_watch_ = false;
  // The client pipelined its next request: it is still there, and the bytes wait for their turn.
  if (buffer_.size() != 0) return;
  watch_pending_ = true;
  stream_.async_read_some(
      buffer_.prepare(kReadSize),
      asio::bind_executor(executor_, [self = shared_from_this()](error_code ec, std::size_t n) {
        self->Watched(ec, n);
      }));
}

void ClientConn::Watched(error_code ec, std::size_t n) {
  watch_pending_ = false;
  if (!ec) {
    buffer_.commit(n);
  } else if (!stopping_watch_ && context_) {
    // The client closed or reset the connection: what it asked for is no longer wanted.
    context_->Cancel();
  }
  if (auto resume = std::exchange(watch_stopped_, nullptr)) resume();
}

Task<void> ClientConn::StopWatch() {
  if (!watching_) co_return;
  stopping_watch_ = true;
  if (watch_pending_) {
    stream_.Cancel();
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          watch_stopped_ = [shared] { std::move (*shared)(); };
        },
        asio::use_awaitable);
  }
  watching_ = false;
}

Task<Hijacked> ClientConn::Hijack() {
  co_await StopWatch();
  hijacked_ = true;
  body_ = nullptr;
  context_ = nullptr;
  co_return Hijacked{std::move(stream_), std::move(buffer_)};
}

}  // namespace dravo::httpserver
