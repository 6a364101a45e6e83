#include "platform/storage/vault/mock_servers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

const std::string kShop = "5c1d7a9e-0f1b-4a52-8c3d-9e8f7a6b5c4d";
const std::string kPay = "6d2e8b0f-1a2c-4b63-9d4e-0f9a8b7c6d5e";

std::string Shell(const fs::path& folder, const std::string& command) {
  return testing::Shell("cd " + testing::Quoted(folder) + " && " + command).first;
}

// A workspace folder under version control; `mock-servers` is the store's root.
class MockServersTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }

  fs::path Write(const std::string& name, const std::string& text) {
    return testing::TempFolder::Write(root_, name, text);
  }
  std::string Read(const std::string& name) { return testing::TempFolder::Read(root_ / name); }
  bool Exists(const std::string& name) { return fs::exists(fs::symlink_status(root_ / name)); }
  std::string Porcelain() {
    auto [out, ok] = testing::Git(workspace_, "status --porcelain --untracked-files=all");
    EXPECT_TRUE(ok) << out;
    return out;
  }
  void Commit() { ASSERT_TRUE(testing::CommitAll(workspace_)); }
  // Endpoint identifiers that occur in more than one file.
  std::string RepeatedIds() {
    return Shell(root_, "find . -name '*.endpoint.json' -exec jq -r .id {} + | sort | uniq -d");
  }
  std::unique_ptr<MockServers> Store(bool trusted) {
    auto store = std::make_unique<MockServers>(root_);
    store->RepairCopiesWhen(
        [trusted] { return trusted; },
        [](const fs::path& p, const l10n::Error& e) { ADD_FAILURE() << p << ": " << e.Message(); });
    return store;
  }
  static std::string Manifest(const std::string& id, const std::string& name, int port = 9091) {
    return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"port\":" + std::to_string(port) +
           "}";
  }
  static std::string EndpointFile(const std::string& id, const std::string& name,
                                  const std::string& extra = "") {
    return "{\"id\":\"" + id + "\",\"name\":\"" + name +
           "\",\"enabled\":true,\"match\":{\"path\":\"/" + name +
           "\"},\"response\":{\"status\":200" + extra + "}}";
  }
  static mocks::Endpoint Endpoint(const std::string& id, const std::string& name,
                                  const std::string& folder = "") {
    mocks::Endpoint endpoint = mocks::NewEndpoint(id);
    endpoint.name = name;
    endpoint.match.path = "/" + id;
    endpoint.folder = folder;
    return endpoint;
  }
  static std::vector<std::string> Names(const mocks::Server& server) {
    std::vector<std::string> out;
    for (const auto& e : server.endpoints) out.push_back(e.folder + ":" + e.name);
    return out;
  }
  static std::vector<std::string> Messages(const MockServers::Listing& listing) {
    std::vector<std::string> out;
    for (const auto& p : listing.problems) out.push_back(p.message);
    return out;
  }

  base::Context ctx_;
  testing::TempFolder temp_{"dravo-mock-servers"};
  fs::path workspace_ = temp_.path();
  fs::path root_ = workspace_ / "mock-servers";
};

