#include "domain/update/update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::update {
namespace {

TEST(VersionTest, GrammarAcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string printed;  // empty: refused
  };
  const std::vector<Case> cases = {
      {" v1.2.3 ", "1.2.3"},
      {"0.0.0", "0.0.0"},
      {"+1.2.3", "1.2.3"},
      {"1.2.3-beta-2", "1.2.3-beta-2"},
      {"1.2.3-beta..1", "1.2.3-beta..1"},
      {"V1.2.3", ""},
      {"1.2", ""},
      {"1.2.3.4", ""},
      {"1.02.3", ""},
      {"01.2.3", ""},
      {"1.2.3-", ""},
      {"1.2.3+build", ""},
      {"-1.2.3", ""},
      {"1.2.99999999999999999999", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto parsed = ParseVersion(c.text);
    if (c.printed.empty()) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_TRUE(parsed.error().Is(kInvalidVersion));
      EXPECT_NE(parsed.error().Message().find("\"" + c.text + "\""), std::string::npos)
          << parsed.error().Message();
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->String(), c.printed);
    }
  }
  EXPECT_EQ(ParseVersion("1.2.3-beta-2")->prerelease, "beta-2");
}

TEST(VersionTest, OrderFollowsPrereleasePrecedence) {
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                              "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                              "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                              "1.1.0",       "2.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(ParseVersion(ascending[i])->Compare(*ParseVersion(ascending[j])), want)
          << ascending[i] << " vs " << ascending[j];
    }
  }
  EXPECT_EQ(ParseVersion("1.0.0-1")->Compare(*ParseVersion("1.0.0-01")), 0);
  EXPECT_TRUE(ParseVersion("10.0.0")->Newer(*ParseVersion("9.9.9")));
}

Manifest Valid() {
  Manifest m;
  m.product = "dravo";
  m.channel = "beta";
  m.version = "1.3.0";
  m.artifacts["linux-amd64"] = {
      .url = "builds/a.tar.gz", .size = 10, .sha256 = std::string(64, 'a')};
  return m;
}

TEST(ManifestTest, ValidationNamesTheFirstProblem) {
  EXPECT_TRUE(Valid().Validate("beta"));
  Manifest empty_builds = Valid();
  empty_builds.artifacts.clear();
  EXPECT_TRUE(empty_builds.Validate("beta"));

  Manifest other_channel = Valid();
  other_channel.version = "broken";
  EXPECT_TRUE(other_channel.Validate("stable").error().Is(kForeignManifest));
  Manifest other_product = Valid();
  other_product.product = "other";
  EXPECT_TRUE(other_product.Validate("beta").error().Is(kForeignManifest));

  Manifest bad_version = Valid();
  bad_version.version = "1.3";
  auto refused = bad_version.Validate("beta");
  EXPECT_TRUE(refused.error().Is(kBrokenManifest));
  EXPECT_EQ(refused.error().Message(),
            "the release manifest is malformed: version must look like 1.2.3 or 1.2.3-beta.1: "
            "\"1.3\"");

  Manifest bad_minimum = Valid();
  bad_minimum.minimum_version = "x";
  EXPECT_NE(bad_minimum.Validate("beta").error().Message().find("minimum version: "),
            std::string::npos);

  const Artifact good = Valid().artifacts.at("linux-amd64");
  for (Artifact bad :
       {Artifact{good.url, 0, good.sha256}, Artifact{good.url, kMaxArtifactSize + 1, good.sha256},
        Artifact{good.url, 1, std::string(64, 'A')}, Artifact{good.url, 1, std::string(63, 'a')},
        Artifact{"", 1, good.sha256}}) {
    Manifest m = Valid();
    m.artifacts["windows-amd64"] = bad;
    auto problem = m.Validate("beta");
    ASSERT_FALSE(problem);
    EXPECT_TRUE(problem.error().Is(kBrokenManifest));
    EXPECT_NE(problem.error().Message().find("windows-amd64"), std::string::npos);
  }
  Manifest largest = Valid();
  largest.artifacts["linux-amd64"].size = kMaxArtifactSize;
  EXPECT_TRUE(largest.Validate("beta"));
}

TEST(ManifestTest, DecodesTheFeedFormatAndIgnoresUnknownKeys) {
  Manifest m;
  ASSERT_TRUE(base::json::Unmarshal(
      R"({"product":"dravo","channel":"beta","version":"1.3.0","publishedAt":"2026-01-02T03:04:05Z",
          "notes":"**new**","critical":true,"extra":1,
          "artifacts":{"linux-amd64":{"url":"u","size":5,"sha256":"ab"}}})",
      m));
  EXPECT_TRUE(m.critical);
  EXPECT_EQ(m.artifacts.at("linux-amd64").size, 5);
  EXPECT_EQ(base::FormatTime(m.published_at), "2026-01-02T03:04:05Z");
}

TEST(OfferTest, AvailabilityAndRequirement) {
  const Version current = *ParseVersion("1.2.0");
  Manifest m = Valid();
  m.minimum_version = "1.2.1";
  Offer offer = Evaluate(current, "linux-amd64", m);
  EXPECT_TRUE(offer.available);
  EXPECT_TRUE(offer.required);
  ASSERT_TRUE(offer.artifact);
  EXPECT_EQ(offer.artifact->url, "builds/a.tar.gz");

  m.minimum_version = "1.2.0";
  EXPECT_FALSE(Announce(current, m).required);
  m.critical = true;
  EXPECT_TRUE(Announce(current, m).required);

  Offer announced = Announce(current, m);
  EXPECT_FALSE(announced.artifact);
  Offer elsewhere = Evaluate(current, "windows-amd64", m);
  EXPECT_TRUE(announced.available);
  EXPECT_FALSE(elsewhere.available);
  EXPECT_FALSE(elsewhere.required);
  EXPECT_EQ(elsewhere.version.String(), "1.3.0");

  m.version = "1.2.0";
  EXPECT_FALSE(Announce(current, m).available);
  m.version = "junk";
  Offer junk = Announce(current, m);
  EXPECT_FALSE(junk.available);
  EXPECT_EQ(junk.manifest.version, "junk");
}

}  // namespace
}  // namespace dravo::update
