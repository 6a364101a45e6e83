// The mock server service called the way the front end calls it: method names and JSON argument
// arrays through the service binding, answers as JSON text, events through a recording
// broadcaster.

#include "api/mock_server_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "api/settings_service_test.h"
#include "app/mock_fixtures_test.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

// A socket listening on a loopback port of the system's choice, as another program would hold it.
class HeldPort {
 public:
  // Binds to port zero so the system picks a free port, then reads the number back with
  // getsockname. A fixed number could clash with whatever else runs on the machine.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    // In and out argument: it must hold the size of the buffer before getsockname is called.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port, which the retry in the start test relies on when it resets
  // its holder.
  ~HeldPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Boots a runtime and binds the service to the method table, so calls pass through the same JSON
// decoding and encoding as the page's. No workspace is open until a test calls Open; tests that
// leave it out check the behaviour without one.
class MockServerServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    auto runtime = app::testing::BootWithMocks();
    // A fatal failure here makes the test framework skip the test body, so no test runs with a
    // null runtime_ or service_.
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<MockServerService>(*runtime_, broadcast_, shell_);
    service_->Bind(methods_);
  }
  // The workspace lives in the "space" folder, and the problems test writes into that same folder
  // by hand. The assertion leaves just this helper when it fails, not the test that called it.
  void Open() { ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string())); }
  std::string Ok(std::string_view method, std::string_view args = "[]") {
    return Call(MockServerService::kServiceName, method, args);
  }
  // Gives the error of a call that must fail. If the call succeeds after all, the test is marked
  // failed and an empty plain error comes back, because error() must not be read from a success.
  l10n::Error Failure(std::string_view method, std::string_view args) {
    auto answer = methods_.Call(MockServerService::kServiceName, method, args);
    EXPECT_FALSE(answer) << method << " answered " << (answer ? *answer : "");
    return answer ? l10n::Error::Plain("") : answer.error();
  }
  // Calls a method and decodes its answer. A decoding failure is recorded without stopping the
  // test, so the caller may then get a default or partly filled value.
  template <class T>
  T Decoded(std::string_view method, std::string_view args = "[]") {
    T out{};
    const std::string json = Ok(method, args);
    EXPECT_TRUE(base::json::Unmarshal(json, out)) << json;
    return out;
  }
  MockServerDTO Server(std::string_view method, std::string_view args) {
    return Decoded<MockServerDTO>(method, args);
  }
  // The states each "mock-server:state-changed" carried, in order, and nothing else sent.
  std::vector<std::vector<app::MockServerState>> StateEvents() {
    std::vector<std::vector<app::MockServerState>> out;
    for (const auto& event : broadcast_.Events()) {
      // Any other event name fails the test, so tests that expect hit events read broadcast_
      // directly instead.
      EXPECT_EQ(event.name, "mock-server:state-changed");
      EXPECT_EQ(event.data.size(), 1u);
      std::vector<app::MockServerState> states;
      EXPECT_TRUE(base::json::Unmarshal(event.data.front(), states)) << event.data.front();
      out.push_back(std::move(states));
    }
    // Clearing makes the next call cover just what was sent since this one. Tests also call this
    // as a bare statement to drop the events of their setup steps.
    broadcast_.Clear();
    return out;
  }

  // Declared in the derived class, so it is destroyed before the members of the base class. Its
  // subscriptions therefore end while the runtime and the broadcaster it refers to still exist.
  std::unique_ptr<MockServerService> service_;
};