TEST_F(MockServersTest, ServerWithNestedFoldersReadsBackEqualAndUnchangedAfterSaving) {
  auto store = Store(true);
  ASSERT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 9091));
  ASSERT_TRUE(store->DescribeServer(ctx_, kShop, "  Orders and carts  "));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e1", "zeta", "b"), ReplaceBody("{}")));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e2", "Beta", "a/c"), ReplaceBody("[1]")));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e3", "alpha", "a/c")));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e4", "top")));
  ASSERT_TRUE(store->CreateFolder(ctx_, kShop, "", "empty"));
  EXPECT_EQ(Read("Shop/server.json"),
            "{\n  \"id\": \"" + kShop +
                "\",\n  \"name\": \"Shop\",\n  \"description\": \"Orders and carts\",\n"
                "  \"port\": 9091\n}\n");
  EXPECT_TRUE(Exists("Shop/a/c/Beta.endpoint.json"));
  EXPECT_TRUE(Exists("Shop/a/c/Beta.body.json"));
  EXPECT_TRUE(Exists("Shop/b/zeta.endpoint.json"));

  auto listed = store->ListWithProblems(ctx_);
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->servers.size(), 1u);
  EXPECT_TRUE(listed->problems.empty());
  const mocks::Server before = listed->servers[0];
  EXPECT_EQ(before.description, "Orders and carts");
  EXPECT_EQ(Names(before), (std::vector<std::string>{":top", "a/c:alpha", "a/c:Beta", "b:zeta"}));
  EXPECT_EQ(before.folders, (std::vector<std::string>{"a", "a/c", "b", "empty"}));
  EXPECT_EQ(before.endpoints[2].response.body_file, (root_ / "Shop/a/c/Beta.body.json").string());

  Commit();
  // Saving what was read changes no byte.
  auto saved = store->SaveServer(ctx_, kShop, "Shop", 9091);
  ASSERT_TRUE(saved) << saved.error().Message();
  for (const auto& endpoint : before.endpoints) {
    saved = store->SaveEndpoint(ctx_, kShop, endpoint);
    ASSERT_TRUE(saved) << endpoint.name << ": " << saved.error().Message();
  }
  EXPECT_EQ(*saved, before);
  EXPECT_EQ(Porcelain(), "");
  auto fresh = Store(true)->Get(ctx_, kShop);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, before);
}

TEST_F(MockServersTest, UnusableFilesBecomeProblemsOfTheirOwn) {
  Write("Loose/readme.txt", "not a server");
  Write("Empty/server.json", "");
  Write("Zero/server.json", Manifest("zero", "Zero", 0));
  Write("Shop/server.json", Manifest(kShop, "Shop"));
  Write("Shop/broken.endpoint.json", "{\"id\": ");
  Write("Shop/noid.endpoint.json", EndpointFile("", "noid"));
  // Long descriptions are cut, informational statuses served as 200.
  Write("Shop/long.endpoint.json",
        "{\"id\":\"e-long\",\"name\":\"long\",\"description\":\"" + std::string(2500, 'd') +
            "\",\"enabled\":true,\"match\":{\"path\":\"/x\"},\"response\":{\"status\":103}}");
  // A body file name the reader won't take: served without a body, and said.
  Write("Shop/nobody.endpoint.json",
        EndpointFile("e-nobody", "nobody", ",\"bodyFile\":\"../x.body.json\""));
  Write("Shop/.hidden/x.endpoint.json", EndpointFile("e-hidden", "hidden"));
  Write("Shop/.x.endpoint.json", EndpointFile("e-dot", "dot"));
  // Links lead nowhere: neither a linked server nor a linked folder inside one is read, and both
  // are reported.
  testing::TempFolder outside("dravo-outside");
  testing::TempFolder::Write(outside.path(), "Far/server.json", Manifest(kPay, "Far"));
  testing::TempFolder::Write(outside.path(), "Far/far.endpoint.json", EndpointFile("e-far", "far"));
  fs::create_symlink(outside.path() / "Far", root_ / "Far");
  fs::create_symlink(outside.path() / "Far", root_ / "Shop" / "linked");

  auto store = Store(true);
  std::vector<std::pair<fs::path, int>> lifted;
  store->ReportLiftedStatus([&](const fs::path& p, int status) { lifted.emplace_back(p, status); });
  auto listed = store->ListWithProblems(ctx_);
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->servers.size(), 1u);
  const mocks::Server& shop = listed->servers[0];
  ASSERT_EQ(shop.endpoints.size(), 2u);
  EXPECT_EQ(shop.endpoints[0].description.size(), 2000u);
  EXPECT_EQ(shop.endpoints[0].response.status, 200);
  EXPECT_EQ(shop.endpoints[1].name, "nobody");
  EXPECT_EQ(shop.endpoints[1].response.body_file, "");
  EXPECT_TRUE(shop.folders.empty());
  std::vector<std::string> paths;
  for (const auto& p : listed->problems)
    paths.push_back(fs::path(p.path).lexically_relative(root_));
  EXPECT_EQ(paths,
            (std::vector<std::string>{"Empty/server.json", "Far", "Shop/broken.endpoint.json",
                                      "Shop/linked", "Shop/nobody.endpoint.json",
                                      "Shop/noid.endpoint.json", "Zero/server.json"}));
  EXPECT_EQ(Messages(*listed),
            (std::vector<std::string>{
                "mock server skipped: the file is empty",
                "mock server skipped: a symbolic link instead of a folder",
                "endpoint skipped: JSON ends too early: closing brackets or quotes are missing",
                "folder skipped: a symbolic link instead of a folder",
                "body file “../x.body.json” isn’t allowed: expected the name of a file next to the "
                "rule file",
                "endpoint skipped: the file has no id field",
                "mock server skipped: " + mocks::kPortInvalid.Message()}));
  for (const auto& p : listed->problems) EXPECT_FALSE(p.blocking);
  ASSERT_TRUE(store->List(ctx_));
  EXPECT_EQ(lifted,
            (std::vector<std::pair<fs::path, int>>{{root_ / "Shop/long.endpoint.json", 103}}));

  auto zero = store->Get(ctx_, "zero");
  ASSERT_FALSE(zero);
  EXPECT_TRUE(zero.error().Is(mocks::kPortInvalid));
  EXPECT_TRUE(store->Get(ctx_, kPay).error().Is(mocks::kServerNotFound));
}

