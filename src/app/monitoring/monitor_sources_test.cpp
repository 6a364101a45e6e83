// Monitor addresses and chain views over real environment and collection files, and monitors
// made from saved requests, collection folders and chains through the running engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/monitoring/catalogue/addresses.h"
#include "app/monitoring/catalogue/chain_monitors.h"
#include "app/monitoring/catalogue/from_traffic.h"
#include "app/monitoring/catalogue/made_from.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring/monitoring_test_support.h"
#include "domain/apiclient/errors.h"
#include "domain/traffic/id.h"
#include "domain/uptime/repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;

const base::Context kCtx = base::Context::Background();

TEST(MonitorAddressOf, ReadsHostAndEndpointTemplate) {
  struct Case {
    std::string url;
    MonitorAddress want;
  };
  // A port is dropped only when it is the default of the scheme, so https with 80 keeps it. Hosts
  // become lower case, numeric segments become {id}, a trailing slash goes and surrounding blanks
  // are ignored. A URL without a scheme still has an address, while an unresolved placeholder or a
  // missing host gives an empty one.
  const std::vector<Case> cases = {
      {"https://API.Example.com:443/users/42", {"api.example.com", "/users/{id}"}},
      {"http://api.example.com:80/v1/items/", {"api.example.com", "/v1/items"}},
      {"http://api.example.com:8080/health", {"api.example.com:8080", "/health"}},
      {"https://api.example.com:80/x", {"api.example.com:80", "/x"}},
      {"api.example.com/orders/7", {"api.example.com", "/orders/{id}"}},
      {"  https://h.example/  ", {"h.example", "/"}},
      {"http://[::1]:80/a", {"::1", "/a"}},
      {"", {}},
      {"{{base}}/users", {}},
      {"https://", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorAddressOf(c.url), c.want) << c.url;
}

TEST(RevealsSecret, SeesTheMaskAsItIsAndEscaped) {
  // The mask is eight bullet characters in a row, here inside the host.
  EXPECT_TRUE(RevealsSecret("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022.example", "/"));
  // The same eight bullets as a URL path carries them: each is three UTF-8 bytes, percent-encoded
  // as %E2%80%A2.
  const std::string escaped =
      "/k/%E2%80%A2%E2%80%A2%E2%80%A2%E2%80%A2%E2%80%A2%E2%80%A2%E2%80%A2%E2%80%A2";
  EXPECT_TRUE(RevealsSecret("h.example", escaped));
  EXPECT_FALSE(RevealsSecret("h.example", "/users/{id}"));
}

// Gives the tests one saved environment, "prod", and an empty collection store. Each test builds
// its own AddressBook, because a book keeps what it has read.
class AddressBookTest : public ::testing::Test {
 protected:
  AddressBookTest() : environments_(dir_.path() / "environments"), collections_(dir_.path() / "c") {
    apiclient::Environment prod;
    prod.id = apiclient::EnvironmentID("prod");
    prod.name = "Production";
    // The base URL has capitals and the default port, so that resolved addresses also show the
    // normalising. The host and the token are secret, for the cases where an address must be
    // withheld.
    prod.variables = {
        {.key = "base", .value = "https://Shop.Example:443/api", .enabled = true},
        {.key = "host", .value = "internal.example", .enabled = true, .secret = true},
        {.key = "token", .value = "t0ken", .enabled = true, .secret = true},
    };
    EXPECT_TRUE(environments_.Save(kCtx, prod));
  }
  // The entry is only handed to the book and never stored; its id is new on each call.
  static vault::MonitorEntry Monitor(std::string url, std::string environment = "prod") {
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID(traffic::NewID().String());
    entry.environment_id = std::move(environment);
    entry.request.method = "GET";
    entry.request.url = std::move(url);
    return entry;
  }
  // Returns the request as the store gave it back. After a failed save it returns the unsaved one,
  // so that the test can go on to report its own failures.
  apiclient::Request SavedRequest(std::string name, std::string url) {
    apiclient::Request r =
        apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), std::move(name));
    r.method = "POST";
    r.url = std::move(url);
    auto saved = collections_.Save(kCtx, "", r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? *saved : r;
  }
  // Steps are named s0, s1 and so on in the order given. The request ids are not looked up here,
  // so a test can save a chain with a step whose request does not exist.
  chain::ID SavedChain(const std::vector<apiclient::RequestID>& steps) {
    chain::Chain c;
    c.id = traffic::NewID().String();
    c.name = "checkout";
    c.save_to = std::string(chain::kSaveToRun);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      chain::Step step;
      step.id = chain::StepID("s" + std::to_string(i));
      step.request = steps[i];
      c.steps.push_back(std::move(step));
    }
    auto saved = collections_.SaveChain(kCtx, "", c);
    EXPECT_TRUE(saved) << saved.error().Message();
    return c.id;
  }

  // Declared first because both stores are built from its path; being destroyed last, it also
  // outlives them.
  dravo::testing::TempDir dir_;
  vault::Environments environments_;
  vault::Collections collections_;
};