TEST_F(MockServerServiceTest, WithoutAWorkspaceListsAreEmptyAndChangesFail) {
  EXPECT_EQ(Ok("ServiceName"), R"("MockServerService")");
  for (const char* empty : {"List", "Problems", "States", "Hits", "HitsNotKept"})
    EXPECT_EQ(Ok(empty), "[]");
  // An empty optional crosses as the JSON text null, while a call without a result, such as
  // ClearHits below, answers with empty text.
  EXPECT_EQ(Ok("HitResponse", "[1]"), "null");
  EXPECT_EQ(Ok("HitModel", "[1]"), "null");
  EXPECT_EQ(Ok("ClearHits", R"([""])"), "");
  // The addresses depend on the machine, so the check stops at the answer being an array.
  EXPECT_EQ(Ok("Addresses").front(), '[');
  // The gallery needs no workspace either.
  auto categories = Decoded<std::vector<MockTemplateCategoryDTO>>("Templates");
  ASSERT_FALSE(categories.empty());
  // A real template identifier, used again in the FromTemplate row below, so that the refusal
  // there comes from the missing workspace and not from an unknown template.
  const std::string id = categories.front().templates.front().id;
  auto preview = Decoded<MockTemplatePreviewDTO>("TemplatePreview", R"([")" + id + R"("])");
  EXPECT_EQ(preview.template_.id, id);
  EXPECT_EQ(preview.endpoints.size(),
            static_cast<std::size_t>(categories.front().templates.front().endpoint_count));

  struct Refused {
    const char* method;
    std::string args;
  };
  // The arguments have the right number and types, so a call gets past decoding and fails on the
  // workspace check. The servers and endpoints named do not exist, which also shows that the
  // workspace is checked before they are looked up.
  for (const Refused& r : std::initializer_list<Refused>{
           {"Create", R"(["Shop"])"},
           {"Update", R"(["s","Shop",9100])"},
           {"Describe", R"(["s","x"])"},
           {"Duplicate", R"(["s"])"},
           {"Delete", R"(["s"])"},
           {"FromBranch", R"(["api.test","/"])"},
           {"FromSelection", R"([[{"host":"api.test","method":"GET","path":"/"}]])"},
           {"SaveEndpoint", R"(["s",{"name":"x","body":{"mode":"file","source":"chosen:0"}}])"},
           {"SetEndpointEnabled", R"(["s","e",true])"},
           {"MoveEndpoint", R"(["s","e","a"])"},
           {"DeleteEndpoint", R"(["s","e"])"},
           {"CreateFolder", R"(["s","","a"])"},
           {"RenameFolder", R"(["s","a","b"])"},
           {"MoveFolder", R"(["s","a",""])"},
           {"DeleteFolder", R"(["s","a"])"},
           {"SetFolderEnabled", R"(["s","",false])"},
           {"BodyPreview", R"(["s","e"])"},
           {"OpenBody", R"(["s","e"])"},
           {"Start", R"(["s"])"},
           {"Stop", R"(["s"])"},
           {"SetNetworkAccess", R"(["s",true])"},
           {"SetChaosProfile", R"(["s","p"])"},
           {"SetChaosEnabled", R"(["s",true])"},
           {"RestartChaosRun", R"(["s"])"},
           {"FromTemplate", R"([")" + id + R"(",""])"},
           {"ExportNote", R"(["s",false])"},
       }) {
    EXPECT_TRUE(Failure(r.method, r.args).Is(app::kNoWorkspace)) << r.method;
  }
  // Only the start, stop and network changes announce when they fail, with the empty list.
  auto events = StateEvents();
  // Of the 26 refused calls, Start, Stop and SetNetworkAccess send one event each. Nothing was
  // cleared earlier in the test, so this also proves that the reads above sent none.
  ASSERT_EQ(events.size(), 3u);
  for (const auto& states : events) EXPECT_TRUE(states.empty());
}

TEST_F(MockServerServiceTest, NewEndpointIsATemplateInTheInterfaceLanguage) {
  for (const auto& [language, name] :
       {std::pair{"en", "New endpoint"}, std::pair{"ru", "Новый эндпоинт"}}) {
    l10n::Set(language);
    const std::string json = Ok("NewEndpoint");
    MockDTO fresh;
    ASSERT_TRUE(base::json::Unmarshal(json, fresh)) << json;
    EXPECT_EQ(fresh.name, name);
    EXPECT_FALSE(fresh.id.empty());
    EXPECT_TRUE(fresh.enabled);
    EXPECT_EQ(fresh.path, "/");
    EXPECT_EQ(fresh.status, 200);
    ASSERT_EQ(fresh.headers.size(), 1u);
    EXPECT_EQ(fresh.headers[0].name, "Content-Type");
    EXPECT_EQ(fresh.headers[0].value, "application/json");
    EXPECT_EQ(fresh.body.mode, "text");
    EXPECT_EQ(fresh.body.text, "{}");
    // Checked in the raw text, since a decoded empty list would not show whether the field came as
    // an array, as null or not at all.
    EXPECT_NE(json.find(R"("conditions":[])"), std::string::npos) << json;
  }
  // Making an endpoint leaves nothing on disk and announces nothing; it exists just in the answer
  // until it is saved.
  EXPECT_FALSE(fs::exists(home_.path() / "spaces"));
  EXPECT_TRUE(broadcast_.Events().empty());
}

