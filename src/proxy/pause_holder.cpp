#include "proxy/pause_holder.h"

#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "platform/capture/decode.h"
#include "proxy/captured_body.h"
#include "proxy/guard/client_guard.h"
#include "proxy/guard/setup_site.h"

namespace dravo::proxy {
namespace {

using Clock = std::chrono::steady_clock;

struct Head {
  std::string bytes;
  bool whole = true;  // the body ended within the limit
};

// Reads at most the limit and one byte more; a read error ends the head early.
Task<Head> ReadHead(BodySource* body) {
  Head head;
  if (!body) co_return head;
  std::vector<char> buffer(64 * 1024);
  while (head.bytes.size() <= kHoldBodyLimit) {
    std::size_t want = std::min(buffer.size(), kHoldBodyLimit + 1 - head.bytes.size());
    auto read = co_await body->Read(std::span(buffer.data(), want));
    if (!read || *read == 0) break;
    head.bytes.append(buffer.data(), *read);
  }
  head.whole = head.bytes.size() <= kHoldBodyLimit;
  co_return head;
}

// An edited body in place of the real one; closing it still reaches the real one.
class EditedBody final : public BodySource {
 public:
  EditedBody(std::string bytes, BodySource* real) : bytes_(std::move(bytes)), real_(real) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
    std::memcpy(buffer.data(), bytes_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }
  bool Ended() const override { return offset_ >= bytes_.size(); }
  void Close() override {
    if (real_) real_->Close();
  }
  void Interrupt() override {
    if (real_) real_->Interrupt();
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
  BodySource* real_;
};

// Puts `next` in the body's place; whatever reads the body then gets the bytes taken for the hold
// first, or the edit.
void Put(std::vector<std::unique_ptr<BodySource>>& chain, BodySource*& body,
         std::unique_ptr<BodySource> next) {
  chain.push_back(std::move(next));
  body = chain.back().get();
}

bool HasHeader(const traffic::Header& header, std::string_view name) {
  return header.find(std::string(name)) != header.end();
}

// gzip, x-gzip and deflate are decoded for editing; br and lists of codings are not.
std::optional<std::string> EditableCoding(std::string_view coding) {
  std::string lower = base::utf8::ToLower(coding);
  std::string_view trimmed = lower;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
    trimmed.remove_prefix(1);
  }
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
    trimmed.remove_suffix(1);
  }
  if (trimmed == "gzip" || trimmed == "x-gzip" || trimmed == "deflate") {
    return std::string(trimmed);
  }
  return std::nullopt;
}

// Headers replaced at a hold may declare any length: the framing follows the body that goes
// on. A message without a body (a HEAD answer, 204, 304) keeps what the server declared.
void Reframe(traffic::Header& header, const traffic::Header& original, bool has_body,
             std::optional<std::uint64_t> length) {
  DeleteHeader(header, "Content-Length");
  DeleteHeader(header, "Transfer-Encoding");
  if (!has_body) {
    if (auto it = original.find("Content-Length"); it != original.end()) {
      header["Content-Length"] = it->second;
    }
    return;
  }
  if (length) {
    SetHeader(header, "Content-Length", std::to_string(*length));
  } else if (auto it = original.find("Transfer-Encoding"); it != original.end()) {
    header["Transfer-Encoding"] = it->second;
  }
}

std::chrono::nanoseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
}

}  // namespace

PauseHolder::PauseHolder(Pauser pause, std::function<std::stop_token()> lifetime,
                         const guard::ClientGuard& guard)
    : pause_(std::move(pause)), lifetime_(std::move(lifetime)), guard_(guard) {}

PauseHolder::~PauseHolder() { Stop(); }

void PauseHolder::Stop() {
  std::list<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker->thread.request_stop();
  workers.clear();
}

Task<Decision> PauseHolder::Decide(Paused paused, std::stop_token client) {
  std::stop_token lifetime = lifetime_ ? lifetime_() : std::stop_token{};
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Decision)>(
      [&](auto handler) {
        auto worker = std::make_unique<Worker>();
        Worker* self = worker.get();
        auto run = [this, self, handler = std::move(handler), paused = std::move(paused), client,
                    lifetime](std::stop_token own) mutable {
          Decision decision;
          {
            std::stop_source stop;
            auto end = [&stop] { stop.request_stop(); };
            std::stop_callback by_owner(own, end);
            std::stop_callback by_client(client, end);
            std::stop_callback by_proxy(lifetime, end);
            decision = pause_(stop.get_token(), paused);
          }
          // A stopping proxy lets its holds go on unchanged; only a client that left, or the
          // holder going away, ends one as canceled.
          if (decision.abort && lifetime.stop_requested() && !client.stop_requested() &&
              !own.stop_requested()) {
            decision = Decision{};
          }
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor,
                     [handler = std::move(handler), decision = std::move(decision)]() mutable {
                       std::move(handler)(std::move(decision));
                     });
          self->done = true;
        };
        std::lock_guard lock(mu_);
        // Threads of ended holds are joined here; each has only its last instructions left.
        workers_.remove_if([](const std::unique_ptr<Worker>& w) { return w->done.load(); });
        worker->thread = std::jthread(std::move(run));
        if (stopped_) worker->thread.request_stop();
        workers_.push_back(std::move(worker));
      },
      asio::use_awaitable);
}

