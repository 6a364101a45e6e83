// Sends against real peers on loopback: a Python server that answers with what it received,
// nghttpd, openssl s_server and a listener that never answers.

#include "requester/executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "l10n/lang.h"
#include "platform/capture/memory_spool.h"
#include "platform/egress/policy.h"
#include "requester/peer_test_support.h"
#include "testing/command.h"
#include "testing/endless_fields.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

namespace dravo::requester {
namespace {

namespace json = boost::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Peer;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kAgent = "VarnholtDravo/0.9.6-beta";

std::string Source(std::string_view path) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(path);
}

apiclient::KeyValue On(std::string key, std::string value) {
  return {.key = std::move(key), .value = std::move(value), .enabled = true, .description = ""};
}

apiclient::Request Request(std::string method, std::string url) {
  apiclient::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.settings.timeout_ms = 10000;
  return r;
}

// What the echo server received, read back from its answer.
json::object Received(const Result& result) {
  EXPECT_TRUE(result.exchange.response) << result.exchange.failure->message.text();
  if (!result.exchange.response) return {};
  return json::parse(result.exchange.response->body.inline_bytes).as_object();
}

std::vector<std::string> HeaderNames(const json::object& received) {
  std::vector<std::string> names;
  for (const auto& pair : received.at("headers").as_array()) {
    names.emplace_back(pair.as_array()[0].as_string());
  }
  return names;
}

std::string HeaderValue(const json::object& received, std::string_view name) {
  for (const auto& pair : received.at("headers").as_array()) {
    if (pair.as_array()[0].as_string() == name) return std::string(pair.as_array()[1].as_string());
  }
  return "";
}

std::string FailureKey(const Result& result) {
  return result.exchange.failure ? result.exchange.failure->message.key() : "";
}

std::string FailureText(const Result& result) {
  return result.exchange.failure ? result.exchange.failure->message.text() : "";
}

// Body files in a folder, as the workspace keeps them.
class FolderSpool : public capture::Spool {
 public:
  explicit FolderSpool(std::filesystem::path dir) : dir_(std::move(dir)) {}
  l10n::Result<std::unique_ptr<capture::SpoolFile>> Create(std::string_view name) override {
    return std::make_unique<File>(dir_ / name);
  }
  void Remove(std::string_view name) override { std::filesystem::remove(dir_ / name); }

 private:
  class File : public capture::SpoolFile {
   public:
    explicit File(const std::filesystem::path& path) : out_(path, std::ios::binary) {}
    l10n::Result<void> Write(std::string_view bytes) override {
      out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return {};
    }
    l10n::Result<void> Close() override {
      out_.close();
      return {};
    }

   private:
    std::ofstream out_;
  };
  std::filesystem::path dir_;
};

// Every name is looked up as 127.0.0.1, so that host names other than the server's own reach it.
Lookup ToLoopback(const base::Context&, std::string_view) {
  return {.outcome = Lookup::Outcome::kFound,
          .addresses = {*network::Address::Parse("127.0.0.1")},
          .error = ""};
}

class Requester : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    l10n::Set("en");
    echo_ = new Peer({"python3", Source("src/requester/testdata/echo_server.py")});
  }
  static void TearDownTestSuite() {
    delete echo_;
    echo_ = nullptr;
  }

  Result Send(const apiclient::Request& request, std::vector<apiclient::Variable> variables = {},
              std::shared_ptr<capture::Spool> spool = nullptr) const {
    auto result = executor_.Execute(base::Context::Background(), request, variables, spool);
    EXPECT_TRUE(result) << result.error().Message();
    return result ? std::move(*result) : Result{};
  }
  static std::string Echo(std::string_view host = "127.0.0.1") { return echo_->Origin(host); }

  static Peer* echo_;
  Executor executor_ = Executor(std::string(kAgent)).WithResolver(ToLoopback);
};

Peer* Requester::echo_ = nullptr;