TEST_F(AddressBookTest, ResolvesFromConcealedValuesAndWithholdsWhatShowsASecret) {
  AddressBook book(kCtx, environments_, collections_);
  struct Case {
    std::string url;
    std::string environment;
    MonitorAddress want;
  };
  const std::vector<Case> cases = {
      {"{{base}}/users/7", "prod", {"shop.example", "/api/users/{id}"}},
      {"https://plain.example/health", "", {"plain.example", "/health"}},
      {"{{nobody}}/x", "prod", {}},
      {"{{base}}/x", "", {}},
      {"{{base}}/x", "gone", {}},
      // A secret in the host or in the path would show the mask.
      {"https://{{host}}/x", "prod", {}},
      {"{{base}}/keys/{{token}}", "prod", {}},
  };
  for (const Case& c : cases) {
    // The environment is passed beside the monitor, since AddressOn resolves for the one it is
    // given.
    EXPECT_EQ(book.AddressOn(Monitor(c.url, c.environment), c.environment), c.want) << c.url;
  }
}

TEST_F(AddressBookTest, ReadsAnEnvironmentOnceForManyMonitors) {
  AddressBook book(kCtx, environments_, collections_);
  EXPECT_TRUE(book.AddressOn(Monitor("{{base}}/a"), "prod").Resolved());
  // With the file gone, the next address can only come from what the book read the first time.
  ASSERT_TRUE(environments_.Delete(kCtx, apiclient::EnvironmentID("prod")));
  EXPECT_EQ(book.AddressOn(Monitor("{{base}}/b"), "prod"),
            (MonitorAddress{"shop.example", "/api/b"}));
  // A fresh book reads the files again.
  AddressBook fresh(kCtx, environments_, collections_);
  EXPECT_FALSE(fresh.AddressOn(Monitor("{{base}}/b"), "prod").Resolved());
}

TEST_F(AddressBookTest, AChainMonitorPointsAtItsFirstStepsHostOnly) {
  // The secret token is put in the path on purpose: as a request monitor's URL this would be
  // withheld whole, as a case above shows.
  const apiclient::Request login = SavedRequest("login", "{{base}}/login/{{token}}");
  const apiclient::Request cart = SavedRequest("cart", "https://cart.example/cart/1");
  // An id that was never saved stands for a step whose request was deleted.
  const apiclient::RequestID deleted(traffic::NewID().String());
  const chain::ID id = SavedChain({login.id, cart.id, deleted});

  vault::MonitorEntry monitor = Monitor("");
  // Clears the method that the helper set, so that the chain alone says what this monitor runs.
  monitor.request = {};
  monitor.chain = id;
  AddressBook book(kCtx, environments_, collections_);
  // The first step's path holds a secret, but a chain monitor shows no path.
  EXPECT_EQ(book.AddressOn(monitor, "prod"), (MonitorAddress{"shop.example", ""}));
  // A chain monitor answers with the request of its first step.
  EXPECT_EQ(book.RequestOf(monitor).id, login.id);

  const auto& view = book.Chain(id);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->value.name, "checkout");
  // The step without a request keeps its place and its id, with an empty URL, so the positions in
  // the view still match those in the chain.
  ASSERT_EQ(view->steps.size(), 3u);
  EXPECT_EQ(view->steps[1].url, "https://cart.example/cart/1");
  EXPECT_EQ(view->steps[2].id, deleted);
  EXPECT_TRUE(view->steps[2].url.empty());
  EXPECT_FALSE(view->sign_in);

  // The outline does show paths, unlike the address, so it is given a mask with the token's value
  // and must not let that value through.
  const uptime::ChainOutline outline = book.Outline(id, htmlreport::Mask({"t0ken"}));
  ASSERT_EQ(outline.steps.size(), 3u);
  ASSERT_FALSE(outline.steps[0].calls.empty());
  EXPECT_EQ(outline.steps[0].calls[0].path.find("t0ken"), std::string::npos);

  // A chain that does not exist gives an empty view, and a monitor pointing at it an unresolved
  // address and an empty request, instead of a failure.
  EXPECT_FALSE(book.Chain("no-such-chain"));
  monitor.chain = "no-such-chain";
  EXPECT_FALSE(book.AddressOn(monitor, "prod").Resolved());
  EXPECT_TRUE(book.RequestOf(monitor).url.empty());
}

