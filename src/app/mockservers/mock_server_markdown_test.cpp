#include "app/mockservers/mock_server_markdown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/mocks/mock_bodies.h"
#include "app/mockservers/mock_server_note.h"
#include "l10n/lang.h"
#include "platform/storage/vault/notes.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;

// The program's describer of body files.
std::pair<vault::BodyInfo, bool> DescribeFile(const std::string& path) {
  return mockbodies::DescribeBody(path);
}

mocks::Endpoint Endpoint(std::string folder, std::string method, std::string path, std::string name,
                         bool enabled = true) {
  mocks::Endpoint e;
  e.id = name;
  e.folder = std::move(folder);
  e.name = std::move(name);
  e.enabled = enabled;
  e.match.method = std::move(method);
  e.match.path = std::move(path);
  return e;
}

class MockServerMarkdownTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
  void TearDown() override { l10n::Set("en"); }

  std::string Body(std::string_view name, std::string_view bytes) {
    std::string path = dir_.File(name);
    testing::WriteFile(path, bytes);
    return path;
  }

  testing::TempDir dir_{"markdown"};
};

TEST_F(MockServerMarkdownTest, WritesTheWholeDocument) {
  mocks::Server server = mocks::NewServer("s1", "Shop <API> #1", 9091);
  server.description = "Fake shop.\r\nSecond line\n\n\n- not a list\n1. step\n12) also\n+ plus";
  auto health = Endpoint("", "GET", "/health", "");
  health.response.status = 204;
  auto user = Endpoint("Users/Admin", "GET", "/users/*", "Get *user*");
  user.description = "  Reads one user.  ";
  user.response.headers = {{"X-Note", "a|b"}, {"X-Empty", ""}};
  user.response.body_file = Body("user.json", "{\"id\": \"u1\"}\n");
  auto other = Endpoint("Users/Admin", "DELETE", "/users/*", "Delete user");
  other.response.status = 418;
  auto invalid = Endpoint("Errors", "POST", "/users", "Create user: invalid", false);
  invalid.response.status = 422;
  invalid.response.headers = {{"Content-Type", "application/problem+json"}};
  invalid.response.body_file = Body("invalid.body.json", "{\"title\": \"bad\"}");
  auto gone = Endpoint("", "", "/old", "Gone", false);
  gone.response.body_file = dir_.File("deleted.json");
  server.endpoints = {user, invalid, other, health, gone};

  const std::string expected = R"(# Shop \<API\> \#1

Fake shop.\
Second line

\- not a list\
1\. step\
12\) also\
\+ plus

This API description was generated from the mock server. Exporting again with replacement overwrites the note along with your edits.

## Base URL

`http://localhost:9091`

Endpoint paths are relative to the base URL. In response bodies and headers, the mock server replaces `{{baseUrl}}` with the address it was called at; the real API returns its own address here.

## Contents

- No folder
  - GET /health
- Users / Admin
  - DELETE /users/\* — Delete user
  - GET /users/\* — Get \*user\*
- Error variants and alternative responses
  - ANY /old — Gone
  - POST /users — Create user: invalid

## No folder

### GET /health

*No description.*

Status code: 204 No Content

Response headers: none.

Response body: none.

## Users / Admin

### DELETE /users/\*

**Delete user**

*No description.*

Status code: 418 I'm a teapot

Response headers: none.

Response body: none.

### GET /users/\*

**Get \*user\***

Reads one user.

Status code: 200 OK

Response headers:

| Header | Value |
| --- | --- |
| X-Note | a\|b |
| X-Empty | — |
| Content-Type | application/json |

Example body:

```json
{"id": "u1"}
```

## Error variants and alternative responses

These endpoints are disabled in the mock server: they describe other responses to the same requests, such as errors, empty lists, or denied access. To make the mock server respond this way, enable the endpoint and disable the main one with the same method and path.

### ANY /old

**Gone**

*Disabled in the mock server. Folder: No folder.*

*No description.*

Status code: 200 OK

Response headers:

| Header | Value |
| --- | --- |
| Content-Type | application/json |

Response body: file deleted.json is unavailable.

### POST /users

**Create user: invalid**

*Disabled in the mock server. Folder: Errors.*

