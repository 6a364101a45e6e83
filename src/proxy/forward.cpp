// Forwarding one exchange: from the client's request to the upstream server (or a stub) and its
// answer back, while the exchange record is built.

#include <future>
#include <mutex>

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

constexpr std::size_t kCopyBuffer = 64 * 1024;
constexpr std::size_t kPeekLimit = 256 * 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query values as forms decode them: "+" is a blank; a bad escape is kept as written.
std::string QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::vector<std::string>> ParseQuery(std::string_view raw) {
  std::map<std::string, std::vector<std::string>> values;
  while (!raw.empty()) {
    std::string_view part = raw.substr(0, raw.find('&'));
    raw.remove_prefix(std::min(raw.size(), part.size() + 1));
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string key = QueryUnescape(part.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : QueryUnescape(part.substr(eq + 1));
    values[key].push_back(std::move(value));
  }
  return values;
}

l10n::Phrase AbortMessage(std::string_view stage) {
  return l10n::Phrase::New(stage == "response" ? "proxy.failure.response-aborted"
                                               : "proxy.failure.request-aborted");
}

traffic::Failure UpstreamBodyFailure(const l10n::Error& error) {
  return {std::string(traffic::kStageBody), DescribeBodyError(error)};
}

std::string URLText(const traffic::URL& url) {
  std::string text = url.scheme + "://" + url.host + url.EscapedPath();
  if (!url.raw_query.empty()) text += "?" + url.raw_query;
  return text;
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

void ExchangeRun::RecordRequest() {
  auto& request = exchange.request;
  request.body = request_capture->Result(request.headers.ContentType(),
                                         request.headers.Get("Content-Encoding"));
  request.truncated = request_capture->Truncated();
}

std::chrono::nanoseconds ExchangeRun::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              started);
}

Task<void> Server::Impl::BeginExchange(const IncomingRequest& request,
                                       const traffic::Scheme& scheme, traffic::Exchange& exchange) {
  exchange.id = traffic::NewID();
  exchange.started_at = base::Now();
  std::string process;
  if (options_.owner) {
    process =
        co_await RunBlocking(blocking_, [&] { return options_.owner(request.remote_address); });
  }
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
    HoldResult hold = co_await PauseRequest(request, exchange.id);
    run.paused = hold.held;
    exchange.intervention = traffic::kInterventionPaused;
    if (hold.abort) {
      co_await AbortExchange(run, "request");
      co_return std::pair{std::move(exchange), ConnectionOutcome::kClose};
    }
    exchange.request.method = request.method;
    exchange.request.url = request.target.url;
    exchange.request.headers = request.header;
  }

  bool has_plan = false;
  if (intercept && options_.chaos) {
    if (auto plan = options_.chaos(request.method, request.target.hostname,
                                   request.target.url.EscapedPath())) {
      run.chaos = std::move(*plan);
      has_plan = true;
    }
  }
  run.slow.speed = run.chaos.speed;
  run.slow.mark = run.chaos.mark;
  run.slow.lifetime = Lifetime();

  ConnectionOutcome outcome =
      co_await ForwardExchange(writer, request, run, intercept, has_plan, holds.response);
  MarkSlowdown(run);
  co_return std::pair{std::move(exchange), outcome};
}