TEST_F(Requester, PlainLocalhostCarriesOnlyItsOwnHeadersWhateverTheProxyEnvironment) {
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  Result result =
      Executor(std::string(kAgent))
          .Execute(base::Context::Background(),
                   Request("GET", "localhost:" + std::to_string(echo_->port()) + "/echo"), {},
                   nullptr)
          .value();
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  const json::object got = Received(result);
  EXPECT_EQ(result.exchange.scheme, traffic::kSchemeHTTP);
  EXPECT_EQ(got.at("target").as_string(), "/echo");
  // The gzip offer is the client's own and goes unrecorded.
  EXPECT_THAT(HeaderNames(got), UnorderedElementsAre("Host", "User-Agent", "Accept-Encoding"));
  EXPECT_EQ(HeaderValue(got, "User-Agent"), kAgent);
  EXPECT_EQ(HeaderValue(got, "Accept-Encoding"), "gzip");
  EXPECT_THAT(result.exchange.request.headers, ElementsAre(::testing::Key("User-Agent")));
  EXPECT_EQ(result.exchange.state, traffic::kStateCompleted);
  EXPECT_EQ(result.exchange.origin, traffic::kOriginClient);
  EXPECT_EQ(result.exchange.client.address, "Dravo");
  EXPECT_THAT(result.exchange.server.address, HasSubstr(std::to_string(echo_->port())));
  EXPECT_EQ(result.exchange.request.proto, "HTTP/1.1");
  EXPECT_EQ(result.exchange.timing.tls, 0);
  EXPECT_GT(result.exchange.timing.total, 0);
  EXPECT_GE(result.exchange.timing.total, result.exchange.timing.time_to_first_byte);
  EXPECT_TRUE(base::IsZero(result.certificate_expires));
}

TEST_F(Requester, QueriesArriveAsBuilt) {
  struct Case {
    std::string path;
    std::vector<apiclient::KeyValue> pairs;
    bool key_in_query;
    std::string want;
  };
  const Case cases[] = {
      {"/q?a=1&", {On("b", "x y")}, false, "/q?a=1&b=x%20y"},
      {"/q?a=1&b=2", {}, true, "/q?b=2&a=K"},
      {"/q?", {}, false, "/q"},
      {"/a/../b/%7e?x=%zz", {}, false, "/a/../b/%7e?x=%zz"},
  };
  for (const Case& c : cases) {
    apiclient::Request request = Request("GET", "http://" + Echo() + c.path);
    request.query = c.pairs;
    if (c.key_in_query) {
      request.auth.type = "apikey";
      request.auth.key = "a";
      request.auth.value = "K";
      request.auth.in = "query";
    }
    EXPECT_EQ(Received(Send(request)).at("target").as_string(), c.want) << c.path;
  }
}

TEST_F(Requester, BodiesHeadersAndMethodsArriveAsBuilt) {
  apiclient::Request post = Request("POST", "http://" + Echo() + "/echo");
  post.headers = {On("X-Twice", "1"), On("x-twice", "2"), On("X-Empty", "")};
  post.body.mode = "json";
  post.body.text = R"({"n":"{{n}}"})";
  const json::object got = Received(Send(post, {{.key = "n", .value = "7", .enabled = true}}));
  EXPECT_EQ(got.at("method").as_string(), "POST");
  EXPECT_EQ(got.at("body").as_string(), R"({"n":"7"})");
  EXPECT_EQ(HeaderValue(got, "Content-Type"), "application/json");
  EXPECT_EQ(HeaderValue(got, "Content-Length"), "9");
  std::vector<std::string> twice;
  for (const auto& pair : got.at("headers").as_array()) {
    if (pair.as_array()[0].as_string() == "X-Twice")
      twice.emplace_back(pair.as_array()[1].as_string());
  }
  EXPECT_THAT(twice, ElementsAre("1", "2"));
  EXPECT_THAT(HeaderNames(got), ::testing::Contains("X-Empty"));
  EXPECT_THAT(HeaderNames(got), ::testing::Not(::testing::Contains("Expect")));

  // An empty POST still says its length; a DELETE without body says nothing.
  EXPECT_EQ(
      HeaderValue(Received(Send(Request("POST", "http://" + Echo() + "/e"))), "Content-Length"),
      "0");
  const json::object deleted = Received(Send(Request("DELETE", "http://" + Echo() + "/e")));
  EXPECT_EQ(deleted.at("method").as_string(), "DELETE");
  EXPECT_EQ(HeaderValue(deleted, "Content-Length"), "");

  apiclient::Request host = Request("GET", "http://" + Echo() + "/e");
  host.headers = {On("Host", "virtual.example.test")};
  EXPECT_EQ(HeaderValue(Received(Send(host)), "Host"), "virtual.example.test");

  Result head = Send(Request("HEAD", "http://" + Echo() + "/e"));
  EXPECT_EQ(head.exchange.response->status_code, 200);
  EXPECT_EQ(head.exchange.response->body.size, 0);

  // A value that would end the header is refused, not written.
  apiclient::Request injected = Request("GET", "http://" + Echo() + "/e");
  injected.headers = {On("X-A", "{{v}}")};
  Result refused = Send(injected, {{.key = "v", .value = "a\r\nX-Injected: 1", .enabled = true}});
  EXPECT_EQ(refused.exchange.state, traffic::kStateFailed);
  EXPECT_EQ(FailureText(refused),
            "Get \"http://" + Echo() + "/e\": invalid header field value for \"X-A\"");
}