// Runs a started MonitoringEngine over a workspace folder, so that making a monitor covers both
// the stored file and the engine's schedule.
class MadeFromTest : public ::testing::Test {
 protected:
  // The workspace is shared with the engine, so what the tests save through the helpers is what
  // the engine reads.
  void SetUp() override {
    workspace_ = std::make_shared<testing::FolderWorkspace>(dir_.path(), true);
    MonitoringDeps deps;
    deps.product = {.name = "Varnholt Dravo", .version = "1.2.3"};
    engine_ = std::make_unique<MonitoringEngine>(std::move(deps));
    engine_->Start(kCtx, workspace_);
  }
  // Stops the engine while the workspace and its folder still exist.
  void TearDown() override { engine_->Stop(); }

  vault::Collections& Collections() { return workspace_->Collections(); }
  apiclient::RequestID SavedRequest(std::string_view folder, std::string name) {
    apiclient::Request r =
        apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), std::move(name));
    r.method = "GET";
    r.url = "https://shop.example/" + r.name;
    auto saved = Collections().Save(kCtx, folder, r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return r.id;
  }
  // The saved chain "checkout" of one step.
  chain::Chain OneStepChain(const apiclient::RequestID& step) {
    chain::Chain c;
    c.id = traffic::NewID().String();
    c.name = "checkout";
    c.save_to = std::string(chain::kSaveToRun);
    chain::Step only;
    only.id = chain::StepID("s1");
    only.request = step;
    c.steps.push_back(std::move(only));
    EXPECT_TRUE(Collections().SaveChain(kCtx, "", c));
    return c;
  }
  // Reads the stored monitors and not the engine's states. A failed listing is recorded and gives
  // an empty list.
  std::vector<vault::MonitorEntry> Monitors() {
    auto listed = workspace_->Monitors().List(kCtx);
    EXPECT_TRUE(listed) << listed.error().Message();
    return listed ? *listed : std::vector<vault::MonitorEntry>{};
  }

  // The order matters: members are destroyed from the last to the first, so the engine goes before
  // its workspace and the folder goes last.
  dravo::testing::TempDir dir_;
  std::shared_ptr<testing::FolderWorkspace> workspace_;
  std::unique_ptr<MonitoringEngine> engine_;
};

TEST_F(MadeFromTest, ASavedRequestBecomesADraftedMonitorWithItsOwnRequestId) {
  const apiclient::RequestID id = SavedRequest("", "health");
  auto made = engine_->Catalogue().Making().FromCollection(kCtx, id, "");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->name, "health");
  // The draft's own defaults: a check each minute, one retry after 20 seconds and a single
  // assertion on the status range 200 to 299.
  EXPECT_EQ(made->interval_seconds, 60);
  EXPECT_EQ(made->retries, 1);
  EXPECT_EQ(made->retry_interval_seconds, 20);
  ASSERT_EQ(made->assertions.size(), 1u);
  EXPECT_EQ(made->assertions[0].value, "200-299");
  // The monitor holds a copy under a new id, so it does not share its identity with the saved
  // request.
  EXPECT_NE(made->request.id, id);
  EXPECT_EQ(made->request.url, "https://shop.example/health");
  // The test never starts or reloads the engine after saving, so the one state shows that making
  // the monitor did it.
  EXPECT_EQ(engine_->States().size(), 1u);  // the schedule was reloaded

  auto missing =
      engine_->Catalogue().Making().FromCollection(kCtx, apiclient::RequestID("nope"), "");
  EXPECT_FALSE(missing);
}

TEST_F(MadeFromTest, ACollectionFolderIsMirroredAndImportedAgainAsNewMonitors) {
  // Shop holds one request and its sub-folder Orders another, so an import has to descend to find
  // both.
  auto shop = Collections().CreateFolder(kCtx, "", "Shop");
  ASSERT_TRUE(shop) << shop.error().Message();
  auto orders = Collections().CreateFolder(kCtx, *shop, "Orders");
  ASSERT_TRUE(orders) << orders.error().Message();
  SavedRequest(*shop, "catalogue");
  SavedRequest(*orders, "list");
  auto empty = Collections().CreateFolder(kCtx, "", "Empty");
  ASSERT_TRUE(empty);

  // The second round makes two more monitors and does not update the first two, so the store holds
  // 2 and then 4.
  for (int round = 1; round <= 2; ++round) {
    auto imported = engine_->Catalogue().Making().FromCollectionFolder(kCtx, *shop);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(imported->created, 2);
    EXPECT_EQ(Monitors().size(), 2u * round);
  }
  std::set<std::string> ids;
  std::set<std::string> folders;
  for (const auto& monitor : Monitors()) {
    ids.insert(monitor.id.String());
    folders.insert(monitor.folder);
  }
  // Four different ids prove that nothing was overwritten, while two folders prove that the second
  // round did not create copies of them.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(folders.size(), 2u);  // the top folder and its sub-folder, reused

  // A folder without requests is not an error: the result names a folder and counts no monitors.
  auto none = engine_->Catalogue().Making().FromCollectionFolder(kCtx, *empty);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(none->created, 0);
  EXPECT_FALSE(none->folder.empty());

  auto unknown = engine_->Catalogue().Making().FromCollectionFolder(kCtx, "Shop/None");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(apiclient::kFolderNotFound));
}

