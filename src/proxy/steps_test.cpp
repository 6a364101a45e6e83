// The intervention steps driven on their own, without sockets: test doubles stand in for the
// hooks that hold, serve stubs and carry out network effects.

#include <gtest/gtest.h>

#include <thread>

#include "httpserver/memory_writer.h"
#include "proxy/chaos_step.h"
#include "proxy/hold_step.h"
#include "proxy/stub_step.h"

namespace dravo::proxy {
namespace {

using namespace std::chrono_literals;
using httpserver::MemoryWriter;

// Runs a task to its end on `io`, which may be woken from other threads meanwhile.
template <class T>
T Drive(asio::io_context& io, Task<T> task) {
  auto work = asio::make_work_guard(io);
  std::optional<T> out;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T value) {
    EXPECT_FALSE(error);
    out = std::move(value);
    work.reset();
  });
  io.restart();
  io.run();
  return std::move(*out);
}

// A request body of fixed bytes, read in pieces of at most four bytes.
class FixedBody final : public BodySource {
 public:
  explicit FixedBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), bytes_.size() - offset_, std::size_t{4}});
    std::memcpy(buffer.data(), bytes_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }
  bool Ended() const override { return offset_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

class StepsTest : public ::testing::Test {
 protected:
  StepsTest() {
    request_.method = "POST";
    request_.target = *ParseTarget("POST", "http://api.test/items?q=a+b&q=c");
    request_.header["Content-Type"] = {"text/plain"};
    request_.context = &context_;
    run_.writer = &writer_;
    run_.started = std::chrono::steady_clock::now();
    run_.request_capture = std::make_unique<capture::Body>(capture::Options{});
  }

  // Gives the request a body that the exchange captures.
  void WithBody(std::string bytes) {
    source_ = std::make_unique<FixedBody>(std::move(bytes));
    run_.body =
        std::make_unique<CapturedBody>(source_.get(), *run_.request_capture, io_.get_executor());
    request_.body = run_.body.get();
  }

  std::string ReadRest() {
    return Drive(io_, [this]() -> Task<std::string> {
      std::string all;
      char buffer[64];
      while (true) {
        auto n = co_await request_.body->Read(buffer);
        if (!n || *n == 0) break;
        all.append(buffer, *n);
      }
      co_return all;
    }());
  }

  asio::io_context io_;
  RequestContext context_;
  IncomingRequest request_;
  MemoryWriter writer_;
  Options options_;
  ExchangeRun run_;
  std::unique_ptr<FixedBody> source_;
};

// ---- Hold -----------------------------------------------------------------------------------

// Holds until released by the test, then edits the method.
class ReleasedHold final : public Holder {
 public:
  Task<HoldResult> HoldRequest(IncomingRequest& request, const traffic::ID&) override {
    auto executor = co_await asio::this_coro::executor;
    Event released(executor);
    release_ = &released;
    co_await released.Wait();
    request.method = "PUT";
    co_return HoldResult{.abort = abort, .held = 3s};
  }
  Task<HoldResult> HoldResponse(IncomingRequest&, UpstreamResponse&, const traffic::ID&,
                                std::string_view, std::string_view url) override {
    url_ = std::string(url);
    co_return HoldResult{.abort = abort, .held = 2s};
  }
  void Release() { release_->Set(); }

  bool abort = false;
  std::string url_;

 private:
  Event* release_ = nullptr;
};

TEST_F(StepsTest, AReleasedHoldTakesTheEditedRequestIntoTheRecord) {
  ReleasedHold holder;
  HoldStep hold(holder);
  asio::steady_timer later(io_, 10ms);
  later.async_wait([&](error_code) { holder.Release(); });
  EXPECT_TRUE(Drive(io_, hold.Request(run_, request_)));
  EXPECT_EQ(run_.exchange.request.method, "PUT");
  EXPECT_EQ(run_.exchange.intervention, traffic::kInterventionPaused);
  EXPECT_EQ(run_.paused, 3s);

  UpstreamResponse response;
  response.status = 200;
  EXPECT_TRUE(Drive(io_, hold.Response(run_, request_, response)));
  EXPECT_EQ(holder.url_, "http://api.test/items?q=a+b&q=c");
  EXPECT_EQ(run_.paused, 5s);
  EXPECT_FALSE(writer_.wrote_header());
}

TEST_F(StepsTest, AnAbortedHoldAnswersTheClientAndFailsTheExchange) {
  ReleasedHold holder;
  holder.abort = true;
  HoldStep hold(holder);
  UpstreamResponse response;
  response.status = 200;
  EXPECT_FALSE(Drive(io_, hold.Response(run_, request_, response)));
  EXPECT_EQ(writer_.status(), 502);
  EXPECT_TRUE(writer_.body().starts_with("Varnholt Dravo: ")) << writer_.body();
  EXPECT_EQ(run_.exchange.state, traffic::kStateFailed);
  EXPECT_EQ(run_.exchange.intervention, traffic::kInterventionAborted);
  ASSERT_TRUE(run_.exchange.failure);
  EXPECT_EQ(run_.exchange.failure->stage, traffic::kStageBreakpoint);
  EXPECT_EQ(run_.exchange.failure->message.key(), "proxy.failure.response-aborted");
}

// ---- Stub -----------------------------------------------------------------------------------

// Serves the stub's status and name as the answer.
class EchoStubServer final : public StubServer {
 public:
  Task<std::optional<ConnectionOutcome>> Serve(ExchangeRun& run, IncomingRequest&,
                                               const Stub& stub) override {
    run.writer->WriteHeader(stub.status);
    co_await run.writer->Finish(stub.name);
    co_return ConnectionOutcome::kKeep;
  }
};

TEST_F(StepsTest, AStubAnswersAfterTheResponderReadTheBodyAhead) {
  WithBody("hello, stub");
  base::WorkPool pool(2);
  EchoStubServer server;
  std::thread::id loop = std::this_thread::get_id();
  StubRequest asked;
  std::optional<std::string> seen;
  StubStep step(
      [&](const StubRequest& request, StubAnswer answer) {
        asked = request;
        EXPECT_NE(std::this_thread::get_id(), loop) << "the responder runs off the I/O thread";
        request.body([&, answer](std::optional<std::string> body) {
          seen = body;
          Stub stub;
          stub.name = "from the stub";
          stub.status = 201;
          answer(std::move(stub));
        });
      },
      [] { return true; }, pool, server);
  auto answered = Drive(io_, step.Answer(run_, request_));
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, ConnectionOutcome::kKeep);
  EXPECT_EQ(writer_.status(), 201);
  EXPECT_EQ(writer_.body(), "from the stub");
  EXPECT_EQ(seen, "hello, stub");
  EXPECT_EQ(asked.host, "api.test");
  EXPECT_EQ(asked.path, "/items");
  EXPECT_EQ(asked.query["q"], (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(asked.content_type, "text/plain");
  // What reads the body next still gets all of it.
  EXPECT_EQ(ReadRest(), "hello, stub");
  pool.Join();
}

TEST_F(StepsTest, AResponderOnTheLoopAnswersAtOnceOrOnceTheBodyCame) {
  WithBody("hello, stub");
  base::WorkPool pool(1);
  EchoStubServer server;
  const std::thread::id loop = std::this_thread::get_id();
  std::vector<std::thread::id> asked_on;
  std::optional<std::string> seen;
  bool want_body = false;
  StubStep step(
      [&](const StubRequest& request, StubAnswer answer) {
        asked_on.push_back(std::this_thread::get_id());
        Stub stub;
        stub.status = 200;
        stub.name = "at once";
        if (!want_body) return answer(std::move(stub));
        // As a rule that matches on the body: the answer comes later, from another thread.
        request.body([&seen, answer, stub](std::optional<std::string> body) mutable {
          seen = body;
          stub.name = "after the body";
          answer(std::move(stub));
        });
      },
      [] { return true; }, pool, server, true);

  auto answered = Drive(io_, step.Answer(run_, request_));
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, ConnectionOutcome::kKeep);
  EXPECT_EQ(writer_.body(), "at once");
  EXPECT_EQ(ReadRest(), "hello, stub") << "the body was not read ahead";

  WithBody("hello, stub");
  MemoryWriter second;
  run_.writer = &second;
  want_body = true;
  answered = Drive(io_, step.Answer(run_, request_));
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, ConnectionOutcome::kKeep);
  EXPECT_EQ(second.body(), "after the body");
  EXPECT_EQ(seen, "hello, stub");
  EXPECT_EQ(ReadRest(), "hello, stub");
  EXPECT_EQ(asked_on, (std::vector<std::thread::id>{loop, loop}));
  pool.Join();
}

