#include "domain/apiclient/curl.h"

#include <gtest/gtest.h>

#include "domain/apiclient/errors.h"
#include "domain/apiclient/shell_words.h"
#include "l10n/lang.h"

namespace dravo::apiclient {
namespace {

using Words = std::vector<std::string>;

class CurlTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }

  static ParsedCurl Parse(std::string_view command) {
    auto parsed = ParseCurl(command);
    EXPECT_TRUE(parsed) << command << ": " << parsed.error().Message();
    return parsed ? *parsed : ParsedCurl{};
  }
};

std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<KeyValue>& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const KeyValue& kv : list) {
    EXPECT_TRUE(kv.enabled);
    out.emplace_back(kv.key, kv.value);
  }
  return out;
}

TEST_F(CurlTest, BrowserCopyAsCurl) {
  ParsedCurl parsed = Parse(R"(curl 'https://api.example.com/v1/items?page=2' \
  -H 'accept: application/json, text/plain, */*' \
  -H 'content-type: application/json' \
  -H 'sec-fetch-mode: cors' \
  --data-raw '{"name":"widget","tags":["a","b"]}' \
  --compressed)");
  const Request& r = parsed.request;
  EXPECT_TRUE(parsed.warnings.empty());
  EXPECT_EQ(r.name, "POST items");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://api.example.com/v1/items");
  EXPECT_EQ(Pairs(r.query), (decltype(Pairs(r.query)){{"page", "2"}}));
  EXPECT_EQ(Pairs(r.headers),
            (decltype(Pairs(r.headers)){{"accept", "application/json, text/plain, */*"},
                                        {"content-type", "application/json"},
                                        {"sec-fetch-mode", "cors"}}));
  EXPECT_EQ(r.body.mode, "json");
  EXPECT_EQ(r.body.text, R"({"name":"widget","tags":["a","b"]})");
  EXPECT_TRUE(r.id.empty());
  EXPECT_EQ(r.settings, (Settings{30000, true, false}));
}

TEST_F(CurlTest, Errors) {
  struct Case {
    std::string command;
    const l10n::Error* error;
    std::string message;
  } cases[] = {
      {"curl 'http://x", &kCurlUnbalanced, "the curl command has an unclosed quote"},
      {"curl \"http://x", &kCurlUnbalanced, ""},
      {"curl $'http://x\\'", &kCurlUnbalanced, ""},
      {"curl -H", &kCurlMissingArgs, "a curl command option has no value: -H"},
      {"curl http://x --data-urlencode", &kCurlMissingArgs,
       "a curl command option has no value: --data-urlencode"},
      {"curl http://x -o", &kCurlMissingArgs, ""},
      {"", &kNotCurl, "this isn’t a curl command: it must start with the word curl"},
      {"   \\\n ", &kNotCurl, ""},
      {"Curl http://x", &kNotCurl, ""},
      {"curl.exe http://x", &kNotCurl, ""},
      {"$ $ curl http://x", &kNotCurl, ""},
      {"curl", &kCurlWithoutURL, "the curl command has no URL"},
      {"curl '' -s", &kCurlWithoutURL, ""},
      {"curl -X POST", &kCurlWithoutURL, ""},
  };
  for (const Case& c : cases) {
    auto parsed = ParseCurl(c.command);
    ASSERT_FALSE(parsed) << c.command;
    EXPECT_TRUE(parsed.error().Is(*c.error)) << c.command << ": " << parsed.error().Message();
    if (!c.message.empty()) {
      EXPECT_EQ(parsed.error().Message(), c.message);
    }
  }
  EXPECT_TRUE(ParseCurl("$ curl http://x"));
}

