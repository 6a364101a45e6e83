// The client side of HTTP/2 towards upstream servers: requests become streams of one connection
// per server and event loop; bodies stream both ways under the library's flow control.

#include "proxy/http2_upstream.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <future>
#include <map>

#include "httpserver/http2_connection.h"
#include "platform/logging/spawn.h"
#include "proxy/net.h"
#include "proxy/upstream_error.h"

namespace dravo::proxy {

using httpserver::HeaderBlock;
using httpserver::HTTP2Callbacks;
using httpserver::HTTP2Connection;
using httpserver::HTTP2Text;
using httpserver::kHTTP2StreamWindow;
using httpserver::Signal;
namespace {

constexpr std::size_t kUploadRead = 32 * 1024;
// The upload reads ahead while less than this waits for the library.
constexpr std::size_t kUploadQueued = 64 * 1024;

class ClientStream;

}  // namespace

class HTTP2Client final : public HTTP2Connection, public std::enable_shared_from_this<HTTP2Client> {
 public:
  HTTP2Client(std::unique_ptr<UpstreamConn> conn, asio::any_io_executor executor)
      : HTTP2Connection(std::move(conn->stream), executor),
        remote_address_(std::move(conn->remote_address)) {}

  l10n::Result<void> Open();
  void Start(Duration idle) { logging::Spawn(executor(), Serve(shared_from_this(), idle)); }
  // Closes the connection; `done` is called on its event loop once it has stopped running.
  void Stop(std::function<void()> done) {
    if (stopped_) {
      done();
      return;
    }
    on_stopped_.push_back(std::move(done));
    Close();
  }
  bool usable() const {
    return !dead() && !closing_ && nghttp2_session_check_request_allowed(session_) != 0;
  }
  const std::string& remote_address() const { return remote_address_; }
  void CloseWhenIdle() {
    closing_ = true;
    if (streams_.empty()) Terminate(NGHTTP2_NO_ERROR);
  }

  // Submits the request; the stream is registered under its identifier.
  l10n::Result<void> Submit(const std::shared_ptr<ClientStream>& stream,
                            const OutgoingRequest& request);

 private:
  bool Idle() const override { return streams_.empty(); }
  void Ended() override;

  ClientStream* Find(std::int32_t id);
  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                      std::uint8_t, void* user);
  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user);
  static int OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user);
  static int OnDataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                         std::size_t len, void* user);
  static int OnStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t code, void* user);

  static Task<void> Serve(std::shared_ptr<HTTP2Client> self, Duration idle);

  std::string remote_address_;
  // The streams keep the connection alive: the map is empty once the connection has ended.
  std::map<std::int32_t, std::shared_ptr<ClientStream>> streams_;
  bool closing_ = false;
  bool stopped_ = false;
  std::vector<std::function<void()>> on_stopped_;
};