TEST_F(MockServersTest, HandCopiedServerGetsIdentifiersOfItsOwnOnlyWhenTrusted) {
  Write("Shop/server.json", Manifest(kShop, "Shop"));
  Write("Shop/orders.endpoint.json", EndpointFile("e-orders", "orders"));
  Write("Shop/api/carts.endpoint.json", EndpointFile("e-carts", "carts"));
  ASSERT_EQ(Shell(root_, "cp -r Shop 'Shop copy'"), "");
  Commit();

  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    auto listed = Store(trusted)->ListWithProblems(ctx_);
    ASSERT_TRUE(listed) << listed.error().Message();
    ASSERT_EQ(listed->servers.size(), 2u);
    const mocks::Server& original = listed->servers[0];
    const mocks::Server& copy = listed->servers[1];
    EXPECT_EQ(original.id, kShop);
    EXPECT_NE(copy.id, kShop);
    std::set<std::string> ids;
    for (const auto* server : {&original, &copy}) {
      for (const auto& e : server->endpoints) EXPECT_TRUE(ids.insert(e.id).second) << e.id;
    }
    std::vector<std::string> repairs;
    for (const auto& p : listed->problems) {
      repairs.push_back(fs::path(p.path).lexically_relative(root_).string() + ": " + p.message);
    }
    EXPECT_EQ(repairs, (std::vector<std::string>{
                           "Shop copy/api/carts.endpoint.json: the same id as in "
                           "“Shop/api/carts.endpoint.json”: this copy got a new id",
                           "Shop copy/orders.endpoint.json: the same id as in "
                           "“Shop/orders.endpoint.json”: this copy got a new id",
                           "Shop copy/server.json: the same id as in “Shop/server.json”: this "
                           "copy got a new id"}));
    if (!trusted) {
      EXPECT_EQ(Porcelain(), "");
      EXPECT_NE(RepeatedIds(), "");
      continue;
    }
    EXPECT_EQ(RepeatedIds(), "");
    EXPECT_EQ(Shell(root_, "jq -r .id 'Shop copy/server.json'"), copy.id + "\n");
    EXPECT_EQ(Porcelain(),
              " M \"mock-servers/Shop copy/api/carts.endpoint.json\"\n"
              " M \"mock-servers/Shop copy/orders.endpoint.json\"\n"
              " M \"mock-servers/Shop copy/server.json\"\n");
  }
}

