#include "platform/updater/feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/updater/errors.h"
#include "platform/updater/signing_test.h"
#include "platform/updater/test_support_test.h"

namespace dravo::updater {
namespace {

using testing::FileServer;
using testing::TestKey;

std::string ManifestJSON(const std::string& version = "1.3.0",
                         const std::string& channel = "beta") {
  return R"({"product":"dravo","channel":")" + channel + R"(","version":")" + version +
         R"(","publishedAt":"2026-01-02T03:04:05Z","notes":"n","critical":false,"artifacts":{"linux-amd64":{"url":"builds/x.tar.gz","size":3,"sha256":")" +
         std::string(64, 'a') + R"("}}})";
}

TEST(FeedAddressTest, ChannelDocumentAndTransportRule) {
  EXPECT_EQ(*ChannelURL(" https://example.com/dravo/updates// ", "beta"),
            "https://example.com/dravo/updates/beta.json");
  EXPECT_EQ(*ChannelURL("https://example.com/dravo/updates", "beta"),
            "https://example.com/dravo/updates/beta.json");
  for (std::string_view ok : {"http://localhost:9/u", "http://127.0.0.5/u", "http://[::1]:8/u"})
    EXPECT_TRUE(ChannelURL(ok, "stable")) << ok;
  EXPECT_EQ(ChannelURL("https:///nohost", "beta").error().Key(),
            "platform.updater.error.update-server-address-malformed");
  EXPECT_EQ(ChannelURL("nonsense", "beta").error().Key(),
            "platform.updater.error.update-server-address-malformed");
  for (std::string_view bad :
       {"http://192.0.2.1/u", "ftp://example.com/u", "http://example.com/u",
        "http://127.0.0.1.evil.example/", "http://127.0.0.1.evil.example:80/u",
        "http://localhost.evil.example/u", "http://[::1].evil.example/u"})
    EXPECT_TRUE(ChannelURL(bad, "beta").error().Is(kHttpsOnly)) << bad;
  EXPECT_EQ(ChannelURL("http://192.0.2.1/u", "beta").error().Message(),
            "updates are loaded only over HTTPS");
}

TEST(FeedAddressTest, ArtifactAddressesResolveAgainstTheDocument) {
  Release release{.manifest = {}, .base = "https://example.com/dravo/updates/beta.json"};
  EXPECT_EQ(*release.ArtifactURL({.url = "builds/x.tar.gz", .size = 1, .sha256 = ""}),
            "https://example.com/dravo/updates/builds/x.tar.gz");
  EXPECT_EQ(
      *release.ArtifactURL({.url = "https://cdn.example.net/x.tar.gz", .size = 1, .sha256 = ""}),
      "https://cdn.example.net/x.tar.gz");
  EXPECT_TRUE(
      release.ArtifactURL({.url = "http://cdn.example.net/x.tar.gz", .size = 1, .sha256 = ""})
          .error()
          .Is(kHttpsOnly));
}

TEST(EnvelopeTest, KeysAndSignatures) {
  TestKey first;
  TestKey second;
  auto keys = ParsePublicKeys({" " + first.PublicText() + "\n", second.PublicText()});
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 2u);
  for (std::size_t bytes : {31u, 33u}) {
    auto bad = ParsePublicKeys({first.PublicText(), base::Base64Encode(std::string(bytes, 'k'))});
    EXPECT_TRUE(bad.error().Is(kKeyMalformed));
  }
  EXPECT_TRUE(ParsePublicKeys({"not base64!"}).error().Is(kKeyMalformed));

  auto opened = Open(second.Envelope(ManifestJSON()), *keys);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->version, "1.3.0");

  EXPECT_TRUE(Open("not even json", {}).error().Is(kNoVerificationKey));
  // The same meaning, re-encoded after signing, no longer verifies.
  const std::string payload = ManifestJSON();
  std::string reencoded = payload;
  reencoded.insert(1, " ");
  const std::string forged = R"({"payload":")" + base::Base64Encode(reencoded) +
                             R"(","signature":")" + base::Base64Encode(first.Sign(payload)) +
                             R"("})";
  auto refused = Open(forged, *keys);
  EXPECT_TRUE(refused.error().Is(kSignatureMismatch));
  EXPECT_EQ(refused.error().Message(),
            "the release description signature doesn’t match any app key");
  EXPECT_EQ(Open("{", *keys).error().Key(), "platform.updater.error.parse-release-description");
  EXPECT_EQ(Open(first.Envelope("[1]"), *keys).error().Key(),
            "platform.updater.error.parse-signed-release-description");
}

TEST(FeedFetchTest, FetchesTheChannelDocumentFromALocalServer) {
  FileServer server;
  TestKey key;
  TestKey stranger;
  Feed feed{.address = server.URL("dravo/updates/"),
            .keys = {key.Public()},
            .user_agent = "VarnholtDravo/1.2.0 (linux; amd64)",
            .timeout = std::chrono::seconds(10)};
  server.Put("dravo/updates/beta.json", key.Envelope(ManifestJSON()));
  auto release = feed.Fetch(base::Context::Background(), "beta");
  ASSERT_TRUE(release) << release.error().Message();
  EXPECT_EQ(release->manifest.version, "1.3.0");
  EXPECT_EQ(release->base, server.URL("dravo/updates/beta.json"));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "/dravo/updates/beta.json||no-cache|VarnholtDravo/1.2.0 (linux; amd64)");

  server.Put("dravo/updates/beta.json", stranger.Envelope(ManifestJSON()));
  EXPECT_TRUE(feed.Fetch(base::Context::Background(), "beta").error().Is(kSignatureMismatch));

  server.Put("dravo/updates/beta.json", key.Envelope(ManifestJSON("1.3.0", "stable")));
  EXPECT_TRUE(feed.Fetch(base::Context::Background(), "beta").error().Is(update::kForeignManifest));

  server.Put("dravo/updates/beta.json", std::string(kMaxFeedDocument + 1, ' '));
  auto large = feed.Fetch(base::Context::Background(), "beta");
  EXPECT_EQ(large.error().Message(), "the release description is too large");
  // Exactly 1 MiB is read (and then fails only as a document).
  std::string padded = key.Envelope(ManifestJSON());
  padded.append(kMaxFeedDocument - padded.size(), ' ');
  server.Put("dravo/updates/beta.json", padded);
  EXPECT_TRUE(feed.Fetch(base::Context::Background(), "beta"));

  // The answer breaks off inside its body.
  server.Mode("cut");
  EXPECT_EQ(feed.Fetch(base::Context::Background(), "beta").error().Key(),
            "platform.updater.error.read-release-description");
  server.Mode("honour");

  auto missing = feed.Fetch(base::Context::Background(), "stable");
  EXPECT_EQ(missing.error().Message(), "the update server responded with 404 Not Found");
}

TEST(FeedFetchTest, UnreachableServer) {
  // Port 1 on loopback: nothing listens there.
  Feed feed{.address = "http://127.0.0.1:1/u",
            .keys = {std::string(32, 'k')},
            .user_agent = "t",
            .timeout = std::chrono::seconds(5)};
  EXPECT_EQ(feed.Fetch(base::Context::Background(), "beta").error().Key(),
            "platform.updater.error.update-server-unavailable");
}

}  // namespace
}  // namespace dravo::updater