namespace {

// One request stream and its response.
class ClientStream final : public UpstreamExchange,
                           public std::enable_shared_from_this<ClientStream> {
 public:
  ClientStream(std::shared_ptr<HTTP2Client> client, const OutgoingRequest& request,
               RequestContext& context)
      : client_(std::move(client)),
        context_(context),
        signal_(client_->executor()),
        upload_(request.body),
        upload_signal_(client_->executor()),
        upload_done_(client_->executor()) {}

  int status() const override { return status_; }
  int version() const override { return 20; }
  traffic::Header TakeHeader() override { return std::move(header_); }
  std::optional<std::uint64_t> content_length() const override { return length_; }
  bool BodyDone() const override { return body_ended_ && body_.size() == body_offset_; }
  const traffic::Header& trailers() const override { return trailers_; }

  Task<l10n::Result<void>> AwaitHead(Duration limit);
  Task<l10n::Result<std::size_t>> ReadBody(std::span<char> buffer) override;
  Task<void> Finish() override;

  // Called by the connection.
  void set_id(std::int32_t id) { id_ = id; }
  std::int32_t id() const { return id_; }
  void OnHeaderField(std::string_view name, std::string_view value);
  void OnHeadersEnd(bool end_stream);
  void OnBeginHeaders() { in_block_ = true; }
  void OnData(std::string_view data) {
    body_.append(data);
    signal_.Notify();
  }
  void OnEnd() {
    body_ended_ = true;
    signal_.Notify();
  }
  void OnClosed(std::uint32_t code) {
    closed_ = true;
    // Cancelling has nothing left to do, and the request may be gone before this stream.
    cancel_.Reset();
    if (code != NGHTTP2_NO_ERROR && !error_) {
      error_ =
          l10n::Error::Plain(std::string("http2: stream error: ") + nghttp2_http2_strerror(code));
    }
    signal_.Notify();
    upload_signal_.Notify();
  }
  void OnConnectionEnded() {
    if (!error_) error_ = l10n::Error::Plain("http2: server connection closed");
    OnClosed(NGHTTP2_NO_ERROR);
  }
  bool has_body() const { return upload_ != nullptr; }
  static ssize_t ReadUpload(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source* source, void*);
  void StartUpload() {
    if (!upload_) return;
    uploading_ = true;
    logging::Spawn(client_->executor(), [self = shared_from_this()] { return self->Upload(); });
  }

 private:
  Task<void> Upload();
  l10n::Error Failure() const {
    if (context_.cancelled()) return Cancelled();
    if (error_) return *error_;
    return l10n::Error::Plain("http2: stream closed early");
  }

  std::shared_ptr<HTTP2Client> client_;
  RequestContext& context_;
  RequestContext::Registration cancel_;
  std::int32_t id_ = -1;

  int status_ = 0;
  bool head_done_ = false;
  bool in_block_ = false;
  bool trailers_block_ = false;
  traffic::Header header_;
  traffic::Header trailers_;
  std::optional<std::uint64_t> length_;
  std::string body_;
  std::size_t body_offset_ = 0;
  bool body_ended_ = false;
  bool closed_ = false;
  bool timed_out_ = false;
  std::optional<l10n::Error> error_;
  Signal signal_;

  // The request body, read from the client as the library asks for it.
  BodySource* upload_;
  std::string queued_;
  std::size_t queued_offset_ = 0;
  bool upload_eof_ = false;
  bool upload_deferred_ = false;
  bool uploading_ = false;
  bool upload_stopped_ = false;
  Signal upload_signal_;
  Event upload_done_;
  bool finished_ = false;
};

void ClientStream::OnHeaderField(std::string_view name, std::string_view value) {
  if (head_done_) {
    if (!name.starts_with(":")) AddHeader(trailers_, CanonicalHeaderKey(name), std::string(value));
    return;
  }
  if (name == ":status") {
    int status = 0;
    std::from_chars(value.data(), value.data() + value.size(), status);
    status_ = status;
    return;
  }
  if (name.starts_with(":")) return;
  AddHeader(header_, CanonicalHeaderKey(name), std::string(value));
}

void ClientStream::OnHeadersEnd(bool end_stream) {
  in_block_ = false;
  if (!head_done_) {
    // Interim answers (100 Continue, 103 Early Hints) are not relayed.
    if (status_ >= 100 && status_ < 200) {
      status_ = 0;
      header_.clear();
      return;
    }
    head_done_ = true;
    if (auto length = ContentLength(header_); length && *length >= 0) {
      length_ = static_cast<std::uint64_t>(*length);
    }
  }
  if (end_stream) body_ended_ = true;
  signal_.Notify();
}

ssize_t ClientStream::ReadUpload(nghttp2_session* session, std::int32_t id, std::uint8_t* buf,
                                 std::size_t length, std::uint32_t* flags,
                                 nghttp2_data_source* source, void*) {
  auto* stream = static_cast<ClientStream*>(source->ptr);
  std::size_t n = std::min(length, stream->queued_.size() - stream->queued_offset_);
  std::memcpy(buf, stream->queued_.data() + stream->queued_offset_, n);
  stream->queued_offset_ += n;
  if (stream->queued_offset_ == stream->queued_.size()) {
    stream->queued_.clear();
    stream->queued_offset_ = 0;
  }
  stream->upload_signal_.Notify();
  if (stream->queued_.empty() && stream->upload_eof_) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    const traffic::Header* trailers = stream->upload_->Trailers();
    if (trailers && !trailers->empty()) {
      HeaderBlock block;
      block.AddAll(*trailers);
      if (block.size() > 0) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
        nghttp2_submit_trailer(session, id, block.data(), block.size());
      }
    }
    return static_cast<ssize_t>(n);
  }
  if (n == 0) {
    stream->upload_deferred_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<ssize_t>(n);
}