TEST_F(StepsTest, NoStubOrADroppedAnswerLetsTheRequestGoUpstream) {
  WithBody("untouched");
  base::WorkPool pool(1);
  EchoStubServer server;
  StubStep none([](const StubRequest&, StubAnswer answer) { answer(std::nullopt); }, nullptr, pool,
                server);
  EXPECT_FALSE(Drive(io_, none.Answer(run_, request_)));
  StubStep dropped([](const StubRequest&, StubAnswer) {}, nullptr, pool, server);
  EXPECT_FALSE(Drive(io_, dropped.Answer(run_, request_)));
  StubStep absent(nullptr, nullptr, pool, server);
  EXPECT_FALSE(Drive(io_, absent.Answer(run_, request_)));
  // With no stub possible the responder is not asked, even one that would answer.
  bool asked = false;
  StubStep ruled_out(
      [&](const StubRequest&, StubAnswer answer) {
        asked = true;
        answer(Stub{});
      },
      [] { return false; }, pool, server);
  EXPECT_FALSE(Drive(io_, ruled_out.Answer(run_, request_)));
  EXPECT_FALSE(asked);
  EXPECT_FALSE(writer_.wrote_header());
  EXPECT_EQ(ReadRest(), "untouched") << "the body was not read ahead";
  pool.Join();
}