TEST_F(MockServersTest, OlderOneFileServerConvertsOnlyInATrustedWorkspace) {
  Write("shop.server.json",
        "{\"id\":\"" + kShop +
            "\",\"name\":\"Shop\",\"port\":9092,\"endpoints\":["
            "{\"id\":\"e-orders\",\"name\":\"Orders\",\"enabled\":true,\"match\":{\"path\":"
            "\"/orders\"},\"response\":{\"status\":200,\"body\":\"[1,2]\",\"headers\":[{\"name\":"
            "\"Content-Type\",\"value\":\"application/json\"}]}},"
            "{\"id\":\"e-carts\",\"name\":\"Carts\",\"enabled\":true,\"match\":{\"path\":"
            "\"/carts\"},\"response\":{\"status\":204,\"bodyFile\":\"carts.body.json\"}},"
            "{\"name\":\"no id\"}, 7]}");
  Commit();
  // What the older file holds and the server leaves out is said, at the file serving it.
  const std::vector<std::string> dropped{
      "endpoint “Carts”: body file “carts.body.json” dropped: an older server file keeps bodies "
      "inline",
      "endpoint 3 skipped: the endpoint has no id",
      "endpoint 4 skipped: a JSON object is expected"};

  // Served from memory, nothing written.
  auto untrusted = Store(false);
  auto listed = untrusted->ListWithProblems(ctx_);
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->servers.size(), 1u);
  EXPECT_EQ(Names(listed->servers[0]), (std::vector<std::string>{":Carts", ":Orders"}));
  const std::string body = listed->servers[0].endpoints[1].response.body_file;
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(testing::TempFolder::Read(body), "[1,2]");
  EXPECT_EQ(Messages(*listed), dropped);
  for (const auto& p : listed->problems) EXPECT_EQ(p.path, (root_ / "shop.server.json").string());
  EXPECT_EQ(Porcelain(), "");
  auto got = untrusted->Get(ctx_, kShop);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->port, 9092);
  EXPECT_EQ(Porcelain(), "");

  // Converted on listing once trusted, and only once: an older file that can't be removed takes
  // its new folder back with it.
  ASSERT_TRUE(testing::Immutable(root_ / "shop.server.json", true)) << "no immutable flag here";
  listed = Store(true)->ListWithProblems(ctx_);
  testing::Immutable(root_ / "shop.server.json", false);
  ASSERT_TRUE(listed);
  EXPECT_EQ(Shell(root_, "ls -A"), "shop.server.json\n");
  listed = Store(true)->ListWithProblems(ctx_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->servers.size(), 1u);
  EXPECT_FALSE(Exists("shop.server.json"));
  EXPECT_EQ(Shell(root_, "find . | sort"),
            ".\n./Shop\n./Shop/Carts.endpoint.json\n./Shop/Orders.body.json\n"
            "./Shop/Orders.endpoint.json\n./Shop/server.json\n");
  EXPECT_EQ(Read("Shop/Orders.body.json"), "[1,2]");
  // No description: the key is left out.
  EXPECT_EQ(Read("Shop/server.json"),
            "{\n  \"id\": \"" + kShop + "\",\n  \"name\": \"Shop\",\n  \"port\": 9092\n}\n");
  EXPECT_EQ(listed->servers[0].endpoints[1].response.body_file,
            (root_ / "Shop/Orders.body.json").string());
  EXPECT_EQ(Messages(*listed), dropped);
  for (const auto& p : listed->problems) EXPECT_EQ(p.path, (root_ / "Shop/server.json").string());
}

