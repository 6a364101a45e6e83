// The server side of HTTP/2 on intercepted connections: nghttp2 callbacks turn frames into
// request streams, each served by its own coroutine on the connection's event loop.

#include "httpserver/http2_session.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>

#include "httpserver/headers.h"
#include "httpserver/http1.h"
#include "httpserver/http2_connection.h"
#include "httpserver/net_error.h"
#include "httpserver/request_context.h"
#include "platform/logging/spawn.h"

namespace dravo::httpserver {
namespace {

constexpr std::uint32_t kMaxStreams = 250;
// A writer waits while more than this is queued for its stream.
constexpr std::size_t kQueuedLimit = 256 * 1024;

class ServerSession;

// One request stream: its head and body as they arrive, and the response as it leaves.
struct ServerStream {
  ServerStream(ServerSession& owner, std::int32_t stream_id, const asio::any_io_executor& executor)
      : session(owner), id(stream_id), body_signal(executor), drain_signal(executor) {}

  ServerSession& session;
  std::int32_t id;
  HTTP2RequestHead head;
  std::size_t header_bytes = 0;
  bool too_large = false;
  bool in_trailers = false;
  bool started = false;

  // The request body.
  std::string body;
  std::size_t body_offset = 0;
  bool body_ended = false;
  traffic::Header trailers;
  Signal body_signal;
  bool interrupted = false;

  // The response body, queued for the library's data source.
  std::string out;
  std::size_t out_offset = 0;
  bool out_eof = false;
  bool deferred = false;
  bool submitted = false;
  bool response_sent = false;  // the last frame of the response was handed to the library
  traffic::Header out_trailers;
  Signal drain_signal;

  bool closed = false;  // the library closed the stream, or the connection ended
  bool handler_done = false;
  RequestContext context;

  std::size_t queued() const { return out.size() - out_offset; }
  void Fail() {
    closed = true;
    body_signal.Notify();
    drain_signal.Notify();
    context.Cancel();
  }
};

class ServerSession final : public HTTP2Connection {
 public:
  ServerSession(AnyStream stream, asio::any_io_executor executor, std::string remote_address,
                std::string connect_authority, bool remote_client, HTTP2ServeSettings settings,
                StreamHandler handler)
      : HTTP2Connection(std::move(stream), executor),
        remote_address_(std::move(remote_address)),
        connect_authority_(std::move(connect_authority)),
        remote_client_(remote_client),
        settings_(settings),
        handler_(std::move(handler)),
        handlers_done_(executor),
        header_limit_(executor) {}

  l10n::Result<void> Open();
  Task<void> Serve();

  void Submitted() { Wake(); }

 private:
  bool Idle() const override { return streams_.empty() && running_ == 0; }
  void Ended() override {
    for (auto& [id, stream] : streams_) stream->Fail();
  }

  Task<void> RunStream(std::shared_ptr<ServerStream> stream);
  // A header block is open on stream `id` (0: none); the clock runs while one is.
  void HeaderBlockOpen(std::int32_t id);
  void Start(const std::shared_ptr<ServerStream>& stream);
  ServerStream* Find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user);
  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                      std::uint8_t, void* user);
  static int OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user);
  static int OnDataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                         std::size_t len, void* user);
  static int OnStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* user);

  std::string remote_address_;
  std::string connect_authority_;
  bool remote_client_;
  HTTP2ServeSettings settings_;
  StreamHandler handler_;
  std::map<std::int32_t, std::shared_ptr<ServerStream>> streams_;
  int running_ = 0;
  Signal handlers_done_;
  // Header blocks cannot interleave: one limit serves the whole connection.
  Deadline header_limit_;
  std::int32_t header_stream_ = 0;
};

// ---- The response of one stream ---------------------------------------------------------------

ssize_t ReadResponse(nghttp2_session* session, std::int32_t, std::uint8_t* buf, std::size_t length,
                     std::uint32_t* flags, nghttp2_data_source* source, void*) {
  auto* stream = static_cast<ServerStream*>(source->ptr);
  std::size_t n = std::min(length, stream->queued());
  std::memcpy(buf, stream->out.data() + stream->out_offset, n);
  stream->out_offset += n;
  if (stream->out_offset == stream->out.size()) {
    stream->out.clear();
    stream->out_offset = 0;
  }
  stream->drain_signal.Notify();
  if (n == 0 && !stream->out_eof) {
    stream->deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  if (stream->out_eof && stream->queued() == 0) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    stream->response_sent = true;
    if (!stream->out_trailers.empty()) {
      HeaderBlock block;
      block.AddAll(stream->out_trailers);
      if (block.size() > 0) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
        nghttp2_submit_trailer(session, stream->id, block.data(), block.size());
      }
    }
  }
  return static_cast<ssize_t>(n);
}