// ---- Chaos ----------------------------------------------------------------------------------

// Records the waits and ends them as told; cuts after the first piece of the body.
class ScriptedEffects final : public chaosnet::Effects {
 public:
  Task<chaosnet::WaitEnd> Wait(RequestContext&, std::stop_token,
                               std::chrono::nanoseconds duration) override {
    waits.push_back(duration);
    co_return end;
  }
  Task<void> Drop(ResponseWriter& writer, bool flush) override {
    co_await chaosnet::Abort(writer, flush);
  }
  Task<bool> Cut(ResponseWriter& writer, BodySource& body) override {
    char piece[4];
    auto n = co_await body.Read(piece);
    writer.WriteHeader(200);
    (void)co_await writer.Write(std::string_view(piece, n.value_or(0)));
    co_await chaosnet::Abort(writer, true);
    co_return true;
  }
  std::unique_ptr<BodySource> ThrottleUpload(BodySource&, RequestContext&, std::stop_token,
                                             const chaosnet::Speed&) override {
    return nullptr;
  }
  std::unique_ptr<ResponseWriter> ThrottleDownload(ResponseWriter&, RequestContext&,
                                                   std::stop_token,
                                                   const chaosnet::Speed&) override {
    return nullptr;
  }

  std::vector<std::chrono::nanoseconds> waits;
  chaosnet::WaitEnd end = chaosnet::WaitEnd::kPassed;
};

TEST_F(StepsTest, ChaosDelaysWaitThePlannedTimesAndTellWhenCutShort) {
  ScriptedEffects effects;
  ChaosStep chaos(effects, options_);
  run_.chaos.request_delay = 2s;
  EXPECT_TRUE(Drive(io_, chaos.DelayRequest(run_, request_)));
  EXPECT_TRUE(Drive(io_, chaos.DelayResponse(run_, request_))) << "no delay planned";
  effects.end = chaosnet::WaitEnd::kClient;
  run_.chaos.response_delay = 500ms;
  EXPECT_FALSE(Drive(io_, chaos.DelayResponse(run_, request_)));
  EXPECT_EQ(effects.waits, (std::vector<std::chrono::nanoseconds>{2s, 500ms}));
}

TEST_F(StepsTest, AChaosCutSendsHalfOfABodyOfUnknownLengthThenAborts) {
  ScriptedEffects effects;
  ChaosStep chaos(effects, options_);
  FixedBody upstream("the whole body");
  UpstreamResponse response;
  response.status = 200;
  response.body = &upstream;
  EXPECT_FALSE(chaos.CaptureUpstream(run_, response)) << "no failure after the server planned";
  EXPECT_FALSE(Drive(io_, chaos.CutBody(run_, request_, response))) << "no cut planned";
  run_.chaos.network.emplace().kind = traffic::kNetworkCutBody;
  std::vector<traffic::ChaosEffect> marks;
  run_.chaos.mark = [&](traffic::Exchange&, const traffic::ChaosEffect& e) { marks.push_back(e); };
  ASSERT_TRUE(chaos.CaptureUpstream(run_, response));
  auto cut = Drive(io_, chaos.CutBody(run_, request_, response));
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, ConnectionOutcome::kAbort);
  EXPECT_EQ(writer_.body(), "the who");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].bytes, 7);
  EXPECT_EQ(marks[0].total_bytes, 14);
  EXPECT_EQ(run_.exchange.upstream->body.size, 14);
  EXPECT_EQ(run_.exchange.failure->message.key(), "domain.traffic.chaos.cut.bytes");
}

}  // namespace
}  // namespace dravo::proxy