bool PauseHolder::Allowed(const IncomingRequest& request, const Target& target) const {
  const std::string& scheme = target.url.scheme;
  if (scheme != "http" && scheme != "https") return false;
  if (target.hostname.empty() || guard::IsSetupHost(target.hostname)) return false;
  return !guard_.Forbidden(request.remote_address, target.url.host);
}

bool PauseHolder::Stopping() const { return lifetime_ && lifetime_().stop_requested(); }

Task<HoldResult> PauseHolder::HoldRequest(IncomingRequest& request, const traffic::ID& id) {
  if (!pause_ || Stopping()) co_return HoldResult{.skipped = true};
  Head head = co_await ReadHead(request.body);
  bool editable =
      head.whole && base::utf8::Valid(head.bytes) && !HasHeader(request.header, "Content-Encoding");
  Paused paused;
  paused.exchange_id = id.String();
  paused.stage = kPauseRequest;
  paused.method = request.method;
  paused.url = request.target.url.scheme + "://" + request.target.url.host +
               request.target.url.EscapedPath();
  if (!request.target.url.raw_query.empty()) paused.url += "?" + request.target.url.raw_query;
  paused.headers = request.header;
  if (editable) paused.body = head.bytes;
  paused.body_editable = editable;
  paused.body_size = head.whole ? static_cast<std::int64_t>(head.bytes.size())
                                : request.content_length.value_or(-1);

  Clock::time_point started = Clock::now();
  Decision decision = co_await Decide(std::move(paused), request.context->stop_token());
  HoldResult result{.abort = decision.abort, .held = Since(started)};

  BodySource* real = request.body;
  if (real) Put(request.body_chain, request.body, std::make_unique<ReplayBody>(head.bytes, real));
  if (decision.abort) co_return result;

  traffic::Header original = request.header;
  if (!decision.method.empty()) request.method = decision.method;
  if (!decision.url.empty()) {
    auto target = ParseTarget(request.method, decision.url);
    if (target && target->form == Target::Form::kAbsolute && Allowed(request, *target)) {
      request.target = std::move(*target);
      request.target_text = decision.url;
      request.host = request.target.url.host;
    }
  }
  bool reframe = false;
  if (decision.headers) {
    request.header = *decision.headers;
    // The URL names the host; a Host line among the edits would go out twice.
    DeleteHeader(request.header, "Host");
    reframe = true;
  }
  if (editable && decision.body_changed) {
    request.content_length = static_cast<std::int64_t>(decision.body.size());
    Put(request.body_chain, request.body,
        std::make_unique<EditedBody>(std::move(decision.body), real));
    // The edit was read whole: the client waits for no interim answer any more.
    request.expect_continue = false;
    reframe = true;
  }
  if (reframe) {
    std::optional<std::uint64_t> length;
    if (request.content_length) length = static_cast<std::uint64_t>(*request.content_length);
    Reframe(request.header, original, request.body != nullptr, length);
  }
  co_return result;
}

Task<HoldResult> PauseHolder::HoldResponse(IncomingRequest& request, UpstreamResponse& response,
                                           const traffic::ID& id, std::string_view method,
                                           std::string_view url) {
  if (!pause_ || Stopping()) co_return HoldResult{.skipped = true};
  Head head = co_await ReadHead(response.body);
  auto coding = HeaderValue(response.header, "Content-Encoding");
  std::string_view text = head.bytes;
  std::optional<capture::Decoded> decoded;
  if (head.whole && coding) {
    if (auto editable_coding = EditableCoding(*coding)) {
      decoded = capture::Decode(head.bytes, *editable_coding, true,
                                static_cast<std::int64_t>(kHoldBodyLimit));
      if (decoded && decoded->cut) decoded.reset();
      if (decoded) text = decoded->bytes;
    }
  }
  bool editable = head.whole && base::utf8::Valid(text) && (decoded || !coding);
  Paused paused;
  paused.exchange_id = id.String();
  paused.stage = kPauseResponse;
  paused.method = std::string(method);
  paused.url = std::string(url);
  paused.status_code = response.status;
  paused.headers = response.header;
  if (editable) paused.body = std::string(text);
  paused.body_editable = editable;
  paused.body_size = head.whole                ? static_cast<std::int64_t>(head.bytes.size())
                     : response.content_length ? static_cast<std::int64_t>(*response.content_length)
                                               : -1;

  Clock::time_point started = Clock::now();
  Decision decision = co_await Decide(std::move(paused), request.context->stop_token());
  HoldResult result{.abort = decision.abort, .held = Since(started)};

  BodySource* real = response.body;
  if (real) Put(response.body_chain, response.body, std::make_unique<ReplayBody>(head.bytes, real));
  if (decision.abort) co_return result;

  traffic::Header original = response.header;
  if (decision.status_code >= 200 && decision.status_code <= 599) {
    response.status = decision.status_code;
  }
  bool reframe = false;
  if (decision.headers) {
    response.header = *decision.headers;
    response.announced_trailers = AnnouncedTrailers(response.header);
    reframe = true;
  }
  if (editable && decision.body_changed) {
    // The edited text goes out as it was written, not encoded again.
    DeleteHeader(response.header, "Content-Encoding");
    response.content_length = decision.body.size();
    Put(response.body_chain, response.body,
        std::make_unique<EditedBody>(std::move(decision.body), real));
    reframe = true;
  }
  if (reframe) {
    bool has_body =
        request.method != "HEAD" && BodyAllowed(response.status) && response.status != 304;
    Reframe(response.header, original, has_body, response.content_length);
  }
  co_return result;
}

}  // namespace dravo::proxy