class StreamWriter final : public ResponseWriter {
 public:
  StreamWriter(ServerStream& stream, bool head_request)
      : stream_(stream), head_request_(head_request) {}

  traffic::Header& header() override { return header_; }
  traffic::Header& trailers() override { return stream_.out_trailers; }

  void WriteHeader(int status) override {
    if (wrote_header_) return;
    wrote_header_ = true;
    status_ = status;
    body_ = BodyAllowed(status) && !head_request_;
    // An answer to HEAD keeps the length of the body it leaves out.
    if (!BodyAllowed(status)) DeleteHeader(header_, "Content-Length");
    if (auto length = ContentLength(header_)) remaining_ = *length;
  }

  Task<l10n::Result<void>> Write(std::string_view data) override {
    if (auto failed = Check(); !failed) co_return failed;
    if (finished_)
      co_return std::unexpected(l10n::Error::Plain("http2: response already finished"));
    if (!wrote_header_) WriteHeader(200);
    if (!body_) {
      Submit();
      co_return l10n::Result<void>{};
    }
    if (remaining_) {
      if (static_cast<std::int64_t>(data.size()) > *remaining_) {
        co_return std::unexpected(
            l10n::Error::Plain("http2: wrote more than the declared Content-Length"));
      }
      *remaining_ -= static_cast<std::int64_t>(data.size());
    }
    stream_.out.append(data);
    Submit();
    while (!stream_.closed && stream_.queued() > kQueuedLimit) {
      co_await stream_.drain_signal.Wait();
    }
    co_return Check();
  }

  Task<l10n::Result<void>> Flush() override {
    if (auto failed = Check(); !failed) co_return failed;
    if (!wrote_header_) WriteHeader(200);
    Submit();
    co_return l10n::Result<void>{};
  }

  Task<l10n::Result<void>> Finish(std::string_view data) override {
    if (finished_) co_return l10n::Result<void>{};
    if (auto failed = Check(); !failed) co_return failed;
    if (!wrote_header_) {
      // The whole body is known: it gets a length.
      if (!head_request_ && !ContentLength(header_) && stream_.out_trailers.empty()) {
        SetHeader(header_, "Content-Length", std::to_string(data.size()));
      }
      WriteHeader(200);
    }
    finished_ = true;
    if (body_) {
      if (remaining_ && static_cast<std::int64_t>(data.size()) > *remaining_) {
        data = data.substr(0, static_cast<std::size_t>(*remaining_));
      }
      stream_.out.append(data);
      stream_.out_eof = true;
    }
    Submit();
    // The end counts as sent once the library took the last bytes.
    while (!stream_.closed && !stream_.response_sent) co_await stream_.drain_signal.Wait();
    if (!stream_.response_sent) co_return Check();
    co_return l10n::Result<void>{};
  }

  Task<void> Abort() override {
    finished_ = true;
    aborted_ = true;
    if (!stream_.closed) stream_.session.Reset(stream_.id, NGHTTP2_INTERNAL_ERROR);
    co_return;
  }

  bool wrote_header() const override { return wrote_header_; }
  bool finished() const override { return finished_; }
  int status() const override { return status_; }
  bool aborted() const { return aborted_; }

 private:
  l10n::Result<void> Check() const {
    if (stream_.closed) return std::unexpected(l10n::Error::Plain("http2: stream closed"));
    return {};
  }

  // Sends the head once, and wakes the data source when it waits for bytes.
  void Submit() {
    if (stream_.closed) return;
    if (!stream_.submitted) {
      stream_.submitted = true;
      HeaderBlock block;
      block.Add(":status", std::to_string(status_));
      block.AddAll(header_);
      nghttp2_data_provider provider;
      provider.source.ptr = &stream_;
      provider.read_callback = ReadResponse;
      nghttp2_submit_response(stream_.session.session(), stream_.id, block.data(), block.size(),
                              body_ ? &provider : nullptr);
      if (!body_) stream_.response_sent = true;
    } else if (stream_.deferred && (stream_.queued() > 0 || stream_.out_eof)) {
      stream_.deferred = false;
      nghttp2_session_resume_data(stream_.session.session(), stream_.id);
    }
    stream_.session.Submitted();
  }

  ServerStream& stream_;
  bool head_request_;
  traffic::Header header_;
  int status_ = 0;
  bool body_ = true;
  std::optional<std::int64_t> remaining_;
  bool wrote_header_ = false;
  bool finished_ = false;
  bool aborted_ = false;
};

// ---- The request body of one stream -----------------------------------------------------------

