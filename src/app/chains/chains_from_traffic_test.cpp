#include "app/chains/chains_from_traffic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/chains/chain_scenarios.h"
#include "app/chains/chain_workspace_test_support.h"
#include "app/client/client_scenarios.h"
#include "app/shared/errors.h"
#include "domain/apiclient/errors.h"
#include "domain/chain/problem.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "testing/exchanges.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kToken = "tok-Secret-7f3a9c2b51";
constexpr std::string_view kHost = "127.0.0.1:8765";

traffic::Body JSONBody(std::string text) {
  traffic::Body body;
  body.size = static_cast<std::int64_t>(text.size());
  body.media_type = {.essence = "application/json", .charset = "", .kind = traffic::kKindJSON};
  body.storage = traffic::kStorageInline;
  body.inline_bytes = std::move(text);
  return body;
}

traffic::Exchange Recorded(std::string method, std::string path, std::string response,
                           std::string request_body = "") {
  traffic::Exchange e = testing::CompletedExchange(traffic::NewID().String(), std::string(kHost),
                                                   std::move(path), 200);
  e.request.method = std::move(method);
  if (e.request.method != "POST") {
    e.request.headers["Authorization"] = {"Bearer " + std::string(kToken)};
  } else {
    e.request.headers["Content-Type"] = {"application/json"};
    e.request.body = JSONBody(std::move(request_body));
  }
  e.response->headers["Content-Type"] = {"application/json"};
  e.response->body = JSONBody(std::move(response));
  return e;
}

// Every file below `root` with its bytes, to tell whether anything changed.
std::string Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string bytes;
    if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream read;
      read << in.rdbuf();
      bytes = read.str();
    }
    files[fs::relative(it->path(), root).string()] = bytes;
  }
  std::string out;
  for (const auto& [path, bytes] : files) out += path + "\n" + bytes + "\n";
  return out;
}

class ChainsFromTrafficTest : public ::testing::Test {
 protected:
  void SetUp() override {
    space_ = std::make_shared<TestWorkspace>("w1");
    auto open = [this]() -> l10n::Result<std::shared_ptr<ChainWorkspace>> {
      return std::shared_ptr<ChainWorkspace>(space_);
    };
    client_ = std::make_unique<ClientScenarios>(
        ClientDeps{.logger = {},
                   .events = nullptr,
                   .workspace = [this]() -> l10n::Result<std::shared_ptr<ClientWorkspace>> {
                     return std::shared_ptr<ClientWorkspace>(space_);
                   },
                   .executor = requester::Executor("VarnholtDravo/test"),
                   .now = {}});
    chains_ = NewChainScenarios(ChainsDeps{
        .logger = {}, .events = nullptr, .workspace = open, .client = [this]() -> ClientScenarios& {
          return *client_;
        }});
    // A sign-in answering a token and the user, then two reads that use both.
    login_ = Save(Recorded("POST", "/login",
                           R"({"token":")" + std::string(kToken) + R"(","userId":"a7f3c9e1"})",
                           R"({"user":"ann","password":"pw-Secret-1"})"));
    user_ = Save(Recorded("GET", "/users/a7f3c9e1", R"({"id":"a7f3c9e1","name":"Ann"})"));
    orders_ = Save(Recorded("GET", "/users/a7f3c9e1/orders", R"([{"id":"ord-5521"}])"));
  }
  void TearDown() override { chains_->Stop(); }

  traffic::ID Save(traffic::Exchange exchange) {
    auto saved = space_->ClientExchanges()->SaveBatch(ctx_, {exchange});
    EXPECT_TRUE(saved.has_value());
    return exchange.id;
  }
  apiclient::EnvironmentID Environment(std::vector<apiclient::Variable> variables = {}) {
    auto saved = space_->EnvironmentStore().Save(
        ctx_, {.id = apiclient::EnvironmentID("env-dev"), .name = "Dev", .variables = variables});
    EXPECT_TRUE(saved.has_value());
    return saved->id;
  }
  fs::path Collections() const { return space_->Dir() / "collections"; }
  std::vector<traffic::ID> Selection() const { return {orders_, user_, login_, orders_}; }

  base::Context ctx_;
  std::shared_ptr<TestWorkspace> space_;
  std::unique_ptr<ClientScenarios> client_;
  std::unique_ptr<ChainScenarios> chains_;
  traffic::ID login_, user_, orders_;
};

const recorded::Use* FindUse(const recorded::Plan& plan, std::string_view template_text) {
  for (const auto& link : plan.links) {
    for (const auto& use : link.uses) {
      if (use.template_text == template_text) return &use;
    }
  }
  return nullptr;
}