TEST_F(MockServerServiceTest, ServersCrossWithEmptyListsAndAnnounceEachChange) {
  Open();
  const std::string created = Ok("Create", R"(["Shop"])");
  EXPECT_NE(created.find(R"("endpoints":[],"folders":[])"), std::string::npos) << created;
  MockServerDTO shop;
  ASSERT_TRUE(base::json::Unmarshal(created, shop));
  const std::string id = shop.id;
  auto events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 1u);
  EXPECT_EQ(events[0][0].id, id);
  EXPECT_EQ(events[0][0].port, shop.port);

  MockServerDTO folder = Server("CreateFolder", R"([")" + id + R"(","","users"])");
  EXPECT_EQ(folder.folders, std::vector<std::string>{"users"});
  MockDTO draft = Decoded<MockDTO>("NewEndpoint");
  // NewEndpoint fills in an identifier. Clearing it makes the save assign one, which is checked
  // below.
  draft.id.clear();
  draft.name = "Users";
  draft.path = "/users";
  draft.folder = "users";
  draft.body.text = R"({"users":[]})";
  // The identifier is spliced in as a quoted string and the endpoint as a bare JSON object, giving
  // an array of the form ["id",{...}].
  MockServerDTO saved =
      Server("SaveEndpoint", R"([")" + id + R"(",)" + *base::json::Marshal(draft) + "]");
  ASSERT_EQ(saved.endpoints.size(), 1u);
  const MockDTO& users = saved.endpoints[0];
  EXPECT_FALSE(users.id.empty());
  EXPECT_EQ(users.folder, "users");
  EXPECT_EQ(users.body.text, draft.body.text);
  // One event for CreateFolder and one for SaveEndpoint; NewEndpoint in between adds none.
  EXPECT_EQ(StateEvents().size(), 2u);

  // A failed change says nothing.
  EXPECT_TRUE(Failure("SetEndpointEnabled", R"([")" + id + R"(","nope",false])")
                  .Is(mocks::kEndpointNotFound));
  EXPECT_TRUE(StateEvents().empty());

  // A body file is revealed; an endpoint without one has nothing to reveal and no preview.
  const std::string endpoint_args = R"([")" + id + R"(",")" + users.id + R"("])";
  EXPECT_EQ(Ok("OpenBody", endpoint_args), "");
  ASSERT_EQ(shell_.revealed.size(), 1u);
  // The file name is built from the endpoint's name, here "Users", with an extension that fits its
  // JSON body.
  EXPECT_EQ(fs::path(shell_.revealed[0]).filename(), "Users.body.json");
  // Copying the saved endpoint brings its identifier along, so the next save changes that endpoint
  // instead of adding another, and endpoint_args stays valid. Saving it with an empty text leaves
  // it without a body file.
  draft = users;
  draft.body.text.clear();
  ASSERT_TRUE(Server("SaveEndpoint", R"([")" + id + R"(",)" + *base::json::Marshal(draft) + "]")
                  .endpoints[0]
                  .body.text.empty());
  EXPECT_EQ(Ok("BodyPreview", endpoint_args), R"("")");
  EXPECT_TRUE(Failure("OpenBody", endpoint_args).Is(kNothingToReveal));
  EXPECT_EQ(Failure("OpenBody", endpoint_args).Message(), "this response has no body file");
  // Still the one reveal from before: the refused calls never reached the shell.
  EXPECT_EQ(shell_.revealed.size(), 1u);
  EXPECT_TRUE(Failure("OpenBody", R"([")" + id + R"(","nope"])").Is(mocks::kEndpointNotFound));
  EXPECT_TRUE(Failure("OpenBody", R"(["nope","x"])").Is(mocks::kServerNotFound));
  // Drops the event of the second save, so that the next count covers FromBranch alone.
  StateEvents();

  // A branch without recorded traffic is an empty server, every list still an array.
  const std::string branch = Ok("FromBranch", R"(["api.test","/v1/"])");
  // The suggested name joins host and path without the trailing slash: "api.test" and "/v1/" give
  // "api.test/v1".
  EXPECT_NE(branch.find(R"("name":"api.test/v1")"), std::string::npos) << branch;
  EXPECT_NE(branch.find(R"("endpoints":[],"folders":[]},"variants":[],"warnings":[])"),
            std::string::npos)
      << branch;
  events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  // An event carries the whole list of servers, not just the changed one: here Shop and the new
  // branch server. After the delete below, one is left.
  EXPECT_EQ(events[0].size(), 2u);

  EXPECT_EQ(Ok("Delete", R"([")" + id + R"("])"), "");
  events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].size(), 1u);
  EXPECT_TRUE(Failure("Delete", R"([")" + id + R"("])").Is(mocks::kServerNotFound));
  EXPECT_TRUE(StateEvents().empty());
}