class StreamBody final : public BodySource {
 public:
  explicit StreamBody(std::shared_ptr<ServerStream> stream) : stream_(std::move(stream)) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    ServerStream& s = *stream_;
    while (s.body.size() == s.body_offset && !s.body_ended && !s.closed && !s.interrupted) {
      co_await s.body_signal.Wait();
    }
    std::size_t available = s.body.size() - s.body_offset;
    if (available > 0) {
      std::size_t n = std::min(available, buffer.size());
      std::memcpy(buffer.data(), s.body.data() + s.body_offset, n);
      s.body_offset += n;
      if (s.body_offset == s.body.size()) {
        s.body.clear();
        s.body_offset = 0;
      }
      s.session.Consumed(s.id, n);
      co_return n;
    }
    if (s.body_ended) co_return 0;
    if (s.interrupted) {
      s.interrupted = false;
      co_return std::unexpected(l10n::Error::Plain("request body read interrupted"));
    }
    co_return std::unexpected(l10n::Error::Plain("http2: client reset the stream"));
  }
  bool Ended() const override {
    return stream_->body_ended && stream_->body.size() == stream_->body_offset;
  }
  const traffic::Header* Trailers() const override {
    return Ended() ? &stream_->trailers : nullptr;
  }
  void Interrupt() override {
    stream_->interrupted = true;
    stream_->body_signal.Notify();
  }

 private:
  std::shared_ptr<ServerStream> stream_;
};

// ---- Session ----------------------------------------------------------------------------------

l10n::Result<void> ServerSession::Open() {
  nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kHTTP2StreamWindow},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE,
       static_cast<std::uint32_t>(settings_.max_header_bytes)},
  };
  HTTP2Callbacks callbacks{OnBeginHeaders, OnHeader, OnFrameRecv, OnDataChunk, OnStreamClose};
  return OpenSession(true, callbacks, settings);
}

Task<void> ServerSession::Serve() {
  co_await Run(settings_.idle);
  for (auto& [id, stream] : streams_) stream->Fail();
  while (running_ > 0) co_await handlers_done_.Wait();
  streams_.clear();
}

void ServerSession::Start(const std::shared_ptr<ServerStream>& stream) {
  if (stream->started) return;
  stream->started = true;
  ++running_;
  ActivityChanged();
  logging::Spawn(executor(), RunStream(stream));
}

Task<void> ServerSession::RunStream(std::shared_ptr<ServerStream> stream) {
  ServerStream& s = *stream;
  IncomingRequest request;
  request.method = s.head.method;
  request.proto = "HTTP/2.0";
  request.version = 20;
  request.remote_address = remote_address_;
  request.context = &s.context;
  s.context.remote_client = remote_client_;
  StreamWriter writer(s, request.method == "HEAD");

  auto target = HTTP2Target(s.head, connect_authority_);
  // The head is not read again: its fields move.
  request.header = std::move(s.head.header);
  if (s.too_large) {
    std::string text = "431 Request Header Fields Too Large";
    SetHeader(writer.header(), "Content-Type", "text/plain; charset=utf-8");
    writer.WriteHeader(431);
    co_await writer.Finish(text);
  } else if (!target) {
    SetHeader(writer.header(), "Content-Type", "text/plain; charset=utf-8");
    writer.WriteHeader(400);
    co_await writer.Finish("400 Bad Request");
  } else {
    request.target = std::move(*target);
    request.target_text = std::move(s.head.path);
    request.host = request.target.url.host;
    request.header.erase("Host");
    if (auto length = ContentLength(request.header)) request.content_length = *length;
    // A stream that ended with its head, or that declares an empty body, has no body.
    std::optional<StreamBody> body;
    bool empty = (s.body_ended && s.body.empty()) || request.content_length == 0;
    if (!empty) {
      body.emplace(stream);
      request.body = &*body;
    }
    co_await handler_(writer, request);
    if (!writer.finished()) co_await writer.Finish({});
  }
  s.handler_done = true;
  // A body nobody will read any more is refused, so that the client stops sending it.
  if (!s.closed && !s.body_ended && !writer.aborted()) Reset(s.id, NGHTTP2_NO_ERROR);
  --running_;
  ActivityChanged();
  handlers_done_.Notify();
  Wake();
}

void ServerSession::HeaderBlockOpen(std::int32_t id) {
  if (settings_.read_header == Duration::zero() || id == header_stream_) return;
  header_stream_ = id;
  if (id == 0) {
    header_limit_.Disarm();
  } else {
    header_limit_.Arm(settings_.read_header, [this] { Terminate(NGHTTP2_NO_ERROR); });
  }
}

int ServerSession::OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* self = static_cast<ServerSession*>(user);
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  std::int32_t id = frame->hd.stream_id;
  self->HeaderBlockOpen(id);
  if (frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    self->streams_[id] = std::make_shared<ServerStream>(*self, id, self->executor());
    self->ActivityChanged();
  } else if (ServerStream* stream = self->Find(id)) {
    stream->in_trailers = true;
  }
  return 0;
}