TEST_F(ChainsFromTrafficTest, PlansStepsInRecordingOrderWithLinksSignInAndFolder) {
  auto plan = chains_->PlanFromTraffic(
      ctx_, {.exchanges = Selection(), .include = {}, .environment_id = ""});
  ASSERT_TRUE(plan.has_value()) << plan.error().Message();
  EXPECT_EQ(plan->exchanges, 3);
  ASSERT_EQ(plan->plan.rows.size(), 3u);
  EXPECT_EQ(plan->plan.rows[0].key, login_.String());
  EXPECT_EQ(plan->plan.rows[2].key, orders_.String());
  EXPECT_EQ(plan->plan.Steps(), 3);
  EXPECT_NE(FindUse(plan->plan, "/users/{{userId}}/orders"), nullptr);
  EXPECT_FALSE(plan->plan.problem.has_value());
  EXPECT_EQ(plan->folder, "From traffic");
  EXPECT_EQ(plan->environment, "");

  // Leaving every exchange out is a plan problem, not a failed call.
  auto none = chains_->PlanFromTraffic(
      ctx_,
      {.exchanges = Selection(),
       .include = {{login_.String(), false}, {user_.String(), false}, {orders_.String(), false}},
       .environment_id = ""});
  ASSERT_TRUE(none.has_value());
  ASSERT_TRUE(none->plan.problem.has_value());
  EXPECT_EQ(none->plan.problem->code, recorded::kProblemNoSteps);
}

TEST_F(ChainsFromTrafficTest, RefusesTooLargeSelectionsUnknownExchangesAndEnvironments) {
  std::vector<traffic::ID> thousand(1000, user_);
  auto accepted =
      chains_->PlanFromTraffic(ctx_, {.exchanges = thousand, .include = {}, .environment_id = ""});
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->exchanges, 1);

  thousand.push_back(user_);
  auto refused =
      chains_->PlanFromTraffic(ctx_, {.exchanges = thousand, .include = {}, .environment_id = ""});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(kTrafficSelectionTooLarge));
  EXPECT_EQ(refused.error().Message(), "Select at most 1,000 exchanges to create a chain");

  auto unknown = chains_->PlanFromTraffic(
      ctx_, {.exchanges = {user_, traffic::NewID()}, .include = {}, .environment_id = ""});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(traffic::kExchangeNotFound));

  auto environment = chains_->PlanFromTraffic(
      ctx_, {.exchanges = {user_}, .include = {}, .environment_id = " nowhere "});
  ASSERT_FALSE(environment.has_value());
  EXPECT_THAT(environment.error().Message(), HasSubstr("environment not found"));
}

TEST(RecordedExchange, GivesTheResponseOnlyWhenCompletedAndItsBodyOnlyWhenInline) {
  traffic::Detail detail;
  detail.id = traffic::ID("x1");
  detail.scheme = traffic::kSchemeHTTP;
  detail.method = "GET";
  detail.host = "api.test";
  detail.path = "/items?page=2";
  detail.status_code = 200;
  detail.response_headers["content-type"] = {"application/json; charset=utf-8"};
  detail.response_body = R"({"id":"i-1"})";
  detail.response_media_type = "application/json";
  struct Case {
    traffic::State state;
    std::string ref;
    bool truncated;
    int status;
    bool body;
  };
  for (const Case& c : std::initializer_list<Case>{
           {traffic::kStateCompleted, "", false, 200, true},
           {traffic::kStateCompleted, "body-7", false, 200, false},
           {traffic::kStateCompleted, "", true, 200, false},
           {traffic::kStatePending, "", false, 0, false},
           {traffic::kStateFailed, "", false, 0, false},
       }) {
    detail.state = c.state;
    detail.response_body_ref = c.ref;
    detail.response_truncated = c.truncated;
    const recorded::Exchange e = RecordedExchange(detail);
    EXPECT_EQ(e.key, "x1");
    EXPECT_EQ(e.request.url, "http://api.test/items");
    EXPECT_EQ(e.status, c.status) << c.state.String();
    EXPECT_EQ(e.headers.empty(), c.status == 0);
    EXPECT_EQ(!e.body.empty(), c.body) << c.state.String() << c.ref;
    EXPECT_EQ(e.content_type, "application/json; charset=utf-8");
  }
  detail.response_headers.clear();
  EXPECT_EQ(RecordedExchange(detail).content_type, "application/json");
}

