// The mock server on a real port, with real clients: curl over HTTP and HTTPS, openssl s_client,
// nc, a port held by python3, raw bytes where curl cannot send them.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "mockserver/test_support.h"
#include "platform/truststore/command.h"

namespace dravo::mockserver {
namespace {

using namespace test;

std::string Headers(const std::string& response) {
  return response.substr(0, response.find("\r\n\r\n"));
}
std::string BodyOf(const std::string& response) {
  auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

TEST(ServerTest, HTTPAndHTTPSOnOnePortGiveTheSameAnswer) {
  Fixture f;
  f.Add(Endpoint("users", "", "/users", 200,
                 {{"Content-Type", "application/json"},
                  {"Link", "<{{baseUrl}}/users?page=2>; rel=next"},
                  {"Content-Encoding", "gzip"},
                  {"Content-Length", "1"}}),
        R"({"next":"{{baseUrl}}/users?page=2"})");
  f.Add(Endpoint("empty", "DELETE", "/users/*", 204, {{"X-Done", "yes"}}), "never sent");
  f.Start();

  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string status_line;
    std::string body;  // with "BASE" for the base URL
  };
  for (const auto& c : {
           Case{{}, "/users", "HTTP/1.1 200 OK", R"({"next":"BASE/users?page=2"})"},
           Case{{"-I"}, "/users", "HTTP/1.1 200 OK", ""},
           Case{{"-X", "DELETE"}, "/users/7", "HTTP/1.1 204 No Content", ""},
       }) {
    for (bool tls : {false, true}) {
      std::string base = f.URL("", tls);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-i", f.URL(c.path, tls)});
      Ran ran = f.Curl(args);
      ASSERT_EQ(ran.status, 0) << ran.out;
      std::string head = Headers(ran.out);
      EXPECT_EQ(head.substr(0, head.find("\r\n")), c.status_line) << tls;
      std::string body = c.body;
      if (auto at = body.find("BASE"); at != std::string::npos) body.replace(at, 4, base);
      EXPECT_EQ(BodyOf(ran.out), body) << tls;
      EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << "bodies are stored decoded";
      if (c.path == "/users") {
        EXPECT_NE(head.find("Content-Length: " +
                            std::to_string(body.empty() ? 24 + base.size() : body.size())),
                  std::string::npos)
            << head;
        EXPECT_NE(head.find("Link: <" + base + "/users?page=2>; rel=next"), std::string::npos);
      } else {
        EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
        EXPECT_NE(head.find("X-Done: yes"), std::string::npos);
      }
    }
  }
  auto hits = f.WaitForHits(6);
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_FALSE(hits[0].secure);
  EXPECT_TRUE(hits[1].secure);
  EXPECT_EQ(hits[0].outcome, kOutcomeMock);
  EXPECT_EQ(hits[0].client, "127.0.0.1");
  EXPECT_EQ(hits[0].mock_id, "users");
  ASSERT_TRUE(hits[0].response && hits[0].response->body);
  EXPECT_EQ(*hits[0].response->body, R"({"next":")" + f.URL("") + R"(/users?page=2"})");
  ASSERT_TRUE(hits[2].response) << "HEAD";
  EXPECT_FALSE(hits[2].response->body);
  EXPECT_EQ(hits[4].status, 204);
}

TEST(ServerTest, TLSOffersHTTP1AloneAndALeafForTheLocalAddress) {
  Fixture f;
  f.Start();
  std::string connect = "127.0.0.1:" + std::to_string(f.port());
  Ran alpn =
      RunTool({"openssl", "s_client", "-connect", connect, "-alpn", "h2,http/1.1", "-servername",
               "localhost", "-CAfile", f.root_file(), "-verify_return_error"});
  EXPECT_NE(alpn.out.find("ALPN protocol: http/1.1"), std::string::npos) << alpn.out;
  Ran bare = RunTool({"openssl", "s_client", "-connect", connect, "-noservername", "-CAfile",
                      f.root_file(), "-verify_ip", "127.0.0.1", "-verify_return_error", "-tls1_2"});
  EXPECT_NE(bare.out.find("Verify return code: 0 (ok)"), std::string::npos) << bare.out;
  Ran old = RunTool(
      {"openssl", "s_client", "-connect", connect, "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  EXPECT_NE(old.out.find("Cipher is (NONE)"), std::string::npos) << old.out;
}

TEST(ServerTest, AConnectionThatSendsNothingIsDropped) {
  Fixture f;
  f.Start();
  // nc waits for the server to close once its input ends.
  Ran idle = RunTool({"nc", "127.0.0.1", std::to_string(f.port())}, 30s);
  EXPECT_GE(idle.seconds, 9.0) << idle.out;
  EXPECT_LT(idle.seconds, 13.0) << idle.out;
}

TEST(ServerTest, MissesAreExplainedAsJSONProblems) {
  Fixture f;
  auto search = Endpoint("search", "POST", "/search");
  search.match.conditions = {{"query", "lang", "en"}, {"body", "kind", "book"}};
  f.Add(search, "found");
  auto broken = Endpoint("broken", "GET", "/broken");
  broken.response.body_file = (f.folder() / "missing.json").string();
  f.Add(broken);
  f.Start();
  std::string big(300 * 1024, 'a');
  std::ofstream(f.folder() / "big.json") << R"({"kind":")" << big << R"("})";

  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  std::string nowhere =
      R"({"error":"endpoint_not_found","message":"The mock server has no enabled endpoint for GET /nowhere","method":"GET","path":"/nowhere"})";
  std::string variants =
      R"("variants":[{"name":"endpoint search","method":"POST","path":"/search","conditions":[{"source":"query","name":"lang","value":"en"},{"source":"body","name":"kind","value":"book"}]}])";
  std::string message =
      R"("message":"No variant of endpoint POST /search matched: compare the conditions in variants with the values in received","method":"POST","path":"/search",)";
  for (
      const auto& c : {
          Case{{f.URL("/nowhere")}, nowhere},
          Case{
              {"-d", "kind=film", f.URL("/search?lang=en")},
              R"({"error":"variant_not_found",)" + message + variants +
                  R"(,"received":[{"source":"query","name":"lang","values":["en"]},{"source":"body","name":"kind","values":["film"]}]})"},
          Case{
              {"-H", "Content-Encoding: gzip", "-H", "Content-Type: application/json", "-d",
               R"({"kind":"book"})", f.URL("/search?lang=en")},
              R"({"error":"variant_not_found",)" + message + variants +
                  R"(,"received":[{"source":"query","name":"lang","values":["en"]},{"source":"body","name":"kind","values":[]}],"hint":"The body is compressed (Content-Encoding: gzip), body conditions don’t check it"})"},
          Case{
              {"-H", "Content-Type: application/json", "--data-binary",
               "@" + (f.folder() / "big.json").string(), f.URL("/search?lang=en")},
              R"({"error":"variant_not_found",)" + message + variants +
                  R"(,"received":[{"source":"query","name":"lang","values":["en"]},{"source":"body","name":"kind","values":[]}],"hint":"The body is larger than 256 KB, body conditions don’t check it"})"},
      }) {
    std::vector<std::string> args = {"-w", "\n%{http_code} %{content_type}"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran ran = f.Curl(args);
    EXPECT_EQ(ran.out, c.expected + "\n404 application/json; charset=utf-8");
  }
  Ran hit = f.Curl({"-d", "kind=book", f.URL("/search?lang=en")});
  EXPECT_EQ(hit.out, "found");
  Ran unavailable = f.Curl({"-w", "\n%{http_code}", f.URL("/broken")});
  EXPECT_EQ(
      unavailable.out,
      R"({"error":"body_unavailable","message":"The endpoint body file is unavailable, see the Dravo log for details"})"
      "\n500");
  auto hits = f.WaitForHits(6);
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits[5].outcome, kOutcomeAborted);
  EXPECT_EQ(hits[0].outcome, kOutcomeMissing);
  EXPECT_EQ(hits[0].status, 404);
  EXPECT_EQ(hits[4].outcome, kOutcomeMock);
  EXPECT_EQ(hits[4].query, "lang=en");
}

TEST(ServerTest, PreflightsOfLocalPagesAreAnsweredAndOthersRefused) {
  Fixture f;
  f.Add(Endpoint("items", "PUT", "/items"), "{}");
  f.Add(Endpoint("open", "GET", "/open", 200, {{"Access-Control-Allow-Origin", "*"}}), "{}");
  f.Start();
  auto preflight = [&](const std::string& origin) {
    return f.Curl({"-i", "-X", "OPTIONS", "-H", "Origin: " + origin, "-H",
                   "Access-Control-Request-Method: PUT", "-H",
                   "Access-Control-Request-Headers: content-type", f.URL("/items")});
  };
  Ran local = preflight("http://localhost:5173");
  EXPECT_EQ(Headers(local.out),
            "HTTP/1.1 204 No Content\r\n"
            "Access-Control-Allow-Credentials: true\r\n"
            "Access-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Methods: PUT\r\n"
            "Access-Control-Allow-Origin: http://localhost:5173\r\n"
            "Access-Control-Expose-Headers: *\r\n"
            "Access-Control-Max-Age: 600\r\n"
            "Vary: Origin\r\n"
            "Vary: Access-Control-Request-Method\r\n"
            "Vary: Access-Control-Request-Headers");
  for (std::string origin : {"https://example.com", "null"}) {
    Ran refused = preflight(origin);
    EXPECT_EQ(Headers(refused.out).substr(0, 22), "HTTP/1.1 404 Not Found") << origin;
    EXPECT_EQ(refused.out.find("Access-Control"), std::string::npos) << origin;
    EXPECT_NE(refused.out.find("endpoint_not_found"), std::string::npos) << origin;
  }
  Ran own = f.Curl({"-i", "-H", "Origin: http://127.0.0.1:3000", f.URL("/open")});
  EXPECT_NE(own.out.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << own.out;
  EXPECT_EQ(own.out.find("Access-Control-Allow-Origin: http"), std::string::npos);
  EXPECT_NE(own.out.find("Vary: Origin\r\n"), std::string::npos);
  auto hits = f.WaitForHits(4);
  ASSERT_GE(hits.size(), 1u);
  EXPECT_EQ(hits[0].outcome, kOutcomePreflight);
  EXPECT_EQ(hits[0].status, 204);
}

TEST(ServerTest, OnlyAnEndpointForOptionsItselfAnswersAPreflight) {
  Fixture f;
  f.Add(Endpoint("any", "", "/any"), "any body");
  f.Add(Endpoint("own", "OPTIONS", "/own"), "own body");
  f.Start();
  auto preflight = [&](const std::string& path) {
    return f.Curl({"-i", "-X", "OPTIONS", "-H", "Origin: http://localhost:5173", "-H",
                   "Access-Control-Request-Method: POST", "-H",
                   "Access-Control-Request-Headers: content-type", f.URL(path)});
  };
  Ran any = preflight("/any");
  EXPECT_EQ(Headers(any.out).substr(0, 23), "HTTP/1.1 204 No Content") << any.out;
  EXPECT_NE(any.out.find("Access-Control-Allow-Methods: POST\r\n"), std::string::npos);
  EXPECT_NE(any.out.find("Access-Control-Allow-Headers: content-type\r\n"), std::string::npos);
  EXPECT_EQ(any.out.find("any body"), std::string::npos);

  Ran own = preflight("/own");
  EXPECT_EQ(Headers(own.out).substr(0, 15), "HTTP/1.1 200 OK") << own.out;
  EXPECT_TRUE(own.out.ends_with("own body")) << own.out;

  // Without an Origin an OPTIONS request is no preflight: the endpoint answers it.
  Ran plain = f.Curl({"-X", "OPTIONS", f.URL("/any")});
  EXPECT_EQ(plain.out, "any body");

  auto hits = f.WaitForHits(3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].outcome, kOutcomePreflight);
  EXPECT_EQ(hits[0].mock_id, "");
  EXPECT_EQ(hits[1].outcome, kOutcomeMock);
  EXPECT_EQ(hits[1].mock_id, "own");
  EXPECT_EQ(hits[2].mock_id, "any");
}

TEST(ServerTest, APortHeldByAnotherProgramIsNamed) {
  Fixture f;
  // A free port, found by a first server; python3 then holds it and the mock server asks for it.
  Options probe = f.MakeOptions();
  Server finder(probe);
  ASSERT_TRUE(finder.Start());
  int port = finder.Port();
  ASSERT_TRUE(finder.Stop());
  std::jthread holder([port](std::stop_token stop) {
    (void)truststore::RunCommand(
        {"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1"}, stop,
        std::chrono::steady_clock::now() + 60s);
  });
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    std::this_thread::sleep_for(100ms);
    int fd = ConnectLoopback(port);
    listening = fd >= 0;
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(listening) << "python3 never held the port";
  Options options = f.MakeOptions();
  options.port = port;
  Server server(options);
  l10n::Result<void> started = server.Start();
  holder.request_stop();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message(),
            "port " + std::to_string(port) + " is in use by another program");
  const ListenError* listen = started.error().Find<ListenError>();
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->port, port);
  EXPECT_FALSE(server.IsRunning());
}

TEST(ServerTest, HitsAreReportedOnceAlsoWhenTheClientLeavesOrTheServerStops) {
  Fixture f;
  auto slow = Endpoint("slow", "GET", "/slow");
  slow.response.delay_ms = 3000;
  f.Add(slow, "late");
  Server& server = f.Start();
  EXPECT_TRUE(server.Start()) << "a second start does nothing";

  Ran left = f.Curl({"--max-time", "0.5", f.URL("/slow")});
  EXPECT_EQ(left.status, 28) << left.out;
  auto hits = f.WaitForHits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].outcome, kOutcomeAborted);
  EXPECT_LT(hits[0].duration, 2s) << "the delay ended when the client left";