TEST_F(CurlTest, WarningsTable) {
  struct Case {
    std::string command;
    std::vector<std::string> warnings;
    std::string method;
  } cases[] = {
      {"curl -F 'file=@photo.png' http://x/upload",
       {"Form field file refers to a file — the client sends only text fields for now, so the "
        "field is skipped."},
       "GET"},
      {"curl http://a http://b --url http://c",
       {"The command has several URLs — the first one is used, “http://b” is skipped.",
        "The command has several URLs — the first one is used, “http://c” is skipped."},
       "GET"},
      {"curl -d @body.json http://x",
       {"Body from file body.json isn’t read on import — paste its contents manually."},
       "POST"},
      {"curl --data-urlencode @payload.txt http://x",
       {"Body from file payload.txt isn’t read on import — paste its contents manually."},
       "POST"},
      {"curl --data-urlencode name@payload.txt http://x",
       {"Body from file payload.txt isn’t read on import — paste its contents manually."},
       "POST"},
      {"curl --json @payload.json http://x",
       {"Body from file payload.json isn’t read on import — paste its contents manually."},
       "POST"},
      {"curl -T big.iso http://x",
       {"File upload big.iso isn’t carried over — paste the body manually."},
       "GET"},
      {"curl --upload-file=big.iso http://x",
       {"File upload big.iso isn’t carried over — paste the body manually."},
       "GET"},
      {"curl --frobnicate http://x",
       {"Option --frobnicate isn’t carried over to the request and is skipped."},
       "GET"},
      // An unknown option takes no value: its next word is an address.
      {"curl http://x --frobnicate http://y",
       {"Option --frobnicate isn’t carried over to the request and is skipped.",
        "The command has several URLs — the first one is used, “http://y” is skipped."},
       "GET"},
      // In a group, the first letter that takes a value takes the rest of the word or the next.
      {"curl -sd x=1 http://x", {}, "POST"},
      {"curl -sSLd body http://x", {}, "POST"},
      {"curl -sX PUT http://x", {}, "PUT"},
      {"curl -sXPUT http://x", {}, "PUT"},
      {"curl -sjd x=1 http://x",
       {"Option -j isn’t carried over to the request and is skipped."},
       "POST"},
      // A cookie file is never read: no Cookie header for it.
      {"curl -b cookies.txt http://x",
       {"Option -b isn’t carried over to the request and is skipped."},
       "GET"},
      {"curl -sSL -o out.json --proxy=http://p:3128 -x p:1 --compressed -k -# http://x", {}, "GET"},
  };
  for (const Case& c : cases) {
    ParsedCurl parsed = Parse(c.command);
    EXPECT_EQ(parsed.warnings, c.warnings) << c.command;
    EXPECT_EQ(parsed.request.method, c.method) << c.command;
  }
  ParsedCurl cookie_file = Parse("curl -b cookies.txt http://x");
  EXPECT_TRUE(cookie_file.request.headers.empty());
  EXPECT_EQ(cookie_file.request.body.mode, "none");

  ParsedCurl body_file = Parse("curl -d @body.json http://x");
  EXPECT_EQ(body_file.request.body.mode, "text");
  EXPECT_EQ(body_file.request.body.text, "");

  l10n::Set("ru");
  EXPECT_EQ(Parse("curl --nope http://x").warnings,
            Words{"Параметр --nope не переносится в запрос и пропущен."});
}

