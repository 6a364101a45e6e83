// Rendering curl commands: the text itself for the rules of each argument, then bash and curl
// as the peers that must read it back into exactly the request that was meant.

#include "domain/apiclient/curl_render.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "domain/apiclient/curl.h"
#include "domain/apiclient/curl_peers_test.h"
#include "testing/temp_dir.h"

namespace dravo::apiclient::curl {
namespace {

using namespace test;

TEST(CurlRenderTest, ArgumentsFollowTheRules) {
  struct Case {
    const char* name;
    Invocation invocation;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"a GET without body names no method", {.url = "http://a.test/"}, "curl 'http://a.test/'"},
      {"a GET with a body names it",
       {.method = " get ", .url = "http://a.test/", .body = "x"},
       "curl 'http://a.test/' \\\n  -X GET \\\n  --data-raw 'x'"},
      {"a POST with a body names none",
       {.method = "POST", .url = "http://a.test/", .body = "{\"k\":\"v\"}"},
       "curl 'http://a.test/' \\\n  --data-raw '{\"k\":\"v\"}'"},
      {"a POST without body names it",
       {.method = "post", .url = "http://a.test/"},
       "curl 'http://a.test/' \\\n  -X POST"},
      {"an odd method is quoted",
       {.method = "M.X", .url = "http://a.test/"},
       "curl 'http://a.test/' \\\n  -X 'M.X'"},
      {"quotes are closed, escaped and reopened",
       {.url = "http://a.test/it's", .headers = {{"X-Q", "a'b"}}},
       "curl 'http://a.test/it'\\''s' \\\n  -H 'X-Q: a'\\''b'"},
      {"hop headers and the URL's own host are left out",
       {.url = "http://A.test:8080/",
        .headers = {{"Content-Length", "3"},
                    {"Connection", "close"},
                    {"Transfer-Encoding", "chunked"},
                    {"TE", "trailers"},
                    {"Host", "a.TEST:8080"},
                    {"X-Kept", "1"}}},
       "curl 'http://A.test:8080/' \\\n  -H 'X-Kept: 1'"},
      {"another host is kept, an empty value is sent empty",
       {.url = "http://a.test/", .headers = {{"Host", "b.test"}, {"X-Empty", ""}}},
       "curl 'http://a.test/' \\\n  -H 'Host: b.test' \\\n  -H 'X-Empty;'"},
      {"accept-encoding becomes --compressed after the body, then -k, -L and the time",
       {.method = "PUT",
        .url = "https://a.test/",
        .headers = {{"accept-encoding", "br"}},
        .body = "b",
        .insecure = true,
        .follow_redirects = true,
        .max_time = 1.5},
       "curl 'https://a.test/' \\\n  -X PUT \\\n  --data-raw 'b' \\\n  --compressed \\\n  -k "
       "\\\n  -L \\\n  --max-time 1.5"},
      {"braces and brackets in a URL are not a pattern",
       {.url = "http://a.test/{{id}}?a[]=1"},
       "curl 'http://a.test/{{id}}?a[]=1' \\\n  --globoff"},
      {"whole seconds are written without a fraction",
       {.url = "http://a.test/", .max_time = 30},
       "curl 'http://a.test/' \\\n  --max-time 30"},
      {"a body file is read by curl",
       {.method = "POST", .url = "http://a.test/", .body = "ignored", .body_file = "/tmp/it's"},
       "curl 'http://a.test/' \\\n  --data-binary @'/tmp/it'\\''s'"},
      {"a body that is not text is piped in by printf",
       {.method = "POST", .url = "http://a.test/", .body = std::string("-a\0%'\\\x7f\xff", 8)},
       "printf '\\055a\\000%%\\047\\134\\177\\377' |\ncurl 'http://a.test/' \\\n  --data-binary "
       "@-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.invocation), c.command) << c.name;
  }
}

TEST(CurlRenderTest, HeadersAreSortedWithEachValueApart) {
  const std::map<std::string, std::vector<std::string>> headers = {
      {"X-B", {"2", "1"}}, {"Content-Encoding", {"gzip"}}, {"Accept", {"*/*"}}};
  auto names = [](const std::vector<Header>& list) {
    std::string out;
    for (const Header& h : list) out += h.name + "=" + h.value + ";";
    return out;
  };
  EXPECT_EQ(names(CurlHeaders(headers, false)), "Accept=*/*;Content-Encoding=gzip;X-B=2;X-B=1;");
  EXPECT_EQ(names(CurlHeaders(headers, true)), "Accept=*/*;X-B=2;X-B=1;");
}

// What a shell and curl make of a rendered command: the request as it reached a loopback server.
Wire Sent(Recorder& recorder, const std::string& command, const std::string& shell = "bash") {
  const std::string wrapper =
      "curl() { command curl -q -s -o /dev/null --noproxy '*' --connect-to ::127.0.0.1:" +
      std::to_string(recorder.port()) + " \"$@\"; }\n";
  Finished run = RunProgram({"env", "LC_ALL=C.UTF-8", shell, "-c", wrapper + command});
  EXPECT_EQ(run.status, 0) << command;
  return ParseWire(recorder.Take());
}

TEST(CurlRenderTest, HostileTextRunsNothingButCurl) {
  const dravo::testing::TempDir folder("dravo-curl-trap");
  const std::string trap = folder.File("trap");
  // No blanks (${IFS} stands in), so that each is also a URL curl accepts; newlines only where
  // a URL cannot hold them.
  const std::string touch = "touch${IFS}" + trap;
  const std::vector<std::string> hostile = {"$(" + touch + ")", "`" + touch + "`",
                                            "a';" + touch + ";echo'", "\\'$(" + touch + ")\\'",
                                            "x\n" + touch + "\n"};
  Recorder recorder;
  for (std::string shell : {"sh", "bash"}) {
    for (const std::string& text : hostile) {
      SCOPED_TRACE(shell + ": " + text);
      // curl itself refuses a line break in a URL or a header: those carry it in the body only.
      const bool one_line = text.find('\n') == std::string::npos;
      Invocation invocation = {.method = "POST", .url = "http://a.test/", .body = text};
      if (one_line) {
        invocation.url += "?q=" + text;
        invocation.headers = {{"X-Hostile", text}};
      }
      Wire wire = Sent(recorder, Render(invocation), shell);
      EXPECT_EQ(wire.body, text);
      EXPECT_EQ(wire.query, one_line ? "q=" + text : "");
      EXPECT_EQ(wire.Header("X-Hostile"), one_line ? text : "");
      EXPECT_FALSE(std::filesystem::exists(trap));
    }
  }
}

TEST(CurlRenderTest, AJsonPostWithItsSettingsRendersAndArrivesAsSent) {
  const Invocation post = {.method = "POST",
                           .url = "http://a.test/items",
                           .headers = {{"Content-Type", "application/json"}},
                           .body = "{\"a\":1}",
                           .insecure = true,
                           .follow_redirects = true,
                           .max_time = 1.5};
  const std::string command = Render(post);
  EXPECT_EQ(command,
            "curl 'http://a.test/items' \\\n  -H 'Content-Type: application/json' \\\n  "
            "--data-raw '{\"a\":1}' \\\n  -k \\\n  -L \\\n  --max-time 1.5");
  Recorder recorder;
  for (std::string shell : {"sh", "bash"}) {
    Wire wire = Sent(recorder, command, shell);
    EXPECT_EQ(wire.method, "POST");
    EXPECT_EQ(wire.Header("Content-Type"), "application/json");
    EXPECT_EQ(wire.body, "{\"a\":1}");
  }
}

TEST(CurlRenderTest, BashAndCurlSendExactlyTheRequest) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::vector<Invocation> cases = {
      {.method = "PATCH",
       .url = "http://a.test/p?q='1'&r=$HOME",
       .headers = {{"X-Quote", "it's $(date) `x` \\n"}, {"X-Empty", ""}},
       .body = "{\"name\": \"Дрова\", \"tab\": \"\t\"}\n"},
      {.method = "POST", .url = "http://a.test/bin", .body = every_byte},
      {.method = "PUT", .url = "http://a.test/dash", .body = std::string("-\0%s%%\n-", 8)},
      {.method = "DELETE", .url = "http://a.test/none"},
  };
  Recorder recorder;
  for (const Invocation& invocation : cases) {
    const std::string command = Render(invocation);
    SCOPED_TRACE(command);
    Wire wire = Sent(recorder, command);
    EXPECT_EQ(wire.method, invocation.method);
    EXPECT_EQ(wire.path + (wire.query.empty() ? "" : "?" + wire.query),
              invocation.url.substr(std::string("http://a.test").size()));
    for (const Header& header : invocation.headers) {
      EXPECT_EQ(wire.Header(header.name), header.value) << header.name;
    }
    EXPECT_EQ(wire.body, invocation.body);

    // Pasted back in, a text command gives the same request.
    if (command.starts_with("printf")) continue;
    auto parsed = ParseCurl(command);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(parsed->request.method, invocation.method);
    EXPECT_EQ(parsed->request.body.text, invocation.body);
  }
}

}  // namespace
}  // namespace dravo::apiclient::curl
