#include "proxy/chaos_step.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "chaosnet/error_reply.h"
#include "chaosnet/errors.h"
#include "httpserver/body_drain.h"
#include "platform/logging/spawn.h"
#include "proxy/plain_reply.h"
#include "proxy/upstream_error.h"

namespace dravo::proxy {

// The real response of an exchange that fails after the server, as far as it was received.
struct UpstreamCapture {
  int status = 0;
  std::string proto;
  traffic::Header headers;
  std::unique_ptr<capture::Body> body;
  bool streaming = false;  // an endless body: only what the cut reads is kept
  std::int64_t limit = 0;  // of the capture
  std::int64_t received = 0;
  // While set, the first `prefix_limit` bytes read are kept here as well.
  std::string* prefix = nullptr;
  std::size_t prefix_limit = 0;

  void Keep(std::string_view bytes) {
    body->Write(bytes);
    received += static_cast<std::int64_t>(bytes.size());
    if (prefix && prefix->size() < prefix_limit) {
      prefix->append(bytes.substr(0, prefix_limit - prefix->size()));
    }
  }

  traffic::Response Result(const traffic::Header* trailers) {
    traffic::Response response;
    response.status_code = status;
    response.proto = proto;
    response.headers = headers;
    response.body = body->Result(headers.ContentType(), headers.Get("Content-Encoding"));
    response.truncated = streaming || body->Truncated();
    if (!response.truncated && trailers) {
      for (const auto& [name, values] : *trailers) {
        if (!values.empty()) response.trailers[name] = values;
      }
    }
    return response;
  }
};

namespace {

constexpr std::int64_t kDrainLimit = 64 * 1024 * 1024;
constexpr std::size_t kChunk = 32 * 1024;

using std::chrono::duration_cast;
using std::chrono::milliseconds;

chaosnet::Speed SpeedOf(int kbps) { return {.bytes_per_second = std::int64_t{kbps} * 1024}; }

std::int64_t Ms(std::chrono::nanoseconds d) { return duration_cast<milliseconds>(d).count(); }

std::chrono::nanoseconds Since(SteadyTime start) {
  return std::chrono::steady_clock::now() - start;
}

// Everything read from the real body also goes into the upstream capture.
class CapturingBody final : public BodySource {
 public:
  CapturingBody(BodySource* source, UpstreamCapture& capture)
      : source_(source), capture_(capture) {}
  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    auto read = co_await source_->Read(buffer);
    if (read && *read > 0) capture_.Keep(std::string_view(buffer.data(), *read));
    co_return read;
  }
  bool Ended() const override { return source_->Ended(); }
  const traffic::Header* Trailers() const override { return source_->Trailers(); }
  void Close() override { source_->Close(); }
  void Interrupt() override { source_->Interrupt(); }

