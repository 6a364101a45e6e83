/*
 * Tests the template catalogue from two sides. The first group uses the templates built into the
 * program and checks their order, language fallback and file access, then imports them into a real
 * mock server store. The second group writes small templates into a temporary folder and loads
 * them through a DiskTree, starting from one valid template and breaking one rule at a time. The
 * helpers between the groups build those files as JSON text.
 */
#include "platform/mocktemplates/catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "l10n/lang.h"
#include "platform/mocktemplates/errors.h"
#include "platform/storage/vault/mock_servers.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::mocktemplates {
namespace {

// Keeps the order of the list, so comparing the result checks both which templates are present and
// how they are sorted.
std::vector<std::string> Ids(const std::vector<Template>& templates) {
  std::vector<std::string> ids;
  for (const auto& t : templates) ids.push_back(t.id);
  return ids;
}

TEST(BuiltinTemplatesTest, AllLoadInLaunchpadOrderInBothLanguages) {
  l10n::Set("en");
  const auto& problems = BuiltinProblems();
  // The message after << is evaluated only when the check fails, and then problems holds a value,
  // so the dereference is fine.
  EXPECT_FALSE(problems.has_value()) << problems->Message();
  // The same address twice shows that the catalogue is kept between calls, not loaded again.
  EXPECT_EQ(&Builtin(), &Builtin());

  // Sorted by category, then order, then id. The titles below run parallel to it: index 1 is
  // "shop" and "Online store".
  const std::vector<std::string> order = {"recipes",    "shop", "food-delivery", "jobs",
                                          "photo-feed", "auth", "tasks",         "booking"};
  const std::vector<std::string> titles = {"Food blog",      "Online store",
                                           "Food delivery",  "Job search and resumes",
                                           "Social network", "Token-based authentication",
                                           "Task list",      "Booking"};
  auto english = Builtin().List("en");
  // Must stop the test on a mismatch, because the loop below indexes titles by position.
  ASSERT_EQ(Ids(english), order);
  for (std::size_t i = 0; i < english.size(); ++i) {
    EXPECT_EQ(english[i].title, titles[i]);
    EXPECT_EQ(english[i].language, "en");
    EXPECT_EQ(english[i].languages, (std::vector<std::string>{"en", "ru"}));
    // Six is also the upper limit: a seventh tag is refused in the rule cases further down.
    EXPECT_EQ(english[i].tags.size(), 6u) << english[i].id;
  }
  auto russian = Builtin().List("ru");
  ASSERT_EQ(Ids(russian), order);
  for (const auto& t : russian) EXPECT_EQ(t.language, "ru") << t.id;
  // Looks at a translated text as well, since the language field alone would not show that the
  // right texts were copied.
  EXPECT_EQ(russian[0].title, "Кулинарный блог");
  // A language the templates lack falls back to English.
  EXPECT_EQ(Builtin().List("de")[1].title, "Online store");
}

TEST(BuiltinTemplatesTest, GetAndFilesFollowTheLanguageChoice) {
  auto shop = Builtin().Get("shop", "ru");
  ASSERT_TRUE(shop) << shop.error().Message();
  EXPECT_EQ(shop->server_name, "API интернет-магазина");
  // With no endpoints the loop below would pass without comparing anything.
  ASSERT_FALSE(shop->endpoints.empty());
  // By folder, then by lower-cased name.
  for (std::size_t i = 1; i < shop->endpoints.size(); ++i) {
    EXPECT_LE(shop->endpoints[i - 1].folder, shop->endpoints[i].folder);
  }

  auto files = Builtin().Files("shop", "ru");
  ASSERT_TRUE(files) << files.error().Message();
  auto top = (*files)->List("");
  ASSERT_TRUE(top) << top.error().Message();
  bool cart = false;
  // The root of Files is the language folder itself, so endpoint folders appear at its top. A
  // folder with a Russian name shows that the "ru" variant was opened.
  for (const auto& entry : *top) cart = cart || (entry.name == "Корзина");
  EXPECT_TRUE(cart);
  // A path with ".." must not lead out of the subtree.
  EXPECT_FALSE((*files)->Read("../template.json"));

  auto missing = Builtin().Get("nope", "en");
  ASSERT_FALSE(missing);
  // Compares the cause, not the text, so it holds in whichever language the message is written.
  EXPECT_TRUE(missing.error().Is(kTemplateNotFound));
  EXPECT_FALSE(Builtin().Files("nope", "en"));
}

// Every template, in each language, is a server folder the mock server store imports whole.
TEST(BuiltinTemplatesTest, EachImportsAsAMockServerWithAllItsEndpoints) {
  testing::TempDir dir("mocktemplates");
  vault::MockServers store(dir.path() / "mock-servers");
  store.RepairCopiesWhen([] { return true; }, {});
  int issued = 0;
  // One counter serves all the imports, so the store is handed a fresh id for each request. The
  // search for repeated ids at the end depends on this.
  auto ids = [&] { return "endpoint-" + std::to_string(++issued); };
  int port = 9091;
  for (const auto& listed : Builtin().List("en")) {
    for (std::string language : {"en", "ru"}) {
      SCOPED_TRACE(listed.id + "/" + language);
      auto t = Builtin().Get(listed.id, language);
      auto files = Builtin().Files(listed.id, language);
      ASSERT_TRUE(t && files);
      // Each import gets its own server id, such as "shop-ru", and its own port, counting up from
      // 9091, so the servers don't clash within the one store.
      auto server = store.ImportServer(base::Context::Background(), listed.id + "-" + language,
                                       t->server_name, t->description, port++, **files, ids);
      ASSERT_TRUE(server) << server.error().Message();
      // Compares what the store imported with what the catalogue loaded: a file that one of them
      // accepts and the other skips shows up as a different count.
      ASSERT_EQ(server->endpoints.size(), t->endpoints.size());
      for (const auto& endpoint : server->endpoints) {
        if (endpoint.response.body_file.empty()) continue;
        // In the template the body file is a bare name; after the import it must be a path that
        // can be opened as it stands.
        EXPECT_TRUE(std::filesystem::is_regular_file(endpoint.response.body_file))
            << endpoint.response.body_file;
      }
    }
  }
  auto listing = store.ListWithProblems(base::Context::Background());
  ASSERT_TRUE(listing);
  // Eight templates in two languages each make 16 servers. A template added to the built-in set
  // changes this number as well as the lists in the first test.
  EXPECT_EQ(listing->servers.size(), 16u);
  EXPECT_TRUE(listing->problems.empty()) << listing->problems.front().message;
  // Pulls the id out of each imported endpoint file; "uniq -d" prints just the repeated ones, so
  // empty output means that the ids differ across all 16 servers. The machine running the test
  // needs jq.
  auto repeated = testing::Shell("cd " + testing::Quoted(dir.File("mock-servers")) +
                                 " && find . -name '*.endpoint.json' -exec jq -r .id {} + | "
                                 "sort | uniq -d");
  EXPECT_EQ(repeated.status, 0);
  EXPECT_EQ(repeated.output, "");
}

// ---- Checks, on templates written into a private folder ----

constexpr std::string_view kEndpoint = R"({
  "id": "e1", "name": "List things", "description": "The things.", "enabled": true,
  "match": {"method": "GET", "host": "", "path": "/api/v1/things"},
  "response": {"status": 200, "headers": [{"name": "Content-Type", "value": "application/json"}],
               "delayMs": 0, "bodyFile": "list.body.json"}
})";