Task<void> ClientStream::Upload() {
  auto self = shared_from_this();
  auto buffer = std::make_unique_for_overwrite<char[]>(kUploadRead);
  while (!upload_stopped_ && !closed_) {
    if (queued_.size() - queued_offset_ >= kUploadQueued) {
      co_await upload_signal_.Wait();
      continue;
    }
    auto read = co_await upload_->Read(std::span(buffer.get(), kUploadRead));
    if (upload_stopped_ || closed_) break;
    if (!read) {
      // The client's body broke off: the server must not take what it got for a whole body.
      if (!error_) error_ = read.error();
      client_->Reset(id_, NGHTTP2_CANCEL);
      break;
    }
    if (*read == 0) {
      upload_eof_ = true;
    } else {
      queued_.append(buffer.get(), *read);
    }
    if (upload_deferred_) {
      upload_deferred_ = false;
      client_->Resume(id_);
    }
    if (upload_eof_) break;
  }
  upload_->Close();
  uploading_ = false;
  upload_done_.Set();
}

Task<l10n::Result<void>> ClientStream::AwaitHead(Duration limit) {
  cancel_ = context_.OnCancel([this] {
    if (!closed_) client_->Reset(id_, NGHTTP2_CANCEL);
    closed_ = true;
    signal_.Notify();
    upload_signal_.Notify();
  });
  std::weak_ptr<ClientStream> weak = shared_from_this();
  asio::steady_timer timer(client_->executor(), limit);
  timer.async_wait([weak](error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->timed_out_ = true;
    self->signal_.Notify();
  });
  while (!head_done_ && !closed_ && !timed_out_) co_await signal_.Wait();
  timer.cancel();
  if (head_done_) co_return l10n::Result<void>{};
  if (timed_out_) {
    client_->Reset(id_, NGHTTP2_CANCEL);
    co_return std::unexpected(TimedOut("awaiting response headers", ""));
  }
  co_return std::unexpected(Failure());
}

Task<l10n::Result<std::size_t>> ClientStream::ReadBody(std::span<char> buffer) {
  while (body_.size() == body_offset_ && !body_ended_ && !closed_) co_await signal_.Wait();
  std::size_t available = body_.size() - body_offset_;
  if (available > 0) {
    std::size_t n = std::min(available, buffer.size());
    std::memcpy(buffer.data(), body_.data() + body_offset_, n);
    body_offset_ += n;
    if (body_offset_ == body_.size()) {
      body_.clear();
      body_offset_ = 0;
    }
    client_->Consumed(id_, n);
    co_return n;
  }
  if (body_ended_) co_return 0;
  co_return std::unexpected(Failure());
}

Task<void> ClientStream::Finish() {
  if (finished_) co_return;
  finished_ = true;
  cancel_.Reset();
  // A response not read to its end, or a request body still going, ends the stream.
  if (!closed_ && (!BodyDone() || uploading_)) client_->Reset(id_, NGHTTP2_CANCEL);
  if (uploading_) {
    upload_stopped_ = true;
    upload_signal_.Notify();
    upload_->Interrupt();
    co_await upload_done_.Wait();
  }
}

}  // namespace

// ---- Connection -------------------------------------------------------------------------------

l10n::Result<void> HTTP2Client::Open() {
  nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kHTTP2StreamWindow},
  };
  HTTP2Callbacks callbacks{OnBeginHeaders, OnHeader, OnFrameRecv, OnDataChunk, OnStreamClose};
  return OpenSession(false, callbacks, settings);
}

l10n::Result<void> HTTP2Client::Submit(const std::shared_ptr<ClientStream>& stream,
                                       const OutgoingRequest& request) {
  if (!usable()) return std::unexpected(l10n::Error::Plain("http2: connection closing"));
  HeaderBlock block;
  block.Add(":method", request.method);
  block.Add(":scheme", request.server.scheme);
  block.Add(":authority", request.host.empty() ? request.server.host : request.host);
  block.Add(":path", request.request_uri);
  block.AddAll(request.header, "Content-Length");
  if (request.body && request.content_length) {
    block.Add("content-length", std::to_string(*request.content_length));
  }
  nghttp2_data_provider provider;
  provider.source.ptr = stream.get();
  provider.read_callback = ClientStream::ReadUpload;
  std::int32_t id = nghttp2_submit_request(session_, nullptr, block.data(), block.size(),
                                           stream->has_body() ? &provider : nullptr, nullptr);
  if (id < 0) return std::unexpected(l10n::Error::Plain(nghttp2_strerror(id)));
  stream->set_id(id);
  streams_[id] = stream;
  ActivityChanged();
  Wake();
  return {};
}

Task<void> HTTP2Client::Serve(std::shared_ptr<HTTP2Client> self, Duration idle) {
  co_await self->Run(idle);
  self->stopped_ = true;
  for (auto& done : std::exchange(self->on_stopped_, {})) done();
}