TEST_F(MockServersTest, ListingAnUntrustedWorkspaceMakesNoFolder) {
  auto listed = Store(false)->ListWithProblems(ctx_);
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_TRUE(listed->servers.empty());
  EXPECT_FALSE(fs::exists(root_));
  ASSERT_TRUE(Store(true)->List(ctx_));
  EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(MockServersTest, EditingAnOlderServerInAnUntrustedWorkspaceConvertsIt) {
  Write("shop.server.json", "{\"id\":\"" + kShop + "\",\"name\":\"Shop\",\"port\":9092}");
  auto store = Store(false);
  ASSERT_TRUE(store->List(ctx_));
  auto saved = store->SaveEndpoint(ctx_, kShop, Endpoint("e1", "first"));
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(Names(*saved), (std::vector<std::string>{":first"}));
  EXPECT_FALSE(Exists("shop.server.json"));
  EXPECT_TRUE(Exists("Shop/first.endpoint.json"));
  ASSERT_EQ(store->List(ctx_)->size(), 1u);
}

TEST_F(MockServersTest, ServerFoldersFollowTheirNames) {
  auto store = Store(true);
  struct Case {
    std::string id, name, folder;
  } cases[] = {
      {kShop, "Shop", "Shop"},  {kShop, "shop", "shop"},  // letter case only: renamed in place
      {kPay, "shop", "shop 2"}, {"id-3", "../x", "x"},
      {"id-4", "con", "con_"},  {"id-5", "a/../../b", "a-..-..-b"},
  };
  for (const auto& c : cases) {
    auto saved = store->SaveServer(ctx_, c.id, c.name, 9091);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().Message();
    EXPECT_TRUE(Exists(c.folder + "/server.json")) << c.name;
  }
  EXPECT_FALSE(Exists("Shop"));
  EXPECT_EQ(Shell(workspace_, "ls -A"), "mock-servers\n");
  EXPECT_EQ(Shell(root_, "ls -A"), "a-..-..-b\ncon_\nshop\nshop 2\nx\n");

  ASSERT_TRUE(store->DescribeServer(ctx_, kShop, "kept"));
  ASSERT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 9095));
  EXPECT_EQ(Store(true)->Get(ctx_, kShop)->description, "kept");
  auto long_text = store->DescribeServer(ctx_, kShop, std::string(2001, 'x'));
  ASSERT_FALSE(long_text);
  EXPECT_TRUE(long_text.error().Is(mocks::kDescriptionLong));
  EXPECT_TRUE(store->SaveServer(ctx_, kShop, " ", 1).error().Is(mocks::kServerNameEmpty));
  EXPECT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 0).error().Is(mocks::kPortInvalid));

  ASSERT_TRUE(store->Delete(ctx_, kPay));
  EXPECT_FALSE(Exists("shop 2"));
  EXPECT_TRUE(store->Delete(ctx_, kPay).error().Is(mocks::kServerNotFound));
}

TEST_F(MockServersTest, SavingAServerWhoseManifestNoLongerReadsFailsAndKeepsIt) {
  struct Case {
    std::string label, manifest;
  } cases[] = {
      {"a member of the wrong type", "{\"id\":\"" + kShop +
                                         "\",\"name\":\"Shop\",\"description\":5,\"port\":9091,"
                                         "\"note\":\"the description\"}"},
      {"broken JSON", "{\"id\":\"" + kShop + "\",\"name\":\"Shop\",\"description\":\"keep me\","},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root_);
    auto store = Store(true);
    ASSERT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 9091));
    ASSERT_TRUE(store->DescribeServer(ctx_, kShop, "keep me"));
    Write("Shop/server.json", c.manifest);
    // Once straight away, once after a listing has seen the damage.
    for (int round = 0; round < 2; ++round) {
      auto saved = store->SaveServer(ctx_, kShop, "Shop renamed", 9093);
      ASSERT_FALSE(saved);
      EXPECT_TRUE(saved.error().Message().starts_with("couldn’t read server.json: "))
          << saved.error().Message();
      EXPECT_EQ(Read("Shop/server.json"), c.manifest);
      EXPECT_EQ(Shell(root_, "ls -A"), "Shop\n");
      ASSERT_TRUE(store->List(ctx_));
    }
  }
}