 private:
  BodySource* source_;
  UpstreamCapture& capture_;
};

// Reads `body` into nothing, at most `limit` bytes; the read's error.
Task<std::optional<l10n::Error>> DiscardError(BodySource& body, std::int64_t limit) {
  auto drained = co_await httpserver::Discard(body, limit);
  if (!drained) co_return drained.error();
  co_return std::nullopt;
}

// Server-sent events and gRPC streams never end by themselves.
bool EndlessBody(const traffic::Header& header) {
  auto type = HeaderValue(header, "Content-Type");
  if (!type) return false;
  std::string media(type->substr(0, type->find(';')));
  std::erase_if(media, [](unsigned char c) { return std::isspace(c); });
  std::ranges::transform(media, media.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return media == "text/event-stream" || media == "application/grpc" ||
         media.starts_with("application/grpc+");
}

// Reads the request body away on its own, so that the wait for it can end at the settle time.
Task<void> ReadAway(BodySource* body, CapturedBody* captured, std::shared_ptr<Event> stopped) {
  (void)co_await DiscardError(*body, kDrainLimit);
  captured->Close();
  stopped->Set();
}

traffic::Failure ChaosFailure(std::string_view key) {
  return {std::string(traffic::kStageChaos), l10n::Phrase::New(std::string(key))};
}

traffic::Failure StoppedFailure() { return ChaosFailure(chaosnet::kStoppedSlowedTransfer.Key()); }

traffic::Failure BodyFailure(const l10n::Error& error) {
  return {std::string(traffic::kStageBody), DescribeBodyError(error)};
}

traffic::ChaosEffect NetworkEffect(const ChaosNetwork& network) {
  return {.kind = traffic::kEffectNetwork,
          .moment = network.moment,
          .network = network.kind,
          .limit_ms = network.kind == traffic::kNetworkHang ? Ms(network.hang) : 0};
}

// The network part that breaks the connection without an answer, if any.
std::optional<ChaosNetwork> Breaks(const ChaosPlan& plan) {
  if (plan.network && plan.network->kind != traffic::kNetworkCutBody) return plan.network;
  return std::nullopt;
}

const ChaosNetwork kDropAfter{traffic::kNetworkDrop, traffic::kMomentAfter, {}};

}  // namespace

std::unique_ptr<capture::Body> ChaosStep::NewCapture(ExchangeRun& run, std::string_view part,
                                                     bool spooled) const {
  return std::make_unique<capture::Body>(
      capture::Options{.name = capture::FileName(run.exchange.id, part),
                       .inline_limit = options_.max_inline_body,
                       .stored_limit = options_.max_stored_body,
                       .spool = spooled ? options_.spool : nullptr});
}

Task<bool> ChaosStep::Delay(ExchangeRun& run, IncomingRequest& request,
                            std::chrono::nanoseconds delay, const traffic::ChaosEffectKind& kind,
                            bool record) {
  if (delay <= std::chrono::nanoseconds::zero()) co_return true;
  SteadyTime start = std::chrono::steady_clock::now();
  auto end = co_await effects_.Wait(*request.context, run.slow.lifetime, delay);
  run.chaos.Mark(run.exchange, {.kind = kind, .ms = Ms(std::min(delay, Since(start)))});
  if (end == chaosnet::WaitEnd::kPassed) co_return true;
  if (record) run.RecordRequest();
  co_await FailChaos(run, end == chaosnet::WaitEnd::kStop);
  co_return false;
}

Task<void> ChaosStep::FailChaos(ExchangeRun& run, bool stopped) {
  traffic::Exchange& exchange = run.exchange;
  exchange.state = traffic::kStateFailed;
  exchange.failure = stopped ? StoppedFailure() : ChaosFailure("proxy.chaos.client-closed");
  exchange.timing.total = run.Active().count();
  co_await PlainReply(*run.writer, 502,
                      std::string(kReplyPrefix) + exchange.failure->message.String());
}

Task<bool> ChaosStep::DelayRequest(ExchangeRun& run, IncomingRequest& request) {
  return Delay(run, request, run.chaos.request_delay, traffic::kEffectRequestDelay, true);
}

Task<bool> ChaosStep::DelayResponse(ExchangeRun& run, IncomingRequest& request) {
  return Delay(run, request, run.chaos.response_delay, traffic::kEffectResponseDelay, false);
}

Task<std::optional<ConnectionOutcome>> ChaosStep::FailBeforeServer(ExchangeRun& run,
                                                                   IncomingRequest& request) {
  if (!run.chaos.FailsBeforeServer()) co_return std::nullopt;
  auto breaks = Breaks(run.chaos);
  if (!breaks && !run.chaos.error) co_return std::nullopt;
  if (run.body) {
    auto executor = co_await asio::this_coro::executor;
    auto stopped = std::make_shared<Event>(executor);
    logging::Spawn(executor, ReadAway(request.body, run.body.get(), stopped));
    co_await run.Settle();
    // Letting the body go ended the reader's wait; it must be done before the run goes away.
    co_await stopped->Wait();
  } else {
    co_await run.Settle();
  }
  if (!co_await DelayResponse(run, request)) co_return ConnectionOutcome::kClose;
  ResponseWriter* writer = co_await SlowResponse(run, request);
  if (!writer) co_return ConnectionOutcome::kClose;
  if (breaks) co_return co_await BreakConnection(run, request, *breaks);
  co_await ServeChaosError(run, request, *writer);
  co_return run.drained() ? ConnectionOutcome::kKeep : ConnectionOutcome::kClose;
}

Task<ConnectionOutcome> ChaosStep::ServeChaosError(ExchangeRun& run, IncomingRequest& request,
                                                   ResponseWriter& writer) {
  traffic::Exchange& exchange = run.exchange;
  const ChaosError& error = *run.chaos.error;
  chaosnet::ErrorReply reply{.status = error.status, .retry_after = error.retry_after};
  std::string text = reply.Body();
  reply.SetHeaders(writer.header());
  exchange.timing.time_to_first_byte = run.Active().count();
  writer.WriteHeader(error.status);
  auto capture = NewCapture(run, "response", false);
  if (request.method == "HEAD") {
    (void)co_await writer.Finish({});
  } else {
    capture->Write(text);
    (void)co_await writer.Finish(text);
  }
  exchange.state = traffic::kStateCompleted;
  traffic::Response response;
  response.status_code = error.status;
  response.proto = request.proto;
  response.headers = writer.header();
  response.body = capture->Result(response.headers.ContentType(), "");
  response.truncated = capture->Truncated();
  exchange.response = std::move(response);
  exchange.timing.total = run.Active().count();
  run.chaos.Mark(exchange, {.kind = traffic::kEffectError,
                            .status = error.status,
                            .moment = error.moment,
                            .retry_after_sec = static_cast<int>(
                                duration_cast<std::chrono::seconds>(error.retry_after).count())});
  co_return ConnectionOutcome::kKeep;
}

Task<ConnectionOutcome> ChaosStep::BreakConnection(ExchangeRun& run, IncomingRequest& request,
                                                   const ChaosNetwork& network) {
  traffic::Exchange& exchange = run.exchange;
  traffic::ChaosEffect effect = NetworkEffect(network);
  traffic::Failure failure = traffic::ChaosDropFailure();
  if (network.kind == traffic::kNetworkHang) {
    // The exchange shows as pending with its hang while the connection is held; the final
    // record under the same identifier replaces it.
    traffic::Exchange pending = exchange;
    pending.state = traffic::kStatePending;
    run.chaos.Mark(pending, effect);
    if (options_.sink) options_.sink(std::move(pending));
    SteadyTime start = std::chrono::steady_clock::now();
    auto end = co_await effects_.Wait(*request.context, run.slow.lifetime, network.hang);
    auto held = std::min(network.hang, Since(start));
    effect.ms = Ms(held);
    effect.reason = end == chaosnet::WaitEnd::kPassed ? traffic::kHangLimit
                    : end == chaosnet::WaitEnd::kStop ? traffic::kHangStop
                                                      : traffic::kHangClient;
    failure = traffic::ChaosHangOutcome(effect.reason, held);
  }
  exchange.state = traffic::kStateFailed;
  exchange.failure = std::move(failure);
  exchange.timing.total = run.Active().count();
  run.chaos.Mark(exchange, effect);
  co_return ConnectionOutcome::kAbort;
}

void ChaosStep::SlowUpload(ExchangeRun& run, IncomingRequest& request, OutgoingRequest& outgoing) {
  if (!run.slow.speed || run.slow.speed->up_kbps <= 0 || !outgoing.body) return;
  run.slow.upload_body = effects_.ThrottleUpload(
      *outgoing.body, *request.context, run.slow.lifetime, SpeedOf(run.slow.speed->up_kbps));
  run.slow.upload = run.slow.upload_body != nullptr;
  if (run.slow.upload) outgoing.body = run.slow.upload_body.get();
}

Task<std::pair<bool, std::optional<l10n::Error>>> ChaosStep::DrainStubRequest(
    ExchangeRun& run, IncomingRequest& request) {
  std::optional<l10n::Error> error;
  if (run.body) {
    BodySource* source = request.body;
    if (run.slow.speed && run.slow.speed->up_kbps > 0) {
      run.slow.upload_body = effects_.ThrottleUpload(*source, *request.context, run.slow.lifetime,
                                                     SpeedOf(run.slow.speed->up_kbps));
      if (run.slow.upload_body) {
        run.slow.upload = true;
        source = run.slow.upload_body.get();
      }
    }
    error = co_await DiscardError(*source, kDrainLimit);
    run.body->Close();
  }
  co_await run.Settle();
  co_return std::pair{run.drained(), std::move(error)};
}

bool ChaosStep::CaptureUpstream(ExchangeRun& run, UpstreamResponse& response) {
  if (!run.chaos.FailsAfterServer()) return false;
  auto capture = std::make_shared<UpstreamCapture>();
  capture->status = response.status;
  capture->proto = response.proto;
  capture->headers = response.header;
  capture->body = NewCapture(run, "upstream", run.spooled);
  capture->streaming = EndlessBody(response.header);
  capture->limit = capture->body->StoredLimit();
  if (!capture->streaming && response.body) {
    response.body_chain.push_back(std::make_unique<CapturingBody>(response.body, *capture));
    response.body = response.body_chain.back().get();
  }
  run.upstream_capture = std::move(capture);
  return true;
}

Task<std::optional<ConnectionOutcome>> ChaosStep::CutBody(ExchangeRun& run,
                                                          IncomingRequest& request,
                                                          UpstreamResponse& response) {
  if (!run.chaos.Cuts() || !run.upstream_capture || !response.body) co_return std::nullopt;
  traffic::Exchange& exchange = run.exchange;
  UpstreamCapture& upstream = *run.upstream_capture;
  auto settle = [&]() -> Task<void> {
    co_await run.Finish();
    exchange.upstream = upstream.Result(response.body->Trailers());
  };

  // The part to send: the first chunk of an endless body, half of a declared length as it
  // arrives, else half of what arrived of the whole body.
  std::string part;
  bool streamed = false;
  std::int64_t send = 0;
  std::int64_t total = 0;
  std::optional<l10n::Error> error;
  bool empty = false;
  if (upstream.streaming) {
    std::string buffer(kChunk, '\0');
    auto read = co_await response.body->Read(std::span(buffer.data(), buffer.size()));
    if (!read) {
      error = read.error();
    } else if (*read == 0) {
      empty = true;
    } else {
      part.assign(buffer.data(), *read);
      upstream.Keep(part);
      send = static_cast<std::int64_t>(part.size());
    }
  } else if (response.content_length && *response.content_length > 0) {
    streamed = true;
    total = static_cast<std::int64_t>(*response.content_length);
    send = total / 2;
  } else {
    upstream.prefix = &part;
    upstream.prefix_limit = static_cast<std::size_t>(upstream.limit / 2);
    error = co_await DiscardError(*response.body, upstream.limit + 1);
    upstream.prefix = nullptr;
    std::int64_t m = std::min(upstream.limit, upstream.received);
    if (m == 0) empty = true;
    part.resize(static_cast<std::size_t>(m / 2));
    send = m / 2;
    total = upstream.received <= upstream.limit ? upstream.received : 0;
  }
  if (error || empty) {
    co_await settle();
    co_return co_await FailAfter(run, request, error, kDropAfter);
  }

  if (!co_await DelayResponse(run, request)) {
    co_await settle();
    co_return ConnectionOutcome::kClose;
  }
  ResponseWriter* writer = co_await SlowResponse(run, request);
  if (!writer) {
    co_await settle();
    co_return ConnectionOutcome::kClose;
  }

  traffic::Header sent_headers = response.header;
  auto capture = NewCapture(run, "response", run.spooled && !run.stubbed);
  ForwardHeaders(writer->header(), response.header);
  writer->WriteHeader(response.status);

  std::int64_t copied = 0;
  std::optional<l10n::Error> source_error;
  std::optional<l10n::Error> write_error;
  std::string buffer(kChunk, '\0');
  while (copied < send) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(send - copied, kChunk));
    std::string_view piece;
    if (streamed) {
      auto read = co_await response.body->Read(std::span(buffer.data(), want));
      if (!read) {
        source_error = read.error();
        break;
      }
      if (*read == 0) break;
      piece = std::string_view(buffer.data(), *read);
    } else {
      piece = std::string_view(part).substr(static_cast<std::size_t>(copied), want);
    }
    auto written = co_await writer->Write(piece);
    if (!written) {
      write_error = written.error();
      break;
    }
    capture->Write(piece);
    copied += static_cast<std::int64_t>(piece.size());
  }
  std::optional<traffic::Failure> slowed;
  if (write_error) slowed = TransferFailure(run, request, *write_error, run.slow.download);
  (void)co_await writer->Flush();
  if (!source_error && !slowed && !upstream.streaming) {
    // The record keeps as much of the real body as a whole read would have.
    (void)co_await DiscardError(*response.body,
                                std::max<std::int64_t>(0, upstream.limit - upstream.received + 1));
  }
  co_await settle();

  exchange.state = traffic::kStateFailed;
  traffic::Response sent;
  sent.status_code = response.status;
  sent.proto = response.proto;
  sent.headers = std::move(sent_headers);
  sent.body = capture->Result(sent.headers.ContentType(), sent.headers.Get("Content-Encoding"));
  sent.truncated = capture->Truncated();
  exchange.response = std::move(sent);
  exchange.timing.total = run.Active().count();
  if (source_error) {
    exchange.failure = BodyFailure(*source_error);
  } else if (slowed) {
    exchange.failure = std::move(*slowed);
  } else {
    exchange.failure = traffic::ChaosCutFailure(copied);
    traffic::ChaosEffect effect = NetworkEffect(*run.chaos.network);
    effect.bytes = copied;
    effect.total_bytes = total;
    run.chaos.Mark(exchange, effect);
  }
  co_return ConnectionOutcome::kAbort;
}