TEST_F(Requester, MissingVariablesBeforeSending) {
  apiclient::Request request = Request("GET", "http://" + Echo() + "/{{known}}/{{unknown}}");
  request.headers = {On("X-When", "{{$timestamp}}"), On("X-Other", "{{$nothing}}")};
  EXPECT_THAT(executor_.MissingVariables({{.key = "known", .value = "k", .enabled = true}}, request)
                  .value(),
              ElementsAre("$nothing", "unknown"));
  EXPECT_EQ(executor_.MissingVariables({}, Request("GET", "https://{{host}}/")).error().Key(),
            "requester.error.url-malformed");
  // Sent anyway, placeholders as written.
  Result sent = Send(request, {{.key = "known", .value = "k", .enabled = true}});
  EXPECT_EQ(Received(sent).at("target").as_string(), "/k/%7B%7Bunknown%7D%7D");
  EXPECT_THAT(sent.missing, ElementsAre("$nothing", "unknown"));
  EXPECT_FALSE(
      executor_.Execute(base::Context::Background(), Request("GET", "ftp://x/"), {}, nullptr));
  // An address the client would not take is refused before anything is sent.
  auto refused = executor_.Execute(base::Context::Background(),
                                   Request("GET", "http://127.0.0.1:99999/"), {}, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Key(), "requester.error.build-request");
}

TEST_F(Requester, RedirectsFollowedByHand) {
  apiclient::Request nine = Request("GET", "http://" + Echo() + "/hop/9");
  nine.settings.follow_redirects = true;
  Result ok = Send(nine);
  EXPECT_EQ(ok.exchange.response->status_code, 200);
  EXPECT_EQ(Received(ok).at("target").as_string(), "/hop/0");
  EXPECT_EQ(ok.exchange.request.url->path, "/hop/9");

  apiclient::Request ten = Request("GET", "http://" + Echo() + "/hop/10");
  ten.settings.follow_redirects = true;
  Result failed = Send(ten);
  EXPECT_EQ(failed.exchange.state, traffic::kStateFailed);
  EXPECT_EQ(failed.exchange.failure->stage, traffic::kStageRequest);
  EXPECT_EQ(FailureText(failed), "Get \"http://" + Echo() + "/hop/0\": too many redirects (10)");
  EXPECT_FALSE(failed.exchange.response);

  apiclient::Request unfollowed = Request("GET", "http://" + Echo() + "/hop/2");
  Result first = Send(unfollowed);
  EXPECT_EQ(first.exchange.response->status_code, 302);
  EXPECT_EQ(first.exchange.response->body.inline_bytes, "moved");

  struct Case {
    int code;
    std::string method;
    std::string body;
  };
  for (const Case& c : {Case{303, "GET", ""}, Case{302, "GET", ""}, Case{307, "POST", "payload"},
                        Case{308, "POST", "payload"}}) {
    apiclient::Request post =
        Request("POST", "http://" + Echo() + "/hop/1?code=" + std::to_string(c.code));
    post.settings.follow_redirects = true;
    post.body.mode = "text";
    post.body.text = "payload";
    const json::object got = Received(Send(post));
    EXPECT_EQ(got.at("method").as_string(), c.method) << c.code;
    EXPECT_EQ(got.at("body").as_string(), c.body) << c.code;
  }
}

