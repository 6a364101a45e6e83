/*
 * Drives a real bridge on a loopback port through plain HTTP requests and WebSocket connections.
 * The fixture registers handlers that echo, fail, throw, wait for their cancellation or ignore it,
 * starts the bridge with two pool threads and prepares headers that the access rules accept. Tests
 * open a Page, send calls and read the replies one at a time in the order they arrive. Blocking
 * handlers report through a promise or through counters under held_mu_, so that tests wait for a
 * state and not for a guessed time.
 */
#include "desktop/bridge/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "embedded/dravo_desktop_bridge_test_page.h"

namespace dravo::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = base::json;
using tcp = asio::ip::tcp;
using ::testing::HasSubstr;

// A copy of the server's text: after a change of the policy there, the page load test fails until
// both agree.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

std::string Str(beast::string_view s) { return std::string(s.data(), s.size()); }

// A socket that gives up reading after a few seconds, so that a missing reply fails the test.
void Connect(tcp::socket& socket, std::uint16_t port) {
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  timeval tv{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// An empty origin or cookie sends no such header at all, which the access rules treat differently
// from a wrong value in some cases.
struct Headers {
  std::string host;
  std::optional<std::string> origin;
  std::optional<std::string> cookie;
};

http::response<http::string_body> Fetch(std::uint16_t port, http::verb verb, std::string target,
                                        const Headers& h) {
  // Each request gets a connection of its own, so one that the bridge closes after a refusal does
  // not disturb the next.
  asio::io_context io;
  tcp::socket socket(io);
  Connect(socket, port);
  http::request<http::empty_body> req(verb, target, 11);
  req.set(http::field::host, h.host);
  if (h.origin) req.set(http::field::origin, *h.origin);
  if (h.cookie) req.set(http::field::cookie, *h.cookie);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A reply to HEAD announces a length but carries no body; without skip the parser would wait for
  // bytes that do not come.
  if (verb == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser);
  return parser.release();
}

// The page's side of the WebSocket.
class Page {
 public:
  Page() : ws_(io_) {}

  // Returns the handshake's error, upgrade_declined when the bridge answers with an ordinary HTTP
  // response. A failed TCP connect throws instead.
  beast::error_code Open(std::uint16_t port, const Headers& h, std::string target = "/bridge") {
    Connect(ws_.next_layer(), port);
    // The stream keeps the decorator, so it holds its own copy of the headers and not a reference
    // to the caller's.
    ws_.set_option(websocket::stream_base::decorator([h](websocket::request_type& req) {
      if (h.origin) req.set(http::field::origin, *h.origin);
      if (h.cookie) req.set(http::field::cookie, *h.cookie);
    }));
    beast::error_code ec;
    ws_.handshake(h.host, target, ec);
    return ec;
  }

  void Send(const std::string& text) { ws_.write(asio::buffer(text)); }

  // The id goes in without escaping and args must be JSON text already; a quote in the id would
  // break the frame.
  void Call(std::string_view id, std::uint32_t method, std::string_view args = "[]") {
    Send("{\"type\":\"call\",\"id\":\"" + std::string(id) +
         "\",\"method\":" + std::to_string(method) + ",\"args\":" + std::string(args) + "}");
  }
  void Cancel(std::string_view id) {
    Send("{\"type\":\"cancel\",\"id\":\"" + std::string(id) + "\"}");
  }

  // The next message, as compact JSON of the parsed frame.
  json::Document Next() {
    beast::flat_buffer buffer;
    // Blocks until a whole message is there. Without an error code argument a failed read throws,
    // which fails the test.
    ws_.read(buffer);
    auto doc = json::Document::Parse(beast::buffers_to_string(buffer.data()));
    EXPECT_TRUE(doc.has_value());
    return *doc;
  }

  // Drops the TCP connection without a WebSocket closing handshake, so the bridge must cope with a
  // page that simply vanishes.
  void Close() { ws_.next_layer().close(); }

 private:
  // Must stand before ws_, which is built on it and has to be destroyed first.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

// Gives a member, or a member inside it, as JSON text, so strings keep their quotes: a type reads
// as "\"result\"". A missing member gives <absent>, which tells it apart from a null.
std::string Member(const json::Document& doc, std::string_view path1, std::string_view path2 = {}) {
  auto node = doc.Root().Find(path1);
  if (node && !path2.empty()) node = node->Find(path2);
  return node ? node->Serialize() : "<absent>";
}

// The one failure here that the marshaller describes with a code.
constexpr std::string_view kConflict = "the note was changed meanwhile";

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Binding binding;
    ASSERT_TRUE(binding
                    .Add("EchoService", "Echo",
                         [](const base::Context&, std::string_view args) {
                           // Hands back the argument list as the handler received it, so a test
                           // can see what text the bridge passed on.
                           return l10n::Result<std::string>(std::string(args));
                         })
                    .has_value());
    ASSERT_TRUE(binding
                    .Add("EchoService", "Nothing",
                         [](const base::Context&, std::string_view) {
                           return l10n::Result<std::string>(std::string());
                         })
                    .has_value());
    ASSERT_TRUE(binding
                    .Add("EchoService", "Broken",
                         [](const base::Context&, std::string_view) {
                           // Malformed on purpose: the bridge must report an error to the page
                           // instead of putting this into a frame.
                           return l10n::Result<std::string>("{not json");
                         })
                    .has_value());
    ASSERT_TRUE(binding
                    .Add("EchoService", "Conflict",
                         [](const base::Context&, std::string_view) -> l10n::Result<std::string> {
                           return std::unexpected(l10n::Error::Plain(std::string(kConflict)));
                         })
                    .has_value());
    ASSERT_TRUE(binding
                    .Add("EchoService", "Fail",
                         [](const base::Context&, std::string_view) -> l10n::Result<std::string> {
                           return std::unexpected(l10n::Error::Plain("disk full"));
                         })
                    .has_value());
    ASSERT_TRUE(binding
                    .Add("EchoService", "Throw",
                         [](const base::Context&, std::string_view) -> l10n::Result<std::string> {
                           // The size is beyond what a vector can hold, so resize throws
                           // std::length_error and the line below is not reached.
                           std::vector<int>().resize(std::size_t(-1));
                           return std::string("[]");
                         })
                    .has_value());
    // Waits until cancelled, then tells the test that it saw the cancellation.
    ASSERT_TRUE(
        binding
            .Add("SlowService", "Wait",
                 [this](const base::Context& ctx, std::string_view) -> l10n::Result<std::string> {
                   // The predicate stays false, so nothing but the cancellation ends the wait; the
                   // mutex and condition variable serve this one call.
                   std::mutex mu;
                   std::condition_variable_any cv;
                   std::unique_lock lock(mu);
                   cv.wait(lock, ctx.token(), [] { return false; });
                   // A promise takes a single value and throws on a second, so a test may run this
                   // handler to its end just once.
                   saw_cancel_.set_value(ctx.Cancelled());
                   return "\"late\"";
                 })
            .has_value());
    // Holds until cancelled, on a thread of its own.
    ASSERT_TRUE(
        binding
            .Add(
                "SlowService", "Hold",
                [this](const base::Context& ctx, std::string_view) -> l10n::Result<std::string> {
                  // held_ counts the calls that have started, released_ those that saw their
                  // cancellation. The wait gives up held_mu_, so many of these calls can be held
                  // at the same time.
                  std::unique_lock lock(held_mu_);
                  ++held_;
                  held_cv_.notify_all();
                  held_cv_.wait(lock, ctx.token(), [] { return false; });
                  ++released_;
                  held_cv_.notify_all();
                  return "\"late\"";
                },
                true)
            .has_value());
    // Ignores its cancellation: holds until the test lets it go.
    ASSERT_TRUE(
        binding
            .Add("SlowService", "Deaf",
                 [this](const base::Context&, std::string_view) -> l10n::Result<std::string> {
                   std::unique_lock lock(held_mu_);
                   ++deaf_;
                   held_cv_.notify_all();
                   // The token is not passed to the wait, so cancelling the call changes nothing
                   // here; deaf_let_go_ alone ends it.
                   held_cv_.wait(lock, [this] { return deaf_let_go_; });
                   return "\"late\"";
                 })
            .has_value());
    Options options;
    options.workers = kWorkers;
    auto files = test_page::Files();
    options.assets.assign(files.begin(), files.end());
    // Only the conflict gets a detail object. For other errors nullopt leaves the reply with its
    // message alone.
    options.marshal_error = [](const l10n::Error& e) -> std::optional<std::string> {
      if (e.Message() != kConflict) return std::nullopt;
      return "{\"message\":\"x\",\"errorCode\":\"revision-conflict\"}";
    };
    auto bridge = Bridge::Start(std::move(binding), std::move(options));
    ASSERT_TRUE(bridge.has_value()) << bridge.error().Message();
    bridge_ = std::move(*bridge);
    // What the bridge's own page would send: Host with the port, its origin and the token in the
    // cookie. The refusal cases are variations of these.
    own_ = Headers{"127.0.0.1:" + std::to_string(bridge_->Port()), bridge_->Origin(),
                   "dravo-token=" + bridge_->Token()};
  }

  // Handlers may still be running: they refer to the fixture.
  void TearDown() override {
    // Comes first because destroying the bridge waits for its handlers, and a deaf one still
    // holding would keep it waiting for ever.
    LetDeafGo();
    bridge_.reset();
  }

  void LetDeafGo() {
    // The flag changes under the mutex, so a handler between its check and its wait cannot miss
    // the notification.
    std::lock_guard lock(held_mu_);
    deaf_let_go_ = true;
    held_cv_.notify_all();
  }

  std::uint16_t port() const { return bridge_->Port(); }

  // A page connected the way the real one is, after one round trip (so events reach it).
  std::unique_ptr<Page> OpenPage() {
    auto page = std::make_unique<Page>();
    EXPECT_FALSE(page->Open(port(), own_));
    page->Call("ping", MethodId("EchoService", "Nothing"));
    EXPECT_EQ(Member(page->Next(), "result"), "null");
    return page;
  }

  // Waits until `count` of the held calls are in the state `of` counts.
  bool HeldReach(const int& of, int count) {
    // `of` refers to one of the fixture's counters and is read again under the lock at each
    // wake-up; a copy would not change. Comparing with >= also accepts a counter that has already
    // gone past `count`.
    std::unique_lock lock(held_mu_);
    return held_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return of >= count; });
  }

  // Small on purpose for the tests that fill it: two blocking calls in the pool leave no thread
  // for a third.
  static constexpr int kWorkers = 2;
  // Stands before the members its handlers use and would thus be destroyed after them, which is
  // why TearDown resets it while they still exist.
  std::unique_ptr<Bridge> bridge_;
  Headers own_;
  std::promise<bool> saw_cancel_;
  // Guards the counters and the flag below; held_cv_ is notified on each of their changes.
  std::mutex held_mu_;
  std::condition_variable_any held_cv_;
  int held_ = 0;
  int released_ = 0;
  int deaf_ = 0;
  bool deaf_let_go_ = false;
};

