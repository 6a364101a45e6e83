#include "app/updates/updates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/updater/errors.h"
#include "platform/updater/signing_test.h"
#include "platform/updater/test_support_test.h"

namespace dravo::updates {
namespace {

using updater::testing::FileServer;
using updater::testing::ReadText;
using updater::testing::TempDir;
using updater::testing::TestKey;
using updater::testing::WriteText;

// A build archive holding one program, made with Python's tarfile; its bytes.
std::string MakeBuild(const std::filesystem::path& folder, const std::string& program) {
  const auto archive = folder / "build.tar.gz";
  EXPECT_EQ(updater::testing::Python(R"PY(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as tar:
    data = sys.argv[2].encode()
    info = tarfile.TarInfo("dravo")
    info.size = len(data)
    info.mode = 0o755
    tar.addfile(info, io.BytesIO(data))
)PY",
                                     {archive.string(), program}),
            0);
  return ReadText(archive);
}

class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::move(config::Store::Load(dir_.path() / "settings.json").store);
    (void)settings_->Update([](config::Config& c) {
      c.updates.channel = "beta";
      c.updates.auto_download = false;
    });
    program_ = dir_.path() / "app" / "dravo";
    std::filesystem::create_directories(program_.parent_path());
    WriteText(program_, "old program");
  }

  Deps MakeDeps(const std::string& version = "1.2.0") {
    Deps deps;
    deps.settings = settings_.get();
    deps.events = events_;
    deps.downloads = dir_.path() / "cache" / "updates";
    deps.pending = dir_.path() / "data" / "update-pending.json";
    deps.version = version;
    deps.user_agent = "VarnholtDravo/" + version;
    deps.locate = [this]() -> l10n::Result<updater::Installation> {
      return updater::Installation{.path = program_, .kind = updater::InstallationKind::kFile};
    };
    deps.launch = [this](const updater::Installation& installation,
                         const std::vector<std::string>& args) -> l10n::Result<pid_t> {
      launches_.push_back(installation.path.string() + " " + args.at(0));
      if (fail_launch_)
        return std::unexpected(l10n::Error::New("platform.updater.error.start-app"));
      return 4242;
    };
    deps.feed_override = server_.URL("dravo/updates");
    return deps;
  }
  Build MakeBuildOptions(const std::string& mode) {
    return Build{.feed = "", .keys = {key_.PublicText()}, .mode = mode, .channel = ""};
  }
  void Publish(const std::string& version, const std::string& archive, bool critical = false) {
    server_.Put("dravo/updates/builds/x.tar.gz", archive);
    const auto sum = dir_.path() / "sum";
    WriteText(sum, archive);
    const std::string manifest =
        R"({"product":"dravo","channel":"beta","version":")" + version +
        R"(","publishedAt":"2026-01-02T03:04:05Z","notes":"**Notes**","critical":)" +
        (critical ? "true" : "false") +
        R"(,"artifacts":{"linux-amd64":{"url":"builds/x.tar.gz","size":)" +
        std::to_string(archive.size()) + R"(,"sha256":")" + *updater::FileSHA256(sum) + R"("}}})";
    server_.Put("dravo/updates/beta.json", key_.Envelope(manifest));
  }

  TempDir dir_;
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
  FileServer server_;
  TestKey key_;
  std::unique_ptr<config::Store> settings_;
  std::filesystem::path program_;
  std::vector<std::string> launches_;
  bool fail_launch_ = false;
};

TEST_F(UpdatesTest, DisabledForOneReasonEach) {
  Deps no_feed = MakeDeps();
  no_feed.feed_override.clear();
  Updates without_feed(std::move(no_feed), MakeBuildOptions("install"));
  EXPECT_EQ(without_feed.State().status, "disabled");
  EXPECT_TRUE(without_feed.Check(base::Context::Background()).second->Is(kDisabled));

  Updates without_keys(MakeDeps(), Build{.feed = "", .keys = {}, .mode = "install", .channel = ""});
  EXPECT_TRUE(without_keys.Check(base::Context::Background()).second->Is(kDisabledKeys));
  Updates bad_key(MakeDeps(), Build{.feed = "", .keys = {"short"}, .mode = "x", .channel = ""});
  EXPECT_TRUE(bad_key.Check(base::Context::Background()).second->Is(kDisabledKeys));
  EXPECT_EQ(bad_key.State().mode, "install");

  Updates bad_version(MakeDeps("dev"), MakeBuildOptions("notify"));
  EXPECT_TRUE(bad_version.Check(base::Context::Background()).second->Is(kDisabledVersion));
  EXPECT_EQ(bad_version.State().current, "dev");
  EXPECT_TRUE(bad_version.Activity().empty());
}

