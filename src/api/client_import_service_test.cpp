// Imports over ClientService as the import dialog calls them: method names and JSON arguments
// through the binding, a real runtime and workspace, documents of a real example package served
// by Python's HTTP server.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "api/client_service.h"
#include "api/file_grants.h"
#include "api/json_fixtures_test.h"
#include "api/settings_service_test.h"
#include "app/session.h"
#include "platform/storage/vault/environments.h"
#include "testing/files.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Without DRAVO_SOURCE_DIR the path is relative to the working directory, so the test then has to
// be started from the root of the source tree.
fs::path Example(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return fs::path(root ? root : ".") / "tests" / "node_modules" / "@readme" / "oas-examples" /
         relative;
}

// Python's static file server over one folder; it prints the port it got.
class FileServer {
 public:
  // Port 0 lets the system pick a free port, so parallel runs don't collide. The flush matters:
  // output to a pipe is buffered and serve_forever does not return, so without it the port line
  // would not arrive.
  explicit FileServer(const fs::path& dir)
      : peer_({"python3", "-c",
               "import functools, http.server as h, sys\n"
               "h.SimpleHTTPRequestHandler.log_message = lambda *args: None\n"
               "s = h.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial("
               "h.SimpleHTTPRequestHandler, directory=sys.argv[1]))\n"
               "print(s.server_address[1], flush=True)\n"
               "s.serve_forever()\n",
               dir.string()}) {}
  // The name is appended as it stands, without escaping, so a caller can add a fragment, as in
  // "petstore.json#pets".
  std::string URL(std::string_view file) const {
    return "http://" + peer_.Origin() + "/" + std::string(file);
  }

 private:
  dravo::testing::Peer peer_;
};

// Calls go through methods_, whose bound functions hold the address of service_. The service in
// turn refers to grants_, and grants_ reads now_, so now_ and grants_ are declared before service_
// and outlive it.
class ClientImportServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    testing::RuntimeTest::SetUp();
    // The constructor with its own grants is used so that tokens age by now_ and not by the real
    // clock.
    service_ = std::make_unique<ClientService>(*runtime_, shell_, broadcast_, grants_);
    service_->Bind(methods_);
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
  }
  fs::path Space() { return home_.path() / "spaces" / "space"; }
  // A failed call marks the test as failed but doesn't stop it; the empty string returned then
  // goes on to the caller's Decode.
  std::string Ok(std::string_view method, const std::string& args) {
    auto answer = methods_.Call(ClientService::kServiceName, method, args);
    EXPECT_TRUE(answer) << method << ": " << answer.error().Message();
    return answer ? *answer : std::string();
  }
  // Arguments travel as a JSON array by position, here an array of one source object.
  ImportPlanDTO Plan(const ImportSourceDTO& source) {
    return Decode<ImportPlanDTO>(Ok("PlanImport", "[" + Json(source) + "]"));
  }
  ImportResultDTO Save(const std::string& plan, const ImportOptionsDTO& options = {}) {
    return Decode<ImportResultDTO>(Ok("SaveImport", "[" + Json(plan) + "," + Json(options) + "]"));
  }
  // The identifiers in the request files of a collections folder.
  std::set<std::string> RequestIDs(const std::string& folder) {
    // A set drops repeats, so comparing its size with the number of requests also shows that no
    // two files share an identifier.
    std::set<std::string> ids;
    for (const auto& entry : fs::recursive_directory_iterator(Space() / "collections" / folder)) {
      if (!entry.path().string().ends_with(".request.json")) continue;
      struct OnlyID {
        std::string id;
        static constexpr auto JsonFields() {
          return std::tuple{base::json::Member("id", &OnlyID::id)};
        }
      };
      ids.insert(Decode<OnlyID>(dravo::testing::ReadFile(entry.path().string())).id);
    }
    return ids;
  }

  // The lambda in grants_ reads this field at each call, so adding to it moves the clock for
  // tokens already given out.
  base::Time now_ = base::Now();
  FileGrants grants_{[this] { return now_; }};
  std::unique_ptr<ClientService> service_;
  dravo::testing::TempDir served_{"client-import-served"};
};