Task<ConnectionOutcome> Server::Impl::ForwardExchange(ResponseWriter& writer,
                                                      IncomingRequest& request, ExchangeRun& run,
                                                      bool intercept, bool has_plan,
                                                      bool hold_response) {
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

  if (intercept && options_.respond) {
    StubRequest stub_request;
    stub_request.method = request.method;
    stub_request.host = request.target.hostname;
    stub_request.path = request.target.url.EscapedPath();
    stub_request.query = ParseQuery(request.target.url.raw_query);
    stub_request.content_type = HeaderValue(request.header, "Content-Type").value_or("");
    // The responder runs off the I/O threads; the body it may ask for is read on the
    // connection's own event loop meanwhile, once.
    std::once_flag once;
    std::optional<std::string> peeked;
    stub_request.body = [&]() -> std::optional<std::string> {
      std::call_once(once, [&] {
        std::promise<std::optional<std::string>> promise;
        auto future = promise.get_future();
        asio::co_spawn(
            executor,
            [&]() -> Task<void> {
              auto body = co_await PeekBody(request, run);
              promise.set_value(std::move(body));
            },
            asio::detached);
        peeked = future.get();
      });
      return peeked;
    };
    auto stub = co_await RunBlocking(blocking_, [&] { return options_.respond(stub_request); });
    if (stub) {
      std::optional<ConnectionOutcome> served;
      if (has_plan) {
        served = co_await ServeChaosStub(request, run, *stub);
      } else {
        served = co_await ServeStub(request, run, *stub);
      }
      if (served) co_return *served;
    }
  }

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

  if (!co_await DelayRequest(request, run)) co_return ConnectionOutcome::kClose;
  if (run.chaos.FailsBeforeServer()) {
    if (auto failed = co_await FailBeforeServer(request, run)) co_return *failed;
  }
  SlowUpload(request, outgoing, run.slow);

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

  bool settled = false;
  bool drained = true;
  auto settle = [&]() -> Task<void> {
    if (settled) co_return;
    settled = true;
    if (run.body) drained = co_await run.body->Settle(tuning_.body_settle);
    run.RecordRequest();
  };
  // HTTP/1 answers come after the request was sent: the body is settled at once. Over HTTP/2
  // the body may still be streaming while the response is relayed: it is settled after it.
  if (!call || (*call)->version() < 20) co_await settle();

  if (!call && call.error().Is(guard::kDevicesCannotReachComputer)) {
    // A name that resolves to this computer is refused as its address would have been.
    request.context->refused = true;
    co_await PlainReply(writer, 403,
                        std::string(kReplyPrefix) + guard::kDevicesCannotReachComputer.Message());
    co_return ConnectionOutcome::kClose;
  }
  if (!call && call.error().Is(kMalformedRequestBody)) {
    // The client broke its own framing: the upstream request was cut off with it.
    exchange.state = traffic::kStateFailed;
    exchange.failure = traffic::Failure{std::string(traffic::kStageRequest),
                                        l10n::Phrase::New(kMalformedRequestBody.Key())};
    exchange.timing.total = run.Elapsed().count();
    co_await PlainReply(writer, 400,
                        std::string(kReplyPrefix) + exchange.failure->message.String());
    co_return ConnectionOutcome::kClose;
  }
  if (!call) {
    exchange.state = traffic::kStateFailed;
    exchange.failure =
        traffic::Failure{std::string(traffic::kStageUpstream), DescribeUpstreamError(call.error())};
    if (auto slowed = TransferFailure(request, run.slow, call.error(), run.slow.upload)) {
      exchange.failure = std::move(*slowed);
    }
    exchange.timing.total = run.Elapsed().count();
    std::string message = exchange.failure->message.String();
    co_await PlainReply(writer, 502, message);
    co_return ConnectionOutcome::kClose;
  }

  std::shared_ptr<UpstreamExchange> upstream = std::move(*call);
  UpstreamBody upstream_body(upstream);
  UpstreamResponse response{
      .status = upstream->status(),
      .proto = ProtoText(upstream->version()),
      .header = upstream->TakeHeader(),
      .announced_trailers = {},
      .content_length = upstream->content_length(),
      .body = &upstream_body,
  };
  response.announced_trailers = AnnouncedTrailers(response.header);
  run.finish = [&]() -> Task<void> {
    co_await upstream->Finish();
    co_await settle();
  };
  run.release = [&]() -> Task<void> { co_await upstream->Finish(); };
  run.drained = [&] { return drained; };

  if (response.status >= 100 && response.status <= 999) {
    exchange.timing.time_to_first_byte = (run.Elapsed() - run.paused).count();
    ConnectionOutcome outcome = co_await Respond(request, run, response, hold_response);
    co_await run.finish();
    co_return outcome;
  }

  exchange.state = traffic::kStateFailed;
  exchange.failure =
      traffic::Failure{std::string(traffic::kStageUpstream),
                       l10n::Phrase::New("proxy.server-returned-invalid-status-code",
                                         {{"status", std::to_string(response.status)}})};
  exchange.timing.total = run.Elapsed().count();
  co_await run.finish();
  std::string message = exchange.failure->message.String();
  co_await PlainReply(writer, 502, message);
  co_return ConnectionOutcome::kClose;
}

