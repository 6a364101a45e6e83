// Breakpoint holds through the real proxy: curl as the client, an origin on loopback (nginx for
// compressed answers), and a pause callback that answers as the test says.

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "proxy/test_support.h"
#include "testing/child.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

namespace dravo::proxy {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers every hold with `decide` and keeps what it was shown.
struct Desk {
  std::mutex mu;
  std::vector<Paused> shown;
  std::function<Decision(std::stop_token, const Paused&)> decide =
      [](std::stop_token, const Paused&) { return Decision{}; };

  Options For(bool request, bool response) {
    Options options;
    options.stages = [request, response](std::string_view, std::string_view, std::string_view) {
      return Holds{.request = request, .response = response};
    };
    options.pause = [this](std::stop_token stop, const Paused& paused) {
      {
        std::lock_guard lock(mu);
        shown.push_back(paused);
      }
      return decide(stop, paused);
    };
    return options;
  }
  // What holds were shown so far; they are written on the proxy's threads.
  std::vector<Paused> Shown() {
    std::lock_guard lock(mu);
    return shown;
  }
};

class HoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {"/start", "/edited", "/big"}) {
      origin_.Handle(path, [](Origin::Exchange& ex) -> Task<void> {
        co_await ex.ReadBody();
        co_await ex.Write(Origin::Reply(200, "upstream"));
      });
    }
  }
  Origin origin_;
  Desk desk_;
};

TEST_F(HoldTest, AnEditedRequestReachesTheServerExactlyAsEdited) {
  desk_.decide = [this](std::stop_token, const Paused&) {
    Decision d;
    d.method = "PUT";
    d.url = origin_.URL("/edited?x=1");
    // A length that does not match the body is not what goes out.
    d.headers = traffic::Header{{"X-Edited", {"yes"}}, {"Content-Length", {"999"}}};
    d.body = "edited body";
    d.body_changed = true;
    return d;
  };
  Proxy proxy(desk_.For(true, false));
  Ran ran = proxy.Curl({"-d", "original", origin_.URL("/start?q=secret")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "upstream");

  ASSERT_EQ(desk_.Shown().size(), 1u);
  const Paused shown = desk_.Shown()[0];
  EXPECT_EQ(shown.stage, kPauseRequest);
  EXPECT_EQ(shown.method, "POST");
  EXPECT_EQ(shown.url, origin_.URL("/start?q=secret"));
  EXPECT_EQ(shown.body, "original");
  EXPECT_TRUE(shown.body_editable);
  EXPECT_EQ(shown.body_size, 8);

  auto received = origin_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "PUT");
  EXPECT_EQ(received[0].target, "/edited?x=1");
  EXPECT_EQ(received[0].header.Get("X-Edited"), "yes");
  EXPECT_EQ(received[0].header.Get("Content-Length"), "11");
  EXPECT_EQ(received[0].header.Get("Content-Type"), "");
  EXPECT_EQ(received[0].body, "edited body");

  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->intervention, traffic::kInterventionPaused);
  EXPECT_EQ(exchange->request.method, "PUT");
  EXPECT_EQ(exchange->Path(), "/edited?x=1");
}

TEST_F(HoldTest, ACanceledRequestNeverReachesTheServerAndACanceledResponseNeverTheClient) {
  desk_.decide = [](std::stop_token, const Paused&) {
    Decision d;
    d.abort = true;
    return d;
  };
  struct Case {
    bool request;
    const char* text;
  };
  for (Case c : {Case{true, "request canceled at a breakpoint"},
                 Case{false, "response canceled at a breakpoint"}}) {
    Proxy proxy(desk_.For(c.request, true));
    Ran ran = proxy.Curl({"-i", "-d", "x", origin_.URL("/start")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("HTTP/1.1 502"), std::string::npos) << ran.out;
    EXPECT_TRUE(ran.out.ends_with(std::string("\r\n\r\nVarnholt Dravo: ") + c.text + "\n"))
        << ran.out;
    EXPECT_EQ(origin_.received().size(), c.request ? 0u : 1u);
    auto exchange = proxy.WaitForExchange();
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->state, traffic::kStateFailed);
    EXPECT_EQ(exchange->intervention, traffic::kInterventionAborted);
    ASSERT_TRUE(exchange->failure);
    EXPECT_EQ(exchange->failure->stage, traffic::kStageBreakpoint);
    EXPECT_EQ(exchange->failure->message.String(), c.text);
  }
}