*No description.*

Status code: 422 Unprocessable Entity

Response headers:

| Header | Value |
| --- | --- |
| Content-Type | application/problem+json |

Example body:

```json
{"title": "bad"}
```
)";
  EXPECT_EQ(MockServerMarkdown(DescribeFile, server), expected);
}

TEST_F(MockServerMarkdownTest, ServersWithoutEnabledEndpoints) {
  mocks::Server empty = mocks::NewServer("s1", "Empty", 9092);
  std::string doc = MockServerMarkdown(DescribeFile, empty);
  EXPECT_TRUE(doc.ends_with("\n\nNo endpoints yet.\n")) << doc;
  EXPECT_EQ(doc.find("## Contents"), std::string::npos);
  EXPECT_NE(doc.find("*The server has no description.*\n\n"), std::string::npos);

  mocks::Server variants = empty;
  variants.endpoints = {Endpoint("Errors", "GET", "/a", "A", false)};
  doc = MockServerMarkdown(DescribeFile, variants);
  EXPECT_NE(doc.find("## Contents\n\n- Error variants and alternative responses\n  - GET /a — A\n\n"
                     "## Error variants"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("## No folder"), std::string::npos);
}

TEST_F(MockServerMarkdownTest, BodiesAreCutFencedAndLabelled) {
  const std::string four_k(4096, 'a');
  // "é" is two bytes; the one that straddles byte 4096 is left out whole.
  const std::string straddling = std::string(4095, 'a') + "é" + "tail";
  struct Case {
    std::string name;
    std::string file;
    std::string bytes;
    std::string content_type;  // a header of the endpoint; empty for none
    std::string contains;
    bool truncated = false;
  };
  const Case cases[] = {
      {"exactly 4096", "a.json", four_k, "", "```json\n" + four_k + "\n```\n", false},
      {"4097", "b.json", four_k + "b", "", "```json\n" + four_k + "\n```\n", true},
      {"multi-byte at the cut", "c.json", straddling, "",
       "```json\n" + std::string(4095, 'a') + "\n```\n", true},
      {"five backticks", "d.txt", "x ````` y", "text/plain", "``````\nx ````` y\n``````\n"},
      {"plain text", "e.txt", "hello\r\n\n", "", "```\nhello\n```\n"},
      {"problem JSON", "f.json", "{}", "application/problem+json", "```json\n{}\n```\n"},
      {"svg image", "g.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "",
       "Response body: file g.svg, 41\u00a0B.\n"},
      {"binary", "h.png", std::string("\x89PNG\r\n", 6), "",
       "Response body: file h.png, 6\u00a0B.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mocks::Server server = mocks::NewServer("s1", "Bodies", 9091);
    auto e = Endpoint("", "GET", "/x", "X");
    if (!c.content_type.empty()) e.response.headers = {{"Content-Type", c.content_type}};
    e.response.body_file = Body(c.file, c.bytes);
    server.endpoints = {e};
    std::string doc = MockServerMarkdown(DescribeFile, server);
    EXPECT_NE(doc.find(c.contains), std::string::npos) << doc.substr(doc.find("Status code"));
    EXPECT_EQ(doc.find("Example truncated") != std::string::npos, c.truncated);
  }
}

TEST_F(MockServerMarkdownTest, SizesUseTheCatalogueNumbers) {
  struct Case {
    std::int64_t bytes;
    std::string en;
    std::string ru;
  };
  const Case cases[] = {
      {0, "0\u00a0B", "0\u00a0Б"},
      {1023, "1,023\u00a0B", "1023\u00a0Б"},
      {1024, "1.0\u00a0KB", "1,0\u00a0КБ"},
      {4096, "4.0\u00a0KB", "4,0\u00a0КБ"},
      {10000, "9.8\u00a0KB", "9,8\u00a0КБ"},
      {10240, "10\u00a0KB", "10\u00a0КБ"},
      {1048064, "1.0\u00a0MB", "1,0\u00a0МБ"},                   // 1023.5 KB rounds to 1024
      {std::int64_t{1} << 40, "1,024\u00a0GB", "1024\u00a0ГБ"},  // GB is the largest unit
      {std::int64_t{1} << 50, "1,048,576\u00a0GB", "1\u00a0048\u00a0576\u00a0ГБ"},
  };
  for (const auto& c : cases) {
    l10n::Set("en");
    EXPECT_EQ(FormatBodySize(c.bytes), c.en) << c.bytes;
    l10n::Set("ru");
    EXPECT_EQ(FormatBodySize(c.bytes), c.ru) << c.bytes;
  }
}

// The export of a server into the notes, rendered by a real Markdown processor.
TEST_F(MockServerMarkdownTest, ExportRendersWithCmarkAndReplacesOnlyWhenAsked) {
  fs::path notes_root = dir_.path() / "notes";
  fs::create_directories(notes_root);
  vault::Notes notes(notes_root);

  mocks::Server server = mocks::NewServer("s1", "Orders", 9091);
  server.description = "Orders of the shop.\n1. step";
  auto list = Endpoint("Orders", "GET", "/api/v1/orders", "List orders");
  std::string json = "[";
  while (json.size() < 9990) json += "{\"id\":\"ord-1\"},";
  json.back() = ']';
  json.resize(9999, ' ');
  json += '\n';
  ASSERT_EQ(json.size(), 10000u);
  list.response.headers = {{"Content-Type", "application/json"}};
  list.response.body_file = Body("orders.json", json);
  server.endpoints = {list};

  auto first = ExportMockServerNote(base::Context::Background(), notes, notes_root, server,
                                    DescribeFile, false);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_FALSE(first->exists);
  EXPECT_TRUE(first->written);
  fs::path file = notes_root / "Mock servers" / "Orders.md";
  ASSERT_TRUE(fs::exists(file)) << first->path;

  auto html = testing::Shell("cmark " + testing::Quoted(file.string()));
  ASSERT_EQ(html.status, 0) << html.output;
  for (std::string_view part :
       {"<h1>Orders</h1>", "<h2>Base URL</h2>", "<code>http://localhost:9091</code>",
        "<h2>Contents</h2>", "<h2>Orders</h2>", "<h3>GET /api/v1/orders</h3>",
        "<p>Orders of the shop.<br />\n1. step</p>", "<code class=\"language-json\">",
        "<em>Example truncated: showing the first 4.0\u00a0KB of 9.8\u00a0KB.</em>"}) {
    EXPECT_NE(html.output.find(part), std::string::npos) << part << "\n" << html.output;
  }
  EXPECT_EQ(html.output.find("<ol"), std::string::npos);

  // The user edits the note; exporting again only reports that it exists.
  testing::WriteFile(file, "my edits\n");
  auto second = ExportMockServerNote(base::Context::Background(), notes, notes_root, server,
                                     DescribeFile, false);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_TRUE(second->exists);
  EXPECT_FALSE(second->written);
  EXPECT_EQ(testing::ReadFile(file), "my edits\n");

  // Confirmed: replaced, also for a caller that has given up meanwhile.
  std::stop_source stop;
  base::Context cancelled(stop.get_token());
  stop.request_stop();
  auto third = ExportMockServerNote(cancelled, notes, notes_root, server, DescribeFile, true);
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_TRUE(third->exists);
  EXPECT_TRUE(third->written);
  EXPECT_EQ(testing::ReadFile(file), MockServerMarkdown(DescribeFile, server));
}

TEST_F(MockServerMarkdownTest, ExportsIntoTheFolderOfAnotherLanguageWhenItExists) {
  fs::path notes_root = dir_.path() / "notes";
  fs::create_directories(notes_root / "Мок-серверы");
  vault::Notes notes(notes_root);
  EXPECT_EQ(MockServerNotesFolder(notes_root), "Мок-серверы");
  auto note = ExportMockServerNote(base::Context::Background(), notes, notes_root,
                                   mocks::NewServer("s1", "Orders", 9091), DescribeFile, false);
  ASSERT_TRUE(note) << note.error().Message();
  EXPECT_TRUE(fs::exists(notes_root / "Мок-серверы" / "Orders.md"));
  EXPECT_EQ(MockServerNotesFolder(dir_.path() / "none"), "Mock servers");
}

}  // namespace
}  // namespace dravo::app