TEST_F(MockServerServiceTest, StartAnnouncesItsFailureAndARetryRuns) {
  Open();
  auto held = std::make_unique<HeldPort>();
  const int port = held->port();
  const std::string id = Server("Create", R"(["Shop"])").id;
  // Update accepts a port that another program holds; the conflict shows when the server starts.
  ASSERT_EQ(Server("Update", R"([")" + id + R"(","Shop",)" + std::to_string(port) + "]").port,
            port);
  StateEvents();

  const std::string args = R"([")" + id + R"("])";
  const l10n::Error busy = Failure("Start", args);
  EXPECT_NE(busy.Message().find(std::to_string(port)), std::string::npos) << busy.Message();
  auto events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 1u);
  EXPECT_FALSE(events[0][0].running);
  // The announced state keeps the same text the caller got, so a page that just listens can show
  // why the start failed.
  EXPECT_EQ(events[0][0].failure, busy.Message());

  // Frees the port, so the second Start differs from the first in nothing else. Its success must
  // also empty the stored failure.
  held.reset();
  auto running = Decoded<app::MockServerState>("Start", args);
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.failure, "");
  events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0][0].running);

  auto stopped = Decoded<app::MockServerState>("Stop", args);
  EXPECT_FALSE(stopped.running);
  events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0][0].running);

  EXPECT_TRUE(Failure("SetNetworkAccess", R"(["nope",true])").Is(mocks::kServerNotFound));
  // Announced even though the server is unknown, unlike a failed endpoint change, which stays
  // silent.
  EXPECT_EQ(StateEvents().size(), 1u);
}

TEST_F(MockServerServiceTest, ProblemsNameTheFilesInsideTheWorkspace) {
  Open();
  const fs::path broken = Folder("space") / "mock-servers" / "Broken" / "server.json";
  fs::create_directories(broken.parent_path());
  // The temporary stream closes at the end of the statement, so the unfinished JSON is on disk
  // before List reads the folder.
  std::ofstream(broken) << "{";
  EXPECT_EQ(Ok("List"), "[]");
  auto problems = Decoded<std::vector<FileProblemDTO>>("Problems");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].area, "mock-servers");
  // rfind with position 0 tests for a prefix: the path must start inside the workspace, not at the
  // file system root.
  EXPECT_EQ(problems[0].path.rfind("mock-servers/Broken", 0), 0u) << problems[0].path;
  EXPECT_FALSE(problems[0].message.empty());
}

