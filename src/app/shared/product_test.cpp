/*
 * Checks the program's names for itself, the error codes given to the front end, and the choice of
 * language at start. The first two parts are plain calls compared with fixed texts or with the
 * revision macros of the build. The language part goes through a settings file in a temporary
 * directory: each load makes a new store from that file, so a setting seen by a later store must
 * have been saved by an earlier one.
 */
#include "app/shared/product.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/fixtures_test.h"
#include "app/runtime.h"
#include "app/shared/errors.h"
#include "base/time.h"
#include "domain/traffic/errors.h"
#include "l10n/lang.h"
#include "platform/certs/trust_store.h"
#include "platform/storage/vault/errors.h"

namespace dravo::app {
namespace {

// The expected texts name linux and amd64, so this test holds for a build for that system and
// processor.
TEST(Product, UserAgentsAndBuild) {
  EXPECT_EQ(ThisProduct().UserAgent(), "VarnholtDravo/0.9.6-beta");
  // Servers learn the system the program really runs on.
  EXPECT_EQ(UserAgent(), "VarnholtDravo/0.9.6-beta (linux-amd64)");
  const BuildInfo build = Build();
  EXPECT_EQ(build.version, "0.9.6-beta");
  // The revision git knew when the build was configured, or "unknown" outside git.
  const std::string revision = DRAVO_REVISION;
  if (revision.empty()) {
    EXPECT_EQ(build.commit, "unknown");
    EXPECT_EQ(build.build_date, "unknown");
  } else {
    EXPECT_EQ(build.commit, revision);
    // A full SHA-1 commit hash has 40 hexadecimal digits, so a shortened revision fails here.
    EXPECT_EQ(revision.size(), 40u);
    EXPECT_EQ(build.build_date, DRAVO_REVISION_TIME);
    EXPECT_TRUE(base::ParseTime(build.build_date)) << build.build_date;
  }
  auto json = base::json::Marshal(build);
  ASSERT_TRUE(json);
  // The text between the two ends compared here, which holds the compiler's version, is left
  // unchecked.
  EXPECT_TRUE(json->starts_with(R"({"version":"0.9.6-beta","commit":")" + build.commit +
                                R"(","buildDate":")" + build.build_date + "\""))
      << *json;
  EXPECT_TRUE(json->ends_with(R"("platform":"linux","arch":"amd64"})")) << *json;
}

TEST(Product, ErrorCodes) {
  const l10n::Error wrapped =
      l10n::Error::Wrap(traffic::kExchangeNotFound, "core.runtime.error.stop-proxy");
  // kFolderMissing is joined first, yet kExchangePaused decides the code: its row stands higher in
  // ErrorCode's table, and the order inside the join does not count.
  const l10n::Error joined = l10n::Error::Join({kFolderMissing, traffic::kExchangePaused});
  struct Row {
    const char* name;
    std::optional<l10n::Error> error;
    std::string code;
  };
  const std::vector<Row> rows = {
      {"none", std::nullopt, ""},
      {"wrapped inside another error", wrapped, "exchange-not-found"},
      {"joined: the earlier row wins", joined, "exchange-paused"},
      {"not a folder counts as missing", kNotFolder, "folder-missing"},
      {"declined certificate prompt", certs::kInstallationCanceled,
       "certificate-installation-canceled"},
      {"in progress", traffic::kExchangeInProgress, "exchange-in-progress"},
      {"missing chain", vault::kChainNotFound, "chain-not-found"},
      {"monitor edited elsewhere", vault::kMonitorChanged, "revision-conflict"},
      {"certificate check edited elsewhere", vault::kCertificateCheckChanged, "revision-conflict"},
      {"monitor folder edited elsewhere", kMonitorFolderChanged, "revision-conflict"},
      {"folder stands edited elsewhere", vault::kFolderStandsChanged, "revision-conflict"},
      {"archive changed after preview", vault::kArchiveImportChanged, "revision-conflict"},
      {"unknown stand environment", kStandEnvironmentUnknown, "stand-environment-unknown"},
      {"missing folder", kFolderMissing, "folder-missing"},
      {"a key alone is no fixed error", l10n::Error::New("domain.traffic.error.exchange-not-found"),
       ""},
      {"plain", l10n::Error::Plain("boom"), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty optional becomes a null pointer, which ErrorCode answers with an empty code.
    EXPECT_EQ(ErrorCode(row.error ? &*row.error : nullptr), row.code);
  }
}

class Language : public ::testing::Test {
 protected:
  // The language is shared by the whole process, so it is put back for the tests that run after
  // these.
  void TearDown() override { l10n::Set("en"); }
  std::unique_ptr<config::Store> Load() {
    auto loaded = config::Store::Load(dir_.path() / "settings.json");
    EXPECT_TRUE(loaded.store);
    return std::move(loaded.store);
  }
  testing::TempDir dir_;
};

TEST_F(Language, FirstStartFollowsTheSystemAndSavesIt) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"ru-RU", "ru"}, {"de-DE", "en"}, {"pt_BR.UTF-8", "en"}, {"", "en"}};
  for (const auto& [tag, want] : rows) {
    SCOPED_TRACE(tag);
    // Makes each row a first start; otherwise the "ru" saved by the first row would win over the
    // later tags.
    std::filesystem::remove(dir_.path() / "settings.json");
    auto store = Load();
    auto [chosen, error] = StartLanguage(*store, [&] { return tag; });
    EXPECT_FALSE(error);
    EXPECT_EQ(chosen, want);
    EXPECT_EQ(l10n::Current(), want);
    EXPECT_EQ(Load()->Current().language, want);
  }
}

TEST_F(Language, LaterStartKeepsTheSavedSetting) {
  {
    // The inner scope destroys the first store before the second one reads the file.
    auto store = Load();
    (void)StartLanguage(*store, [] { return "ru_RU.UTF-8"; });
  }
  auto store = Load();
  auto [chosen, error] = StartLanguage(*store, [] { return "en-US"; });
  EXPECT_FALSE(error);
  EXPECT_EQ(chosen, "ru");
  EXPECT_EQ(l10n::Current(), "ru");
}

}  // namespace
}  // namespace dravo::app