  std::jthread waiting([&] { (void)f.Curl({"--max-time", "10", f.URL("/slow")}); });
  std::this_thread::sleep_for(500ms);
  auto stopping = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << "the delay ends with the stop";
  EXPECT_TRUE(server.Stop()) << "a second stop does nothing";
  EXPECT_FALSE(server.IsRunning());
  waiting.join();
  hits = f.WaitForHits(2);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].outcome, kOutcomeAborted);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.hits().size(), 2u) << "each hit once";
}

}  // namespace
}  // namespace dravo::mockserver

namespace dravo::mockserver {
namespace {

using namespace test;

// A page of the mock server itself, under a local name and under another one, sends a
// credentialed PUT to the mock server's address: headless Chromium enforces CORS.
TEST(ServerTest, ABrowserPageOnLocalhostMayCallAcrossOriginsAndOthersMayNot) {
  Fixture f;
  f.Add(Endpoint("items", "PUT", "/items", 200, {{"Content-Type", "application/json"}}),
        R"({"saved":true})");
  f.Start();
  std::string page =
      "<html><body><pre id=out>pending</pre><script>"
      "fetch('http://127.0.0.1:" +
      std::to_string(f.port()) +
      "/items',{method:'PUT',credentials:'include',"
      "headers:{'Content-Type':'application/json'},body:'{\"a\":1}'})"
      ".then(r=>r.text()).then(t=>{document.getElementById('out').textContent='ok:'+t})"
      ".catch(e=>{document.getElementById('out').textContent='error:'+e.name});"
      "</script></body></html>";
  f.Add(Endpoint("page", "GET", "/page.html", 200, {{"Content-Type", "text/html"}}), page);
  auto browse = [&](const std::string& host, const std::string& profile) {
    std::filesystem::create_directories(f.folder() / profile);
    return RunTool({"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                    "--user-data-dir=" + (f.folder() / profile).string(),
                    "--host-resolver-rules=MAP page.test 127.0.0.1", "--virtual-time-budget=8000",
                    "--dump-dom", "http://" + host + ":" + std::to_string(f.port()) + "/page.html"},
                   60s);
  };
  Ran local = browse("localhost", "local");
  EXPECT_NE(local.out.find(R"(id="out">ok:{"saved":true}</pre>)"), std::string::npos) << local.out;
  Ran other = browse("page.test", "other");
  EXPECT_NE(other.out.find(R"(id="out">error:TypeError</pre>)"), std::string::npos) << other.out;
  bool preflighted = false;
  for (const auto& hit : f.hits()) preflighted |= hit.outcome == kOutcomePreflight;
  EXPECT_TRUE(preflighted);
}

}  // namespace
}  // namespace dravo::mockserver

namespace dravo::mockserver {
namespace {

using namespace test;

// Whether the server closed the connection within the limit.
bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return ::read(fd, &byte, 1) <= 0;
}

TEST(ServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  Fixture f;
  f.Add(Endpoint("ok", "GET", "/ok"), "ok");
  Options options = f.MakeOptions();
  options.max_connections = 2;
  f.Start(options);
  int held[2] = {ConnectLoopback(f.port()), ConnectLoopback(f.port())};
  std::this_thread::sleep_for(200ms);
  int extra = ConnectLoopback(f.port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ClosedWithin(extra, 2s)) << "beyond the cap";
  EXPECT_FALSE(ClosedWithin(held[0], 200ms)) << "the held ones stay";
  ::close(extra);
  for (int fd : held) ::close(fd);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.Curl({f.URL("/ok")}).out, "ok") << "room again once they left";
}

}  // namespace
}  // namespace dravo::mockserver