TEST_F(MockServersTest, EndpointsAndFoldersStayInsideTheirServer) {
  auto store = Store(true);
  ASSERT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 9091));
  ASSERT_TRUE(store->SaveServer(ctx_, kPay, "Pay", 9092));
  testing::TempFolder outside("dravo-outside");
  fs::create_symlink(outside.path(), root_ / "Shop" / "link");

  struct Refused {
    std::string folder;
  } refused[] = {{"../Pay"}, {"a/../../x"}, {"/../x"}, {"link/x"},     {"link"},
                 {".git"},   {"a/.x"},      {"con/x"}, {"a\\LPT1.txt"}};
  for (const auto& r : refused) {
    auto saved = store->SaveEndpoint(ctx_, kShop, Endpoint("e-out", "out", r.folder));
    ASSERT_FALSE(saved) << r.folder;
    EXPECT_TRUE(saved.error().Is(mocks::kOutsideServer))
        << r.folder << ": " << saved.error().Message();
  }
  EXPECT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("", "x")).error().Is(kEndpointNoId));
  EXPECT_TRUE(
      store->SaveEndpoint(ctx_, "nope", Endpoint("e", "x")).error().Is(mocks::kServerNotFound));

  // New folders are made on the way; a changed folder moves the file and its body.
  ASSERT_TRUE(
      store->SaveEndpoint(ctx_, kShop, Endpoint("e1", "Orders", "new/sub"), ReplaceBody("{}")));
  mocks::Endpoint moved = Endpoint("e1", "Orders", "/ other ");
  auto saved = store->SaveEndpoint(ctx_, kShop, moved);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_TRUE(Exists("Shop/other/Orders.endpoint.json"));
  EXPECT_TRUE(Exists("Shop/other/Orders.body.json"));
  EXPECT_FALSE(Exists("Shop/new/sub/Orders.endpoint.json"));
  EXPECT_TRUE(Exists("Shop/new/sub"));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e2", "orders?", "other")));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e3", "orders*", "other")));
  EXPECT_TRUE(Exists("Shop/other/orders.endpoint.json"));
  EXPECT_TRUE(Exists("Shop/other/orders 2.endpoint.json"));

  EXPECT_TRUE(store->DeleteEndpoint(ctx_, kShop, "e-none").error().Is(mocks::kEndpointNotFound));
  EXPECT_TRUE(store->DeleteEndpoint(ctx_, kPay, "e1").error().Is(mocks::kEndpointNotFound));
  auto left = store->DeleteEndpoint(ctx_, kShop, "e3");
  ASSERT_TRUE(left);
  EXPECT_EQ(Names(*left), (std::vector<std::string>{"other:Orders", "other:orders?"}));
  EXPECT_FALSE(Exists("Shop/other/orders 2.endpoint.json"));
  // Nothing was written through the link.
  EXPECT_EQ(Shell(outside.path(), "find . -mindepth 1"), "");
}

