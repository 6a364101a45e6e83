// Forwarding one exchange: from the client's request to the upstream server (or a stub) and its
// answer back, while the exchange record is built.

#include "domain/traffic/id.h"
#include "platform/capture/body.h"
#include "platform/servertrace/recorder.h"
#include "proxy/errors.h"
#include "proxy/guard/client_guard.h"
#include "proxy/net.h"
#include "proxy/plain_reply.h"
#include "proxy/server_impl.h"
#include "proxy/upstream_error.h"

namespace dravo::proxy {
namespace {

// Bodies move in pieces of up to a megabyte; a small body of known length gets a buffer of
// its own size, one of unknown length starts small and grows once a piece fills it.
constexpr std::size_t kSmallCopyBuffer = 64 * 1024;
constexpr std::size_t kLargeCopyBuffer = 1024 * 1024;

std::size_t CopyBufferSize(std::optional<std::uint64_t> content_length) {
  if (!content_length) return kSmallCopyBuffer;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*content_length, 1, kLargeCopyBuffer));
}

traffic::Failure UpstreamBodyFailure(const l10n::Error& error) {
  return {std::string(traffic::kStageBody), DescribeBodyError(error)};
}

// The upstream response body as a source.
class UpstreamBody final : public BodySource {
 public:
  explicit UpstreamBody(std::shared_ptr<UpstreamExchange> call) : call_(std::move(call)) {}
  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    return call_->ReadBody(buffer);
  }
  bool Ended() const override { return call_->BodyDone(); }
  const traffic::Header* Trailers() const override {
    return call_->BodyDone() ? &call_->trailers() : nullptr;
  }

 private:
  std::shared_ptr<UpstreamExchange> call_;
};

}  // namespace

Task<void> Server::Impl::BeginExchange(const IncomingRequest& request,
                                       const traffic::Scheme& scheme, traffic::Exchange& exchange) {
  exchange.id = traffic::NewID();
  exchange.started_at = base::Now();
  std::shared_ptr<httpserver::ClientOwner> own;
  // The program on the other end of a connection stays the same while it is open.
  std::string process = co_await owners_.Name(request.client_owner ? *request.client_owner : own,
                                              request.remote_address);
  exchange.origin = traffic::kOriginProxy;
  exchange.state = traffic::kStatePending;
  exchange.scheme = scheme;
  exchange.client = {request.remote_address, std::move(process)};
  exchange.request.method = request.method;
  exchange.request.url = request.target.url;
  exchange.request.proto = request.proto;
  exchange.request.headers = request.header;
}

Task<std::pair<traffic::Exchange, ConnectionOutcome>> Server::Impl::Forward(
    ResponseWriter& writer, IncomingRequest& request, const traffic::Scheme& scheme,
    bool intercept) {
  auto end_activity = activity_.Begin();
  ExchangeRun run;
  run.writer = &writer;
  run.started = std::chrono::steady_clock::now();
  traffic::Exchange& exchange = run.exchange;
  co_await BeginExchange(request, scheme, exchange);

  Holds holds;
  if (intercept) {
    holds =
        options_.stages(request.method, request.target.hostname, request.target.url.EscapedPath());
  }
  if (holds.request) {
    bool released = co_await hold_.Request(run, request);
    if (!released) co_return std::pair{std::move(exchange), ConnectionOutcome::kClose};
  }

  if (intercept && options_.chaos) {
    if (auto plan = options_.chaos(request.method, request.target.hostname,
                                   request.target.url.EscapedPath())) {
      run.chaos = std::move(*plan);
    }
  }
  run.slow.speed = run.chaos.speed;
  run.slow.mark = run.chaos.mark;
  run.slow.lifetime = Lifetime();

  run.body_settle = tuning_.body_settle;
  ConnectionOutcome outcome = co_await ForwardExchange(request, run, intercept, holds.response);
  chaos_.MarkSlowdown(run);
  co_return std::pair{std::move(exchange), outcome};
}

Task<ConnectionOutcome> Server::Impl::ForwardExchange(IncomingRequest& request, ExchangeRun& run,
                                                      bool intercept, bool hold_response) {
  traffic::Exchange& exchange = run.exchange;
  auto executor = co_await asio::this_coro::executor;
  run.spooled = intercept;
  run.request_capture = std::make_unique<capture::Body>(
      capture::Options{.name = capture::FileName(exchange.id, "request"),
                       .inline_limit = options_.max_inline_body,
                       .stored_limit = options_.max_stored_body,
                       .spool = intercept ? options_.spool : nullptr});
  if (request.body) {
    run.body = std::make_unique<CapturedBody>(request.body, *run.request_capture, executor);
    request.body = run.body.get();
  }

  if (intercept) {
    if (auto answered = co_await stub_.Answer(run, request)) co_return *answered;
  }
  co_return co_await ForwardUpstream(request, run, hold_response);
}