apiclient::Node Folder(std::string name, std::string path, std::vector<apiclient::Node> children) {
  return {.id = "",
          .kind = std::string(apiclient::kNodeFolder),
          .name = std::move(name),
          .path = std::move(path),
          .method = "",
          .url = "",
          .children = std::move(children)};
}
apiclient::Node RequestNode(std::string id, std::string method, std::string path) {
  return {.id = std::move(id),
          .kind = std::string(apiclient::kNodeRequest),
          .name = id,
          .path = std::move(path),
          .method = std::move(method),
          .url = "",
          .children = {}};
}

TEST(ExistingRequests, ReadsOnlyTheSelectionsMethodsAndLabelsThemWithTheirFolders) {
  const std::vector<apiclient::Node> tree = {
      Folder("Shop", "Shop",
             {Folder("Users", "Shop/Users",
                     {RequestNode("get-user", "get", "Shop/Users"),
                      RequestNode("make-user", "POST", "Shop/Users")}),
              {.id = "c1",
               .kind = std::string(apiclient::kNodeChain),
               .name = "chain",
               .path = "Shop",
               .method = "",
               .url = "",
               .children = {}}}),
      RequestNode("gone", "GET", ""), RequestNode("", "GET", "")};
  std::vector<std::string> read;
  RequestReader reader = [&](const apiclient::RequestID& id) -> l10n::Result<apiclient::Request> {
    read.push_back(id.String());
    if (id.String() == "gone") return std::unexpected(apiclient::kRequestNotFound);
    return apiclient::NewRequest(id, "Get user");
  };
  auto existing = ExistingRequests(tree, {"GET"}, reader);
  ASSERT_TRUE(existing.has_value());
  EXPECT_THAT(read, ElementsAre("get-user", "gone"));
  ASSERT_EQ(existing->size(), 1u);
  EXPECT_EQ((*existing)[0].folder, "Shop/Users");
  EXPECT_EQ((*existing)[0].label, "Shop \u203A Users \u203A Get user");

  RequestReader broken = [](const apiclient::RequestID&) -> l10n::Result<apiclient::Request> {
    return std::unexpected(l10n::Error::Plain("disk gone"));
  };
  EXPECT_FALSE(ExistingRequests(tree, {"GET"}, broken).has_value());

  // A second plan over the same tree reads nothing again; a changed tree reads afresh.
  ExistingCache cache;
  read.clear();
  ASSERT_TRUE(cache.Get(1, tree, {"GET"}, reader).has_value());
  ASSERT_TRUE(cache.Get(1, tree, {"GET"}, reader).has_value());
  EXPECT_EQ(read.size(), 2u);
  auto changed = tree;
  changed.push_back(RequestNode("new", "GET", ""));
  ASSERT_TRUE(cache.Get(1, changed, {"GET"}, reader).has_value());
  EXPECT_EQ(read.size(), 5u);
}

TEST(DefaultTrafficFolder, ReusedFolderThenHostFolderThenTheTop) {
  recorded::Plan plan;
  recorded::Row row;
  row.key = "a";
  plan.rows.push_back(row);
  row.key = "b";
  row.reuse = recorded::Reuse{};
  row.reuse->folder = "Shop/Users";
  plan.rows.push_back(row);
  plan.addresses.push_back({.origin = "http://API.test:8080/x?y", .variable = "baseUrl"});
  const std::vector<apiclient::Node> tree = {
      Folder("api.TEST:8080", "api.TEST-8080", {}),
      Folder("nested", "nested", {Folder("api.test:8080", "n/a", {})})};
  EXPECT_EQ(DefaultTrafficFolder(tree, plan), "Shop/From traffic");
  plan.rows[1].reuse->folder = "";
  EXPECT_EQ(DefaultTrafficFolder(tree, plan), "api.TEST-8080/From traffic");
  EXPECT_EQ(DefaultTrafficFolder({tree[1]}, plan), "From traffic");
  EXPECT_EQ(HostOfURL("https://h.test?q=1"), "h.test");
  EXPECT_EQ(HostOfURL("h.test/x"), "");
}

