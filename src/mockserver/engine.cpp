#include "mockserver/engine.h"

#include <array>
#include <optional>

#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "chaosnet/effects.h"
#include "chaosnet/error_reply.h"
#include "chaosnet/errors.h"
#include "chaosnet/limiter.h"
#include "domain/mocks/base_url.h"
#include "httpserver/body_drain.h"
#include "httpserver/headers.h"
#include "httpserver/http1.h"
#include "l10n/lang.h"
#include "mockserver/cors.h"
#include "platform/network/address.h"

namespace dravo::mockserver {
namespace {

using httpserver::BodySource;
using httpserver::RequestContext;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMatchLimit = 256 * 1024;
constexpr std::int64_t kExpandLimit = 8 * 1024 * 1024;
constexpr std::int64_t kDrainLimit = 64 * 1024 * 1024;

enum class BodySkip { kNone, kEncoded, kTooLarge, kBroken };

std::int64_t Millis(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The deadline is the connection's own and is armed only while the connection serves this
// request, which holds the connection: the action needs no reference of its own, which would
// cost an allocation on every read and write.
void ArmClose(httpserver::Deadline* deadline, httpserver::ClientConn* conn,
              std::chrono::nanoseconds limit) {
  if (!deadline || !conn) return;
  deadline->Arm(limit, [conn] { conn->Close(); });
}

// Each step of reading the request body must finish within the read limit; a step that waits
// for pacing is no step of reading.
class TimedBody final : public BodySource {
 public:
  TimedBody(BodySource& inner, httpserver::Deadline* deadline, httpserver::ClientConn* conn,
            std::chrono::nanoseconds limit)
      : inner_(inner), deadline_(deadline), conn_(conn), limit_(limit) {}
  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    Arm();
    auto got = co_await inner_.Read(buffer);
    if (deadline_) deadline_->Disarm();
    co_return got;
  }
  bool Ended() const override { return inner_.Ended(); }
  const traffic::Header* Trailers() const override { return inner_.Trailers(); }
  void Close() override { inner_.Close(); }
  void Interrupt() override { inner_.Interrupt(); }

 private:
  void Arm() { ArmClose(deadline_, conn_, limit_); }
  BodySource& inner_;
  httpserver::Deadline* deadline_;
  httpserver::ClientConn* conn_;
  std::chrono::nanoseconds limit_;
};

// Each write to the client must finish within the write limit.
class TimedWriter final : public ResponseWriter {
 public:
  TimedWriter(ResponseWriter& inner, httpserver::Deadline* deadline, httpserver::ClientConn* conn,
              std::chrono::nanoseconds limit)
      : inner_(inner), deadline_(deadline), conn_(conn), limit_(limit) {}
  traffic::Header& header() override { return inner_.header(); }
  traffic::Header& trailers() override { return inner_.trailers(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  Task<l10n::Result<void>> Write(std::string_view data) override {
    Arm();
    auto wrote = co_await inner_.Write(data);
    Disarm();
    co_return wrote;
  }
  Task<l10n::Result<void>> Flush() override {
    Arm();
    auto flushed = co_await inner_.Flush();
    Disarm();
    co_return flushed;
  }
  Task<l10n::Result<void>> Finish(std::string_view data) override {
    Arm();
    auto finished = co_await inner_.Finish(data);
    Disarm();
    co_return finished;
  }
  Task<void> Abort() override { return inner_.Abort(); }
  bool wrote_header() const override { return inner_.wrote_header(); }
  bool finished() const override { return inner_.finished(); }
  int status() const override { return inner_.status(); }

 private:
  void Arm() { ArmClose(deadline_, conn_, limit_); }
  void Disarm() {
    if (deadline_) deadline_->Disarm();
  }
  ResponseWriter& inner_;
  httpserver::Deadline* deadline_;
  httpserver::ClientConn* conn_;
  std::chrono::nanoseconds limit_;
};

// Reports the hit once when the handler ends, in every way (a dropped connection included).
class HitReport {
 public:
  HitReport(const std::function<void(Hit&&)>& on_hit) : on_hit_(on_hit) {}
  HitReport(const HitReport&) = delete;
  HitReport& operator=(const HitReport&) = delete;
  ~HitReport() {
    hit.duration = Clock::now() - started_;
    if (on_hit_) on_hit_(std::move(hit));
  }
  Hit hit;

 private:
  const std::function<void(Hit&&)>& on_hit_;
  Clock::time_point started_ = Clock::now();
};

// The request body read once, at most 256 KiB, for body conditions.
class MatchBody {
 public:
  MatchBody(IncomingRequest& request) : request_(request) {}

  Task<void> Read() {
    tried_ = true;
    if (!request_.body) co_return;
    if (!httpserver::IdentityEncoding(request_.header)) {
      skip_ = BodySkip::kEncoded;
      co_return;
    }
    bytes_.resize(kMatchLimit + 1);
    std::size_t have = 0;
    while (have < bytes_.size()) {
      auto got =
          co_await request_.body->Read(std::span(bytes_.data() + have, bytes_.size() - have));
      if (!got) {
        skip_ = BodySkip::kBroken;
        break;
      }
      if (*got == 0) break;
      have += *got;
    }
    consumed_ = static_cast<std::int64_t>(have);
    bytes_.resize(have);
    if (skip_ == BodySkip::kNone && have > kMatchLimit) skip_ = BodySkip::kTooLarge;
    if (skip_ != BodySkip::kNone) bytes_.clear();
  }

  bool tried() const { return tried_; }
  const std::string& bytes() const { return bytes_; }
  std::int64_t consumed() const { return consumed_; }

  std::string Hint() const {
    if (!tried_) return {};
    switch (skip_) {
      case BodySkip::kEncoded:
        return l10n::T(
            "mockserver.hint.body-encoded",
            {{"encoding",
              std::string(
                  httpserver::HeaderValue(request_.header, "Content-Encoding").value_or(""))}});
      case BodySkip::kTooLarge:
        return l10n::T("mockserver.body-larger-than-kb-body", {{"kilobytes", "256"}});
      case BodySkip::kBroken:
        return l10n::T("mockserver.hint.body-broken");
      case BodySkip::kNone:
        break;
    }
    return {};
  }

 private:
  IncomingRequest& request_;
  bool tried_ = false;
  BodySkip skip_ = BodySkip::kNone;
  std::string bytes_;
  std::int64_t consumed_ = 0;
};

// ---- Problems -------------------------------------------------------------------------------

struct Problem {
  std::string error{};
  std::string message{};
  std::string method{};
  std::string path{};
  const mocks::Unmatched* unmatched = nullptr;
  std::string hint{};
};

std::string Encode(const Problem& problem) {
  base::json::Writer w;
  w.BeginObject();
  w.Key("error");
  w.String(problem.error);
  w.Key("message");
  w.String(problem.message);
  if (!problem.method.empty()) {
    w.Key("method");
    w.String(problem.method);
  }
  if (!problem.path.empty()) {
    w.Key("path");
    w.String(problem.path);
  }
  if (problem.unmatched && !problem.unmatched->variants.empty()) {
    w.Key("variants");
    w.BeginArray();
    for (const auto& rule : problem.unmatched->variants) {
      w.BeginObject();
      w.Key("name");
      w.String(rule.name);
      if (!rule.match.method.empty()) {
        w.Key("method");
        w.String(rule.match.method);
      }
      w.Key("path");
      w.String(rule.match.path);
      w.Key("conditions");
      w.BeginArray();
      for (const auto& condition : rule.match.conditions) {
        w.BeginObject();
        w.Key("source");
        w.String(condition.source);
        w.Key("name");
        w.String(condition.name);
        w.Key("value");
        w.String(condition.value);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
  }
  if (problem.unmatched && !problem.unmatched->received.empty()) {
    w.Key("received");
    w.BeginArray();
    for (const auto& field : problem.unmatched->received) {
      w.BeginObject();
      w.Key("source");
      w.String(field.source);
      w.Key("name");
      w.String(field.name);
      w.Key("values");
      w.BeginArray();
      for (const auto& value : field.values) w.String(value);
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
  }
  if (!problem.hint.empty()) {
    w.Key("hint");
    w.String(problem.hint);
  }
  w.EndObject();
  auto text = std::move(w).Finish();
  return text ? *text : std::string(R"({"error":"internal"})");
}

Task<void> WriteProblem(ResponseWriter& writer, int status, const Problem& problem) {
  std::string body = Encode(problem);
  httpserver::SetHeader(writer.header(), "Content-Type", "application/json; charset=utf-8");
  httpserver::SetHeader(writer.header(), "Content-Length", std::to_string(body.size()));
  writer.WriteHeader(status);
  co_await writer.Finish(body);
}

// ---- Replies --------------------------------------------------------------------------------

// A reply body: in memory when it was small enough to expand placeholders, else streamed.
struct OpenBody {
  std::unique_ptr<BodyStream> stream;
  std::shared_ptr<const std::string> bytes;  // in memory; none for no body
  bool in_memory = true;
  std::int64_t size = 0;

  // The next bytes in memory, at most `limit`, taken as read.
  std::string_view Take(std::int64_t limit) {
    if (!bytes) return {};
    auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(limit, static_cast<std::int64_t>(bytes->size() - at)));
    std::string_view out(bytes->data() + at, n);
    at += n;
    return out;
  }
  l10n::Result<std::size_t> Read(std::span<char> buffer) {
    if (!in_memory) return stream->Read(buffer);
    auto piece = Take(static_cast<std::int64_t>(buffer.size()));
    std::memcpy(buffer.data(), piece.data(), piece.size());
    return piece.size();
  }
  std::size_t at = 0;
};

// The scheme and host the client asked, which "{{baseUrl}}" stands for; made only where a body or
// header names it.
std::string BaseURL(const IncomingRequest& request) {
  return std::string(request.tls ? "https" : "http") + "://" + request.host;
}

l10n::Result<OpenBody> OpenReplyBody(const IncomingRequest& request, const Reply& reply) {
  OpenBody body;
  if (!reply.open || !httpserver::BodyAllowed(reply.status)) return body;
  auto opened = reply.open();
  if (!opened) return std::unexpected(opened.error());
  if (opened->size > kExpandLimit) {
    body.in_memory = false;
    body.stream = std::move(opened->stream);
    body.size = opened->size;
    return body;
  }
  std::shared_ptr<const std::string> held = std::move(opened->bytes);
  if (!held) {
    std::string bytes;
    std::array<char, 64 * 1024> buffer;
    while (static_cast<std::int64_t>(bytes.size()) <= kExpandLimit) {
      auto got = opened->stream->Read(buffer);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      bytes.append(buffer.data(), *got);
    }
    held = std::make_shared<const std::string>(std::move(bytes));
  }
  // Only text is expanded: binary bodies go out byte for byte.
  if (mocks::NamesBaseURL(*held) && base::utf8::Valid(*held)) {
    held = std::make_shared<const std::string>(mocks::ExpandBaseURL(*held, BaseURL(request)));
  }
  body.size = static_cast<std::int64_t>(held->size());
  body.bytes = std::move(held);
  return body;
}

bool IsCORSHeader(std::string_view name) {
  if (name.size() < 15) return false;
  std::string lower(name.substr(0, 15));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "access-control-";
}

void WriteHead(ResponseWriter& writer, const IncomingRequest& request, std::int64_t size,
               const Reply& reply) {
  traffic::Header& header = writer.header();
  for (const auto& h : reply.headers) {
    if (IsCORSHeader(h.name))
      httpserver::DeleteHeader(header, httpserver::CanonicalHeaderKey(h.name));
  }
  for (const auto& h : reply.headers) {
    httpserver::AddHeader(
        header, httpserver::CanonicalHeaderKey(h.name),
        mocks::NamesBaseURL(h.value) ? mocks::ExpandBaseURL(h.value, BaseURL(request)) : h.value);
  }
  httpserver::DeleteHeader(header, "Content-Encoding");
  httpserver::DeleteHeader(header, "Transfer-Encoding");
  httpserver::DeleteHeader(header, "Content-Length");
  if (httpserver::BodyAllowed(reply.status)) {
    httpserver::SetHeader(header, "Content-Length", std::to_string(size));
  }
  writer.WriteHeader(reply.status);
}

// Copies up to `limit` bytes of the body; false when writing failed. A body in memory is written
// from where it is.
Task<bool> CopyBody(ResponseWriter& writer, OpenBody& body, std::int64_t limit) {
  if (body.in_memory) {
    auto piece = body.Take(limit);
    co_return piece.empty() || static_cast<bool>(co_await writer.Write(piece));
  }
  std::array<char, 32 * 1024> buffer;
  std::int64_t copied = 0;
  while (copied < limit) {
    std::size_t room = static_cast<std::size_t>(
        std::min<std::int64_t>(limit - copied, static_cast<std::int64_t>(buffer.size())));
    auto got = body.Read(std::span(buffer.data(), room));
    if (!got) co_return false;
    if (*got == 0) break;
    std::string_view piece(buffer.data(), *got);
    if (!co_await writer.Write(piece)) co_return false;
    copied += static_cast<std::int64_t>(*got);
  }
  co_return true;
}

// ---- One request ----------------------------------------------------------------------------

class Exchange {
 public:
  Exchange(const Options& options, std::stop_token lifetime, ResponseWriter& handler_writer,
           IncomingRequest& request, Hit& hit)
      : options_(options),
        lifetime_(std::move(lifetime)),
        handler_(handler_writer),
        request_(request),
        hit_(hit),
        context_(*request.context) {}

  Task<void> ServeReply(const Reply& reply, std::int64_t consumed);

 private:
  // Each false when the answer ended there.
  Task<bool> ChaosBeforeBody(std::int64_t consumed);
  Task<bool> WaitReplyDelay(std::chrono::nanoseconds delay);
  Task<bool> ChaosAfterBody(OpenBody& body, const Reply& reply);
  Task<void> AnswerBodyUnavailable(const l10n::Error& error);

  // The chaos of this request, when its source gave any.
  struct Run {
    chaos::Plan plan;
    traffic::ChaosRef mark;
    bool uploaded = false;
    bool slowed = false;
  };

  bool FailsAt(const traffic::ChaosMoment& moment) const {
    if (!run_) return false;
    if (run_->plan.network) return run_->plan.network->moment == moment;
    if (run_->plan.error) return run_->plan.error->moment == moment;
    return false;
  }
  void Record(traffic::ChaosEffect effect) {
    if (hit_.chaos.rule_id.empty()) {
      hit_.chaos = run_->mark;
      hit_.chaos.effects.clear();
    }
    hit_.chaos.effects.push_back(std::move(effect));
  }
  chaosnet::Limiter LimiterFor(std::int64_t bytes_per_second) {
    return chaosnet::Limiter(bytes_per_second, chaosnet::Sleep(context_, lifetime_));
  }
  bool Head() const { return request_.method == "HEAD"; }

  Task<l10n::Result<void>> Delay(const traffic::ChaosEffectKind& kind);
  Task<l10n::Result<void>> Upload(std::int64_t consumed);
  Task<l10n::Result<void>> SlowResponse();
  // The response's delay, then the latency of a slowed connection.
  Task<l10n::Result<void>> HoldResponse() {
    if (auto waited = co_await Delay(traffic::kEffectResponseDelay); !waited) co_return waited;
    co_return co_await SlowResponse();
  }
  Task<void> Strike();
  Task<void> Fail(int status, std::chrono::nanoseconds retry_after,
                  const traffic::ChaosMoment& moment);
  Task<void> BreakConnection(const traffic::ChaosNetworkKind& kind,
                             const traffic::ChaosMoment& moment, std::chrono::nanoseconds hang);
  Task<void> CutBody(OpenBody& body, const Reply& reply);
  Task<void> DrainRequest();
  void MarkSpeed(std::chrono::nanoseconds waited);
  void Settle() {
    if (run_ && run_->uploaded && !run_->slowed) MarkSpeed({});
  }
  Task<void> Interrupt(const l10n::Error& error);
  Task<void> WriteReply(OpenBody& body, const Reply& reply);
  void LogBodyUnavailable(const l10n::Error& error) {
    options_.logger.Warn("endpoint body file unavailable",
                         {{"endpoint", hit_.mock_name}, {"error", error.Message()}});
  }

  const Options& options_;
  std::stop_token lifetime_;
  ResponseWriter& handler_;  // aborts go here
  IncomingRequest& request_;
  Hit& hit_;
  RequestContext& context_;
  // Apart from the exchange, so that an answer without chaos carries none of its state.
  std::unique_ptr<Run> run_;
  std::unique_ptr<chaosnet::ThrottledWriter> slowed_writer_;
  ResponseWriter* out_ = nullptr;  // where the answer is written: slowed or not
};

Task<l10n::Result<void>> Exchange::Delay(const traffic::ChaosEffectKind& kind) {
  if (!run_) co_return l10n::Result<void>{};
  auto duration =
      kind == traffic::kEffectRequestDelay ? run_->plan.request_delay : run_->plan.response_delay;
  if (duration <= std::chrono::nanoseconds::zero()) co_return l10n::Result<void>{};
  auto waited = co_await chaosnet::Latency(context_, lifetime_, duration);
  Record({.kind = kind, .ms = Millis(waited.time)});
  co_return waited.result;
}

Task<l10n::Result<void>> Exchange::Upload(std::int64_t consumed) {
  if (!run_ || !run_->plan.speed || run_->plan.speed->up_bps <= 0) co_return l10n::Result<void>{};
  if (!request_.body && consumed <= 0) co_return l10n::Result<void>{};
  run_->uploaded = true;
  chaosnet::Limiter limiter = LimiterFor(run_->plan.speed->up_bps);
  if (auto spent = co_await limiter.Spend(consumed); !spent) co_return spent;
  if (!request_.body) co_return l10n::Result<void>{};
  chaosnet::ThrottledReader reader(*request_.body, std::move(limiter));
  co_return co_await httpserver::Discard(reader, kDrainLimit);
}

void Exchange::MarkSpeed(std::chrono::nanoseconds waited) {
  run_->slowed = true;
  const auto& speed = *run_->plan.speed;
  Record({.kind = traffic::kEffectSpeed,
          .ms = Millis(waited),
          .preset = speed.preset.String(),
          .down_kbps = static_cast<int>(speed.down_bps / 1024),
          .up_kbps = static_cast<int>(speed.up_bps / 1024),
          .latency_ms = static_cast<int>(Millis(speed.latency))});
}

Task<l10n::Result<void>> Exchange::SlowResponse() {
  if (!run_ || !run_->plan.speed) co_return l10n::Result<void>{};
  const auto& speed = *run_->plan.speed;
  auto waited = co_await chaosnet::Latency(context_, lifetime_, speed.latency);
  if (!run_->slowed) MarkSpeed(waited.time);
  if (!waited.result) co_return waited.result;
  if (speed.down_bps > 0) {
    slowed_writer_ = std::make_unique<chaosnet::ThrottledWriter>(*out_, LimiterFor(speed.down_bps));
    out_ = slowed_writer_.get();
  }
  co_return l10n::Result<void>{};
}

Task<void> Exchange::Strike() {
  if (run_->plan.network) {
    const auto& network = *run_->plan.network;
    co_await BreakConnection(network.kind, network.moment, network.hang);
    co_return;
  }
  const auto& error = *run_->plan.error;
  co_await Fail(static_cast<int>(error.status),
                error.retry_after.value_or(std::chrono::nanoseconds{}), error.moment);
}

Task<void> Exchange::Fail(int status, std::chrono::nanoseconds retry_after,
                          const traffic::ChaosMoment& moment) {
  chaosnet::ErrorReply reply{.status = status, .retry_after = retry_after};
  reply.SetHeaders(out_->header());
  out_->WriteHeader(status);
  hit_.status = status;
  hit_.outcome = kOutcomeChaos;
  Record({.kind = traffic::kEffectError,
          .status = status,
          .moment = moment,
          .retry_after_sec = static_cast<int>(reply.RetryAfterSeconds())});
  // A failed write of the reply is not reported apart.
  if (Head()) {
    (void)co_await out_->Finish({});
  } else {
    (void)co_await out_->Finish(reply.Body());
  }
}

Task<void> Exchange::BreakConnection(const traffic::ChaosNetworkKind& kind,
                                     const traffic::ChaosMoment& moment,
                                     std::chrono::nanoseconds hang) {
  co_await DrainRequest();
  traffic::ChaosEffect effect{.kind = traffic::kEffectNetwork, .moment = moment, .network = kind};
  if (kind == traffic::kNetworkHang) {
    auto held = co_await chaosnet::Hang(context_, lifetime_, hang);
    effect.ms = Millis(held.time);
    effect.limit_ms = Millis(hang);
    effect.reason = held.reason;
  }
  hit_.status = 0;
  hit_.outcome = kOutcomeChaos;
  Record(std::move(effect));
  co_await chaosnet::Abort(handler_, false);
}

Task<void> Exchange::CutBody(OpenBody& body, const Reply& reply) {
  if (Head() || !httpserver::BodyAllowed(reply.status) || body.size == 0) {
    co_await BreakConnection(traffic::kNetworkDrop, traffic::kMomentAfter, {});
    co_return;
  }
  WriteHead(*out_, request_, body.size, reply);
  std::int64_t half = body.size / 2;
  std::int64_t sent = 0;
  {
    // Count what reached the writer, whether or not a write failed.
    std::array<char, 32 * 1024> buffer;
    while (sent < half) {
      std::size_t room = static_cast<std::size_t>(
          std::min<std::int64_t>(half - sent, static_cast<std::int64_t>(buffer.size())));
      auto got = body.Read(std::span(buffer.data(), room));
      if (!got || *got == 0) break;
      if (!co_await out_->Write(std::string_view(buffer.data(), *got))) break;
      sent += static_cast<std::int64_t>(*got);
    }
  }
  hit_.status = reply.status;
  hit_.outcome = kOutcomeChaos;
  Record({.kind = traffic::kEffectNetwork,
          .moment = traffic::kMomentAfter,
          .network = traffic::kNetworkCutBody,
          .bytes = sent,
          .total_bytes = body.size});
  co_await chaosnet::Abort(handler_, true);
}

Task<void> Exchange::DrainRequest() {
  if (!request_.body) co_return;
  (void)co_await httpserver::Discard(*request_.body, kDrainLimit);
}

Task<void> Exchange::Interrupt(const l10n::Error& error) {
  hit_.outcome = kOutcomeAborted;
  // Stopped: the connection goes without anything more. A client that left gets nothing either:
  // an answer begun must not be completed as if it were whole.
  (void)error;
  co_await chaosnet::Abort(handler_, false);
}

Task<void> Exchange::WriteReply(OpenBody& body, const Reply& reply) {
  WriteHead(*out_, request_, body.size, reply);
  bool keep = options_.keep_body > 0 && body.size > 0 && body.size <= options_.keep_body &&
              !Head() && httpserver::BodyAllowed(reply.status) && body.in_memory;
  bool ok = true;
  bool with_body = !Head() && httpserver::BodyAllowed(reply.status);
  if (with_body && body.in_memory && !slowed_writer_) {
    // A body in memory ends the answer: head and body leave in one write.
    ok = static_cast<bool>(co_await out_->Finish(body.Take(body.size)));
  } else {
    if (with_body) ok = co_await CopyBody(*out_, body, body.size);
    if (ok) ok = static_cast<bool>(co_await out_->Finish({}));
  }
  hit_.status = reply.status;
  hit_.outcome = ok ? kOutcomeMock : kOutcomeAborted;
  if (ok && options_.keep_body > 0) {
    // The head went out with Finish, so the writer's header is not read again.
    auto& response = hit_.response.emplace(
        HitResponse{.header = std::move(out_->header()), .size = body.size, .body = nullptr});
    if (keep && body.bytes && std::ssize(*body.bytes) == body.size) response.body = body.bytes;
  }
  if (!ok && run_ && lifetime_.stop_requested()) co_await chaosnet::Abort(handler_, true);
}

Task<void> Exchange::ServeReply(const Reply& reply, std::int64_t consumed) {
  out_ = &handler_;
  if (options_.chaos) {
    if (auto chaos = options_.chaos(request_.method, hit_.path)) {
      run_ = std::make_unique<Run>(
          Run{.plan = std::move(chaos->plan), .mark = std::move(chaos->mark)});
      run_->mark.effects.clear();
    }
  }
  struct SettleOnExit {
    Exchange& exchange;
    ~SettleOnExit() { exchange.Settle(); }
  } settle{*this};

  // The rare branches are coroutines of their own: the frame of every answer stays small enough
  // for the event loop to reuse.
  if (run_ && !co_await ChaosBeforeBody(consumed)) co_return;
  if (reply.delay > std::chrono::nanoseconds::zero() && !co_await WaitReplyDelay(reply.delay)) {
    co_return;
  }
  auto body = OpenReplyBody(request_, reply);
  if (!body) {
    co_await AnswerBodyUnavailable(body.error());
    co_return;
  }
  if (run_ && !co_await ChaosAfterBody(*body, reply)) co_return;
  co_await WriteReply(*body, reply);
}

Task<bool> Exchange::ChaosBeforeBody(std::int64_t consumed) {
  if (auto waited = co_await Delay(traffic::kEffectRequestDelay); !waited) {
    co_await Interrupt(waited.error());
    co_return false;
  }
  if (FailsAt(traffic::kMomentBefore)) {
    co_await DrainRequest();
    if (auto held = co_await HoldResponse(); !held) {
      co_await Interrupt(held.error());
      co_return false;
    }
    co_await Strike();
    co_return false;
  }
  if (auto uploaded = co_await Upload(consumed); !uploaded) {
    co_await Interrupt(uploaded.error());
    co_return false;
  }
  co_return true;
}

Task<bool> Exchange::WaitReplyDelay(std::chrono::nanoseconds delay) {
  auto waited = co_await chaosnet::Latency(context_, lifetime_, delay);
  if (waited.result) co_return true;
  co_await Interrupt(waited.result.error());
  co_return false;
}

Task<void> Exchange::AnswerBodyUnavailable(const l10n::Error& error) {
  LogBodyUnavailable(error);
  Problem problem{.error = "body_unavailable", .message = l10n::T("mockserver.body-unavailable")};
  co_await WriteProblem(*out_, 500, problem);
  hit_.status = 500;
  hit_.outcome = kOutcomeAborted;
}

Task<bool> Exchange::ChaosAfterBody(OpenBody& body, const Reply& reply) {
  if (auto held = co_await HoldResponse(); !held) {
    co_await Interrupt(held.error());
    co_return false;
  }
  if (!FailsAt(traffic::kMomentAfter)) co_return true;
  if (run_->plan.network && run_->plan.network->kind == traffic::kNetworkCutBody) {
    co_await CutBody(body, reply);
  } else {
    co_await Strike();
  }
  co_return false;
}

Problem MissProblem(const l10n::Error& error, const Hit& hit, const MatchBody& match_body) {
  l10n::Args where{{"method", hit.method}, {"path", hit.path}};
  if (const MissError* miss = error.Find<MissError>()) {
    return Problem{.error = "variant_not_found",
                   .message = l10n::T("mockserver.no-variant-endpoint-matched-compare", where),
                   .method = hit.method,
                   .path = hit.path,
                   .unmatched = &miss->unmatched,
                   .hint = match_body.Hint()};
  }
  if (error.Is(kNoMatchingMock)) {
    return Problem{.error = "endpoint_not_found",
                   .message = l10n::T("mockserver.mock-server-no-enabled-endpoint", where),
                   .method = hit.method,
                   .path = hit.path};
  }
  return Problem{.error = "mock_server_unavailable", .message = l10n::T("mockserver.unavailable")};
}

Task<void> AnswerMiss(ResponseWriter& writer, IncomingRequest& request, const l10n::Error& error,
                      bool allowed, Hit& hit, const MatchBody& match_body) {
  if (error.Is(kNoMatchingMock) && IsPreflight(request.method, request.header) && allowed) {
    PreflightHeaders(writer.header(), request.header);
    writer.WriteHeader(204);
    co_await writer.Finish({});
    hit.status = 204;
    hit.outcome = kOutcomePreflight;
    co_return;
  }
  // Built outside the awaited call: g++ 12 mishandles initializer lists inside co_await.
  Problem problem = MissProblem(error, hit, match_body);
  hit.status = problem.error == "mock_server_unavailable" ? 503 : 404;
  hit.outcome = hit.status == 503 ? kOutcomeUnavailable : kOutcomeMissing;
  co_await WriteProblem(writer, hit.status, problem);
}

// The rest of a request body is read within the read limit before the connection carries the
// next request; what the connection would not drain anyway closes it.
Task<void> DrainAfter(ResponseWriter& writer, IncomingRequest& request) {
  if (!request.body || !writer.finished() || request.context->cancelled()) co_return;
  (void)co_await httpserver::Discard(*request.body, kMatchLimit + 1);
}

// The request as the responder sees it, asked outside the coroutine so that its frame stays
// small. Without `body`, a body condition's asking sets `wanted`.
l10n::Result<Reply> Ask(const Responder& respond, const IncomingRequest& request, const Hit& hit,
                        const MatchBody* body, bool& wanted) {
  mocks::Request asked{.method = request.method,
                       .host = "",
                       .path = hit.path,
                       .query = mocks::ParseForm(hit.query),
                       .content_type = std::string(
                           httpserver::HeaderValue(request.header, "Content-Type").value_or("")),
                       .body = nullptr};
  if (body) {
    asked.body = [body] { return body->bytes(); };
  } else {
    asked.body = [&wanted] {
      wanted = true;
      return std::string();
    };
  }
  return respond(asked);
}

// Finds the endpoint and answers: a coroutine apart from ServeHTTP, so that neither frame grows
// past what the event loop reuses.
Task<void> Answer(const Options& options, const std::stop_token& lifetime, ResponseWriter& writer,
                  IncomingRequest& request, Hit& hit, MatchBody& match_body, bool allowed) {
  // The responder is synchronous: it is asked without the body first, and again with the
  // body when a body condition wanted it.
  bool wanted = false;
  auto reply = Ask(options.respond, request, hit, nullptr, wanted);
  if (wanted) {
    co_await match_body.Read();
    reply = Ask(options.respond, request, hit, &match_body, wanted);
  }

  // A browser's preflight is answered by the CORS rules unless an endpoint is made for OPTIONS
  // itself: one that takes any method would answer it without the headers a browser needs.
  if (reply && reply->method != "OPTIONS" && IsPreflight(request.method, request.header)) {
    reply = std::unexpected(kNoMatchingMock);
  }
  if (!reply) {
    co_await AnswerMiss(writer, request, reply.error(), allowed, hit, match_body);
    co_return;
  }
  // The reply's own names are not read again: the hit takes them.
  hit.mock_id = std::move(reply->id);
  hit.mock_name = std::move(reply->name);
  Exchange exchange(options, lifetime, writer, request, hit);
  co_await exchange.ServeReply(*reply, match_body.consumed());
}

}  // namespace

Task<void> Engine::ServeHTTP(ResponseWriter& raw_writer, IncomingRequest& request) {
  HitReport report(options_.on_hit);
  Hit& hit = report.hit;
  hit.at = base::Now();
  if (auto split = network::SplitHostPort(request.remote_address)) {
    hit.client = split->host;
  } else {
    hit.client = request.remote_address;
  }
  hit.method = request.method;
  hit.path = request.target.url.EscapedPath();
  hit.query = request.target.url.raw_query;
  hit.secure = request.tls;

  TimedWriter writer(raw_writer, request.deadline, request.conn, options_.write_timeout);
  std::optional<TimedBody> timed_body;
  if (request.body) {
    timed_body.emplace(*request.body, request.deadline, request.conn, options_.read_timeout);
    request.body = &*timed_body;
  }

  bool allowed = AllowOrigin(writer.header(), request.header);
  MatchBody match_body(request);
  co_await Answer(options_, lifetime_, writer, request, hit, match_body, allowed);
  co_await DrainAfter(writer, request);
}

}  // namespace dravo::mockserver