TEST_F(CurlTest, BodiesTable) {
  struct Case {
    std::string command;
    std::string method;
    std::string mode;
    std::string text;
    std::vector<std::pair<std::string, std::string>> form;
    std::vector<std::pair<std::string, std::string>> query;
  } cases[] = {
      {"curl -d a=1 -d b=2 http://x", "POST", "form", "", {{"a", "1"}, {"b", "2"}}, {}},
      {"curl -G -d a=1 -d b=2 'http://x?c=3'",
       "GET",
       "none",
       "",
       {},
       {{"c", "3"}, {"a", "1"}, {"b", "2"}}},
      {R"(curl -d '{"a":1}' http://x)", "POST", "json", R"({"a":1})", {}, {}},
      {R"(curl -d '{"a":1}' -H 'Content-Type: text/plain' http://x)",
       "POST",
       "text",
       R"({"a":1})",
       {},
       {}},
      {R"(curl -d '<a/>' -H 'content-type: Application/XML' http://x)",
       "POST",
       "xml",
       "<a/>",
       {},
       {}},
      {R"(curl -d 'a=1&b' -H 'Content-Type: application/x-www-form-urlencoded' http://x)",
       "POST",
       "form",
       "",
       {{"a", "1"}, {"b", ""}},
       {}},
      {"curl -d 'a=1&b' http://x", "POST", "text", "a=1&b", {}, {}},
      {"curl -d 'hello world' http://x", "POST", "text", "hello world", {}, {}},
      {"curl -d '[1,2]' -H 'Content-Type: application/vnd.api+json' http://x",
       "POST",
       "json",
       "[1,2]",
       {},
       {}},
      {"curl -X put -d 'a b' http://x", "PUT", "text", "a b", {}, {}},
      {"curl --data-urlencode 'q=a b&c' --data-urlencode 'r=é' http://x",
       "POST",
       "form",
       "",
       {{"q", "a b&c"}, {"r", "é"}},
       {}},
      // curl sends "=content" without its "=".
      {"curl --data-urlencode '=x y' --data-urlencode 'é' http://x",
       "POST",
       "text",
       "x+y&%C3%A9",
       {},
       {}},
      {"curl -F a=1 -F 'b=two words' -d ignored=1 http://x",
       "POST",
       "multipart",
       "",
       {{"a", "1"}, {"b", "two words"}},
       {}},
      {"curl --form-string 'note=@not-a-file' http://x",
       "POST",
       "multipart",
       "",
       {{"note", "@not-a-file"}},
       {}},
      {"curl -F 'f=<file.txt' -F k=v http://x", "POST", "multipart", "", {{"k", "v"}}, {}},
      {"curl --json '{\"a\":1}' http://x", "POST", "json", "{\"a\":1}", {}, {}},
      {"curl --data-raw @literal http://x", "POST", "text", "@literal", {}, {}},
      {"curl -I http://x", "HEAD", "none", "", {}, {}},
  };
  for (const Case& c : cases) {
    const Request r = Parse(c.command).request;
    EXPECT_EQ(r.method, c.method) << c.command;
    EXPECT_EQ(r.body.mode, c.mode) << c.command;
    EXPECT_EQ(r.body.text, c.text) << c.command;
    EXPECT_EQ(Pairs(r.body.form), c.form) << c.command;
    EXPECT_EQ(Pairs(r.query), c.query) << c.command;
  }
}

TEST_F(CurlTest, HeadersAuthAndSettings) {
  ParsedCurl json_after = Parse(
      "curl -H 'Content-Type: application/json; charset=utf-8' --json '{}' -H 'X-Empty;' "
      "-H 'Bare' -H ': nameless' -H 'X-Blank:' -A agent/1 -e http://ref -b 'a=1; b=2' http://x");
  EXPECT_EQ(Pairs(json_after.request.headers),
            (std::vector<std::pair<std::string, std::string>>{
                {"Content-Type", "application/json; charset=utf-8"},
                {"Accept", "application/json"},
                {"X-Empty", ""},
                {"X-Blank", ""},
                {"User-Agent", "agent/1"},
                {"Referer", "http://ref"},
                {"Cookie", "a=1; b=2"}}));

  Request user = Parse("curl -u alice http://x --oauth2-bearer t -u bob:p:w").request;
  EXPECT_EQ(user.auth, (Auth{"basic", "", "bob", "p:w", "", "", ""}));
  EXPECT_EQ(Parse("curl -u alice http://x").request.auth,
            (Auth{"basic", "", "alice", "", "", "", ""}));
  EXPECT_EQ(Parse("curl -u a:b --oauth2-bearer tok http://x").request.auth,
            (Auth{"bearer", "tok", "", "", "", "", ""}));

  struct Timeout {
    std::string value;
    std::int64_t ms;
  } timeouts[] = {
      {"1.5", 1500},    {"0", 30000},      {"-2", 30000},
      {"soon", 30000},  {"0.0004", 30000}, {"2.0009", 2000},
      {"1e400", 30000}, {"nan", 30000},    {"1e300", std::numeric_limits<std::int64_t>::max()}};
  for (const Timeout& t : timeouts) {
    EXPECT_EQ(Parse("curl -m '" + t.value + "' http://x").request.settings.timeout_ms, t.ms)
        << t.value;
  }
  Request flags = Parse("curl -k --max-time=3 -L http://x").request;
  EXPECT_EQ(flags.settings, (Settings{3000, true, true}));
}