TEST_F(ChainsFromTrafficTest, CreatesRequestsAndChainWithTheTokenAsASecretOfTheEnvironment) {
  const auto env = Environment({{.key = "userId", .value = "old", .enabled = true, .secret = false},
                                {.key = "other", .value = "1", .enabled = true, .secret = false}});
  TrafficChainCreate create;
  create.exchanges = Selection();
  create.environment_id = env.String();
  create.folder = "  /Team/Flows/ ";
  auto created = chains_->CreateFromTraffic(ctx_, create);
  ASSERT_TRUE(created.has_value()) << created.error().Message();
  EXPECT_EQ(created->folder, "Team/Flows");
  EXPECT_EQ(created->exchanges, 3);
  EXPECT_EQ(created->created, 3);
  EXPECT_EQ(created->left_out, 0);
  EXPECT_EQ(created->environment, "Dev");

  auto chain = chains_->Get(ctx_, created->chain.id);
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(*chains_->Locate(ctx_, created->chain.id), "Team/Flows");
  // Recorded credentials went to the environment, never into a request or chain file.
  EXPECT_THAT(Snapshot(Collections()), Not(HasSubstr(kToken)));
  EXPECT_THAT(Snapshot(Collections()), HasSubstr("{{userId}}"));
  auto stored = space_->EnvironmentStore().Get(ctx_, env);
  ASSERT_TRUE(stored.has_value());
  ASSERT_GE(stored->variables.size(), 2u);
  EXPECT_EQ(stored->variables[1].key, "other");
  for (const std::string& name : created->variables) {
    auto found = std::find_if(stored->variables.begin(), stored->variables.end(),
                              [&](const auto& v) { return v.key == name; });
    ASSERT_NE(found, stored->variables.end()) << name;
    EXPECT_TRUE(found->secret) << name;
  }
}

TEST_F(ChainsFromTrafficTest, WithoutAnEnvironmentNothingSecretIsWrittenAnywhereElse) {
  TrafficChainCreate create;
  create.exchanges = Selection();
  auto created = chains_->CreateFromTraffic(ctx_, create);
  ASSERT_TRUE(created.has_value()) << created.error().Message();
  EXPECT_EQ(created->folder, "From traffic");
  EXPECT_EQ(created->environment, "");
  EXPECT_TRUE(created->variables.empty());
  EXPECT_TRUE(space_->EnvironmentStore().List(ctx_)->empty());
}

TEST_F(ChainsFromTrafficTest, AFailedWriteLeavesCollectionsAndEnvironmentAsTheyWere) {
  const auto env = Environment({{.key = "other", .value = "1", .enabled = true, .secret = false}});
  ASSERT_TRUE(space_->Collections().Tree(ctx_).has_value());
  const std::string collections = Snapshot(Collections());
  const std::string environments = Snapshot(space_->Dir() / "environments");

  // A method the client cannot send was recorded last: its request cannot be saved, so the
  // earlier requests and the secrets must go again.
  traffic::Exchange brew = Recorded("BREW", "/users/a7f3c9e1/coffee", R"({"cup":1})");
  const traffic::ID last = Save(brew);
  TrafficChainCreate create;
  create.exchanges = Selection();
  create.exchanges.push_back(last);
  create.environment_id = env.String();
  create.folder = "Deep/New";
  auto failed = chains_->CreateFromTraffic(ctx_, create);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(Snapshot(Collections()), collections);
  EXPECT_EQ(Snapshot(space_->Dir() / "environments"), environments);

  // A folder outside the collections is refused before anything is written.
  create.exchanges = Selection();
  create.folder = "../outside";
  EXPECT_FALSE(chains_->CreateFromTraffic(ctx_, create).has_value());
  EXPECT_EQ(Snapshot(Collections()), collections);
  EXPECT_FALSE(fs::exists(space_->Dir() / "outside"));

  // A plan problem is the error, recoverable as such, and nothing is written.
  create.folder = "";
  create.include = {{login_.String(), false}, {user_.String(), false}, {orders_.String(), false}};
  auto problem = chains_->CreateFromTraffic(ctx_, create);
  ASSERT_FALSE(problem.has_value());
  ASSERT_NE(TrafficProblemOf(problem.error()), nullptr);
  EXPECT_EQ(TrafficProblemOf(problem.error())->code, recorded::kProblemNoSteps);
  EXPECT_EQ(Snapshot(Collections()), collections);
}

TEST_F(ChainsFromTrafficTest, SavingAGroupTakesBackItsFilesWhenALaterOneFails) {
  Save(Recorded("GET", "/api/shop/items", R"({"items":[]})"));
  Save(Recorded("GET", "/zz/items", R"({"items":[]})"));
  auto plan = client_->PlanBranch(ctx_, std::string(kHost), "/");
  ASSERT_TRUE(plan.has_value()) << plan.error().Message();
  auto folder = space_->Collections().EnsureFolder("", kHost);
  ASSERT_TRUE(folder.has_value());
  // A file where the last group's folder must go.
  std::ofstream(Collections() / *folder / "zz") << "not a folder";
  const std::string before = Snapshot(Collections());

  auto saved = client_->SaveBranch(ctx_, std::string(kHost), "/", "", "", {});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(Snapshot(Collections()), before);
}

}  // namespace
}  // namespace dravo::app