Task<std::optional<ConnectionOutcome>> ChaosStep::FailAfterServer(ExchangeRun& run,
                                                                  IncomingRequest& request,
                                                                  UpstreamResponse& response) {
  if (!run.upstream_capture) co_return std::nullopt;
  UpstreamCapture& upstream = *run.upstream_capture;
  std::optional<l10n::Error> error;
  if (!upstream.streaming && response.body) {
    error = co_await DiscardError(*response.body, upstream.limit + 1);
  }
  co_await run.Finish();
  run.exchange.upstream = upstream.Result(response.body ? response.body->Trailers() : nullptr);
  // A cut that cannot be made (no body to cut) drops the connection instead.
  auto breaks = run.chaos.Cuts() ? std::optional(kDropAfter) : Breaks(run.chaos);
  auto outcome = co_await FailAfter(run, request, error, breaks);
  if (outcome == ConnectionOutcome::kKeep && !run.drained()) outcome = ConnectionOutcome::kClose;
  co_return outcome;
}

Task<ConnectionOutcome> ChaosStep::FailAfter(ExchangeRun& run, IncomingRequest& request,
                                             const std::optional<l10n::Error>& body_error,
                                             std::optional<ChaosNetwork> breaks) {
  traffic::Exchange& exchange = run.exchange;
  if (request.context->cancelled()) {
    co_await FailChaos(run, false);
    co_return ConnectionOutcome::kClose;
  }
  if (body_error) {
    exchange.state = traffic::kStateFailed;
    exchange.failure = BodyFailure(*body_error);
    exchange.timing.total = run.Active().count();
    co_await PlainReply(*run.writer, 502,
                        std::string(kReplyPrefix) + exchange.failure->message.String());
    co_return ConnectionOutcome::kClose;
  }
  if (!co_await DelayResponse(run, request)) co_return ConnectionOutcome::kClose;
  ResponseWriter* writer = co_await SlowResponse(run, request);
  if (!writer) co_return ConnectionOutcome::kClose;
  if (!breaks && !run.chaos.error) breaks = kDropAfter;
  if (breaks) co_return co_await BreakConnection(run, request, *breaks);
  co_return co_await ServeChaosError(run, request, *writer);
}

