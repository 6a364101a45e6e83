#include "proxy/stub_step.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "domain/traffic/url.h"
#include "platform/logging/spawn.h"

namespace dravo::proxy {
namespace {

constexpr std::size_t kPeekLimit = 256 * 1024;

std::map<std::string, std::vector<std::string>> ParseQuery(std::string_view raw) {
  std::map<std::string, std::vector<std::string>> values;
  while (!raw.empty()) {
    std::string_view part = raw.substr(0, raw.find('&'));
    raw.remove_prefix(std::min(raw.size(), part.size() + 1));
    if (part.empty()) continue;
    auto eq = part.find('=');
    // A pair with a bad escape is left out, as the mock servers leave it out.
    auto key = traffic::UnescapeQuery(part.substr(0, eq));
    auto value = traffic::UnescapeQuery(eq == std::string_view::npos ? std::string_view()
                                                                     : part.substr(eq + 1));
    if (!key || !value) continue;
    values[std::move(*key)].push_back(std::move(*value));
  }
  return values;
}

// The responder's answer, given once from any thread to a coroutine waiting on its own loop; an
// answer dropped without a call gives none.
template <class Handler>
class Reply {
 public:
  explicit Reply(Handler handler) : handler_(std::move(handler)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { Give(std::nullopt); }

  void Give(std::optional<Stub> stub) {
    std::optional<Handler> handler;
    {
      std::lock_guard lock(mu_);
      if (!handler_) return;
      handler.emplace(std::move(*handler_));
      handler_.reset();
    }
    auto executor = asio::get_associated_executor(*handler);
    asio::post(executor, [handler = std::move(*handler), stub = std::move(stub)]() mutable {
      std::move(handler)(std::move(stub));
    });
  }

 private:
  std::mutex mu_;
  std::optional<Handler> handler_;
};

}  // namespace

// The body read ahead for the responder, once, on the connection's loop. Everything but the
// handing out of the result runs on that loop.
struct StubStep::Peek {
  using Done = std::function<void(std::optional<std::string>)>;

  Peek(asio::any_io_executor on, base::WorkPool& blocking, IncomingRequest& incoming,
       ExchangeRun& exchange)
      : loop(std::move(on)), pool(blocking), request(incoming), run(exchange), read(loop) {}

  // On the loop: `done` gets the body once it was read; nothing once the step went on.
  void Want(Done done) {
    if (!open) return Hand(std::move(done), std::nullopt);
    if (read.IsSet()) return Hand(std::move(done), bytes);
    waiting.push_back(std::move(done));
    if (started) return;
    started = true;
    logging::Spawn(loop, Read());
  }

  Task<void> Read() {
    bytes = co_await PeekBody(request, run);
    read.Set();
    for (auto& done : std::exchange(waiting, {})) Hand(std::move(done), bytes);
  }

  // Ends the use of the request and the exchange: a read under way ends first.
  Task<void> Close() {
    open = false;
    if (started) co_await read.Wait();
  }

  void Hand(Done done, std::optional<std::string> body) {
    asio::post(pool.executor(), [done = std::move(done), body = std::move(body)] { done(body); });
  }

  asio::any_io_executor loop;
  base::WorkPool& pool;
  // Valid while `open`: the step waits for the responder meanwhile.
  IncomingRequest& request;
  ExchangeRun& run;
  bool open = true;
  bool started = false;
  Event read;
  std::optional<std::string> bytes;
  std::vector<Done> waiting;
};

Task<std::optional<ConnectionOutcome>> StubStep::Answer(ExchangeRun& run,
                                                        IncomingRequest& request) {
  if (!respond_ || (may_respond_ && !may_respond_())) co_return std::nullopt;
  auto executor = co_await asio::this_coro::executor;
  StubRequest ask;
  ask.method = request.method;
  ask.host = request.target.hostname;
  ask.path = request.target.url.EscapedPath();
  ask.query = ParseQuery(request.target.url.raw_query);
  ask.content_type = HeaderValue(request.header, "Content-Type").value_or("");
  auto peek = std::make_shared<Peek>(executor, pool_, request, run);
  ask.body = [peek](Peek::Done done) {
    asio::post(peek->loop,
               [peek, done = std::move(done)]() mutable { peek->Want(std::move(done)); });
  };
  std::optional<Stub> stub = co_await Ask(std::move(ask));
  co_await peek->Close();
  if (!stub) co_return std::nullopt;
  co_return co_await server_.Serve(run, request, *stub);
}

Task<std::optional<Stub>> StubStep::Ask(StubRequest ask) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<Stub>)>(
      [this, &ask](auto handler) {
        auto reply = std::make_shared<Reply<decltype(handler)>>(std::move(handler));
        // The answer is posted to the loop even when given at once, so the step resumes after
        // this call has returned.
        if (on_loop_) {
          return respond_(ask, [reply](std::optional<Stub> stub) { reply->Give(std::move(stub)); });
        }
        asio::post(pool_.executor(), [this, ask = std::move(ask), reply] {
          respond_(ask, [reply](std::optional<Stub> stub) { reply->Give(std::move(stub)); });
        });
      },
      asio::use_awaitable);
}

Task<std::optional<std::string>> PeekBody(IncomingRequest& request, ExchangeRun& run) {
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