// Imports the same document twice into one workspace: the second round has to find a free folder
// name, take new request identifiers and add an environment of its own.
TEST_F(ClientImportServiceTest, PetstoreByURLTwice) {
  const fs::path petstore = Example("3.0/json/petstore.json");
  ASSERT_TRUE(fs::exists(petstore)) << petstore << ": installed by `npm ci` in tests/";
  fs::copy_file(petstore, served_.path() / "petstore.json");
  FileServer server(served_.path());

  std::set<std::string> first_ids;
  for (int round = 0; round < 2; ++round) {
    // The fragment is part of the URL a user may paste; the plan must come out the same as without
    // it.
    const ImportPlanDTO plan = Plan({.kind = "url", .url = server.URL("petstore.json#pets")});
    ASSERT_FALSE(plan.problem) << plan.problem->message;
    EXPECT_EQ(plan.format, "openapi");
    EXPECT_EQ(plan.title, "Swagger Petstore");
    // Round 0 finds the name free. Its save creates "Swagger Petstore", so the plan of round 1 has
    // to offer "Swagger Petstore 2".
    EXPECT_EQ(plan.folder_name, round == 0 ? "Swagger Petstore" : "Swagger Petstore 2");
    EXPECT_EQ(plan.requests, 20);
    ASSERT_TRUE(plan.servers);
    EXPECT_THAT(*plan.servers, ElementsAre("http://petstore.swagger.io/v2"));
    ASSERT_TRUE(plan.tree && !plan.tree->empty());
    EXPECT_EQ(plan.tree->front().kind, "folder");
    EXPECT_EQ(plan.curl, std::nullopt);

    const ImportResultDTO saved = Save(plan.plan_id);
    ASSERT_FALSE(saved.problem) << saved.problem->message;
    EXPECT_EQ(saved.folder_path, plan.folder_name);
    EXPECT_EQ(saved.requests, 20);
    const std::set<std::string> ids = RequestIDs(saved.folder_path);
    EXPECT_EQ(ids.size(), 20u);
    if (round == 0) {
      first_ids = ids;
      EXPECT_EQ(saved.environment, "Swagger Petstore");
    } else {
      // A repeated import must not reuse identifiers, or an identifier would no longer point to
      // one request.
      for (const auto& id : ids) EXPECT_FALSE(first_ids.contains(id)) << id;
    }
  }
  auto environments = runtime_->Session().value()->EnvironmentStore().List(base::Context());
  ASSERT_TRUE(environments);
  ASSERT_EQ(environments->size(), 2u);
  EXPECT_EQ((*environments)[0].variables.at(0).key, "baseUrl");
  EXPECT_EQ((*environments)[0].variables.at(0).value, "http://petstore.swagger.io/v2");
}

TEST_F(ClientImportServiceTest, UntitledDocumentTakesTheDownloadsName) {
  const std::string untitled =
      "openapi: 3.0.0\ninfo: {version: '1'}\npaths:\n  /pets:\n    get:\n      responses: "
      "{'200': {description: ok}}\n";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // server is asked for it.
  std::ofstream(served_.path() / "petstore.openapi.yaml") << untitled;
  FileServer server(served_.path());
  // Only the last extension is cut: "petstore.openapi.yaml" gives "petstore.openapi". Pasted text
  // has no file name to fall back on and becomes "Import".
  EXPECT_EQ(Plan({.kind = "url", .url = server.URL("petstore.openapi.yaml")}).title,
            "petstore.openapi");
  EXPECT_EQ(Plan({.kind = "text", .text = untitled}).title, "Import");

  // A failed download is a successful call whose plan carries a problem; Ok inside Plan would
  // report a failed call.
  const ImportPlanDTO missing = Plan({.kind = "url", .url = server.URL("nothing.json")});
  ASSERT_TRUE(missing.problem);
  EXPECT_EQ(missing.problem->code, "notFound");
  EXPECT_EQ(missing.problem->status, 404);
}