int ServerSession::OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                            std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                            std::uint8_t, void* user) {
  auto* self = static_cast<ServerSession*>(user);
  ServerStream* stream = self->Find(frame->hd.stream_id);
  if (!stream) return 0;
  std::string_view n = HTTP2Text(name, namelen);
  std::string_view v = HTTP2Text(value, valuelen);
  stream->header_bytes += namelen + valuelen + 32;
  if (stream->header_bytes > self->settings_.max_header_bytes) {
    stream->too_large = true;
    return 0;
  }
  if (stream->in_trailers) {
    if (!n.starts_with(":")) AddHeader(stream->trailers, CanonicalHeaderKey(n), std::string(v));
    return 0;
  }
  HTTP2RequestHead& head = stream->head;
  if (n == ":method") {
    head.method = v;
  } else if (n == ":scheme") {
    head.scheme = v;
  } else if (n == ":authority") {
    head.authority = v;
  } else if (n == ":path") {
    head.path = v;
  } else if (n == "cookie") {
    // Cookies may arrive as several fields; HTTP/1 wants one.
    auto& values = head.header["Cookie"];
    if (values.empty()) {
      values.emplace_back(v);
    } else {
      values.front() += "; ";
      values.front() += v;
    }
  } else if (!n.starts_with(":")) {
    AddHeader(head.header, CanonicalHeaderKey(n), std::string(v));
  }
  return 0;
}

int ServerSession::OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* self = static_cast<ServerSession*>(user);
  // Whatever frame comes next, a header block has ended before it.
  self->HeaderBlockOpen(0);
  ServerStream* stream = self->Find(frame->hd.stream_id);
  if (!stream) return 0;
  bool end = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (frame->hd.type == NGHTTP2_HEADERS) {
    if (end) stream->body_ended = true;
    if (frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      self->Start(self->streams_[frame->hd.stream_id]);
    }
  } else if (frame->hd.type == NGHTTP2_DATA && end) {
    stream->body_ended = true;
  }
  if (stream->body_ended) stream->body_signal.Notify();
  return 0;
}

int ServerSession::OnDataChunk(nghttp2_session* session, std::uint8_t, std::int32_t id,
                               const std::uint8_t* data, std::size_t len, void* user) {
  auto* self = static_cast<ServerSession*>(user);
  ServerStream* stream = self->Find(id);
  if (!stream || stream->handler_done) {
    // Nobody reads it: the window opens again at once.
    nghttp2_session_consume(session, id, len);
    return 0;
  }
  stream->body.append(reinterpret_cast<const char*>(data), len);
  stream->body_signal.Notify();
  return 0;
}

int ServerSession::OnStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t code,
                                 void* user) {
  auto* self = static_cast<ServerSession*>(user);
  if (self->header_stream_ == id) self->HeaderBlockOpen(0);
  auto it = self->streams_.find(id);
  if (it == self->streams_.end()) return 0;
  std::shared_ptr<ServerStream> stream = std::move(it->second);
  self->streams_.erase(it);
  // A stream reset, or closed before its response went out, is no longer wanted; one closed
  // after its response leaves the handler to finish its record.
  if (code != NGHTTP2_NO_ERROR || !stream->response_sent) {
    stream->Fail();
  } else {
    stream->closed = true;
    stream->body_signal.Notify();
    stream->drain_signal.Notify();
  }
  self->ActivityChanged();
  return 0;
}

}  // namespace

l10n::Result<Target> HTTP2Target(const HTTP2RequestHead& head, std::string_view connect_authority) {
  if (head.method.empty() || head.path.empty() || head.method == "CONNECT") {
    return std::unexpected(l10n::Error::Plain("http2: malformed request head"));
  }
  std::string authority = head.authority;
  if (authority.empty()) authority = head.header.Get("Host");
  if (authority.empty()) authority = connect_authority;
  std::string path = head.path == "*" ? "/" : head.path;
  if (!path.starts_with("/")) {
    return std::unexpected(l10n::Error::Plain("http2: malformed request path"));
  }
  return ParseTarget(head.method, "https://" + authority + path);
}

Task<void> ServeHTTP2Connection(AnyStream stream, std::string remote_address,
                                std::string connect_authority, bool remote_client,
                                HTTP2ServeSettings settings, StreamHandler handler) {
  auto executor = co_await asio::this_coro::executor;
  ServerSession session(std::move(stream), executor, std::move(remote_address),
                        std::move(connect_authority), remote_client, settings, std::move(handler));
  if (!session.Open()) co_return;
  co_await session.Serve();
}

}  // namespace dravo::httpserver