Task<ConnectionOutcome> Server::Impl::ForwardUpstream(IncomingRequest& request, ExchangeRun& run,
                                                      bool hold_response) {
  traffic::Exchange& exchange = run.exchange;
  // The request as it goes upstream.
  servertrace::Recorder trace;
  OutgoingRequest outgoing;
  const traffic::URL& url = request.target.url;
  outgoing.method = request.method;
  outgoing.server = {url.scheme, request.target.hostname, request.target.port};
  for (char& c : outgoing.server.host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  outgoing.request_uri = RequestURI(url);
  outgoing.host = request.host;
  outgoing.header = request.header;
  RemoveHopByHopHeaders(outgoing.header);
  KeepTrailersSignal(outgoing.header, request.header);
  outgoing.body = request.body;
  if (request.body) outgoing.content_length = request.content_length;
  outgoing.expect_continue = request.expect_continue;
  outgoing.trace = &trace;
  outgoing.deadline = request.deadline;

  if (!co_await chaos_.DelayRequest(run, request)) co_return ConnectionOutcome::kClose;
  if (run.chaos.FailsBeforeServer()) {
    if (auto failed = co_await chaos_.FailBeforeServer(run, request)) co_return *failed;
  }
  chaos_.SlowUpload(run, request, outgoing);

  l10n::Result<std::shared_ptr<UpstreamExchange>> call;
  if (url.scheme != "http" && url.scheme != "https") {
    call =
        std::unexpected(l10n::Error::Plain("unsupported protocol scheme \"" + url.scheme + "\""));
  } else if (request.target.hostname.empty()) {
    call = std::unexpected(l10n::Error::Plain("http: no Host in request URL"));
  } else {
    Transport& transport = request.context->remote_client ? *remote_transport_ : *transport_;
    call = co_await SendUpstream(transport, outgoing, *request.context);
  }
  exchange.server.address = trace.Address();

  // HTTP/1 answers come after the request was sent: the body is settled at once. Over HTTP/2
  // the body may still be streaming while the response is relayed: it is settled after it.
  if (!call || (*call)->version() < 20) co_await run.Settle();

  if (!call && call.error().Is(guard::kDevicesCannotReachComputer)) {
    // A name that resolves to this computer is refused as its address would have been.
    request.context->refused = true;
    co_await PlainReply(*run.writer, 403,
                        std::string(kReplyPrefix) + guard::kDevicesCannotReachComputer.Message());
    co_return ConnectionOutcome::kClose;
  }
  const l10n::Error* client_fault = nullptr;
  for (const l10n::Error* fault : {&kMalformedRequestBody, &kRequestBodyCut}) {
    if (!call && call.error().Is(*fault)) client_fault = fault;
  }
  if (client_fault) {
    // The client broke its own framing or left mid-body: the upstream request was cut off with
    // it.
    exchange.state = traffic::kStateFailed;
    exchange.failure = traffic::Failure{std::string(traffic::kStageRequest),
                                        l10n::Phrase::New(client_fault->Key())};
    exchange.timing.total = run.Active().count();
    co_await PlainReply(*run.writer, 400,
                        std::string(kReplyPrefix) + exchange.failure->message.String());
    co_return ConnectionOutcome::kClose;
  }
  if (!call) {
    exchange.state = traffic::kStateFailed;
    exchange.failure =
        traffic::Failure{std::string(traffic::kStageUpstream), DescribeUpstreamError(call.error())};
    if (auto slowed = chaos_.TransferFailure(run, request, call.error(), run.slow.upload)) {
      exchange.failure = std::move(*slowed);
    }
    exchange.timing.total = run.Active().count();
    std::string message = exchange.failure->message.String();
    co_await PlainReply(*run.writer, 502, message);
    co_return ConnectionOutcome::kClose;
  }

  run.upstream = std::move(*call);
  UpstreamExchange* upstream = run.upstream.get();
  UpstreamBody upstream_body(run.upstream);
  UpstreamResponse response{
      .status = upstream->status(),
      .proto = ProtoText(upstream->version()),
      .header = upstream->TakeHeader(),
      .announced_trailers = {},
      .content_length = upstream->content_length(),
      .body = &upstream_body,
      .body_chain = {},
  };
  response.announced_trailers = AnnouncedTrailers(response.header);

  if (response.status >= 100 && response.status <= 999) {
    exchange.timing.time_to_first_byte = run.Active().count();
    ConnectionOutcome outcome = co_await Respond(request, run, response, hold_response);
    co_await run.Finish();
    co_return outcome;
  }

  exchange.state = traffic::kStateFailed;
  exchange.failure =
      traffic::Failure{std::string(traffic::kStageUpstream),
                       l10n::Phrase::New("proxy.server-returned-invalid-status-code",
                                         {{"status", std::to_string(response.status)}})};
  exchange.timing.total = run.Active().count();
  co_await run.Finish();
  std::string message = exchange.failure->message.String();
  co_await PlainReply(*run.writer, 502, message);
  co_return ConnectionOutcome::kClose;
}

Task<ConnectionOutcome> Server::Impl::Respond(IncomingRequest& request, ExchangeRun& run,
                                              UpstreamResponse& response, bool hold_response) {
  traffic::Exchange& exchange = run.exchange;
  bool recording = run.chaos.FailsAfterServer() && chaos_.CaptureUpstream(run, response);
  if (hold_response) {
    bool released = co_await hold_.Response(run, request, response);
    if (!released) co_return ConnectionOutcome::kClose;
  }

  bool empty_body = request.method == "HEAD" || !BodyAllowed(response.status) ||
                    response.content_length == std::optional<std::uint64_t>(0);
  if (recording && run.chaos.Cuts() && !empty_body) {
    if (auto cut = co_await chaos_.CutBody(run, request, response)) co_return *cut;
  }
  if (recording) {
    if (auto failed = co_await chaos_.FailAfterServer(run, request, response)) co_return *failed;
  }
  if (!co_await chaos_.DelayResponse(run, request)) {
    co_await run.Finish();
    co_return ConnectionOutcome::kClose;
  }
  ResponseWriter* writer = co_await chaos_.SlowResponse(run, request);
  if (!writer) {
    co_await run.Finish();
    co_return ConnectionOutcome::kClose;
  }

  capture::Body capture(
      capture::Options{.name = capture::FileName(exchange.id, "response"),
                       .inline_limit = options_.max_inline_body,
                       .stored_limit = options_.max_stored_body,
                       .spool = run.spooled && !run.stubbed ? options_.spool : nullptr});

  ForwardHeaders(writer->header(), response.header);
  AnnounceTrailers(writer->header(), response.announced_trailers);
  writer->WriteHeader(response.status);
  // A body of undeclared length streams: its head goes out before the first body byte.
  bool undeclared = !response.content_length && !empty_body;
  if (undeclared) co_await writer->Flush();

  // Each piece is captured as it is read, then written on; the last one goes out together
  // with the end of the response.
  std::optional<l10n::Error> read_error;
  std::optional<l10n::Error> write_error;
  std::size_t buffer_size = empty_body ? 1 : CopyBufferSize(response.content_length);
  auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  while (true) {
    auto read = co_await response.body->Read(std::span(buffer.get(), buffer_size));
    if (!read) {
      read_error = read.error();
      break;
    }
    std::string_view piece(buffer.get(), *read);
    capture.Write(piece);
    bool last = *read == 0 || response.body->Ended();
    if (last) {
      if (const traffic::Header* trailers = response.body->Trailers()) {
        writer->trailers() = *trailers;
      }
      // The upstream connection goes back before the client sees the end of the response.
      co_await run.Release();
      auto done = co_await writer->Finish(piece);
      if (!done) write_error = done.error();
      break;
    }
    auto written = co_await writer->Write(piece);
    if (!written) {
      write_error = written.error();
      break;
    }
    if (*read == buffer_size && buffer_size < kLargeCopyBuffer) {
      buffer_size = kLargeCopyBuffer;
      buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    }
  }

  bool abort = false;
  if (read_error || write_error) {
    const l10n::Error& error = read_error ? *read_error : *write_error;
    exchange.state = traffic::kStateFailed;
    exchange.failure = run.stubbed ? traffic::Failure{std::string(traffic::kStageMock),
                                                      l10n::Phrase::New("proxy.stub.send-failed")}
                                   : UpstreamBodyFailure(error);
    if (auto slowed = chaos_.TransferFailure(run, request, error, run.slow.download)) {
      exchange.failure = std::move(*slowed);
      abort = true;
    }
    // The client must not take a body that broke off for a whole one: its connection is
    // dropped instead of the response being ended normally.
    if (read_error) abort = true;
  } else {
    exchange.state = traffic::kStateCompleted;
  }

  co_await run.Finish();

  traffic::Response recorded_response;
  recorded_response.status_code = response.status;
  recorded_response.proto = response.proto;
  if (const traffic::Header* trailers = response.body->Trailers()) {
    for (const auto& [name, values] : *trailers) {
      if (!values.empty()) recorded_response.trailers[name] = values;
    }
  }
  // Every upstream header goes into the record, hop-by-hop ones included.
  recorded_response.headers = std::move(response.header);
  recorded_response.body = capture.Result(recorded_response.headers.ContentType(),
                                          recorded_response.headers.Get("Content-Encoding"));
  recorded_response.truncated = capture.Truncated();
  exchange.response = std::move(recorded_response);
  exchange.timing.total = run.Active().count();

  if (abort) co_return ConnectionOutcome::kAbort;
  co_return run.drained() ? ConnectionOutcome::kKeep : ConnectionOutcome::kClose;
}

}  // namespace dravo::proxy