// Only a file the dialog gave out is read, and its token lives 30 minutes.
TEST_F(ClientImportServiceTest, FilesOnlyByTokenFromTheDialog) {
  const std::string document = dravo::testing::ReadFile(Example("3.0/json/petstore.json").string());
  ASSERT_FALSE(document.empty());
  const fs::path file = served_.path() / "petstore.json";
  std::ofstream(file) << document;

  // An empty path stands for a cancelled dialog, which reaches the page as JSON null and not as an
  // error.
  shell_.file = "";
  EXPECT_EQ(Ok("ChooseImportFile", "[]"), "null");
  shell_.file = file.string();
  const auto chosen = Decode<ImportFileDTO>(Ok("ChooseImportFile", "[]"));
  EXPECT_THAT(chosen.path, ::testing::StartsWith("chosen:"));
  EXPECT_EQ(chosen.name, "petstore.json");
  EXPECT_EQ(chosen.size, static_cast<std::int64_t>(document.size()));
  EXPECT_EQ(shell_.file_requests.back().title, "Document to import into Requests");

  EXPECT_EQ(Plan({.kind = "file", .path = chosen.path}).title, "Swagger Petstore");
  // One minute past the 30 the token lives, with no real waiting.
  now_ += 31min;
  // The raw JSON is kept because decoding would hide the difference checked below: empty lists are
  // written as null, while an unset status is left out altogether.
  const std::string expired =
      Ok("PlanImport", "[" + Json(ImportSourceDTO{.kind = "file", .path = chosen.path}) + "]");
  EXPECT_THAT(expired,
              HasSubstr(R"("tree":null,"variables":null,"servers":null,)"
                        R"("warnings":null,"curl":null,"problem":{"code":"fileNotChosen")"));
  EXPECT_THAT(expired, Not(HasSubstr("status")));
  // A path the page made up is no token.
  EXPECT_EQ(Plan({.kind = "file", .path = file.string()}).problem->code, "fileNotChosen");
}

TEST_F(ClientImportServiceTest, ProblemsOfNamingAndSaving) {
  // A curl command yields a single request inside the plan itself. No plan is kept for saving,
  // hence the empty plan_id, and SaveImport answers that empty id with "expired".
  const ImportPlanDTO curl = Plan({.kind = "text", .text = "curl https://api.example/items"});
  EXPECT_EQ(curl.format, "curl");
  EXPECT_EQ(curl.plan_id, "");
  ASSERT_TRUE(curl.curl);
  EXPECT_EQ(curl.curl->request.url, "https://api.example/items");
  const ImportResultDTO saved = Save(curl.plan_id);
  ASSERT_TRUE(saved.problem);
  EXPECT_EQ(saved.problem->code, "expired");
  EXPECT_EQ(saved.problem->message, "the import summary is out of date: load the document again");

  const auto long_name =
      Decode<ImportFolderNameDTO>(Ok("ImportFolderName", Json(std::vector{std::string(129, 'x')})));
  EXPECT_EQ(long_name.folder_name, "");
  ASSERT_TRUE(long_name.problem);
  EXPECT_EQ(long_name.problem->code, "invalidName");
  // The colon is replaced and the rest stays, so "Shop: v2" becomes "Shop- v2" with no problem
  // reported.
  const auto free = Decode<ImportFolderNameDTO>(Ok("ImportFolderName", R"(["Shop: v2"])"));
  EXPECT_EQ(free.folder_name, "Shop- v2");
  EXPECT_FALSE(free.problem);

  // Called directly because Ok expects success: an unknown kind fails the call itself and doesn't
  // come back as a problem in a plan.
  auto unknown = methods_.Call(ClientService::kServiceName, "PlanImport", R"([{"kind":"paste"}])");
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().Message(), HasSubstr("import source isn’t specified"));
}

}  // namespace
}  // namespace dravo::api