TEST_F(UpdatesTest, NotifyModeAnnouncesWithoutABuild) {
  Publish("1.3.0", "bytes");
  Updates updates(MakeDeps(), MakeBuildOptions("notify"));
  std::vector<std::string> seen;
  auto changed = events_->Subscribe<UpdateChanged>(
      [&seen](const UpdateChanged& e) { seen.push_back(e.state.status); });
  auto [state, error] = updates.Check(base::Context::Background());
  ASSERT_FALSE(error) << error->Message();
  EXPECT_EQ(state.status, "available");
  ASSERT_TRUE(state.release);
  EXPECT_EQ(state.release->size, 0);
  EXPECT_FALSE(state.installable);
  EXPECT_EQ(state.install_problem, "");
  EXPECT_TRUE(state.checked_at);
  EXPECT_EQ(seen, (std::vector<std::string>{"checking", "available"}));
  EXPECT_EQ(updates.Download(base::Context::Background()).error().Message(),
            "this app can’t be updated in place");

  auto [skipped, skip_error] = updates.Skip();
  EXPECT_FALSE(skip_error);
  EXPECT_TRUE(skipped.release->skipped);
  EXPECT_EQ(settings_->Current().updates.skipped_version, "1.3.0");

  Publish("1.2.0", "bytes");
  EXPECT_EQ(updates.Check(base::Context::Background()).first.status, "current");
  EXPECT_FALSE(updates.State().release);
}

TEST_F(UpdatesTest, AFailedCheckKeepsTheEarlierOffer) {
  Publish("1.3.0", "bytes");
  Updates updates(MakeDeps(), MakeBuildOptions("install"));
  ASSERT_EQ(updates.Check(base::Context::Background()).first.status, "available");
  server_.Put("dravo/updates/beta.json", TestKey().Envelope("{}"));
  auto [state, error] = updates.Check(base::Context::Background());
  EXPECT_EQ(state.status, "failed");
  EXPECT_EQ(state.error, "the release description signature doesn’t match any app key");
  EXPECT_TRUE(state.release);
  EXPECT_TRUE(updates.Download(base::Context::Background()));
  EXPECT_EQ(updates.State().status, "ready");
}

TEST_F(UpdatesTest, InstallSwapsRecordsAndStartsTheSuccessor) {
  Publish("1.3.0", MakeBuild(dir_.path(), "new program"));
  Updates updates(MakeDeps(), MakeBuildOptions("install"));
  bool quit = false;
  updates.SetQuit([&quit] { quit = true; });
  EXPECT_TRUE(updates.Install().error().Is(kNotReady));
  ASSERT_EQ(updates.Check(base::Context::Background()).first.status, "available");
  EXPECT_TRUE(updates.State().installable);
  ASSERT_TRUE(updates.Download(base::Context::Background()));
  // A second check of the same version keeps the held archive.
  EXPECT_EQ(updates.Check(base::Context::Background()).first.status, "ready");
  ASSERT_TRUE(updates.Install());
  EXPECT_TRUE(quit);
  EXPECT_EQ(ReadText(program_), "new program");
  EXPECT_EQ(ReadText(program_.parent_path() / ".dravo.previous"), "old program");
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0], program_.string() + " -wait-pid=" + std::to_string(::getpid()));
  auto record = updater::ReadPending(dir_.path() / "data" / "update-pending.json");
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->from, "1.2.0");
  EXPECT_EQ((*record)->to, "1.3.0");
  EXPECT_EQ((*record)->launches, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "cache" / "updates"));
}

TEST_F(UpdatesTest, AFailedStartPutsTheOldProgramBack) {
  Publish("1.3.0", MakeBuild(dir_.path(), "new program"));
  Updates updates(MakeDeps(), MakeBuildOptions("install"));
  ASSERT_EQ(updates.Check(base::Context::Background()).first.status, "available");
  ASSERT_TRUE(updates.Download(base::Context::Background()));
  fail_launch_ = true;
  EXPECT_FALSE(updates.Install());
  EXPECT_EQ(ReadText(program_), "old program");
  EXPECT_EQ(updates.State().status, "ready");
  EXPECT_NE(updates.State().error, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "update-pending.json"));
}