TEST_F(BridgeTest, PageLoadWithTokenSetsCookieAndPolicy) {
  EXPECT_EQ(bridge_->URL(),
            "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + bridge_->Token());
  // 32 random bytes written as two hex digits each.
  EXPECT_EQ(bridge_->Token().size(), 64u);

  // Neither origin nor cookie: the token in the address must be enough for the first load.
  auto first = Fetch(port(), http::verb::get, "/?token=" + bridge_->Token(),
                     {own_.host, std::nullopt, std::nullopt});
  ASSERT_EQ(first.result(), http::status::ok);
  // Relies on index.html being the first of the embedded files.
  EXPECT_EQ(first.body(), std::string(test_page::Files()[0].data));
  EXPECT_EQ(Str(first[http::field::content_type]), "text/html; charset=utf-8");
  EXPECT_EQ(Str(first["Content-Security-Policy"]), kPolicy);
  EXPECT_EQ(Str(first[http::field::set_cookie]),
            "dravo-token=" + bridge_->Token() + "; Path=/; HttpOnly; SameSite=Strict");

  // Later loads carry the cookie and need nothing else.
  auto again = Fetch(port(), http::verb::get, "/index.html", own_);
  EXPECT_EQ(again.result(), http::status::ok);
  // A request that brought the cookie is not sent it again.
  EXPECT_EQ(again.count(http::field::set_cookie), 0u);
  auto head = Fetch(port(), http::verb::head, "/", own_);
  EXPECT_EQ(head.result(), http::status::ok);
  // A HEAD reply has no body, yet must report the length that the GET above delivered.
  EXPECT_EQ(Str(head[http::field::content_length]), std::to_string(first.body().size()));

  EXPECT_EQ(Fetch(port(), http::verb::get, "/missing.js", own_).result(), http::status::not_found);
  EXPECT_EQ(Fetch(port(), http::verb::post, "/", own_).result(), http::status::method_not_allowed);
}

TEST_F(BridgeTest, ForeignHostOriginOrTokenIsRefused) {
  // A neighbouring port on the same address: host and origin must match in the port too.
  const std::string other_port = "127.0.0.1:" + std::to_string(port() + 1);
  const std::string wrong_token = "dravo-token=" + std::string(64, '0');
  struct Case {
    std::string name;
    Headers headers;
    std::string target = "/";
  };
  // Each case is tried both as a page load and as a WebSocket handshake. For the token prefix, 40
  // characters keep the 12 of "dravo-token=" and 28 of the token's 64 digits, so a partial match
  // must not pass.
  const std::vector<Case> cases = {
      {"no token", {own_.host, own_.origin, std::nullopt}},
      {"wrong token", {own_.host, own_.origin, wrong_token}},
      {"wrong query token",
       {own_.host, own_.origin, std::nullopt},
       "/?token=" + std::string(64, 'a')},
      {"token prefix", {own_.host, own_.origin, own_.cookie->substr(0, 40)}},
      {"foreign host", {"evil.example", own_.origin, own_.cookie}},
      {"localhost", {"localhost:" + std::to_string(port()), own_.origin, own_.cookie}},
      {"other port", {other_port, own_.origin, own_.cookie}},
      {"foreign origin", {own_.host, "http://evil.example", own_.cookie}},
      {"null origin", {own_.host, "null", own_.cookie}},
      {"origin of another port", {own_.host, "http://" + other_port, own_.cookie}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fetch(port(), http::verb::get, c.target, c.headers).result(),
              http::status::forbidden);
    Page page;
    // The socket's address takes over the query: "/?token=x" loses its slash and becomes
    // "/bridge?token=x".
    EXPECT_EQ(
        page.Open(port(), c.headers, c.target == "/" ? "/bridge" : "/bridge" + c.target.substr(1)),
        websocket::error::upgrade_declined);
  }
  // The WebSocket handshake must say where it comes from; a page load need not.
  Page page;
  EXPECT_EQ(page.Open(port(), {own_.host, std::nullopt, own_.cookie}),
            websocket::error::upgrade_declined);
  EXPECT_EQ(Fetch(port(), http::verb::get, "/", {own_.host, std::nullopt, own_.cookie}).result(),
            http::status::ok);
  // The token may also come in the socket's address.
  Page by_query;
  // An error code that converts to false means the handshake went through.
  EXPECT_FALSE(by_query.Open(port(), {own_.host, own_.origin, std::nullopt},
                             "/bridge?token=" + bridge_->Token()));
}

TEST_F(BridgeTest, CallByIdReturnsTheServiceJson) {
  auto page = OpenPage();
  page->Call("c1", MethodId("EchoService", "Echo"), R"([1,"two",{"three":[3]}])");
  auto reply = page->Next();
  EXPECT_EQ(Member(reply, "type"), "\"result\"");
  EXPECT_EQ(Member(reply, "id"), "\"c1\"");
  // Number, string and nested object come back with their types and order kept.
  EXPECT_EQ(Member(reply, "result"), R"([1,"two",{"three":[3]}])");

  // No arguments at all are an empty list.
  page->Send(R"({"type":"call","id":"c2","method":)" +
             std::to_string(MethodId("EchoService", "Echo")) + "}");
  EXPECT_EQ(Member(page->Next(), "result"), "[]");
}

TEST_F(BridgeTest, FailuresCarryMessageAndMarshalledDetail) {
  auto page = OpenPage();
  struct Case {
    std::string name;
    std::string message;
    std::string tail;   // what follows "method": in the call
    std::string error;  // the whole error object
  };
  // SetUp registers no such method, so the bridge finds no handler for this number.
  const std::uint32_t unknown = MethodId("EchoService", "Missing");
  // The tail is spliced in after "method":, so a case can leave args out or give them a wrong
  // type. 4294967296 is 2^32, one more than a 32-bit identifier can hold.
  const std::vector<Case> cases = {
      {"unknown id", "", std::to_string(unknown) + R"(,"args":[])",
       R"({"message":"the app core has no method with identifier )" + std::to_string(unknown) +
           R"(","unknownMethod":true})"},
      {"coded failure", "", std::to_string(MethodId("EchoService", "Conflict")),
       R"({"message":"the note was changed meanwhile","detail":{"message":"x","errorCode":"revision-conflict"}})"},
      {"plain failure", "", std::to_string(MethodId("EchoService", "Fail")),
       R"({"message":"disk full"})"},
      // The library's text of an exception ("vector::_M_default_append") stays inside.
      {"exception", "", std::to_string(MethodId("EchoService", "Throw")),
       R"({"message":"the call failed inside the app core"})"},
      {"result not JSON", "", std::to_string(MethodId("EchoService", "Broken")),
       R"({"message":"the method returned malformed JSON"})"},
      {"id out of range", "", "4294967296", R"({"message":"the call is malformed"})"},
      {"arguments not a list", "",
       std::to_string(MethodId("EchoService", "Echo")) + R"(,"args":{"a":1})",
       R"({"message":"the call is malformed"})"},
      // JSON text that escapes half of a UTF-16 pair holds no text at all.
      {"lone high surrogate", "",
       std::to_string(MethodId("EchoService", "Echo")) + R"(,"args":["\ud800"])",
       R"({"message":"the call is malformed"})"},
      {"high surrogate before a letter", "",
       std::to_string(MethodId("EchoService", "Echo")) + R"(,"args":[{"k":"\uD800x"}])",
       R"({"message":"the call is malformed"})"},
      {"lone low surrogate", "",
       std::to_string(MethodId("EchoService", "Echo")) + R"(,"args":["a\\","\udc00"])",
       R"({"message":"the call is malformed"})"},
  };
  // One id serves all cases, because each call is answered before the next one is sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page->Send(R"({"type":"call","id":"e","method":)" + c.tail + "}");
    auto reply = page->Next();
    EXPECT_EQ(Member(reply, "type"), "\"error\"");
    EXPECT_EQ(Member(reply, "id"), "\"e\"");
    // Compares the whole object, so a member too many, such as a detail on a plain failure, fails
    // as well.
    EXPECT_EQ(Member(reply, "error"), c.error);
  }
  // Garbage without an id gets no answer; the connection goes on.
  page->Send("not json");
  page->Send(R"({"type":"call","method":1})");
  page->Call("after", MethodId("EchoService", "Echo"), "[true]");
  // The next reply must belong to this call, since the two messages before it have no id to answer
  // to.
  EXPECT_EQ(Member(page->Next(), "id"), "\"after\"");
  // A whole pair is a character like any other.
  page->Call("pair", MethodId("EchoService", "Echo"), R"(["\ud83d\ude00"])");
  auto pair = page->Next();
  EXPECT_EQ(Member(pair, "type"), "\"result\"");
  // Member serializes the parsed reply, so the pair shows as the four UTF-8 bytes of U+1F600
  // however the frame wrote it.
  EXPECT_EQ(Member(pair, "result"), "[\"\xF0\x9F\x98\x80\"]");
}