TEST_F(MockServerServiceTest, ChaosChangesOfMockServersAreAnnounced) {
  Open();
  const std::string id = Server("Create", R"(["Shop"])").id;
  StateEvents();
  // Published by hand, without a real chaos change. The event is sent empty, so the server found
  // in the announcement must have been gathered by the listener itself.
  runtime_->Events().Publish(app::MockServerChaosChanged{});
  auto events = StateEvents();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 1u);
  EXPECT_EQ(events[0][0].id, id);
}

// The journal's batches are encoded only while a page listens: the hits, and every server's
// count of hits not kept when a batch brings a change of it.
TEST_F(MockServerServiceTest, HitBatchesGoOnlyToAListeningPage) {
  std::vector<app::MockHit> batch(1);
  batch[0].sequence = 7;
  batch[0].server_id = "srv";
  batch[0].path = "/a";
  // The event carries a pointer to these counts, so they must outlive the Publish calls.
  const std::vector<app::MockHitsNotKept> counts{{.server_id = "srv", .count = 3}};
  broadcast_.SetListening(false);
  runtime_->Events().Publish(app::MockHitsRecorded{.batch = batch, .not_kept = &counts});
  EXPECT_TRUE(broadcast_.Events().empty());

  broadcast_.SetListening(true);
  runtime_->Events().Publish(app::MockHitsRecorded{.batch = batch, .not_kept = &counts});
  runtime_->Events().Publish(app::MockHitsRecorded{.batch = batch});
  const std::vector<app::MockHit> none;
  runtime_->Events().Publish(app::MockHitsRecorded{.batch = none});
  auto events = broadcast_.Events();
  // The first batch gives hits and counts, the second has no counts and gives hits alone, and the
  // empty third gives nothing. The batch published while nobody listened is not sent later.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "mock-server:hits");
  ASSERT_EQ(events[0].data.size(), 1u);
  std::vector<MockHitDTO> hits;
  ASSERT_TRUE(base::json::Unmarshal(events[0].data[0], hits)) << events[0].data[0];
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].sequence, 7);
  EXPECT_EQ(hits[0].path, "/a");
  EXPECT_EQ(events[1].name, "mock-server:hits-not-kept");
  EXPECT_EQ(events[1].data, std::vector<std::string>{R"([{"serverId":"srv","count":3}])"});
  EXPECT_EQ(events[2].name, "mock-server:hits");
  // Nothing was lost in this journal.
  EXPECT_EQ(Ok("HitsNotKept"), "[]");
}

TEST(MockServerTemplates, CategoriesComeInTheirFixedOrder) {
  auto of = [](std::string id, std::string category) {
    mocktemplates::Template t;
    t.id = std::move(id);
    t.category = std::move(category);
    t.endpoints.resize(2);
    return t;
  };
  // Social comes first here and "games" is a category the result leaves out, so "dice" disappears.
  // Inside a category the catalogue's order stays: "blog" before "news", "chat" before "forum".
  const std::vector<mocktemplates::Template> catalogue = {
      of("chat", "social"), of("status", "services"), of("blog", "content"),
      of("dice", "games"),  of("news", "content"),    of("forum", "social")};
  auto categories = ToMockTemplateCategoryDTOs(catalogue);
  std::vector<std::string> order, ids;
  for (const auto& c : categories) {
    order.push_back(c.id);
    for (const auto& t : c.templates) ids.push_back(t.id);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"content", "social", "services"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"blog", "news", "chat", "forum", "status"}));
  EXPECT_EQ(categories[0].title, "Content");
  EXPECT_EQ(categories[0].templates[0].endpoint_count, 2);
  const std::string json = *base::json::Marshal(categories[0].templates[0]);
  EXPECT_NE(json.find(R"("tags":[])"), std::string::npos) << json;
  EXPECT_TRUE(ToMockTemplateCategoryDTOs({}).empty());
}