Task<ResponseWriter*> ChaosStep::SlowResponse(ExchangeRun& run, IncomingRequest& request) {
  if (!run.slow.speed) co_return run.writer;
  const ChaosSpeed& speed = *run.slow.speed;
  auto end = chaosnet::WaitEnd::kPassed;
  std::chrono::nanoseconds waited{0};
  if (speed.latency > std::chrono::nanoseconds::zero()) {
    SteadyTime start = std::chrono::steady_clock::now();
    end = co_await effects_.Wait(*request.context, run.slow.lifetime, speed.latency);
    waited = std::min(speed.latency, Since(start));
  }
  ApplySpeed(run, waited);
  if (end != chaosnet::WaitEnd::kPassed) {
    traffic::Exchange& exchange = run.exchange;
    exchange.state = traffic::kStateFailed;
    exchange.failure = end == chaosnet::WaitEnd::kStop || run.slow.lifetime.stop_requested()
                           ? StoppedFailure()
                           : ChaosFailure("proxy.chaos.client-closed");
    exchange.timing.total = run.Active().count();
    co_await PlainReply(*run.writer, 502,
                        std::string(kReplyPrefix) + exchange.failure->message.String());
    co_return nullptr;
  }
  if (speed.down_kbps <= 0) co_return run.writer;
  run.slow.download_writer = effects_.ThrottleDownload(*run.writer, *request.context,
                                                       run.slow.lifetime, SpeedOf(speed.down_kbps));
  run.slow.download = run.slow.download_writer != nullptr;
  co_return run.slow.download ? run.slow.download_writer.get() : run.writer;
}