TEST_F(BridgeTest, CancellationEndsThePendingCallAndStopsItsHandler) {
  auto page = OpenPage();
  page->Call("slow", MethodId("SlowService", "Wait"));
  // A slow call blocks neither other calls nor the connection.
  page->Call("fast", MethodId("EchoService", "Echo"), "[42]");
  // The waiting call holds one of the two pool threads; the other one answers this call.
  auto fast = page->Next();
  EXPECT_EQ(Member(fast, "id"), "\"fast\"");
  EXPECT_EQ(Member(fast, "result"), "[42]");

  page->Cancel("slow");
  // The answer comes although the handler may still be running: the bridge replies to the cancel
  // itself.
  auto canceled = page->Next();
  EXPECT_EQ(Member(canceled, "type"), "\"error\"");
  EXPECT_EQ(Member(canceled, "id"), "\"slow\"");
  EXPECT_EQ(Member(canceled, "error"), R"({"message":"call canceled","canceled":true})");
  auto saw = saw_cancel_.get_future();
  // The handler notices the cancellation on its own thread, perhaps after the page has its reply,
  // so the test has to wait for it.
  ASSERT_EQ(saw.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(saw.get());

  // The handler's late answer is dropped: the next message is the reply to the next call.
  page->Cancel("slow");
  page->Call("next", MethodId("EchoService", "Echo"), "[]");
  // Also shows that cancelling a call already answered brings no second reply.
  EXPECT_EQ(Member(page->Next(), "id"), "\"next\"");
}

TEST_F(BridgeTest, ClosingThePageCancelsItsCalls) {
  auto page = OpenPage();
  page->Call("slow", MethodId("SlowService", "Wait"));
  // Sent after the slow call on the same connection, so its reply shows that the bridge has read
  // both before the page goes away.
  page->Call("sync", MethodId("EchoService", "Nothing"));
  EXPECT_EQ(Member(page->Next(), "id"), "\"sync\"");
  page->Close();
  auto saw = saw_cancel_.get_future();
  // The page can no longer receive anything, so the handler itself has to tell that it was
  // cancelled.
  ASSERT_EQ(saw.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(saw.get());
}

TEST_F(BridgeTest, StoppingTheBridgeCancelsRunningCalls) {
  auto page = OpenPage();
  page->Call("slow", MethodId("SlowService", "Wait"));
  page->Call("sync", MethodId("EchoService", "Nothing"));
  EXPECT_EQ(Member(page->Next(), "id"), "\"sync\"");
  bridge_.reset();  // returns only once the handler has ended
  auto saw = saw_cancel_.get_future();
  // A wait of zero checks the order: a destructor that returned before its handler had ended would
  // fail here.
  ASSERT_EQ(saw.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(saw.get());
}

// The program's end cancels the calls and waits for their handlers only so long: one that
// ignores its cancellation must not hold the program.
TEST_F(BridgeTest, SettlingWaitsForCancelledHandlersOnlyUpToItsGrace) {
  auto page = OpenPage();
  page->Call("slow", MethodId("SlowService", "Wait"));
  page->Call("deaf", MethodId("SlowService", "Deaf"));
  // Settle has to meet a deaf handler that is already running, not one still waiting for a thread.
  ASSERT_TRUE(HeldReach(deaf_, 1));
  // The waiting handler ends on its cancellation, but the deaf one keeps the count of calls above
  // 0 until the 300 ms are over, so the result is false.
  EXPECT_FALSE(bridge_->Settle(std::chrono::milliseconds(300)));
  auto saw = saw_cancel_.get_future();
  ASSERT_EQ(saw.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(saw.get());
  // Once the last handler has returned, the bridge has settled.
  LetDeafGo();
  // The sessions are closed already, so this only waits for the count to reach 0 and returns as
  // soon as it does; the 30 seconds are an upper bound.
  EXPECT_TRUE(bridge_->Settle(std::chrono::seconds(30)));
  bridge_.reset();
}

TEST_F(BridgeTest, LongCallsRunBesideThePoolAndEndWithTheirPage) {
  auto page = OpenPage();
  // 2 * 3 = 6 calls at once, three times what the pool could run. All of them can start only if
  // each has a thread outside the pool.
  constexpr int kHeld = kWorkers * 3;
  for (int i = 0; i < kHeld; ++i)
    page->Call("hold" + std::to_string(i), MethodId("SlowService", "Hold"));
  ASSERT_TRUE(HeldReach(held_, kHeld));
  // The pool is still free for ordinary calls.
  for (int i = 0; i < kWorkers + 1; ++i) {
    // Each call is answered before the next, so they can share an id. A pool filled with held
    // calls would leave the first without an answer.
    page->Call("fast", MethodId("EchoService", "Echo"), "[1]");
    EXPECT_EQ(Member(page->Next(), "result"), "[1]");
  }
  page->Close();
  // One closed page must cancel all six of its calls, not just the latest.
  EXPECT_TRUE(HeldReach(released_, kHeld));
  // Later long calls of another page start as before, and the bridge's end stops them.
  auto next = OpenPage();
  next->Call("again", MethodId("SlowService", "Hold"));
  // The counters are not reset between pages: six calls from the first page and one from this make
  // 7.
  ASSERT_TRUE(HeldReach(held_, kHeld + 1));
  bridge_.reset();
  // Needs no wait, since the destructor returns after the handlers have ended; the lock is there
  // for reading the shared counter.
  std::lock_guard lock(held_mu_);
  EXPECT_EQ(released_, kHeld + 1);
}

// Whether Connected() becomes `expected` within a generous wait.
bool ConnectedBecomes(const Bridge& bridge, bool expected) {
  // Polls, because the bridge gives no signal for this: its I/O thread notices a closed connection
  // some time after the page has closed it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (bridge.Connected() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(BridgeTest, EventsReachEveryConnectedPage) {
  EXPECT_FALSE(bridge_->Connected());
  auto first = OpenPage();
  auto second = OpenPage();
  EXPECT_TRUE(ConnectedBecomes(*bridge_, true));
  // Both pages have had a call answered by now, so they are known to the bridge before the first
  // event; one that joined later would miss it.
  bridge_->Emit("proxy:state-changed");
  bridge_->Emit("broken", {"{"});  // not JSON: dropped
  bridge_->Emit("settings:changed", {R"({"theme":"dark"})"});
  bridge_->Emit("proxy:exchanges", {"1", R"("two")"});
  // Each page gets the events in the order they were sent. The malformed one leaves no gap:
  // settings:changed follows proxy:state-changed directly.
  for (Page* page : {first.get(), second.get()}) {
    auto none = page->Next();
    EXPECT_EQ(Member(none, "type"), "\"event\"");
    EXPECT_EQ(Member(none, "name"), "\"proxy:state-changed\"");
    // An event without data has no such member at all, rather than a null.
    EXPECT_EQ(Member(none, "data"), "<absent>");
    auto one = page->Next();
    EXPECT_EQ(Member(one, "name"), "\"settings:changed\"");
    EXPECT_EQ(Member(one, "data"), R"({"theme":"dark"})");
    auto list = page->Next();
    EXPECT_EQ(Member(list, "name"), "\"proxy:exchanges\"");
    // Two JSON texts, 1 and "two", arrive as a single list.
    EXPECT_EQ(Member(list, "data"), R"([1,"two"])");
  }
  first->Close();
  second->Close();
  // Connected() must fall back once both pages are gone, though neither said goodbye.
  EXPECT_TRUE(ConnectedBecomes(*bridge_, false));
}

}  // namespace
}  // namespace dravo::bridge

namespace dravo::bridge {
namespace {

TEST(BridgePortTest, ReusesThePreferredPortWhenFreeAndAnotherWhenTaken) {
  auto first = Bridge::Start(Binding(), Options());
  ASSERT_TRUE(first.has_value());
  // The first bridge goes on listening here while the second one asks for the same port.
  const std::uint16_t taken = (*first)->Port();

  Options same;
  same.preferred_port = taken;
  auto second = Bridge::Start(Binding(), std::move(same));
  // A taken port must not fail the start: listening on it gives an error, and Start then lets the
  // system pick another.
  ASSERT_TRUE(second.has_value()) << second.error().Message();
  EXPECT_NE((*second)->Port(), taken);

  // Destroying the first bridge closes its acceptor and frees the port; the second stays on its
  // own.
  first->reset();
  Options again;
  again.preferred_port = taken;
  auto third = Bridge::Start(Binding(), std::move(again));
  ASSERT_TRUE(third.has_value()) << third.error().Message();
  EXPECT_EQ((*third)->Port(), taken);
  // The token is drawn anew at each start, so returning to an old port does not bring back an old
  // token.
  EXPECT_NE((*third)->Token(), (*second)->Token());
}

}  // namespace
}  // namespace dravo::bridge