TEST_F(UpdatesTest, ANewVersionConfirmsOrRollsBackAtItsThirdStart) {
  const auto pending = dir_.path() / "data" / "update-pending.json";
  const auto backup = program_.parent_path() / ".dravo.previous";
  const updater::Pending installed{.from = "1.2.0",
                                   .to = "1.3.0",
                                   .installation = program_.string(),
                                   .backup = backup.string(),
                                   .launches = 0,
                                   .installed_at = base::Now()};
  // Confirmed when it closes within the 20 seconds.
  WriteText(backup, "old program");
  ASSERT_TRUE(updater::WritePending(pending, installed));
  {
    Updates first(MakeDeps("1.3.0"), MakeBuildOptions("install"));
    EXPECT_EQ(first.Recover(), Recovered::kConfirming);
    EXPECT_EQ((*updater::ReadPending(pending))->launches, 1);
    first.Close();
    ASSERT_TRUE(first.State().outcome);
    EXPECT_EQ(first.State().outcome->kind, "installed");
    EXPECT_FALSE(std::filesystem::exists(pending));
    EXPECT_FALSE(std::filesystem::exists(backup));
  }
  // Two starts that were never confirmed: the third rolls back.
  WriteText(backup, "old program");
  updater::Pending twice = installed;
  twice.launches = 2;
  ASSERT_TRUE(updater::WritePending(pending, twice));
  {
    Updates third(MakeDeps("1.3.0"), MakeBuildOptions("install"));
    EXPECT_EQ(third.Recover(), Recovered::kRestarted);
    EXPECT_EQ(ReadText(program_), "old program");
    EXPECT_EQ((*updater::ReadPending(pending))->launches, 3);
    ASSERT_EQ(launches_.size(), 1u);
  }
  // The restored version accepts the rollback and skips the failed one.
  {
    Updates restored(MakeDeps("1.2.0"), MakeBuildOptions("install"));
    EXPECT_EQ(restored.Recover(), Recovered::kNothing);
    ASSERT_TRUE(restored.State().outcome);
    EXPECT_EQ(restored.State().outcome->kind, "rolled-back");
    EXPECT_EQ(restored.State().outcome->from, "1.3.0");
    EXPECT_EQ(settings_->Current().updates.skipped_version, "1.3.0");
    EXPECT_FALSE(std::filesystem::exists(pending));
  }
}

TEST_F(UpdatesTest, ARecordNamingOtherPathsIsRefusedAndRemoved) {
  const auto pending = dir_.path() / "data" / "update-pending.json";
  const auto elsewhere = dir_.path() / "precious";
  WriteText(elsewhere, "keep me");
  ASSERT_TRUE(updater::WritePending(pending, updater::Pending{.from = "1.2.0",
                                                              .to = "1.3.0",
                                                              .installation = program_.string(),
                                                              .backup = elsewhere.string(),
                                                              .launches = 2,
                                                              .installed_at = base::Now()}));
  Updates updates(MakeDeps("1.3.0"), MakeBuildOptions("install"));
  EXPECT_EQ(updates.Recover(), Recovered::kNothing);
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(ReadText(elsewhere), "keep me");
  EXPECT_EQ(ReadText(program_), "old program");
  EXPECT_TRUE(launches_.empty());

  WriteText(pending, "{damaged");
  EXPECT_EQ(updates.Recover(), Recovered::kNothing);
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(UpdatesTest, ProgressIsThrottledButTheLastReportPasses) {
  std::string big(3 << 20, 'z');
  Publish("1.3.0", big);
  Updates updates(MakeDeps(), MakeBuildOptions("install"));
  std::vector<std::int64_t> downloaded;
  ASSERT_EQ(updates.Check(base::Context::Background()).first.status, "available");
  auto changed = events_->Subscribe<UpdateChanged>([&downloaded](const UpdateChanged& e) {
    if (e.state.status == "downloading") downloaded.push_back(e.state.downloaded);
  });
  ASSERT_TRUE(updates.Download(base::Context::Background()));
  ASSERT_FALSE(downloaded.empty());
  EXPECT_EQ(downloaded.back(), static_cast<std::int64_t>(big.size()));
  EXPECT_LT(downloaded.size(), 40u);
}

}  // namespace
}  // namespace dravo::updates