TEST_F(CurlTest, MethodsAndNames) {
  struct Case {
    std::string command;
    std::string method;
    std::string name;
    std::string url;
  } cases[] = {
      {"curl -XPOST http://x/a/b/", "POST", "POST b", "http://x/a/b/"},
      {"curl -X ' patch ' http://x/a", "PATCH", "PATCH a", "http://x/a"},
      {"curl --request=delete http://x", "DELETE", "DELETE /", "http://x"},
      {"curl http://x/", "GET", "GET /", "http://x/"},
      {"curl 'http://x/p/users?id=1&b' ", "GET", "GET users", "http://x/p/users"},
      {"curl x/y/z", "GET", "GET z", "x/y/z"},
      {"curl '{{base}}/items/{{id}}'", "GET", "GET {{id}}", "{{base}}/items/{{id}}"},
      {"curl 'http://x/a%20b'", "GET", "GET a b", "http://x/a%20b"},
      {"curl -", "GET", "GET -", "-"},
      {"curl '' http://late", "GET", "GET /", "http://late"},
  };
  for (const Case& c : cases) {
    Request r = Parse(c.command).request;
    EXPECT_EQ(r.method, c.method) << c.command;
    EXPECT_EQ(r.name, c.name) << c.command;
    EXPECT_EQ(r.url, c.url) << c.command;
  }
  std::string segment(200, 'z');
  EXPECT_EQ(Parse("curl http://x/" + segment).request.name, "GET " + segment.substr(0, 124));
}

TEST(ShellWordsTest, ContinuationsAndEscapesBashCannotShow) {
  struct Case {
    std::string text;
    Words words;
  } cases[] = {
      // Line continuations with CRLF and a lone CR read like LF.
      {"curl \\\r\n  -H 'a: b' \\\r  http://x", {"curl", "-H", "a: b", "http://x"}},
      {"a\\\rb", {"ab"}},
      {"a\r\nb", {"a", "b"}},
      // $'…' as this parser defines it.
      {"$'\\q\\e\\a'", {"qea"}},
      {"$'\\x'", {std::string(1, '\0')}},
      {"$'\\x4g'", {"\x04g"}},
      {"$'\\xff'", {"\xff"}},
      {"$'\\0123'",
       {std::string("\0"
                    "123",
                    4)}},
      {"$'\\u'", {std::string(1, '\0')}},
      {"$'\\u263a\\u00e9x'", {"☺éx"}},
      {"$'\\ud800'", {"\uFFFD"}},
      {"$'\\U0001'", {"U0001"}},
      // Nothing is expanded.
      {"\"$HOME `id`\" $PATH $\"x\"", {"$HOME `id`", "$PATH", "$x"}},
      // Blanks of every kind end words, line feeds included.
      {"a\n\nb\tc", {"a", "b", "c"}},
      {"end\\", {"end\\"}},
  };
  for (const Case& c : cases) {
    auto words = ShellWords(c.text);
    ASSERT_TRUE(words) << c.text;
    EXPECT_EQ(*words, c.words) << c.text;
  }
}

}  // namespace
}  // namespace dravo::apiclient