TEST_F(Requester, CredentialsStayWithTheFirstHost) {
  const std::vector<apiclient::Variable> variables = {
      {.key = "secret", .value = "s3cr3t-value", .enabled = true, .secret = true}};
  auto via = [&](std::string first_host, std::string target_host) {
    apiclient::Request request =
        Request("GET", "http://" + Echo(first_host) + "/to?code=307&url=http://" +
                           Echo(target_host) + "/echo");
    request.settings.follow_redirects = true;
    request.auth.type = "apikey";
    request.auth.key = "X-Api-Key";
    request.auth.value = "K";
    request.headers = {On("Cookie", "c=1"), On("X-Custom", "Token {{secret}}"), On("X-Plain", "p")};
    return Received(Send(request, variables));
  };
  const json::object other = via("api.example.test", "elsewhere.example.test");
  EXPECT_EQ(HeaderValue(other, "Host"), Echo("elsewhere.example.test"));
  EXPECT_THAT(HeaderNames(other),
              UnorderedElementsAre("Host", "User-Agent", "X-Plain", "Accept-Encoding"));

  const json::object below = via("example.test", "api.example.test");
  EXPECT_EQ(HeaderValue(below, "X-Api-Key"), "K");
  EXPECT_EQ(HeaderValue(below, "Cookie"), "c=1");
  EXPECT_EQ(HeaderValue(below, "X-Custom"), "Token s3cr3t-value");
}

TEST_F(Requester, FailuresBeforeAnAnswer) {
  // A listener whose connections the kernel accepts and nobody answers.
  dravo::testing::LoopbackListener silent;
  apiclient::Request waiting = Request("GET", "http://" + silent.Address() + "/");
  waiting.settings.timeout_ms = 1500;
  const auto began = std::chrono::steady_clock::now();
  Result timed_out = Send(waiting);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(FailureText(timed_out), "the server didn’t respond within 1,500 ms");
  EXPECT_EQ(timed_out.exchange.failure->message.args().at("milliseconds"), l10n::Arg(1500.0));
  // Not a moment before the whole time: what the text says holds.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  EXPECT_EQ(timed_out.unreached_host, "");

  const int closed = testing::FreePort();
  const apiclient::Request to_closed =
      Request("GET", "http://127.0.0.1:" + std::to_string(closed) + "/");
  Result refused = Send(to_closed);
  EXPECT_EQ(FailureKey(refused), "requester.connect-server");
  EXPECT_EQ(FailureText(refused),
            "couldn’t connect to the server: the server refused the connection");
  EXPECT_EQ(refused.unreached_host, "");
  l10n::Set("ru");
  EXPECT_EQ(FailureText(Send(to_closed)),
            "не удалось подключиться к серверу: сервер отклонил подключение");
  l10n::Set("en");

  Result missing = Executor(std::string(kAgent))
                       .Execute(base::Context::Background(),
                                Request("GET", "http://nohost.invalid/"), {}, nullptr)
                       .value();
  EXPECT_EQ(FailureText(missing), "host nohost.invalid not found");
  EXPECT_EQ(missing.exchange.failure->stage, traffic::kStageRequest);
  EXPECT_EQ(l10n::PhraseIn("ru", missing.exchange.failure->message),
            "хост nohost.invalid не найден");

  // A name server that does not answer in time: the host counts as unreached.
  auto slow = [](const base::Context&, std::string_view host) {
    return Lookup{.outcome = Lookup::Outcome::kFailed,
                  .addresses = {},
                  .error = "lookup " + std::string(host) + ": i/o timeout"};
  };
  auto not_found = [](const base::Context&, std::string_view) {
    return Lookup{.outcome = Lookup::Outcome::kNotFound, .addresses = {}, .error = "no such host"};
  };
  apiclient::Request named = Request("GET", "https://api.example.test:8443/x");
  Result slow_result =
      executor_.WithResolver(slow).Execute(base::Context::Background(), named, {}, nullptr).value();
  EXPECT_EQ(FailureText(slow_result), "host api.example.test not found");
  EXPECT_EQ(slow_result.unreached_host, "api.example.test");
  EXPECT_GE(slow_result.exchange.timing.dns, 0);
  Result not_found_result = executor_.WithResolver(not_found)
                                .Execute(base::Context::Background(), named, {}, nullptr)
                                .value();
  EXPECT_EQ(not_found_result.unreached_host, "");
}

