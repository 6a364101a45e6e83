/*
 * Runs Store against real files and Config::Validate on its own. The path lies in a folder that
 * doesn't exist at first, so tests either let Load create everything or call WriteSettings to
 * plant a file. Results are read back three ways: from the store, from the text on disk and from
 * the permission bits. Message checks compare whole English sentences, which ties them to the
 * language set by the fixture.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "config/recovered.h"
#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::config {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-config"};
  void SetUp() override {
    // The current language is shared by the whole process and a test below switches it, so each
    // test sets it anew.
    l10n::Set("en");
    dir_ = temp_.path();
    path_ = dir_ / "Dravo" / "settings.json";
  }

  // An output stream doesn't create missing folders, so the parent is made first.
  void WriteSettings(const std::string& text) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_) << text;
  }
  std::string ReadSettings() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Permission bits without the file type. A path that can't be examined gives 0, which equals
  // none of the expected modes.
  static unsigned Mode(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(SettingsTest, MissingFileIsCreatedWithTheDefaults) {
  auto loaded = Store::Load(path_);
  ASSERT_TRUE(loaded.store);
  ASSERT_FALSE(loaded.error) << loaded.error->Message();
  EXPECT_TRUE(loaded.store->Created());
  // The defaults come through normalisation unchanged, or this comparison would fail after the
  // second load below.
  EXPECT_EQ(loaded.store->Current(), Default());
  EXPECT_EQ(loaded.store->Current().language, "ru");
  std::string text = ReadSettings();
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"appearance\": \"system\",")) << text;
  EXPECT_TRUE(text.ends_with("}"));
  // Both members are empty by default and marked kOmitEmpty, so their names must not appear at
  // all.
  EXPECT_EQ(text.find("skippedVersion"), std::string::npos);
  EXPECT_EQ(text.find("installId"), std::string::npos);
  EXPECT_EQ(Mode(path_), 0600u);
  EXPECT_EQ(Mode(path_.parent_path()), 0700u);

  // The next start reads what was written.
  auto again = Store::Load(path_);
  ASSERT_TRUE(again.store);
  EXPECT_FALSE(again.store->Created());
  EXPECT_EQ(again.store->Current(), Default());
}

TEST_F(SettingsTest, AbsentMembersKeepTheirDefaults) {
  // The port is the one difference expected: "unknown" belongs to no field, and "ru_RU.UTF-8"
  // would normalise to the default "ru" in any case.
  WriteSettings(R"({"proxy": {"port": 8080}, "unknown": [1, 2], "Language": "ru_RU.UTF-8"})");
  auto loaded = Store::Load(path_);
  ASSERT_TRUE(loaded.store);
  ASSERT_FALSE(loaded.error) << loaded.error->Message();
  Config want = Default();
  want.proxy.port = 8080;
  EXPECT_EQ(loaded.store->Current(), want);
  EXPECT_FALSE(loaded.store->Created());
}

TEST_F(SettingsTest, NormalisesLanguageAndConsent) {
  struct Case {
    std::string language, consent, want_language, want_consent;
    bool keeps_id;
  };
  // One row for each consent outcome: granted keeps the id, denied drops it, and an unknown word
  // falls back to "unknown" and drops it too.
  const Case cases[] = {
      {"ru_RU.UTF-8", "granted", "ru", "granted", true},
      {"de", "denied", "en", "denied", false},
      {"", "maybe", "ru", "unknown", false},
  };
  for (const auto& c : cases) {
    // The id is in the file in each round, so an empty one after loading was cleared by Normalize.
    WriteSettings(R"({"language": ")" + c.language + R"(", "statistics": {"consent": ")" +
                  c.consent + R"(", "installId": "abc"}})");
    auto loaded = Store::Load(path_);
    ASSERT_TRUE(loaded.store);
    ASSERT_FALSE(loaded.error) << loaded.error->Message();
    Config got = loaded.store->Current();
    EXPECT_EQ(got.language, c.want_language) << c.language;
    EXPECT_EQ(got.statistics.consent, c.want_consent) << c.consent;
    EXPECT_EQ(got.statistics.install_id, c.keeps_id ? "abc" : "") << c.consent;
  }
}

TEST_F(SettingsTest, ValidationRules) {
  struct Case {
    std::function<void(Config&)> change;
    std::string message;
  };
  // Each change breaks a single rule on otherwise default settings, so the message shows which
  // check fired. The -1 rows cover the unsigned comparison, and 3651 is one past the largest
  // retention.
  const Case cases[] = {
      {[](Config& c) { c.proxy.port = 0; }, "proxy port 0 is outside the allowed range 1–65535"},
      {[](Config& c) { c.proxy.port = 70000; },
       "proxy port 70000 is outside the allowed range 1–65535"},
      {[](Config& c) { c.proxy.port = -1; }, "proxy port -1 is outside the allowed range 1–65535"},
      {[](Config& c) { c.proxy.listen_address.clear(); }, "proxy listen address isn’t set"},
      {[](Config& c) { c.traffic.retention_days = 3651; },
       "traffic retention must be from 0 to 3,650 days"},
      {[](Config& c) { c.traffic.max_storage_mb = -1; },
       "traffic storage limit must be from 0 to 1,048,576 MB"},
      {[](Config& c) { c.proxy.max_inline_body = -1; },
       "inline body size limit must be from 0 to 16 MB"},
      {[](Config& c) { c.updates.channel = "nightly"; }, "unknown update channel “nightly”"},
      {[](Config& c) { c.appearance = "blue"; }, "unknown theme “blue”"},
  };
  for (const auto& c : cases) {
    Config config = Default();
    c.change(config);
    auto r = config.Validate();
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  // The limits themselves are allowed: the highest port, exactly 16 MB for a body, and zero days
  // of retention.
  Config edge = Default();
  edge.proxy.port = 65535;
  edge.proxy.max_inline_body = 16 << 20;
  edge.traffic.retention_days = 0;
  EXPECT_TRUE(edge.Validate());
}

TEST_F(SettingsTest, DamagedFileIsSetAsideAndDefaultsAreUsed) {
  // The two texts reach the two sources of damage in Load: the first breaks off inside the JSON
  // and fails to decode, the second decodes but has a port that Validate refuses.
  for (const std::string& text :
       {std::string(R"({"proxy": {"port": )"), std::string(R"({"proxy": {"port": 0}})")}) {
    WriteSettings(text);
    auto loaded = Store::Load(path_);
    ASSERT_TRUE(loaded.store);
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.store->Current(), Default());
    const RecoveredError* recovered = loaded.error->Find<RecoveredError>();
    ASSERT_NE(recovered, nullptr) << loaded.error->Message();
    EXPECT_EQ(recovered->path, path_.string());
    EXPECT_TRUE(recovered->backup.starts_with(path_.string() + ".bad-"));
    // Skipping the five characters of ".bad-" leaves the Unix seconds, which must be digits only.
    std::string digits = recovered->backup.substr(path_.string().size() + 5);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_FALSE(fs::exists(path_));
    std::ifstream backup(recovered->backup);
    std::stringstream kept;
    kept << backup.rdbuf();
    // The file is moved, not rewritten, so what the user had in it can still be recovered by hand.
    EXPECT_EQ(kept.str(), text);
    std::string message = loaded.error->Message();
    EXPECT_EQ(message, "file " + path_.string() + " is damaged (" + recovered->cause.Message() +
                           ") and moved to " + recovered->backup + ", default values are used");
    // The notice speaks the language current when it is shown.
    l10n::Set("ru");
    EXPECT_TRUE(loaded.error->Message().starts_with("файл " + path_.string() + " повреждён"));
    // The next round compares the English sentence again.
    l10n::Set("en");
    fs::remove(recovered->backup);

    // The first update writes a good file again.
    ASSERT_TRUE(loaded.store->Update([](Config& c) { c.appearance = "dark"; }));
    EXPECT_TRUE(fs::exists(path_));
  }
}

TEST_F(SettingsTest, UpdateValidatesAndSaves) {
  auto store = std::move(Store::Load(path_).store);
  ASSERT_TRUE(store);
  std::string before = ReadSettings();
  // Of the two changes only the channel is invalid, yet the dark appearance must not get through
  // either: an update is taken whole or not at all.
  auto refused = store->Update([](Config& c) {
    c.appearance = "dark";
    c.updates.channel = "nightly";
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "unknown update channel “nightly”");
  EXPECT_EQ(store->Current(), Default());
  EXPECT_EQ(ReadSettings(), before);

  auto updated = store->Update([](Config& c) {
    c.language = "en-US";
    c.updates.skipped_version = "1.2.3";
  });
  ASSERT_TRUE(updated) << updated.error().Message();
  // Update returns the normalised settings, not the text the change put in: "en-US" comes back as
  // "en".
  EXPECT_EQ(updated->language, "en");
  EXPECT_NE(ReadSettings().find("\"skippedVersion\": \"1.2.3\""), std::string::npos);
}

TEST_F(SettingsTest, SavedFilesArePrivateWhateverTheirModeWas) {
  WriteSettings("{}");
  // Writing into the existing file would leave it at 0644. Load doesn't save a file that is
  // already there and valid, so the mode can change only through the Update below.
  fs::permissions(path_, fs::perms(0644));
  auto store = std::move(Store::Load(path_).store);
  ASSERT_TRUE(store->Update([](Config& c) { c.log_level = "debug"; }));
  EXPECT_EQ(Mode(path_), 0600u);
}

TEST_F(SettingsTest, WriteFailureKeepsTheNewSettingsInForce) {
  auto store = std::move(Store::Load(path_).store);
  // A non-empty directory takes the file's place after the load, so reading has succeeded and just
  // the save fails.
  fs::remove(path_);
  fs::create_directories(path_ / "in-the-way");
  auto r = store->Update([](Config& c) { c.appearance = "light"; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Key(), "config.error.write");
  // The opposite of RecentStore, which goes back to its old list when a save fails.
  EXPECT_EQ(store->Current().appearance, "light");
}

}  // namespace
}  // namespace dravo::config