TEST(MockHitDTOs, RunStartsAreLookedUpOnceForHitsWithASeed) {
  auto hit = [](std::int64_t sequence, std::string rule, std::string seed) {
    app::MockHit h;
    h.sequence = sequence;
    h.server_id = "s1";
    h.chaos.rule_id = std::move(rule);
    h.chaos.seed = std::move(seed);
    return h;
  };
  const base::Time started = base::FromUnixMillis(1'767'000'000'000);
  int asked = 0;
  // Two steps: the outer call fetches a lookup and is counted, the inner one answers for a single
  // run and seed. The run is named by the hit's server identifier, "s1" here.
  RunStartsSource source = [&]() -> app::RunStartLookup {
    ++asked;
    return [&](std::string_view run, std::string_view seed) -> std::optional<base::Time> {
      if (run == "s1" && seed == "KNWN-SEED") return started;
      return std::nullopt;
    };
  };
  auto dtos = ToMockHitDTOs(
      {hit(1, "", ""), hit(2, "r1", ""), hit(3, "r1", "KNWN-SEED"), hit(4, "r1", "GONE-SEED")},
      source);
  // Two of the four hits carry a seed, yet the source is asked once. Hit 1 has no rule and so no
  // chaos part; hit 2 has a rule but no seed; hit 3 finds its start; hit 4 has a seed the lookup
  // does not know.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(dtos.size(), 4u);
  EXPECT_FALSE(dtos[0].chaos);
  EXPECT_FALSE(dtos[0].response);
  ASSERT_TRUE(dtos[1].chaos);
  EXPECT_FALSE(dtos[1].chaos->run_started_at);
  EXPECT_EQ(dtos[2].chaos->run_started_at, started);
  EXPECT_FALSE(dtos[3].chaos->run_started_at);
  const std::string json = *base::json::Marshal(dtos[0]);
  EXPECT_NE(json.find(R"("chaos":null,"response":false)"), std::string::npos) << json;

  // Hits without a seed never ask; no source at all leaves the starts null.
  EXPECT_EQ(ToMockHitDTOs({hit(5, "r1", "")}, source).size(), 1u);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(ToMockHitDTOs({hit(6, "r1", "KNWN-SEED")}, nullptr)[0].chaos->run_started_at);
}

TEST(MockHitDTOs, KeptResponsesAreCompleteBodies) {
  app::MockHitResponse kept;
  kept.sequence = 7;
  kept.header = {{"Content-Type", {"application/json"}}, {"X-B", {"2", "1"}}};
  kept.body = std::make_shared<const std::string>(R"({"ok":true})");
  kept.size = 11;
  kept.kind = traffic::kKindJSON;
  kept.media_type = "application/json";
  MockHitResponseDTO dto = ToMockHitResponseDTO(kept);
  EXPECT_EQ(dto.sequence, 7);
  EXPECT_EQ(dto.body.text, *kept.body);
  EXPECT_FALSE(dto.body.truncated);
  EXPECT_FALSE(dto.body.preview);
  EXPECT_EQ(dto.body_missing, "");
  // A header with several values becomes one row per value in their stored order: one Content-Type
  // row, then X-B with "2" and X-B with "1".
  ASSERT_EQ(dto.headers.size(), 3u);
  EXPECT_EQ(dto.headers[1].value, "2");

  // Text above the preview limit is cut and marked as a preview, still not truncated.
  kept.body = std::make_shared<const std::string>(std::string(kBodyPreviewLimit + 10, 'a'));
  kept.kind = traffic::kKindText;
  dto = ToMockHitResponseDTO(kept);
  EXPECT_EQ(dto.body.text.size(), static_cast<std::size_t>(kBodyPreviewLimit));
  EXPECT_TRUE(dto.body.preview);
  EXPECT_FALSE(dto.body.truncated);

  // A body that was not kept is null and comes with a reason. The 2 MiB size lies above the keep
  // limit of 1048576 bytes, and that limit crosses too, so the page can name it.
  kept.body = nullptr;
  kept.size = 2 * 1024 * 1024;
  kept.missing = app::kBodyNotKept;
  kept.limit = app::kMockHitBodyKeepLimit;
  const std::string json = *base::json::Marshal(ToMockHitResponseDTO(kept));
  EXPECT_NE(json.find(R"("bodyMissing":"not-kept","limitBytes":1048576)"), std::string::npos)
      << json;
}

}  // namespace
}  // namespace dravo::api