// A listener whose accept queue is full: the kernel drops further handshakes unanswered, as a
// firewall that drops packets would.
TEST_F(Requester, ConnectNeverAnsweredLeavesTheHostUnreached) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  apiclient::Request request = Request(
      "GET", "http://unanswered.example.test:" + std::to_string(ntohs(address.sin_port)) + "/");
  request.settings.timeout_ms = 1000;
  Result result = Send(request);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  EXPECT_EQ(FailureText(result), "the server didn’t respond within 1,000 ms");
  EXPECT_EQ(result.unreached_host, "unanswered.example.test");
}

TEST_F(Requester, EgressPolicyRefusesEveryAddressOfTheHost) {
  auto policy = std::make_shared<const egress::Policy>(std::vector<network::Prefix>{},
                                                       std::vector<std::string>{});
  const Executor guarded = executor_.WithEgress(policy);
  EXPECT_EQ(guarded.Egress(), policy);
  EXPECT_EQ(executor_.Egress(), nullptr);
  for (const std::string& url :
       {"http://" + Echo() + "/", "http://" + Echo("named.example.test") + "/"}) {
    Result result =
        guarded.Execute(base::Context::Background(), Request("GET", url), {}, nullptr).value();
    EXPECT_EQ(result.exchange.state, traffic::kStateFailed) << url;
    EXPECT_THAT(FailureKey(result), HasSubstr("loopback")) << url;
    EXPECT_EQ(result.unreached_host, "") << url;
  }
}

TEST_F(Requester, EgressPolicyLetsTheAllowedAddressesOfAHostThrough) {
  auto policy = std::make_shared<const egress::Policy>(
      std::vector<network::Prefix>{*network::Prefix::Parse("127.0.0.0/8")},
      std::vector<std::string>{});
  auto mixed = [](const base::Context&, std::string_view) {
    return Lookup{
        .outcome = Lookup::Outcome::kFound,
        .addresses = {*network::Address::Parse("10.1.2.3"), *network::Address::Parse("127.0.0.1")},
        .error = ""};
  };
  Result result =
      executor_.WithEgress(policy)
          .WithResolver(mixed)
          .Execute(base::Context::Background(),
                   Request("GET", "http://" + Echo("mixed.example.test") + "/echo"), {}, nullptr)
          .value();
  EXPECT_EQ(result.exchange.state, traffic::kStateCompleted) << FailureText(result);
  EXPECT_THAT(result.exchange.server.address, HasSubstr("127.0.0.1:"));
}

TEST_F(Requester, CancelledSendSaysSo) {
  dravo::testing::LoopbackListener silent;
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  Result result = executor_
                      .Execute(base::Context(stop.get_token()),
                               Request("GET", "http://" + silent.Address() + "/"), {}, nullptr)
                      .value();
  EXPECT_EQ(FailureText(result), "request canceled");
  EXPECT_EQ(result.unreached_host, "");
}

TEST_F(Requester, BodiesBeyondTheLimit) {
  dravo::testing::TempDir dir("requester");
  const std::string url = "http://" + Echo() + "/big?size=6291456";
  Result spooled = Send(Request("GET", url), {}, std::make_shared<FolderSpool>(dir.path()));
  const traffic::Response& response = *spooled.exchange.response;
  EXPECT_EQ(response.body.storage, traffic::kStorageFile);
  EXPECT_FALSE(response.truncated);
  EXPECT_EQ(response.body.size, 6291456);
  const std::string file = dir.File(response.body.ref);
  EXPECT_EQ(std::filesystem::file_size(file), 6291456u);
  auto sum = dravo::testing::Shell("sha256sum " + dravo::testing::Quoted(file));
  EXPECT_EQ(sum.output.substr(0, 64), response.headers.Get("X-Sha256"));

  Result kept = Send(Request("GET", url));
  EXPECT_TRUE(kept.exchange.response->truncated);
  EXPECT_EQ(kept.exchange.response->body.inline_bytes.size(), 5u * 1024 * 1024);
  EXPECT_EQ(kept.exchange.response->body.size, 6291456);
}

