#include "platform/rootstores/catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/logging/logging.h"
#include "platform/rootstores/sources.h"
#include "platform/rootstores/store.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::rootstores {
namespace {

std::vector<std::string> Names(const auto& versions) {
  std::vector<std::string> names;
  for (const auto& v : versions) names.push_back(v.name);
  return names;
}

TEST(Catalogue, VersionsFromAMinimum) {
  struct Case {
    int min_api;
    std::vector<std::string> names;
  };
  const std::vector<std::string> all = {"7.0", "7.1", "8.0", "8.1", "9",  "10", "11",
                                        "12",  "12L", "13",  "14",  "15", "16", "17"};
  for (const Case& c : std::vector<Case>{
           {24, all}, {0, all}, {33, {"13", "14", "15", "16", "17"}}, {37, {"17"}}, {38, {}}}) {
    EXPECT_EQ(Names(AndroidFrom(c.min_api)), c.names) << c.min_api;
  }
  struct IOSCase {
    std::string from;
    std::vector<std::string> names;
  };
  for (const IOSCase& c : std::vector<IOSCase>{
           {"17", {"17", "17.4", "18", "26"}}, {"17.0", {}}, {"26", {"26"}}, {"", {}}}) {
    EXPECT_EQ(Names(IOSFrom(c.from)), c.names) << c.from;
  }
  EXPECT_EQ(IOSVersions().size(), 14u);
}

TEST(Catalogue, PublishedAddresses) {
  ::unsetenv("VARNHOLT_ROOT_SOURCES");
  const AndroidVersion android12l = AndroidFrom(32).front();
  EXPECT_EQ(android12l.ArchiveURL(),
            "https://android.googlesource.com/platform/system/ca-certificates/+archive/refs/tags/"
            "android-12.1.0_r1/files.tar.gz");
  EXPECT_EQ(android12l.PageURL(),
            "https://android.googlesource.com/platform/system/ca-certificates/+/refs/tags/"
            "android-12.1.0_r1");
  EXPECT_EQ(IOSFrom("16.5").front().url, "https://support.apple.com/en-us/102666");
  EXPECT_EQ(OpenRootsURL(), "https://curl.se/ca/cacert.pem");
  EXPECT_EQ(ReferenceHost(), "android.googlesource.com");
  EXPECT_EQ(CacheDir("/c"), std::filesystem::path("/c/trust-stores"));
}

TEST(Catalogue, LoopbackOverrideOnly) {
  struct Case {
    std::string value;
    std::string base;  // empty: refused, the published hosts stay
    std::string host;
  };
  for (const Case& c : std::vector<Case>{
           {"http://127.0.0.1:8443", "http://127.0.0.1:8443", "127.0.0.1"},
           {"https://127.0.0.1:8443/", "https://127.0.0.1:8443", "127.0.0.1"},
           {"https://[::1]:9", "https://[::1]:9", "::1"},
           {"https://example.test", "", "android.googlesource.com"},
           {"http://10.0.0.1:80", "", "android.googlesource.com"},
           {"ftp://127.0.0.1", "", "android.googlesource.com"},
           {"http://127.0.0.1:80/elsewhere", "", "android.googlesource.com"},
           {"http://user@127.0.0.1:80", "", "android.googlesource.com"},
       }) {
    ::setenv("VARNHOLT_ROOT_SOURCES", c.value.c_str(), 1);
    const Sources sources = CurrentSources();
    EXPECT_EQ(sources.overridden, !c.base.empty()) << c.value;
    if (!c.base.empty()) {
      EXPECT_EQ(sources.android, c.base);
      EXPECT_EQ(sources.apple, c.base);
      EXPECT_EQ(sources.bundle, c.base);
      EXPECT_EQ(IOSFrom("26").front().url, c.base + "/en-us/126047");
    }
    EXPECT_EQ(ReferenceHost(), c.host) << c.value;
  }
  ::unsetenv("VARNHOLT_ROOT_SOURCES");
}

TEST(Catalogue, ARefusedOverrideIsLoggedOnce) {
  dravo::testing::TempDir dir("rootstores-log");
  auto logger = logging::Logger::New(dir.path(), logging::kInfo, false);
  ASSERT_TRUE(logger);
  SetSourcesLogger(*logger);
  ::setenv("VARNHOLT_ROOT_SOURCES", "https://refused.example.test", 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(CurrentSources().overridden);
  ::unsetenv("VARNHOLT_ROOT_SOURCES");
  SetSourcesLogger(logging::Logger());
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    log += dravo::testing::ReadFile(entry.path());
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("refused.example.test", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST(Store, Labels) {
  EXPECT_EQ(NewStore(kAndroid, "12L", 32, "", {}).Label(), "Android 12L (API 32)");
  EXPECT_EQ(NewStore(kIOS, "16.5", 0, "", {}).Label(), "iOS 16.5");
}

}  // namespace
}  // namespace dravo::rootstores