Task<ConnectionOutcome> Server::Impl::Respond(IncomingRequest& request, ExchangeRun& run,
                                              UpstreamResponse& response, bool hold_response) {
  traffic::Exchange& exchange = run.exchange;
  bool recording = run.chaos.FailsAfterServer() && CaptureUpstream(run, response);

  if (hold_response) {
    HoldResult hold = co_await PauseResponse(request, response, exchange.id,
                                             exchange.request.method, URLText(request.target.url));
    run.paused += hold.held;
    exchange.intervention = traffic::kInterventionPaused;
    if (hold.abort) {
      co_await run.finish();
      co_await AbortExchange(run, "response");
      co_return ConnectionOutcome::kClose;
    }
  }

  bool empty_body = request.method == "HEAD" || !BodyAllowed(response.status) ||
                    response.content_length == std::optional<std::uint64_t>(0);
  if (recording && run.chaos.Cuts() && !empty_body) {
    if (auto cut = co_await CutBody(request, run, response)) co_return *cut;
  }
  if (recording) {
    if (auto failed = co_await FailAfterServer(request, run, response)) co_return *failed;
  }
  if (!co_await DelayResponse(request, run)) {
    co_await run.finish();
    co_return ConnectionOutcome::kClose;
  }
  ResponseWriter* writer = co_await SlowResponse(*run.writer, request, run);
  if (!writer) {
    co_await run.finish();
    co_return ConnectionOutcome::kClose;
  }

  capture::Body capture(capture::Options{.name = capture::FileName(exchange.id, "response"),
                                         .inline_limit = options_.max_inline_body,
                                         .stored_limit = options_.max_stored_body,
                                         .spool = run.spooled ? options_.spool : nullptr});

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
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
  while (true) {
    auto read = co_await response.body->Read(std::span(buffer.get(), kCopyBuffer));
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
      if (run.release) co_await run.release();
      auto done = co_await writer->Finish(piece);
      if (!done) write_error = done.error();
      break;
    }
    auto written = co_await writer->Write(piece);
    if (!written) {
      write_error = written.error();
      break;
    }
  }

  bool abort = false;
  if (read_error || write_error) {
    const l10n::Error& error = read_error ? *read_error : *write_error;
    exchange.state = traffic::kStateFailed;
    exchange.failure = UpstreamBodyFailure(error);
    if (auto slowed = TransferFailure(request, run.slow, error, run.slow.download)) {
      exchange.failure = std::move(*slowed);
      abort = true;
    }
    // The client must not take a body that broke off for a whole one: its connection is
    // dropped instead of the response being ended normally.
    if (read_error) abort = true;
  } else {
    exchange.state = traffic::kStateCompleted;
  }

  co_await run.finish();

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
  exchange.timing.total = (run.Elapsed() - run.paused).count();

  if (abort) co_return ConnectionOutcome::kAbort;
  co_return run.drained() ? ConnectionOutcome::kKeep : ConnectionOutcome::kClose;
}

Task<void> Server::Impl::AbortExchange(ExchangeRun& run, std::string_view stage) {
  traffic::Exchange& exchange = run.exchange;
  exchange.state = traffic::kStateFailed;
  exchange.intervention = traffic::kInterventionAborted;
  exchange.failure = traffic::Failure{std::string(traffic::kStageBreakpoint), AbortMessage(stage)};
  exchange.timing.total = (run.Elapsed() - run.paused).count();
  std::string message = std::string(kReplyPrefix) + exchange.failure->message.String();
  co_await PlainReply(*run.writer, 502, message);
}

Task<std::optional<std::string>> Server::Impl::PeekBody(IncomingRequest& request,
                                                        ExchangeRun& run) {
  if (!run.body || !IdentityEncoding(request.header)) co_return std::nullopt;
  std::string bytes;
  bool failed = false;
  std::vector<char> buffer(16 * 1024);
  while (bytes.size() <= kPeekLimit) {
    std::size_t want = std::min(buffer.size(), kPeekLimit + 1 - bytes.size());
    auto read = co_await run.body->Read(std::span(buffer.data(), want));
    if (!read) {
      failed = true;
      break;
    }
    if (*read == 0) break;
    bytes.append(buffer.data(), *read);
  }
  // Whatever reads the body next gets these bytes first, without capturing them again.
  request.body_chain.push_back(std::make_unique<ReplayBody>(bytes, run.body.get()));
  request.body = request.body_chain.back().get();
  if (failed || bytes.size() > kPeekLimit) co_return std::nullopt;
  co_return bytes;
}

}  // namespace dravo::proxy
