#include "domain/contract/hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::ShapeOf;

std::int64_t next_id = 1;

// A contract of the key learned from the body, formed after three responses.
Contract Learned(std::string host, std::string method, std::string path, std::string_view body,
                 int responses = 3, int status = 200) {
  Contract c;
  c.id = next_id++;
  c.key = Key{std::move(host), std::move(method), std::move(path), status};
  for (int n = 1; n <= responses; ++n) {
    c.Observe(
        Response{"x" + std::to_string(n), base::FromUnixMillis(1000 * n), "s", ShapeOf(body)});
  }
  return c;
}

TEST(HostsCovers, SelectsKeysByHostMethodAndTemplate) {
  Key key{"a.test", "GET", "/users/{id}", 200};
  struct Case {
    Node node;
    bool want;
  } cases[] = {
      {{"a.test", "", "", false}, true},
      {{"a.test", "/", "", false}, true},
      {{"b.test", "", "", false}, false},
      {{"A.test", "", "", false}, false},  // hosts are compared exactly
      {{"a.test", "users", "get", false}, true},
      {{"a.test", "/users/", "POST", false}, false},
      {{"a.test", "/use", "", false}, false},
      {{"a.test", "/users/{id}", "", true}, true},
      {{"a.test", "users", "", true}, false},
      {{"a.test", "/users/{id}/", "", false}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Covers(c.node, key), c.want) << c.node.host << " " << c.node.path_template;
  }
}

TEST(DiffShapes, FindsTypeNullPresenceAndOptionalDifferencesInKindOrder) {
  Shape here = ShapeOf(R"({"id":7,"name":"x","tag":"t","gone":1,"o":{"p":1}})");
  Shape there = ShapeOf(R"({"id":"7","name":null,"tag":"t","extra":true,"o":{"p":1}})");
  auto diffs = DiffShapes(here, there);
  ASSERT_EQ(diffs.size(), 4u);
  EXPECT_EQ(diffs[0], (HostDiff{"id", "type", kNumber, kString, "7", "\"7\"", true, true}));
  EXPECT_EQ(diffs[1].kind, "type");  // string against null alone differs in more than null
  EXPECT_EQ(diffs[1].there_example, "null");
  EXPECT_EQ(diffs[2], (HostDiff{"gone", "only-here", kNumber, {}, "1", "", true, false}));
  EXPECT_EQ(diffs[3], (HostDiff{"extra", "only-there", {}, kBoolean, "", "true", false, true}));

  auto nulls = DiffShapes(ShapeOf(R"([{"v":"s"}])"), ShapeOf(R"([{"v":"s"},{"v":null}])"));
  ASSERT_EQ(nulls.size(), 1u);
  EXPECT_EQ(nulls[0],
            (HostDiff{"[].v", "null", kString, kString | kNull, "\"s\"", "null", true, true}));

  // The same types with only one side optional.
  Shape a = Parse(R"([{"a":1,"b":2},{"a":1}])").value();
  Shape b = Parse(R"([{"a":1,"b":2}])").value();
  auto optional = DiffShapes(a, b);
  ASSERT_EQ(optional.size(), 1u);
  EXPECT_EQ(optional[0].kind, "optional");
  EXPECT_FALSE(optional[0].here_required);
  EXPECT_TRUE(optional[0].there_required);

  // A partial side says nothing about what it lacks.
  there.partial.body = true;
  for (const HostDiff& d : DiffShapes(here, there)) EXPECT_NE(d.kind, "only-here");
  EXPECT_TRUE(DiffShapes(here, here).empty());
}