TEST_F(MadeFromTest, AChainMonitorIsMadeOnlyForAChainThatCanRun) {
  const apiclient::RequestID step = SavedRequest("", "cart");
  const chain::Chain c = OneStepChain(step);
  auto made = engine_->Catalogue().Making().FromChain(kCtx, c.id, "");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->name, "checkout");
  EXPECT_EQ(made->chain, c.id);
  // A chain is drafted for every 300 seconds, against 60 for a single request; the retries are the
  // same.
  EXPECT_EQ(made->interval_seconds, 300);
  EXPECT_EQ(made->retries, 1);
  EXPECT_EQ(made->retry_interval_seconds, 20);

  // Differs from the working chain only in its id, its name and a step whose request was never
  // saved. The store accepts it, so the refusal has to come from FromChain.
  chain::Chain broken = c;
  broken.id = traffic::NewID().String();
  broken.name = "broken";
  broken.steps[0].request = apiclient::RequestID("deleted-request");
  ASSERT_TRUE(Collections().SaveChain(kCtx, "", broken));
  EXPECT_FALSE(engine_->Catalogue().Making().FromChain(kCtx, broken.id, ""));
  auto gone = engine_->Catalogue().Making().FromChain(kCtx, "no-such-chain", "");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(vault::kChainNotFound));
  // Only the first chain's monitor is there: neither refusal left a monitor behind.
  EXPECT_EQ(Monitors().size(), 1u);
}

TEST_F(MadeFromTest, LinksShowRequestMonitorsWithTheirAddressAndStatus) {
  auto saved = engine_->Catalogue().Making().FromCollection(kCtx, SavedRequest("", "health"), "");
  ASSERT_TRUE(saved) << saved.error().Message();
  // DraftFor only builds the entry. It is then saved straight into the store with an address of
  // its own, written with capitals and the default port, to check that links normalise it.
  vault::MonitorEntry paused = DraftFor(saved->request, "");
  paused.request.url = "https://Other.Example:443/orders/12";
  paused.paused = true;
  ASSERT_TRUE(workspace_->Monitors().Save(kCtx, "", paused));
  const apiclient::RequestID step = SavedRequest("", "cart");
  const chain::Chain c = OneStepChain(step);
  ASSERT_TRUE(engine_->Catalogue().Making().FromChain(kCtx, c.id, ""));

  auto links = engine_->Catalogue().Making().Links(kCtx);
  ASSERT_TRUE(links) << links.error().Message();
  ASSERT_EQ(links->size(), 2u);  // the chain monitor has none
  std::map<std::string, MonitorLink> by_id;
  // Indexed by monitor id, so the checks do not depend on the order of the links.
  for (const MonitorLink& link : *links) by_id[link.id] = link;
  EXPECT_EQ(by_id[saved->id.String()].status, "unknown");
  EXPECT_EQ(by_id[saved->id.String()].host, "shop.example");
  EXPECT_EQ(by_id[saved->id.String()].method, "GET");
  EXPECT_EQ(by_id[paused.id.String()].status, "paused");
  EXPECT_EQ(by_id[paused.id.String()].host, "other.example");
  EXPECT_EQ(by_id[paused.id.String()].path_template, "/orders/{id}");

  auto tree = engine_->Catalogue().Monitors().Addressed(kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  // All three monitors have an address here, the chain monitor included, but only that one has a
  // chain name. The key of its name also finds its address, which has the first step's host and no
  // path.
  EXPECT_EQ(tree->addresses.size(), 3u);
  ASSERT_EQ(tree->chain_names.size(), 1u);
  EXPECT_EQ(tree->chain_names.begin()->second, "checkout");
  EXPECT_EQ(tree->addresses[tree->chain_names.begin()->first],
            (MonitorAddress{"shop.example", ""}));
}

// The engine is never started and so has no workspace; each call must return an error instead of
// reaching for one.
TEST(MonitoringEngineSources, FailWithoutAnOpenWorkspace) {
  MonitoringEngine engine(MonitoringDeps{});
  EXPECT_FALSE(engine.Catalogue().Monitors().Addressed(kCtx));
  EXPECT_FALSE(engine.Catalogue().Making().PlanFromTraffic(
      kCtx, TrafficNode{.host = "h", .path = {}, .method = {}}));
  EXPECT_FALSE(engine.Catalogue().Making().Links(kCtx));
}

}  // namespace
}  // namespace dravo::app
