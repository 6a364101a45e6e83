// ParseCurl against real peers: bash splits the words, curl puts the request on the wire of a
// loopback server, and curlconverter reads what curl cannot show (TLS checks, time-outs).

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <cstdlib>
#include <filesystem>

#include "base/base64.h"
#include "base/json.h"
#include "base/utf8.h"
#include "domain/apiclient/curl.h"
#include "domain/apiclient/curl_peers_test.h"
#include "domain/apiclient/query.h"
#include "domain/apiclient/shell_words.h"
#include "platform/process/spawn.h"
#include "testing/temp_dir.h"

namespace dravo::apiclient {
namespace {

using namespace test;

TEST(CurlOracleTest, WordsAsBashSplitsThem) {
  const std::string cases[] = {
      "curl http://x",
      "  a \t b\t\tc  ",
      "'single $HOME \"dq\" \\n'",
      R"("double \"quoted\" \\ back \a \n \$ \` end")",
      "\"line\\\njoined\" one \\\n two",
      R"(a\ b \'x\' \"y\")",
      R"(a'b'"c"$'d'e)",
      "'' \"\" x''",
      R"($'tab\there\nnl' $'q\'uote' $'\\back' $'\"dq' $'\r')",
      R"($'\x41\x4a\x7' $'\x41B\u41' $'\u00e9\u263a' $'caf\xc3\xa9')",
      "\"multi\nline\" 'multi\nline'",
      "'привет мир' é \\é",
      R"("$'not ansi'" x$ $)",
      R"(curl -H 'a: b' --data-raw '{"k":"v","n":[1,2]}' -X"PO"ST)",
      "end\\",
      "-H\"X-A: {{token}}\" 'it'\\''s'",
  };
  for (const std::string& command : cases) {
    auto words = ShellWords(command);
    ASSERT_TRUE(words) << command;
    EXPECT_EQ(*words, BashWords(command)) << command;
  }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs PairsOf(const std::vector<KeyValue>& list) {
  Pairs out;
  for (const KeyValue& kv : list) out.emplace_back(kv.key, kv.value);
  return out;
}

// The fields of a multipart/form-data body, in order.
Pairs MultipartFields(const Wire& wire) {
  std::string type = wire.Header("Content-Type");
  std::size_t at = type.find("boundary=");
  if (at == std::string::npos) return {};
  std::string delimiter = "--" + type.substr(at + 9);
  Pairs fields;
  std::size_t pos = wire.body.find(delimiter);
  while (pos != std::string::npos) {
    std::size_t start = pos + delimiter.size() + 2;
    std::size_t next = wire.body.find("\r\n" + delimiter, start);
    if (next == std::string::npos) break;
    std::string part = wire.body.substr(start, next - start);
    std::size_t blank = part.find("\r\n\r\n");
    std::string head = part.substr(0, blank);
    std::size_t name = head.find("name=\"");
    std::size_t close = head.find('"', name + 6);
    fields.emplace_back(head.substr(name + 6, close - name - 6), part.substr(blank + 4));
    pos = next + 2;
  }
  return fields;
}

// Headers curl adds on its own, which a request need not carry.
bool CurlOwn(const std::string& name, const Request& request) {
  for (std::string_view own : {"Host", "User-Agent", "Accept", "Content-Length", "Content-Type",
                               "Accept-Encoding", "Authorization", "Expect"}) {
    if (base::utf8::EqualFold(name, own)) {
      for (const KeyValue& kv : request.headers) {
        if (base::utf8::EqualFold(kv.key, name)) return false;
      }
      return true;
    }
  }
  return false;
}

void ExpectSameRequest(const std::string& command, const Request& request, const Wire& wire) {
  SCOPED_TRACE(command);
  // The method is upper-cased on import; curl sends it as written.
  EXPECT_EQ(base::utf8::ToUpper(wire.method), request.method);
  auto url = boost::urls::parse_uri(request.url);
  ASSERT_TRUE(url) << request.url;
  std::string path(url->encoded_path());
  EXPECT_EQ(wire.path, path.empty() ? "/" : path);
  EXPECT_EQ(PairsOf(QueryPairs(wire.query)), PairsOf(request.query));

  // The request's headers, in order, as curl sent them; nothing else but curl's own.
  std::size_t next = 0;
  for (const KeyValue& kv : request.headers) {
    bool found = false;
    for (; next < wire.headers.size() && !found; ++next) {
      found = base::utf8::EqualFold(wire.headers[next].first, kv.key) &&
              wire.headers[next].second == kv.value;
    }
    EXPECT_TRUE(found) << "header " << kv.key << ": " << kv.value;
  }
  for (const auto& [name, value] : wire.headers) {
    bool carried = false;
    for (const KeyValue& kv : request.headers) carried |= base::utf8::EqualFold(kv.key, name);
    EXPECT_TRUE(carried || CurlOwn(name, request)) << "sent but not carried: " << name;
  }
  std::string authorization = wire.Header("Authorization");
  if (request.auth.type == kAuthBasic) {
    EXPECT_EQ(authorization,
              "Basic " + base::Base64Encode(request.auth.username + ":" + request.auth.password));
  } else if (request.auth.type == kAuthBearer) {
    EXPECT_EQ(authorization, "Bearer " + request.auth.token);
  } else {
    EXPECT_EQ(authorization, "");
  }

  if (request.body.mode == kBodyNone) {
    EXPECT_EQ(wire.body, "");
  } else if (request.body.mode == kBodyForm) {
    EXPECT_EQ(PairsOf(QueryPairs(wire.body)), PairsOf(request.body.form));
  } else if (request.body.mode == kBodyMultipart) {
    EXPECT_EQ(MultipartFields(wire), PairsOf(request.body.form));
  } else {
    EXPECT_EQ(wire.body, request.body.text);
  }
}

// Commands curl can run without files or prompts, all over plain HTTP.
const std::vector<std::string>& WireCases() {
  static const std::vector<std::string> cases = {
      R"(curl 'http://api.test/v1/items?page=2&sort=-name' \
  -H 'accept: application/json, text/plain, */*' \
  -H 'content-type: application/json' \
  -H 'sec-fetch-mode: cors' \
  --data-raw '{"name":"widget","tags":["a","b"]}' \
  --compressed)",
      "curl -XPOST http://h.test/a -d a=1 -d b=2",
      "curl -G -d a=1 -d 'b=x%20y' 'http://h.test/s?c=3'",
      "curl -X put -H 'X-A: 1' -H 'X-A: 2' -d 'hello world' http://h.test/p",
      R"(curl --json '{"a":1}' http://h.test/j)",
      "curl -H 'Content-Type: application/json; charset=utf-8' --json '[1]' http://h.test/j",
      "curl -F a=1 -F 'b=two words' http://h.test/up",
      "curl --form-string 'n=@not-a-file' --form-string 'm=<neither' http://h.test/up",
      "curl -u alice:s3cret http://h.test/auth",
      "curl -u 'bob:pa:ss' --oauth2-bearer tok123 http://h.test/auth",
      "curl -A 'agent/1.0' -e http://ref.test/ -b 'a=1; b=2' http://h.test/c",
      "curl -b no-such-cookie-file.txt http://h.test/c",
      "curl --data-urlencode 'q=a b&c' --data-urlencode 'r=é' http://h.test/e",
      "curl -I http://h.test/head",
      "curl -sSL -k -m 5 'http://h.test/q?x=1&y=%21&z' -H 'X-Empty;' -H 'X-Two: a:b'",
      "curl -d '<a/>' -H 'Content-Type: application/xml' http://h.test/x",
      "curl http://h.test/m \\\n  -H 'A: b' \\\r\n  -H 'C: d' \\\r  --data-binary 'x=1&y=2'",
      "curl http://h.test/p -d @no-such-body.json",
      "curl -X DELETE 'http://h.test/items/7?force=true'",
      "curl --url http://h.test/u -H 'Bare' -H ': nameless'",
      R"(curl -d 'a=1' -d '{"b":2}' http://h.test/mix)",
      "$ curl http://h.test/prompt -H $'X-Line: a\\tb'",
      "curl --head -s http://h.test/h2 -H 'Accept: text/html'",
      "curl -sd x=1 http://h.test/group",
      "curl -sSLd body http://h.test/group",
      "curl -sX PUT http://h.test/group",
      "curl -sSXPATCH -d 'a=1' http://h.test/group",
      "curl -sSH 'X-Grouped: yes' http://h.test/group",
  };
  return cases;
}

TEST(CurlOracleTest, RequestsAsCurlSendsThem) {
  Recorder recorder;
  const dravo::testing::TempDir folder("dravo-curl");
  const std::filesystem::path& cwd = folder.path();
  for (const std::string& command : WireCases()) {
    auto parsed = ParseCurl(command);
    ASSERT_TRUE(parsed) << command << ": " << parsed.error().Message();
    Words words = ShellWords(command).value();
    if (words.front() == "$") words.erase(words.begin());
    // In a folder of its own, so that the files the commands name are surely absent.
    Words argv = {"env", "-C", cwd.string(), "curl", "-q"};
    argv.insert(argv.end(), words.begin() + 1, words.end());
    Words extra = {"-s",
                   "-o",
                   "/dev/null",
                   "--noproxy",
                   "*",
                   "--connect-to",
                   "::127.0.0.1:" + std::to_string(recorder.port())};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Finished run = RunProgram(argv);
    EXPECT_EQ(run.status, 0) << command;
    ExpectSameRequest(command, parsed->request, ParseWire(recorder.Take()));
  }
}

// curlconverter's reading of each command, one JSON object per line.
std::vector<std::string> Converted(const std::vector<std::string>& commands) {
  const char* source = std::getenv("DRAVO_SOURCE_DIR");
  std::filesystem::path modules =
      std::filesystem::path(source ? source : ".") / "tests" / "node_modules";
  std::string script =
      "const cc = require(process.argv[1] + '/curlconverter');"
      "for (const c of process.argv.slice(2)) {"
      "  let out; try { out = JSON.parse(cc.toJsonString(c)); } catch (e) { out = {error: "
      "e.message}; }"
      "  console.log(JSON.stringify(out));"
      "}";
  Words argv = {"node", "-e", script, modules.string()};
  argv.insert(argv.end(), commands.begin(), commands.end());
  Finished run = RunProgram(argv);
  EXPECT_EQ(run.status, 0) << "curlconverter is installed by `npm ci` in tests/";
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\n') {
      lines.push_back(run.out.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

TEST(CurlOracleTest, SettingsAndAuthAsCurlconverterReadsThem) {
  std::vector<std::string> commands = {
      "curl -k http://h.test/a",
      "curl --insecure -m 2.5 http://h.test/a",
      "curl -sSLk --max-time 0.25 http://h.test/a -u bob",
      "curl -u 'al ice:p:w' http://h.test/a",
      "curl -m 0 http://h.test/a",
      "curl -I -G -d a=1 'http://h.test/a?b=2'",
      "curl -F a=1 -F b=@f.png -F 'c=<g.txt' http://h.test/a",
      "curl -b cookies.txt http://h.test/a",
      "curl -XPATCH -d x http://h.test/a",
      "curl --json @body.json http://h.test/a",
  };
  std::vector<std::string> lines = Converted(commands);
  ASSERT_EQ(lines.size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i]);
    auto doc = base::json::Document::Parse(lines[i]);
    ASSERT_TRUE(doc) << lines[i];
    base::json::Node json = doc->Root();
    ASSERT_FALSE(json.Find("error")) << lines[i];
    Request r = ParseCurl(commands[i]).value().request;
    EXPECT_EQ(base::utf8::ToUpper(json.Find("method")->AsString()), r.method);
    EXPECT_EQ(json.Find("url")->AsString(), r.url);
    // The key stands only where TLS checks are off.
    EXPECT_EQ(json.Find("insecure").has_value(), r.settings.insecure_tls);
    // No limit, or none given, reads as the default.
    auto timeout = json.Find("timeout");
    double seconds = timeout ? timeout->AsDouble() : 0;
    EXPECT_EQ(seconds > 0 ? static_cast<std::int64_t>(seconds * 1000) : kDefaultTimeoutMs,
              r.settings.timeout_ms);
    Pairs queries;
    if (auto q = json.Find("queries")) {
      for (std::size_t k = 0; k < q->Size(); ++k) {
        queries.emplace_back(q->KeyAt(k), q->ValueAt(k).AsString());
      }
    }
    EXPECT_EQ(queries, PairsOf(r.query));
    if (auto auth = json.Find("auth")) {
      EXPECT_EQ(r.auth.type, kAuthBasic);
      EXPECT_EQ(auth->Find("user")->AsString(), r.auth.username);
      EXPECT_EQ(auth->Find("password")->AsString(), r.auth.password);
    } else {
      EXPECT_EQ(r.auth.type, kAuthNone);
    }
    // Files are curlconverter's "files"; the parser leaves them out of the form.
    if (auto files = json.Find("files")) {
      for (std::size_t k = 0; k < files->Size(); ++k) {
        for (const KeyValue& field : r.body.form) EXPECT_NE(field.key, files->KeyAt(k));
      }
    }
    EXPECT_FALSE(json.Find("cookies")) << "a cookie file carries no cookies";
    for (const KeyValue& header : r.headers) EXPECT_NE(header.key, "Cookie");
  }
}

}  // namespace
}  // namespace dravo::apiclient