// Builds a manifest whose category and icon are valid, so a case fails only for what it changes.
// The texts go in unescaped and must be JSON members as Text writes them.
std::string Manifest(std::string_view id, std::string_view texts) {
  return std::string(R"({"id": ")") + std::string(id) +
         R"(", "category": "services", "order": 10, "icon": "key", "texts": {)" +
         std::string(texts) + "}}";
}

// The tags are the raw inside of a JSON array, quotes included, which lets a case pass several or
// a blank one: "a"," " makes two tags.
std::string Text(std::string_view lang, std::string_view title, std::string_view tags = R"("a")") {
  return "\"" + std::string(lang) + R"(": {"title": ")" + std::string(title) +
         R"(", "summary": "S", "description": "D", "serverName": "Things", "tags": [)" +
         std::string(tags) + "]}";
}

using Files = std::map<std::string, std::string>;

// One valid template "things" in English; a case replaces or adds files (an empty text
// removes one).
Files ValidTemplate() {
  return {{"things/template.json", Manifest("things", Text("en", "Things"))},
          {"things/server/en/Things/list.endpoint.json", std::string(kEndpoint)},
          {"things/server/en/Things/list.body.json", "[]"}};
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  // A pattern that isn't found fails the test. Otherwise a case would run on unchanged text and
  // check nothing after an edit to the sample JSON.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string EndpointWith(std::string_view from, std::string_view to) {
  return Replace(std::string(kEndpoint), from, to);
}

Loaded LoadFiles(const testing::TempDir& dir, const Files& files) {
  for (const auto& [path, text] : files) {
    // An empty text leaves the file unwritten, which is how a case removes a file from the valid
    // template. An empty file can't be expressed this way.
    if (!text.empty()) testing::WriteFile(dir.path() / path, text);
  }
  // The tree reads from the directory on disk, so the TempDir has to stay alive while the files
  // are being used.
  return Load(std::make_shared<vault::DiskTree>(dir.path()));
}

// Runs a table of cases, each a set of changes to the valid template with the cause and file it
// should be reported with.
TEST(TemplateChecksTest, EachRuleRejectsTheTemplateWithItsCause) {
  l10n::Set("en");
  const std::string endpoint_file = "server/en/Things/list.endpoint.json";
  struct Case {
    std::string name;
    Files changes;
    const l10n::Error* cause;  // null: the template loads
    std::string file;
    std::string folder = "things";  // the template's folder and id
  };
  // Exactly the longest title allowed; one more character gives the 41 of the refused case.
  const std::string title40(40, 'x');
  // Limits are tested on both sides. The quotes count towards a body's size: 65534 letters and 2
  // quotes are 65536 bytes and pass, while one letter more makes 65537 and fails. Since a load
  // stops at a template's first failure, a case should break a single rule, or the expected cause
  // may be hidden by an earlier one.
  const std::vector<Case> cases = {
      {"valid", {}, nullptr, ""},
      {"id differs",
       {{"things/template.json", Manifest("other", Text("en", "T"))}},
       &kIdMismatch,
       "template.json"},
      {"capital in id", {}, &kIdMismatch, "template.json", "Things"},
      {"underscore in id", {}, &kIdMismatch, "template.json", "th_ings"},
      {"title of 40",
       {{"things/template.json", Manifest("things", Text("en", title40))}},
       nullptr,
       ""},
      {"title of 41",
       {{"things/template.json", Manifest("things", Text("en", title40 + "y"))}},
       &kTitleInvalid,
       "template.json"},
      {"blank title",
       {{"things/template.json", Manifest("things", Text("en", "   "))}},
       &kTitleInvalid,
       "template.json"},
      {"seven tags",
       {{"things/template.json",
         Manifest("things", Text("en", "T", R"("a","b","c","d","e","f","g")"))}},
       &kTagsInvalid,
       "template.json"},
      {"blank tag",
       {{"things/template.json", Manifest("things", Text("en", "T", R"("a"," ")"))}},
       &kTagsInvalid,
       "template.json"},
      {"unknown language",
       {{"things/template.json", Manifest("things", Text("de", "T"))}},
       &kUnknownLanguage,
       "template.json"},
      {"unknown manifest key",
       {{"things/template.json", Replace(Manifest("things", Text("en", "T")), "\"order\"",
                                         "\"colour\": \"red\", \"order\"")}},
       &kParseJson,
       "template.json"},
      {"no manifest", {{"things/template.json", ""}}, &kNoTemplateJson, "template.json"},
      {"language folder without texts",
       {{"things/server/ru/x.endpoint.json", "{}"}},
       &kServerFolderStray,
       "server/ru"},
      {"server.json inside",
       {{"things/server/en/server.json", "{}"}},
       &kServerJsonInside,
       "server/en/server.json"},
      {"delay of 400",
       {{"things/" + endpoint_file, EndpointWith("\"delayMs\": 0", "\"delayMs\": 400")}},
       nullptr,
       ""},
      {"delay of 401",
       {{"things/" + endpoint_file, EndpointWith("\"delayMs\": 0", "\"delayMs\": 401")}},
       &kDelayInvalid,
       endpoint_file},
      {"other API version",
       {{"things/" + endpoint_file, EndpointWith("/api/v1/", "/api/v2/")}},
       &kPathOutsideApi,
       endpoint_file},
      {"unknown endpoint key",
       {{"things/" + endpoint_file, EndpointWith("\"delayMs\"", "\"latency\": 1, \"delayMs\"")}},
       &kParseJson,
       endpoint_file},
      {"no description",
       {{"things/" + endpoint_file, EndpointWith("The things.", "")}},
       &kEndpointNoDescription,
       endpoint_file},
      {"body outside the folder",
       {{"things/" + endpoint_file, EndpointWith("list.body.json", "../list.body.json")}},
       &kBodyFileName,
       endpoint_file},
      {"missing body",
       {{"things/server/en/Things/list.body.json", ""}},
       &kBodyFileNotFound,
       endpoint_file},
      {"body of 64 KiB",
       {{"things/server/en/Things/list.body.json", "\"" + std::string(65534, 'a') + "\""}},
       nullptr,
       ""},
      {"body over 64 KiB",
       {{"things/server/en/Things/list.body.json", "\"" + std::string(65535, 'a') + "\""}},
       &kBodyTooLarge,
       endpoint_file},
      {"problem JSON that isn't JSON",
       {{"things/" + endpoint_file, EndpointWith("application/json", "application/problem+json")},
        {"things/server/en/Things/list.body.json", "not json"}},
       &kBodyNotJson,
       endpoint_file},
      {"plain text that isn't JSON",
       {{"things/" + endpoint_file, EndpointWith("application/json", "text/plain")},
        {"things/server/en/Things/list.body.json", "not json"}},
       nullptr,
       ""},
      {"repeated id",
       {{"things/server/en/Things/zz.endpoint.json", std::string(kEndpoint)}},
       &kEndpointIdRepeats,
       "server/en/Things/zz.endpoint.json"},
      {"no endpoints", {{"things/" + endpoint_file, ""}}, &kNoEndpoints, "server/en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so files written by one can't affect the next.
    testing::TempDir dir("mocktemplates");
    Files files;
    for (const auto& [path, text] : ValidTemplate()) {
      // Swaps the first path part for the case's folder: "things/server/en/Things/list.body.json"
      // becomes "Things/server/en/Things/list.body.json" for the case with a capital.
      files[c.folder + path.substr(path.find('/'))] = text;
    }
    // Gives the manifest the same id as the folder. The cases with a capital or an underscore thus
    // fail on the allowed characters and not because id and folder differ.
    files[c.folder + "/template.json"] = Manifest(c.folder, Text("en", "T"));
    // Applied last so that a case overrides the defaults. The paths are taken as written, so
    // changes must name the folder the case uses.
    for (const auto& [path, text] : c.changes) files[path] = text;
    Loaded loaded = LoadFiles(dir, files);
    if (!c.cause) {
      EXPECT_TRUE(loaded.problems.empty()) << loaded.error->Message();
      EXPECT_EQ(loaded.catalog.List("en").size(), 1u);
      continue;
    }
    // One folder gives at most one problem. The assertion also protects the index below.
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_TRUE(loaded.problems[0].err.Is(*c.cause)) << loaded.problems[0].err.Message();
    EXPECT_EQ(loaded.problems[0].file, c.file);
    ASSERT_TRUE(loaded.error);
    // The joined error must still lead to the cause, since callers of the built-in catalogue get
    // just that and not the list of problems.
    EXPECT_TRUE(loaded.error->Is(*c.cause));
    // A refused template leaves nothing behind in the catalogue, not even the parts that were read
    // before the failure.
    EXPECT_TRUE(loaded.catalog.List("en").empty());
  }
}

TEST(TemplateChecksTest, ProblemsNameTheTemplateAndTheOthersStillLoad) {
  // The test compares whole messages, which are written in the current language.
  l10n::Set("en");
  testing::TempDir dir("mocktemplates");
  Files files = ValidTemplate();
  files["stray.txt"] = "x";
  // This template has no server folder either, but the manifest is checked first, so the unknown
  // category is what gets reported.
  files["broken/template.json"] =
      Replace(Manifest("broken", Text("en", "T")), "\"services\"", "\"games\"");
  Loaded loaded = LoadFiles(dir, files);
  EXPECT_EQ(Ids(loaded.catalog.List("en")), std::vector<std::string>{"things"});
  ASSERT_TRUE(loaded.error);
  // One line per problem, in the order the top folder was listed. The stray file has no file part
  // in its line because its Problem leaves that empty.
  EXPECT_EQ(loaded.error->Message(),
            "template “broken”, file template.json: unknown category \"games\"\n"
            "template “stray.txt”: the templates folder has a file outside a template folder");
  // The cause belongs to the second line, which shows that Is() searches all the joined errors and
  // not just the first.
  EXPECT_TRUE(loaded.error->Is(kFileOutsideTemplate));
}

TEST(TemplateChecksTest, ATemplateWithOnlyRussianTextsIsListedInRussian) {
  testing::TempDir dir("mocktemplates");
  // With "ru" as the sole language, neither the requested "en" nor the English fallback exists, so
  // Pick has to use the first language of the entry.
  Files files = {{"things/template.json", Manifest("things", Text("ru", "Вещи"))},
                 {"things/server/ru/list.endpoint.json", std::string(kEndpoint)},
                 {"things/server/ru/list.body.json", "[]"}};
  Loaded loaded = LoadFiles(dir, files);
  ASSERT_FALSE(loaded.error) << loaded.error->Message();
  auto listed = loaded.catalog.List("en");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].language, "ru");
  EXPECT_EQ(listed[0].title, "Вещи");
  // The endpoint lies directly in the language folder, without a folder of its own, so its folder
  // is empty.
  EXPECT_EQ(listed[0].endpoints[0].folder, "");
}

}  // namespace
}  // namespace dravo::mocktemplates
