#include "domain/mocks/server.h"

#include <gtest/gtest.h>

#include "domain/mocks/limits.h"
#include "l10n/lang.h"

namespace dravo::mocks {
namespace {

Endpoint Make(std::string id, std::string name, std::string path, std::string folder = "",
              std::vector<Condition> conditions = {}) {
  Endpoint endpoint;
  static_cast<Rule&>(endpoint) = New(std::move(id), std::move(name));
  endpoint.match.path = std::move(path);
  endpoint.match.conditions = std::move(conditions);
  endpoint.folder = std::move(folder);
  return endpoint;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
};

TEST_F(ServerTest, NewServerAndEndpoint) {
  Server server = NewServer("s", "Orders", 9091);
  EXPECT_TRUE(server.endpoints.empty());
  EXPECT_TRUE(server.Validate());
  Endpoint endpoint = NewEndpoint("e");
  EXPECT_EQ(endpoint.name, "New endpoint");
  EXPECT_EQ(endpoint.match.path, "/");
  EXPECT_TRUE(endpoint.enabled);
  EXPECT_EQ(endpoint.response.ContentType(), "application/json");
}

TEST_F(ServerTest, EndpointsLoseHostsAndRespondToAnyHost) {
  Endpoint endpoint = Make("e", "E", "/users", " /a/b/ ");
  endpoint.match.host = "api.example.com";
  Endpoint normal = endpoint.Normalize();
  EXPECT_EQ(normal.match.host, "");
  EXPECT_EQ(normal.folder, "a/b");
  Server server = NewServer("s", "S", 9091);
  server.endpoints = {normal};
  Request request{"GET", "anything.test:1234", "/users", {}, "", {}};
  ASSERT_TRUE(server.Respond(request));
  EXPECT_EQ(server.Respond(request)->id, "e");
}

TEST_F(ServerTest, ValidationOrderAndPrefixes) {
  Server server = NewServer("s", "S", 9091);
  server.endpoints = {Make("1", "One", "/1"), Make("2", "Two", "/2"), Make("3", "Three", "/3"),
                      Make("4", "Four", "/4"), Make("2", "Five", "bad")};
  EXPECT_TRUE(server.Validate().error().Is(kEndpointTwice));
  server.endpoints[0].response.status = 700;
  auto first = server.Validate();
  EXPECT_EQ(first.error().Message(),
            "endpoint “One”: status code must be a number from 200 to 599");
  EXPECT_TRUE(first.error().Is(kStatusInvalid));

  server.endpoints = {Make("1", " ", "/")};
  auto nameless = server.Validate();
  EXPECT_TRUE(nameless.error().Is(kEndpointNameEmpty));
  EXPECT_EQ(nameless.error().Message(), "endpoint “ ”: endpoint has no name");
  EXPECT_TRUE(Make("1", std::string(129, 'x'), "/").Validate().error().Is(kEndpointNameLong));

  for (int port : {0, 65536}) {
    Server bad = NewServer("s", "S", port);
    auto valid = bad.Validate();
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().Message(), "port must be a number from 1 to 65535");
  }
  EXPECT_TRUE(NewServer("s", " ", 1).Validate().error().Is(kServerNameEmpty));
  EXPECT_TRUE(NewServer("s", std::string(129, 's'), 1).Validate().error().Is(kServerNameLong));
  Server described = NewServer("s", "S", 65535);
  described.description = std::string(2001, 'd');
  EXPECT_TRUE(described.Validate().error().Is(kDescriptionLong));
  EXPECT_EQ(base::utf8::Count(ClampDescription(std::string(3000, 'd'))), 2000u);
  EXPECT_TRUE(ValidateFolderName("  ").error().Is(kFolderNameEmpty));
  EXPECT_TRUE(ValidateFolderName(std::string(129, 'f')).error().Is(kFolderNameLong));
  EXPECT_TRUE(ValidateFolderName("Users"));
}

TEST_F(ServerTest, FoldersAndLookups) {
  Server server = NewServer("s", "S", 9091);
  server.endpoints = {Make("top", "T", "/"), Make("a", "A", "/a", "a"),
                      Make("ab", "AB", "/ab", "a/b"), Make("x", "X", "/x", "ab")};
  auto ids = [](const std::vector<Endpoint>& endpoints) {
    std::vector<std::string> out;
    for (const auto& e : endpoints) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids(server.EndpointsIn("/")), (std::vector<std::string>{"top", "a", "ab", "x"}));
  EXPECT_EQ(ids(server.EndpointsIn("")), ids(server.endpoints));
  EXPECT_EQ(ids(server.EndpointsIn("/a/")), (std::vector<std::string>{"a", "ab"}));
  EXPECT_EQ(ids(server.EndpointsIn("a/b")), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(server.Endpoint("ab")->name, "AB");
  EXPECT_FALSE(server.Endpoint("nope"));
}

TEST_F(ServerTest, MissExplanationsNameTheVariantsAndWhatCame) {
  Server server = NewServer("s", "S", 9091);
  server.endpoints = {
      Make("plain", "Plain", "/other"),
      Make("v1", "By kind", "/orders", "", {{"query", "kind", "a"}, {"body", "id", "7"}}),
      Make("off", "Off", "/orders", "", {{"query", "x", "1"}}),
      Make("v2", "By tag", "/orders", "", {{"query", "kind", "b"}, {"body", "missing", "1"}}),
  };
  server.endpoints[2].enabled = false;
  std::string long_value(1100, 'v');
  Request request{"POST", "h", "/orders", {{"kind", {}}}, "application/json", {}};
  for (int i = 0; i < 20; ++i) request.query["kind"].push_back(std::to_string(i));
  request.query["kind"][0] = long_value;
  int reads = 0;
  request.body = [&] {
    ++reads;
    return std::string(R"({"id":8})");
  };
  ASSERT_FALSE(server.Respond(request));
  auto miss = server.Unmatched(request);
  ASSERT_TRUE(miss);
  ASSERT_EQ(miss->variants.size(), 2u);
  EXPECT_EQ(miss->variants[0].id, "v1");
  EXPECT_EQ(miss->variants[1].id, "v2");
  ASSERT_EQ(miss->received.size(), 3u);
  EXPECT_EQ(miss->received[0].source, "query");
  EXPECT_EQ(miss->received[0].name, "kind");
  ASSERT_EQ(miss->received[0].values.size(), kMaxReceivedValues);
  EXPECT_EQ(miss->received[0].values[0], std::string(1024, 'v') + "…");
  EXPECT_EQ(miss->received[0].values[15], "15");
  EXPECT_EQ(miss->received[1], (ReceivedField{"body", "id", {"8"}}));
  EXPECT_EQ(miss->received[2], (ReceivedField{"body", "missing", {}}));
  EXPECT_EQ(reads, 1);  // no query condition held in Respond, so only the explanation read it

  Request elsewhere{"GET", "", "/nowhere", {}, "", {}};
  EXPECT_FALSE(server.Unmatched(elsewhere));
  server.endpoints = {server.endpoints[2]};  // only a disabled endpoint with conditions
  EXPECT_FALSE(server.Unmatched(request));
}

TEST_F(ServerTest, CheckPortIsAWorkspaceCheck) {
  std::vector<Server> servers = {NewServer("a", "Alpha", 9091), NewServer("b", "Beta", 9092)};
  ReservedPorts reserved = {{9090, "the proxy"}};
  EXPECT_TRUE(CheckPort(servers, reserved, servers[0]));
  EXPECT_TRUE(CheckPort(servers, reserved, NewServer("c", "Gamma", 9093)));

  auto taken = CheckPort(servers, reserved, NewServer("c", "Gamma", 9092));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Message(), "port 9092 is already in use: mock server “Beta”");
  ASSERT_TRUE(taken.error().Find<PortConflictError>());
  EXPECT_EQ(taken.error().Find<PortConflictError>()->port, 9092);

  auto proxy = CheckPort(servers, reserved, NewServer("a", "Alpha", 9090));
  ASSERT_FALSE(proxy);
  EXPECT_EQ(proxy.error().Message(), "port 9090 is already in use: the proxy");
  l10n::Set("ru");
  EXPECT_EQ(taken.error().Message(), "порт 9092 уже занят: мок-сервер «Beta»");
}

TEST_F(ServerTest, FreePortStartsAt9091) {
  std::vector<Server> servers = {NewServer("a", "A", 9091), NewServer("b", "B", 9092)};
  EXPECT_EQ(FreePort(servers, {}), 9093);
  EXPECT_EQ(FreePort(servers, {{9093, "proxy"}}), 9094);
  EXPECT_EQ(FreePort({}, {}), 9091);
  std::vector<Server> every;
  for (int port = 9091; port <= 65535; ++port) every.push_back(NewServer("s", "S", port));
  auto none = FreePort(every, {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kPortsExhausted));
  every.pop_back();
  EXPECT_EQ(FreePort(every, {}), 65535);
  EXPECT_FALSE(FreePort(every, {{65535, "proxy"}}));
}

}  // namespace
}  // namespace dravo::mocks
