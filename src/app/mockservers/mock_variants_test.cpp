// The pure steps of mocks made from traffic: names, folder names, the base-URL rewriting of
// bodies and the served view of chaos-failed exchanges.

#include "app/mocks/mock_variants.h"

#include <gtest/gtest.h>

#include "app/mocks/mock_scenarios.h"
#include "app/mockservers/mock_server_scenarios.h"
#include "base/utf8.h"

namespace dravo::app {
namespace {

std::string Drain(const vault::ByteReader& reader) {
  std::string out;
  while (true) {
    auto chunk = reader(7000);
    if (!chunk || chunk->empty()) return out;
    out += *chunk;
  }
}

vault::ByteReader Over(std::string bytes) {
  auto state = std::make_shared<std::pair<std::string, std::size_t>>(std::move(bytes), 0);
  return [state](std::size_t max) -> l10n::Result<std::string> {
    std::string out = state->first.substr(state->second, max);
    state->second += out.size();
    return out;
  };
}

TEST(TrafficNames, EndpointAndVariantNames) {
  const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"/api/users", "users"},
      {"/api/users/{id}", "users/{id}"},
      {"/api/v2", "api/v2"},
      {"/42", "42"},
      {"/", "/"},
      {"/a/0123456789abcdef", "a/0123456789abcdef"},
      {"/a/b?x=1", "b"}};
  for (const auto& [path, name] : endpoints) EXPECT_EQ(EndpointName(path), name) << path;

  const std::vector<mocks::Condition> two = {{"query", "role", "admin"}, {"body", "page", "2"}};
  EXPECT_EQ(VariantName("GET users", two), "GET users · role=admin, page=2");
  EXPECT_EQ(VariantName("GET users", {}), "GET users");
  EXPECT_EQ(VariantName("", {{"query", "a", std::string(32, 'x')}}),
            " · a=" + std::string(32, 'x'));
  EXPECT_EQ(VariantName("", {{"query", "a", std::string(33, 'x')}}),
            " · a=" + std::string(31, 'x') + "…");
  EXPECT_EQ(base::utf8::Count(VariantName(std::string(130, 'n'), two)), 120u);
  EXPECT_EQ(MockVariantName("GET", "/api/users", {two[0]}), "GET users · role=admin");

  EXPECT_EQ(BranchServerName("h:1", "/v1/"), "h:1/v1");
  EXPECT_EQ(BranchServerName("h:1", "/"), "h:1");
  EXPECT_EQ(base::utf8::Count(SelectionServerName(std::vector<std::string>(20, "host-number-x"))),
            120u);
}

TEST(TrafficNames, RecordedSegmentsBecomeHarmlessFolderNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"..", "__"},       {".", "_"},
      {"a\\b", "a_b"},    {"c:d", "c_d"},
      {"CON", "_CON"},    {"lpt1.txt", "_lpt1.txt"},
      {"users", "users"}, {std::string(200, 'x'), std::string(128, 'x')}};
  for (const auto& [segment, folder] : cases) EXPECT_EQ(FolderSegment(segment), folder) << segment;
}

TEST(RewritingReader, RewritesSmallTextAndPassesEverythingElseUnchanged) {
  const std::vector<std::string> bases = {"api.test:8443"};
  EXPECT_EQ(
      Drain(RewritingReader(
          Over(
              R"({"u":"https://API.test:8443/x","e":"http:\/\/api.test:8443\/y","o":"http://api.test:8443.evil/z"})"),
          bases)),
      R"({"u":"{{baseUrl}}/x","e":"{{baseUrl}}\/y","o":"http://api.test:8443.evil/z"})");
  std::string big(kMaxRewrittenBody + 1, 'a');
  big.replace(0, 25, "https://api.test:8443/big");
  EXPECT_EQ(Drain(RewritingReader(Over(big), bases)), big);
  std::string exact(kMaxRewrittenBody, 'a');
  exact.replace(0, 25, "https://api.test:8443/big");
  EXPECT_TRUE(Drain(RewritingReader(Over(exact), bases)).starts_with("{{baseUrl}}/big"));
  const std::string binary = "https://api.test:8443/\xff\xfe";
  EXPECT_EQ(Drain(RewritingReader(Over(binary), bases)), binary);
}

TEST(ServerDetail, ChaosAfterTheServerAnsweredIsUndone) {
  traffic::Detail exchange;
  exchange.status_code = 503;
  exchange.chaos.rule_id = "r";
  traffic::ChaosEffect effect;
  effect.kind = traffic::ChaosEffectKind{"error"};
  effect.moment = traffic::kMomentAfter;
  exchange.chaos.effects = {effect};
  EXPECT_FALSE(ServerDetail(exchange).second);
  traffic::ResponseDetail upstream;
  upstream.status_code = 200;
  upstream.body = "real";
  exchange.upstream = upstream;
  auto [served, known] = ServerDetail(exchange);
  EXPECT_TRUE(known);
  EXPECT_EQ(served.status_code, 200);
  EXPECT_EQ(served.response_body, "real");
  EXPECT_FALSE(served.upstream);
  exchange.chaos.effects[0].moment = traffic::kMomentBefore;
  EXPECT_FALSE(ServerDetail(exchange).second);
}

}  // namespace
}  // namespace dravo::app