TEST_F(HoldTest, TheTimeHeldIsLeftOutOfTheTimesOfServerAndStubAnswers) {
  desk_.decide = [](std::stop_token, const Paused&) {
    std::this_thread::sleep_for(1s);
    return Decision{};
  };
  for (bool stubbed : {false, true}) {
    SCOPED_TRACE(stubbed ? "stub" : "server");
    Options options = desk_.For(true, false);
    options.respond = [stubbed](const StubRequest&, StubAnswer answer) {
      if (!stubbed) return answer(std::nullopt);
      answer(Stub{.id = "m1",
                  .name = "Held",
                  .set_id = "",
                  .set_name = "",
                  .status = 204,
                  .headers = {},
                  .open = {},
                  .delay = {}});
    };
    Proxy proxy(options);
    Ran ran = proxy.Curl({"-w", "%{http_code}", origin_.URL("/start")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, stubbed ? "204" : "upstream200");
    auto exchange = proxy.WaitForExchange();
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->mock.id, stubbed ? "m1" : "");
    EXPECT_LT(std::chrono::nanoseconds(exchange->timing.total), 500ms);
    EXPECT_LE(exchange->timing.time_to_first_byte, exchange->timing.total);
  }
}

TEST_F(HoldTest, ALargeBodyIsShownByItsLengthAndPassedOnWhole) {
  std::string big(2 << 20, 'b');
  dravo::testing::TempDir tmp("dravo-hold-test");
  const std::string name = tmp.File("body");
  std::ofstream(name, std::ios::binary) << big;
  Proxy proxy(desk_.For(true, false));
  Ran ran = proxy.Curl({"--data-binary", std::string("@") + name, origin_.URL("/big")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(desk_.Shown().size(), 1u);
  EXPECT_FALSE(desk_.Shown()[0].body_editable);
  EXPECT_TRUE(desk_.Shown()[0].body.empty());
  EXPECT_EQ(desk_.Shown()[0].body_size, 2 << 20);
  ASSERT_EQ(origin_.received().size(), 1u);
  EXPECT_EQ(origin_.received()[0].body, big);
}

TEST_F(HoldTest, BodiesThatCannotBeShownWholeOrDecodedAreNotEditable) {
  origin_.Handle("/br", [](Origin::Exchange& ex) -> Task<void> {
    co_await ex.ReadBody();
    co_await ex.Write(Origin::Reply(200, "not really brotli", "Content-Encoding: br\r\n"));
  });
  std::string big(1 << 20 | 1, 'c');
  dravo::testing::TempDir tmp("dravo-hold-test");
  const std::string name = tmp.File("body");
  std::ofstream(name, std::ios::binary) << big;
  // A body edit on either is ignored: what the client and the server sent goes on.
  desk_.decide = [](std::stop_token, const Paused&) {
    Decision d;
    d.headers = std::nullopt;
    d.method = "POST";
    d.body = "edit";
    d.body_changed = true;
    return d;
  };
  Proxy proxy(desk_.For(true, true));
  Ran ran = proxy.Curl({"-H", "Transfer-Encoding: chunked", "--data-binary",
                        std::string("@") + name, origin_.URL("/br")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "not really brotli");
  ASSERT_EQ(desk_.Shown().size(), 2u);
  EXPECT_FALSE(desk_.Shown()[0].body_editable);
  EXPECT_EQ(desk_.Shown()[0].body_size, -1);
  EXPECT_FALSE(desk_.Shown()[1].body_editable);
  EXPECT_EQ(desk_.Shown()[1].body_size, 17);
  ASSERT_EQ(origin_.received().size(), 1u);
  EXPECT_EQ(origin_.received()[0].body, big);
}

TEST_F(HoldTest, AClientLeavingEndsItsHold) {
  std::atomic<bool> ended{false};
  desk_.decide = [&ended](std::stop_token stop, const Paused&) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, 15s, [] { return false; });
    ended = stop.stop_requested();
    Decision d;
    d.abort = ended;
    return d;
  };
  Proxy proxy(desk_.For(true, false));
  Ran ran = proxy.Curl({"--max-time", "1", origin_.URL("/start")});
  EXPECT_NE(ran.status, 0);
  auto exchange = proxy.WaitForExchange();
  ASSERT_TRUE(exchange);
  EXPECT_TRUE(ended);
  EXPECT_EQ(exchange->intervention, traffic::kInterventionAborted);
  EXPECT_TRUE(origin_.received().empty());
}

TEST_F(HoldTest, EditsThatWouldMisframeOrLoopBackAreNotTaken) {
  // A response whose replaced headers declare a wrong length still goes out framed by its body.
  desk_.decide = [](std::stop_token, const Paused& paused) {
    Decision d;
    d.headers = traffic::Header{{"Content-Length", {"3"}}, {"X-Seen", {"1"}}};
    d.status_code = paused.stage == kPauseResponse ? 404 : 0;
    // The setup site is the proxy's own: an edit cannot send the request there.
    d.url = "http://dravo.cert/";
    return d;
  };
  Proxy proxy(desk_.For(true, true));
  Ran ran = proxy.Curl({"-i", origin_.URL("/start")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("HTTP/1.1 404"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("Content-Length: 8\r\n"), std::string::npos) << ran.out;
  EXPECT_TRUE(ran.out.ends_with("\r\n\r\nupstream")) << ran.out;
  ASSERT_EQ(origin_.received().size(), 1u);
  EXPECT_EQ(origin_.received()[0].target, "/start");
  EXPECT_EQ(origin_.received()[0].header.Get("X-Seen"), "1");
}

TEST_F(HoldTest, StoppingTheProxyLetsAHoldThatIsStillWaitingGoOnUnchanged) {
  std::atomic<bool> held{false};
  desk_.decide = [&held](std::stop_token stop, const Paused&) {
    held = true;
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, 60s, [] { return false; });
    Decision d;
    d.abort = true;
    return d;
  };
  Proxy proxy(desk_.For(true, true));
  Process client(
      {"curl", "-sS", "--max-time", "30", "-x", proxy.url(), "-d", "late", origin_.URL("/start")});
  while (!held) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(proxy.server().Stop());
  Ran ran = client.Finish();
  EXPECT_EQ(ran.out, "upstream") << ran.err;
  ASSERT_EQ(origin_.received().size(), 1u);
  EXPECT_EQ(origin_.received()[0].body, "late");
}

// nginx on a free port of its own, answering /data.json gzip-compressed. It stays in the
// foreground as the leader of its process group with its workers: ending the group ends them.
class Nginx {
 public:
  explicit Nginx(const std::string& json) {
    root_ = dir_.path();
    std::ofstream(root_ / "data.json") << json;
    // Another program may take the port between its choice and nginx's bind: nginx then ends,
    // and another port is tried.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
      port_ = dravo::testing::FreePort();
      std::ofstream(root_ / "nginx.conf")
          << "daemon off; pid " << (root_ / "nginx.pid").string() << ";\n"
          << "error_log " << (root_ / "error.log").string() << ";\n"
          << "events {}\nhttp {\n  access_log off;\n"
          << "  client_body_temp_path " << root_.string() << ";\n"
          << "  proxy_temp_path " << root_.string() << ";\n"
          << "  fastcgi_temp_path " << root_.string() << ";\n"
          << "  uwsgi_temp_path " << root_.string() << ";\n"
          << "  scgi_temp_path " << root_.string() << ";\n"
          << "  types { application/json json; }\n"
          << "  gzip on; gzip_min_length 0; gzip_types application/json;\n"
          << "  server { listen 127.0.0.1:" << port_ << "; root " << root_.string() << "; }\n}\n";
      process_.reset();
      process_ = std::make_unique<dravo::testing::Child>(std::vector<std::string>{
          "nginx", "-p", root_.string(), "-c", (root_ / "nginx.conf").string()});
      for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
           !running_ && !process_->Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        running_ = test::Run({"curl", "-s", "-o", "/dev/null", URL()}).status == 0;
      }
    }
  }
  bool running() const { return running_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/data.json"; }

 private:
  dravo::testing::TempDir dir_{"dravo-nginx"};
  fs::path root_;
  int port_ = 0;
  bool running_ = false;
  std::unique_ptr<dravo::testing::Child> process_;
};

TEST_F(HoldTest, ACompressedResponseIsEditedAsTextAndOtherwiseKeptAsSent) {
  ASSERT_TRUE(HaveProgram("nginx")) << "nginx is needed (Debian package nginx-light)";
  std::string json = "{\"items\": [";
  while (json.size() < 10 * 1024) json += "{\"name\": \"item\", \"value\": 12345},";
  json += "{}]}";
  Nginx nginx(json);
  ASSERT_TRUE(nginx.running());

  desk_.decide = [](std::stop_token, const Paused& paused) {
    Decision d;
    d.headers = paused.headers;
    d.body = "{\"edited\": true}";
    d.body_changed = true;
    return d;
  };
  {
    Proxy proxy(desk_.For(false, true));
    Ran ran = proxy.Curl({"-i", "--raw", "-H", "Accept-Encoding: gzip", nginx.URL()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(desk_.Shown().size(), 1u);
    EXPECT_EQ(desk_.Shown()[0].stage, kPauseResponse);
    EXPECT_EQ(desk_.Shown()[0].status_code, 200);
    EXPECT_TRUE(desk_.Shown()[0].body_editable);
    EXPECT_EQ(desk_.Shown()[0].body, json);
    EXPECT_EQ(desk_.Shown()[0].headers.Get("Content-Encoding"), "gzip");
    EXPECT_EQ(ran.out.find("Content-Encoding"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Content-Length: 16\r\n"), std::string::npos) << ran.out;
    EXPECT_TRUE(ran.out.ends_with("\r\n\r\n{\"edited\": true}")) << ran.out;
  }

  // Without an edit the compressed bytes go on as nginx sent them (curl leaves them encoded).
  desk_.decide = [](std::stop_token, const Paused&) { return Decision{}; };
  Proxy proxy(desk_.For(false, true));
  Ran ran = test::Run({"sh", "-c",
                       "curl -sS --max-time 20 -H 'Accept-Encoding: gzip' -x " + proxy.url() + " " +
                           nginx.URL() + " | gunzip"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, json);
}

}  // namespace
}  // namespace dravo::proxy