TEST_F(MockServersTest, EndpointFolderOperations) {
  auto store = Store(true);
  ASSERT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 9091));
  ASSERT_TRUE(store->SaveServer(ctx_, kPay, "Pay", 9092));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e1", "one", "a/b")));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kPay, Endpoint("e2", "two", "a")));

  auto ensured = store->EnsureFolder(ctx_, kShop, "a", "b");
  ASSERT_TRUE(ensured);
  EXPECT_EQ(*ensured, "a/b");
  EXPECT_EQ(*store->EnsureFolder(ctx_, kShop, "x", "../y"), "x/y");
  EXPECT_TRUE(store->EnsureFolder(ctx_, kShop, "../Pay", "z").error().Is(mocks::kOutsideServer));

  struct Case {
    std::string label;
    std::function<l10n::Result<mocks::Server>()> run;
    const l10n::Error* error;  // null: succeeds
  } cases[] = {
      {"create existing", [&] { return store->CreateFolder(ctx_, kShop, "a", "b"); },
       &mocks::kFolderExists},
      {"create nameless", [&] { return store->CreateFolder(ctx_, kShop, "", " "); },
       &mocks::kFolderNameEmpty},
      {"create", [&] { return store->CreateFolder(ctx_, kShop, "", "Carts"); }, nullptr},
      {"rename root", [&] { return store->RenameFolder(ctx_, kShop, "", "r"); },
       &mocks::kOutsideServer},
      {"delete root", [&] { return store->DeleteFolder(ctx_, kShop, ""); }, &mocks::kOutsideServer},
      {"rename missing", [&] { return store->RenameFolder(ctx_, kShop, "none", "r"); },
       &mocks::kFolderNotFound},
      {"rename onto another", [&] { return store->RenameFolder(ctx_, kShop, "Carts", "a"); },
       &mocks::kFolderExists},
      {"rename letter case", [&] { return store->RenameFolder(ctx_, kShop, "Carts", "carts"); },
       nullptr},
      {"move into itself", [&] { return store->MoveFolder(ctx_, kShop, "a", "a/b"); },
       &mocks::kFolderIntoSelf},
      {"move to where it is", [&] { return store->MoveFolder(ctx_, kShop, "a", ""); }, nullptr},
      {"move", [&] { return store->MoveFolder(ctx_, kShop, "a/b", "carts"); }, nullptr},
      {"delete", [&] { return store->DeleteFolder(ctx_, kShop, "x"); }, nullptr},
  };
  for (const auto& c : cases) {
    auto result = c.run();
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.label << ": " << result.error().Message();
    } else {
      ASSERT_FALSE(result) << c.label;
      EXPECT_TRUE(result.error().Is(*c.error)) << c.label << ": " << result.error().Message();
    }
  }
  auto shop = Store(true)->Get(ctx_, kShop);
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->folders, (std::vector<std::string>{"a", "carts", "carts/b"}));
  EXPECT_EQ(Names(*shop), (std::vector<std::string>{"carts/b:one"}));
  EXPECT_EQ(RepeatedIds(), "");

  // A save into the moved folder finds the moved file, and identifiers stay unique.
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e1", "one", "")));
  EXPECT_FALSE(Exists("Shop/carts/b/one.endpoint.json"));
  ASSERT_TRUE(store->DeleteFolder(ctx_, kPay, "a"));
  EXPECT_EQ(Names(*Store(true)->Get(ctx_, kPay)), std::vector<std::string>{});
  EXPECT_EQ(RepeatedIds(), "");
}

TEST_F(MockServersTest, DuplicatesAreCopiesInFoldersOfTheirOwn) {
  auto store = Store(true);
  ASSERT_TRUE(store->SaveServer(ctx_, kShop, "Shop", 9091));
  ASSERT_TRUE(store->DescribeServer(ctx_, kShop, "shop things"));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e1", "one", "a"), ReplaceBody("body")));
  ASSERT_TRUE(store->SaveEndpoint(ctx_, kShop, Endpoint("e2", "two")));
  int next = 0;
  auto ids = [&] { return "fresh-" + std::to_string(++next); };
  for (const auto& [id, folder] : {std::pair{kPay, "Copy of Shop"}, {"third", "Copy of Shop 2"}}) {
    auto copy = store->Duplicate(ctx_, kShop, id, 9100, ids);
    ASSERT_TRUE(copy) << copy.error().Message();
    EXPECT_EQ(copy->name, "Copy of Shop");
    EXPECT_EQ(copy->description, "shop things");
    EXPECT_EQ(copy->port, 9100);
    EXPECT_EQ(Read(std::string(folder) + "/a/one.body.json"), "body");
  }
  auto listed = store->ListWithProblems(ctx_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->servers.size(), 3u);
  EXPECT_TRUE(listed->problems.empty());
  EXPECT_EQ(RepeatedIds(), "");
  EXPECT_EQ(next, 4);
  EXPECT_TRUE(store->Duplicate(ctx_, "nope", "x", 9100, ids).error().Is(mocks::kServerNotFound));
}

}  // namespace
}  // namespace dravo::vault