TEST(Hosts, IndexesComparablePairsAndAnswersMarksPeersAndComparisons) {
  std::vector<Contract> contracts = {
      Learned("a.test", "GET", "/users/{id}", R"({"id":7,"name":"n"})"),
      Learned("b.test", "GET", "/users/{id}", R"({"id":"7","name":"n"})"),
      Learned("a.test", "GET", "/health", R"({"ok":true})"),
      Learned("b.test", "GET", "/health", R"({"ok":true})"),
      Learned("a.test", "GET", "/only-a", R"({"x":1})"),
      Learned("b.test", "GET", "/only-b", R"({"x":1})"),
      Learned("a.test", "GET", "/orders", R"({"x":1})"),
      Learned("b.test", "GET", "/orders", R"({"x":2})", 2),  // still forming
      Learned("c.test", "POST", "/x", R"({"x":1})"),
      Learned("", "GET", "/users/{id}", R"({"id":7})"),  // no host: never indexed
  };
  std::vector<std::int64_t> comparable = Comparable(contracts);
  std::vector<std::int64_t> want = {contracts[0].id, contracts[1].id, contracts[2].id,
                                    contracts[3].id};
  EXPECT_EQ(comparable, want);

  Hosts hosts = IndexHosts(contracts);
  Key users{"a.test", "GET", "/users/{id}", 200};
  auto diff = hosts.Diff(users, "b.test");
  ASSERT_TRUE(diff);
  ASSERT_EQ(diff->size(), 1u);
  EXPECT_EQ((*diff)[0].path, "id");
  EXPECT_EQ((*diff)[0].kind, "type");
  EXPECT_EQ(hosts.Diff(Key{"b.test", "GET", "/users/{id}", 200}, "a.test")->at(0).here, kString);
  EXPECT_FALSE(hosts.Diff(Key{"a.test", "GET", "/orders", 200}, "b.test"));
  EXPECT_TRUE(hosts.Diff(Key{"a.test", "GET", "/health", 200}, "b.test")->empty());
  EXPECT_FALSE(hosts.ContractOf(Key{"", "GET", "/users/{id}", 200}));
  EXPECT_EQ(hosts.Differing(users), std::vector<std::string>{"b.test"});

  std::vector<HostMark> marks = hosts.Marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].key, users);
  EXPECT_EQ(marks[1].key.host, "b.test");
  EXPECT_EQ(marks[1].others, std::vector<std::string>{"a.test"});

  std::vector<Peer> peers = hosts.Peers("a.test");
  std::vector<Peer> want_peers = {{"b.test", 3, 1}, {"c.test", 0, 0}};
  EXPECT_EQ(peers, want_peers);
  EXPECT_EQ(hosts.Peers("nowhere.test").size(), 3u);

  Comparison cmp = hosts.Compare("a.test", "b.test");
  auto templates = [](const std::vector<HostPair>& pairs) {
    std::vector<std::string> out;
    for (const HostPair& p : pairs) out.push_back(p.endpoint.path_template);
    return out;
  };
  EXPECT_EQ(templates(cmp.differ), std::vector<std::string>{"/users/{id}"});
  EXPECT_EQ(templates(cmp.same), std::vector<std::string>{"/health"});
  EXPECT_EQ(templates(cmp.forming), std::vector<std::string>{"/orders"});
  EXPECT_EQ(templates(cmp.only_here), std::vector<std::string>{"/only-a"});
  EXPECT_EQ(templates(cmp.only_there), std::vector<std::string>{"/only-b"});
  EXPECT_EQ(cmp.only_here[0].there, nullptr);
  EXPECT_EQ(cmp.only_there[0].here, nullptr);
  EXPECT_TRUE(cmp.same[0].diffs.empty());
  EXPECT_EQ(cmp.differ[0].diffs.size(), 1u);
  ASSERT_NE(cmp.differ[0].there, nullptr);
  EXPECT_EQ(cmp.differ[0].there->key.host, "b.test");

  Comparison unknown = hosts.Compare("a.test", "zzz");
  EXPECT_EQ(unknown.only_here.size(), 4u);
  EXPECT_TRUE(unknown.only_there.empty());
}

TEST(Hosts, ContractsWithoutBaselineAreIndexedButNotCompared) {
  Contract a = Learned("a.test", "GET", "/x", R"({"x":1})");
  Contract b = Learned("b.test", "GET", "/x", R"({"x":"1"})");
  b.fields.clear();  // as loaded without baseline fields
  Hosts hosts = IndexHosts({a, b});
  EXPECT_TRUE(hosts.ContractOf(b.key));
  EXPECT_FALSE(hosts.Diff(a.key, "b.test"));
  EXPECT_EQ(hosts.Compare("a.test", "b.test").forming.size(), 1u);
  EXPECT_EQ(hosts.Peers("a.test"), (std::vector<Peer>{{"b.test", 1, 0}}));
}

}  // namespace
}  // namespace dravo::contract