void ChaosStep::ApplySpeed(ExchangeRun& run, std::chrono::nanoseconds latency) {
  if (run.slow.marked || !run.slow.speed) return;
  run.slow.marked = true;
  if (!run.slow.mark) return;
  const ChaosSpeed& speed = *run.slow.speed;
  run.slow.mark(run.exchange, {.kind = traffic::kEffectSpeed,
                               .ms = Ms(latency),
                               .preset = speed.preset,
                               .down_kbps = speed.down_kbps,
                               .up_kbps = speed.up_kbps,
                               .latency_ms = static_cast<int>(Ms(speed.latency))});
}

std::optional<traffic::Failure> ChaosStep::SlowFailure(ExchangeRun& run, IncomingRequest& request,
                                                       const l10n::Error& error,
                                                       std::string_view fallback) {
  if (error.Is(chaosnet::kStoppedSlowedTransfer) || run.slow.lifetime.stop_requested()) {
    return StoppedFailure();
  }
  const RequestContext& context = *request.context;
  if (context.cancelled() || (context.client_gone && context.client_gone())) {
    return ChaosFailure(fallback);
  }
  return std::nullopt;
}

std::optional<traffic::Failure> ChaosStep::TransferFailure(ExchangeRun& run,
                                                           IncomingRequest& request,
                                                           const l10n::Error& error,
                                                           bool throttled) {
  if (!throttled) return std::nullopt;
  return SlowFailure(run, request, error, "proxy.chaos.client-closed-slowed");
}

void ChaosStep::MarkSlowdown(ExchangeRun& run) {
  if (run.slow.upload) ApplySpeed(run, {});
}

}  // namespace dravo::proxy