TEST_F(Requester, GzipIsUndoneOnlyForTheClientsOwnOffer) {
  Result own = Send(Request("GET", "http://" + Echo() + "/gzip"));
  EXPECT_EQ(own.exchange.response->headers.Get("Content-Encoding"), "");
  EXPECT_EQ(own.exchange.response->headers.Get("Content-Length"), "");
  EXPECT_EQ(HeaderValue(Received(own), "Accept-Encoding"), "gzip");
  EXPECT_FALSE(own.exchange.request.headers.contains("Accept-Encoding"));

  apiclient::Request asked = Request("GET", "http://" + Echo() + "/gzip");
  asked.headers = {On("Accept-Encoding", "gzip")};
  Result theirs = Send(asked);
  EXPECT_EQ(theirs.exchange.response->headers.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(std::to_string(theirs.exchange.response->body.size),
            theirs.exchange.response->headers.Get("Content-Length"));

  apiclient::Request ranged = Request("GET", "http://" + Echo() + "/echo");
  ranged.headers = {On("Range", "bytes=0-")};
  EXPECT_EQ(HeaderValue(Received(Send(ranged)), "Accept-Encoding"), "");
}

TEST_F(Requester, ResetDuringTheBodyKeepsTheHead) {
  Result result = Send(Request("GET", "http://" + Echo() + "/reset"));
  EXPECT_EQ(result.exchange.state, traffic::kStateFailed);
  EXPECT_EQ(result.exchange.failure->stage, traffic::kStageBody);
  ASSERT_TRUE(result.exchange.response);
  EXPECT_EQ(result.exchange.response->status_code, 200);
  EXPECT_EQ(result.exchange.response->headers.Get("Content-Type"), "text/plain");
  EXPECT_FALSE(FailureText(result).empty());
}

TEST_F(Requester, EndlessTrailersFailAsAnOversizedHeadDoes) {
  dravo::testing::EndlessFields peer;
  Result result = Send(Request("GET", "http://" + peer.Address() + "/trailers"));
  EXPECT_EQ(result.exchange.state, traffic::kStateFailed);
  ASSERT_TRUE(result.exchange.failure);
  EXPECT_EQ(result.exchange.failure->stage, traffic::kStageBody);
  ASSERT_TRUE(result.exchange.response);
  EXPECT_EQ(result.exchange.response->body.inline_bytes, "hello");
  // The trailers kept are those within the bound; the client stopped reading long before the
  // peer's cap.
  EXPECT_LT(result.exchange.response->trailers.size(), 2000u);
  EXPECT_LT(peer.Sent(), std::size_t{32} << 20);
}

// Once the server answered, a failure says what became of the answer, not that the connection
// failed.
TEST_F(Requester, FailuresAfterTheAnswerBeganSayWhatBecameOfIt) {
  struct Case {
    std::string target;
    std::string key;
    std::string text;
    std::string_view stage;
  };
  const std::string too_large = "the response’s headers are larger than 100 KB";
  const std::vector<Case> cases = {
      {"/long-line?in=status", "platform.libcurl.failure.headers-too-large", too_large,
       traffic::kStageRequest},
      {"/long-line?in=header", "platform.libcurl.failure.headers-too-large", too_large,
       traffic::kStageRequest},
      {"/long-line?in=location", "platform.libcurl.failure.headers-too-large", too_large,
       traffic::kStageRequest},
      {"/stall", "requester.answer-stalled",
       "the server began to answer, but the rest of the answer didn’t arrive within 1,500 ms",
       traffic::kStageBody},
      {"/reset", "platform.libcurl.failure.reset", "the server closed the connection abruptly",
       traffic::kStageBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    apiclient::Request request = Request("GET", "http://" + Echo() + c.target);
    request.settings.timeout_ms = 1500;
    Result result = Send(request);
    EXPECT_EQ(result.exchange.state, traffic::kStateFailed);
    EXPECT_EQ(FailureKey(result), c.key);
    EXPECT_EQ(FailureText(result), c.text);
    ASSERT_TRUE(result.exchange.failure);
    EXPECT_EQ(result.exchange.failure->stage, c.stage);
  }
}

// An answer whose head or trailers outgrow the limit: the connection worked, and the message
// says what went wrong in the user's language, not in the transfer library's words.
TEST_F(Requester, OversizedHeadsAndTrailersAreToldInTheCatalogueWords) {
  using Section = dravo::testing::EndlessFields::Section;
  for (Section section : {Section::kHead, Section::kTrailers}) {
    SCOPED_TRACE(section == Section::kHead ? "head" : "trailers");
    dravo::testing::EndlessFields peer(section);
    const apiclient::Request request = Request("GET", "http://" + peer.Address() + "/fields");
    Result result = Send(request);
    EXPECT_EQ(FailureKey(result), "platform.libcurl.failure.headers-too-large");
    EXPECT_EQ(FailureText(result), "the response’s headers are larger than 300 KB");
    l10n::Set("ru");
    EXPECT_EQ(FailureText(Send(request)), "заголовки ответа больше 300 КБ");
    l10n::Set("en");
  }
}

// Certificates made once for the TLS peers.
class RequesterTLS : public Requester {
 protected:
  static void SetUpTestSuite() {
    Requester::SetUpTestSuite();
    dir_ = new dravo::testing::TempDir("requester-tls");
    auto made = dravo::testing::Shell(
        "cd " + dravo::testing::Quoted(dir_->path().string()) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30"
        " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>&1"
        " && mkdir www && echo hello > www/index.html");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    Requester::TearDownTestSuite();
  }
  static std::string Cert() { return dir_->File("cert.pem"); }
  static std::string Key() { return dir_->File("key.pem"); }
  static dravo::testing::TempDir* dir_;
};

dravo::testing::TempDir* RequesterTLS::dir_ = nullptr;

TEST_F(RequesterTLS, SelfSignedIsUntrustedUntilVerificationIsOff) {
  Peer tls({"python3", Source("src/requester/testdata/echo_server.py"), Cert(), Key()});
  apiclient::Request request = Request("GET", "https://" + tls.Origin() + "/echo");
  Result refused = Send(request);
  EXPECT_EQ(FailureKey(refused), "requester.untrusted-certificate");
  EXPECT_EQ(refused.unreached_host, "");

  request.settings.insecure_tls = true;
  Result passed = Send(request);
  EXPECT_EQ(passed.exchange.response->status_code, 200);
  EXPECT_EQ(passed.exchange.scheme, traffic::kSchemeHTTPS);
  EXPECT_GT(passed.exchange.timing.tls, 0);
  const auto days =
      std::chrono::duration_cast<std::chrono::hours>(passed.certificate_expires - base::Now())
          .count() /
      24;
  EXPECT_GE(days, 29);
  EXPECT_LE(days, 30);
}

TEST_F(RequesterTLS, FailedHandshakesFailAndKeepTheirTime) {
  struct Case {
    std::string name;
    std::vector<std::string> protocol;  // s_server's protocol options
    bool insecure;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"self-signed", {}, false, "requester.untrusted-certificate"},
      {"TLS 1.1 only", {"-tls1_1"}, true, "requester.connect-server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = testing::FreePort();
    std::vector<std::string> argv = {
        "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
        "-cert",   Cert(),     "-key",    Key(),
        "-www",    "-quiet"};
    argv.insert(argv.end(), c.protocol.begin(), c.protocol.end());
    Peer server(argv, port);
    apiclient::Request request = Request("GET", "https://" + server.Origin() + "/");
    request.settings.insecure_tls = c.insecure;
    Result result = Send(request);
    EXPECT_EQ(result.exchange.state, traffic::kStateFailed);
    EXPECT_EQ(FailureKey(result), c.key);
    if (c.key == "requester.connect-server") {
      EXPECT_EQ(FailureText(result),
                "couldn’t connect to the server: the secure connection (TLS) couldn’t be set up");
    }
    EXPECT_FALSE(result.exchange.response);
    EXPECT_GT(result.exchange.timing.connect, 0);
    // The handshake ran, and failed: its phase has a time of its own.
    EXPECT_GT(result.exchange.timing.tls, 0);
    EXPECT_LE(result.exchange.timing.tls, result.exchange.timing.total);
  }
}

TEST_F(RequesterTLS, HTTP2ByProtocolNegotiation) {
  const int port = testing::FreePort();
  Peer h2({"nghttpd", "-d", dir_->File("www"), "--address=127.0.0.1", std::to_string(port), Key(),
           Cert()},
          port);
  apiclient::Request request = Request("GET", "https://" + h2.Origin() + "/index.html");
  request.settings.insecure_tls = true;
  Result result = Send(request);
  ASSERT_TRUE(result.exchange.response) << FailureText(result);
  EXPECT_EQ(result.exchange.response->proto, "HTTP/2.0");
  EXPECT_EQ(result.exchange.request.proto, "HTTP/2.0");
  EXPECT_EQ(result.exchange.response->body.inline_bytes, "hello\n");
  EXPECT_FALSE(base::IsZero(result.certificate_expires));
}

}  // namespace
}  // namespace dravo::requester