void HTTP2Client::Ended() {
  auto streams = std::move(streams_);
  streams_.clear();
  for (auto& [id, stream] : streams) stream->OnConnectionEnded();
}

ClientStream* HTTP2Client::Find(std::int32_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.get();
}

int HTTP2Client::OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* self = static_cast<HTTP2Client*>(user);
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  if (ClientStream* stream = self->Find(frame->hd.stream_id)) stream->OnBeginHeaders();
  return 0;
}

int HTTP2Client::OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                          std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                          std::uint8_t, void* user) {
  auto* self = static_cast<HTTP2Client*>(user);
  if (ClientStream* stream = self->Find(frame->hd.stream_id)) {
    stream->OnHeaderField(HTTP2Text(name, namelen), HTTP2Text(value, valuelen));
  }
  return 0;
}

int HTTP2Client::OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto* self = static_cast<HTTP2Client*>(user);
  ClientStream* stream = self->Find(frame->hd.stream_id);
  if (!stream) return 0;
  bool end = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (frame->hd.type == NGHTTP2_HEADERS) {
    stream->OnHeadersEnd(end);
  } else if (frame->hd.type == NGHTTP2_DATA && end) {
    stream->OnEnd();
  }
  return 0;
}

int HTTP2Client::OnDataChunk(nghttp2_session* session, std::uint8_t, std::int32_t id,
                             const std::uint8_t* data, std::size_t len, void* user) {
  auto* self = static_cast<HTTP2Client*>(user);
  ClientStream* stream = self->Find(id);
  if (!stream) {
    nghttp2_session_consume(session, id, len);
    return 0;
  }
  stream->OnData(HTTP2Text(data, len));
  return 0;
}

int HTTP2Client::OnStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t code, void* user) {
  auto* self = static_cast<HTTP2Client*>(user);
  auto it = self->streams_.find(id);
  if (it == self->streams_.end()) return 0;
  std::shared_ptr<ClientStream> stream = std::move(it->second);
  self->streams_.erase(it);
  stream->OnClosed(code);
  if (self->closing_ && self->streams_.empty()) self->Terminate(NGHTTP2_NO_ERROR);
  self->ActivityChanged();
  return 0;
}

// ---- Entry points -----------------------------------------------------------------------------

l10n::Result<std::shared_ptr<HTTP2Client>> StartHTTP2Client(std::unique_ptr<UpstreamConn> conn,
                                                            Duration idle) {
  asio::any_io_executor executor = conn->stream.get_executor();
  auto client = std::make_shared<HTTP2Client>(std::move(conn), executor);
  if (auto opened = client->Open(); !opened) return std::unexpected(opened.error());
  client->Start(idle);
  return client;
}

bool HTTP2Usable(const HTTP2Client& client) { return client.usable(); }

const asio::any_io_executor& HTTP2Loop(const HTTP2Client& client) { return client.executor(); }

const std::string& HTTP2RemoteAddress(const HTTP2Client& client) { return client.remote_address(); }

void StopHTTP2(const std::vector<std::shared_ptr<HTTP2Client>>& clients, Duration limit) {
  std::vector<std::future<void>> stopped;
  for (const auto& client : clients) {
    auto promise = std::make_shared<std::promise<void>>();
    stopped.push_back(promise->get_future());
    asio::post(client->executor(),
               [client, promise] { client->Stop([promise] { promise->set_value(); }); });
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& f : stopped) f.wait_until(deadline);
}

void CloseHTTP2(const std::shared_ptr<HTTP2Client>& client, bool idle_only) {
  asio::post(client->executor(), [client, idle_only] {
    if (idle_only) {
      client->CloseWhenIdle();
    } else {
      client->Close();
    }
  });
}

Task<l10n::Result<std::shared_ptr<UpstreamExchange>>> SendHTTP2(std::shared_ptr<HTTP2Client> client,
                                                                const OutgoingRequest& request,
                                                                RequestContext& context,
                                                                Duration response_header) {
  auto stream = std::make_shared<ClientStream>(client, request, context);
  if (auto submitted = client->Submit(stream, request); !submitted) {
    co_return std::unexpected(submitted.error());
  }
  stream->StartUpload();
  auto head = co_await stream->AwaitHead(response_header);
  if (!head) {
    co_await stream->Finish();
    co_return std::unexpected(head.error());
  }
  co_return stream;
}

}  // namespace dravo::proxy
