#include "platform/watch/watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "base/json.h"
#include "platform/watch/areas.h"
#include "platform/watch/overflow_test.h"
#include "testing/temp_dir.h"

namespace dravo::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: batches come after 250 ms of quiet or 1 s at most, but the machine may be busy.
constexpr auto kDeadline = 8s;

class Reports {
 public:
  Listener listener() {
    return [this](const Change& change) {
      std::lock_guard lock(mu_);
      changes_.push_back(change);
      cv_.notify_all();
    };
  }

  // Waits until the reports received hold every one of `paths`.
  bool WaitFor(const std::set<std::string>& paths) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kDeadline, [&] {
      std::set<std::string> seen = PathsLocked();
      return std::includes(seen.begin(), seen.end(), paths.begin(), paths.end());
    });
  }

  std::vector<Change> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(changes_, {});
  }

  std::set<std::string> Paths() {
    std::lock_guard lock(mu_);
    return PathsLocked();
  }

  std::size_t Count() {
    std::lock_guard lock(mu_);
    return changes_.size();
  }

 private:
  std::set<std::string> PathsLocked() const {
    std::set<std::string> out;
    for (const Change& c : changes_) out.insert(c.paths.begin(), c.paths.end());
    return out;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Change> changes_;
};

class WatcherTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-watch"};
  dravo::testing::TempDir outside_temp_{"dravo-watch-outside"};
  void SetUp() override {
    root_ = temp_.path();
    outside_ = outside_temp_.path();
    for (const char* area : {"collections/api", "mocks", "notes", "monitors"}) {
      fs::create_directories(root_ / area);
    }
    fs::create_directories(root_ / ".varnholt");
    fs::create_directories(outside_ / "logs");
    auto logger = logging::Logger::New(outside_ / "logs", logging::kInfo, false);
    ASSERT_TRUE(logger.has_value()) << logger.error().Message();
    logger_ = *logger;
  }

  void TearDown() override {
    if (watcher_) {
      EXPECT_TRUE(watcher_->Close().has_value());
    }
    (void)logger_.Close();
  }

  void Start(Timing timing = {}) {
    auto watcher = Watcher::Start(root_, timing, 20ms, logger_, reports_.listener());
    ASSERT_TRUE(watcher.has_value()) << watcher.error().Message();
    watcher_ = std::move(*watcher);
  }

  // Runs a shell command in the workspace folder.
  void Sh(const std::string& command) {
    std::string line = "cd '" + root_.string() + "' && ( " + command + " ) >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }

  // The warnings of the log file as "msg (folders): error".
  std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(outside_ / "logs")) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        auto doc = base::json::Document::Parse(line);
        if (!doc) continue;
        auto level = doc->Root().Find("level");
        if (!level || level->AsString() != "WARN") continue;
        std::string text(doc->Root().Find("msg")->AsString());
        if (auto folders = doc->Root().Find("folders")) {
          text += " (" + std::to_string(folders->AsInt()) + ")";
        }
        if (auto error = doc->Root().Find("error")) text += ": " + std::string(error->AsString());
        out.push_back(text);
      }
    }
    return out;
  }

  fs::path root_, outside_;
  Reports reports_;
  logging::Logger logger_;
  std::unique_ptr<Watcher> watcher_;
};

TEST_F(WatcherTest, OneChangedFileGivesOneAreaAndOnePath) {
  Start();
  Sh("printf '{}' > collections/api/users.request.json");
  ASSERT_TRUE(reports_.WaitFor({"collections/api/users.request.json"}));
  std::this_thread::sleep_for(400ms);  // nothing else may follow
  EXPECT_EQ(reports_.Take(),
            (std::vector<Change>{{{"collections"}, {"collections/api/users.request.json"}}}));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(WatcherTest, ABurstAcrossAreasIsOneSortedReport) {
  Start();
  Sh("printf a > notes/a.md; printf x > mocks/x.json; printf y >> mocks/x.json; touch notes/a.md");
  ASSERT_TRUE(reports_.WaitFor({"mocks/x.json", "notes/a.md"}));
  EXPECT_EQ(reports_.Take(),
            (std::vector<Change>{{{"mocks", "notes"}, {"mocks/x.json", "notes/a.md"}}}));
}

TEST_F(WatcherTest, HiddenAndOutsidePathsAreNotReported) {
  Start();
  Sh("printf x > .varnholt/workspace.db; printf x > workspace.json; "
     "printf x > collections/.hidden.json; mkdir -p collections/.git && printf x > "
     "collections/.git/HEAD; mkdir x && printf x > x/y.json; printf x > notes/marker.md");
  ASSERT_TRUE(reports_.WaitFor({"notes/marker.md"}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(reports_.Paths(), (std::set<std::string>{"notes/marker.md"}));
}

TEST_F(WatcherTest, CopiesAreReported) {
  Start();
  fs::create_directories(outside_ / "imported" / "deep");
  { std::ofstream(outside_ / "one.json") << "{}"; }
  { std::ofstream(outside_ / "imported" / "deep" / "a.json") << "{}"; }
  Sh("cp '" + (outside_ / "one.json").string() + "' mocks/one.json");
  ASSERT_TRUE(reports_.WaitFor({"mocks/one.json"}));
  // A folder copied in with its contents: the folder is reported and watched from then on.
  Sh("cp -r '" + (outside_ / "imported").string() + "' collections/imported");
  ASSERT_TRUE(reports_.WaitFor({"collections/imported"}));
  reports_.Take();
  Sh("cp mocks/one.json collections/imported/deep/b.json; cp mocks/one.json mocks/two.json");
  ASSERT_TRUE(reports_.WaitFor({"collections/imported/deep/b.json", "mocks/two.json"}));
  EXPECT_EQ(reports_.Paths(),
            (std::set<std::string>{"collections/imported/deep/b.json", "mocks/two.json"}));
}

TEST_F(WatcherTest, MovesReportBothNames) {
  fs::create_directories(root_ / "collections" / "old" / "sub");
  { std::ofstream(root_ / "mocks" / "a.json") << "{}"; }
  { std::ofstream(outside_ / "in.json") << "{}"; }
  Start();
  Sh("mv mocks/a.json mocks/b.json");
  ASSERT_TRUE(reports_.WaitFor({"mocks/a.json", "mocks/b.json"}));
  Sh("mv '" + (outside_ / "in.json").string() + "' notes/in.json; mv mocks/b.json '" +
     outside_.string() + "/out.json'");
  ASSERT_TRUE(reports_.WaitFor({"notes/in.json", "mocks/b.json"}));
  // A folder renamed inside an area keeps being watched under its new name.
  Sh("mv collections/old collections/new");
  ASSERT_TRUE(reports_.WaitFor({"collections/old", "collections/new"}));
  reports_.Take();
  Sh("printf x > collections/new/sub/c.json");
  ASSERT_TRUE(reports_.WaitFor({"collections/new/sub/c.json"}));
  EXPECT_EQ(reports_.Paths(), (std::set<std::string>{"collections/new/sub/c.json"}));
}

TEST_F(WatcherTest, AnEditorsAtomicSaveIsReportedAsTheSavedFile) {
  { std::ofstream(root_ / "collections" / "api" / "users.json") << "{}"; }
  Start();
  // Written to a hidden temporary file beside the target and renamed over it.
  Sh("cd collections/api && printf '{\"a\": 1}' > .users.json.x7Qa.tmp && "
     "chmod 644 .users.json.x7Qa.tmp && mv .users.json.x7Qa.tmp users.json");
  ASSERT_TRUE(reports_.WaitFor({"collections/api/users.json"}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(reports_.Take(),
            (std::vector<Change>{{{"collections"}, {"collections/api/users.json"}}}));
}

TEST_F(WatcherTest, AGitCheckoutIsReportedInBatches) {
  Sh("git init -q -b main && git config user.email t@example.invalid && git config user.name t && "
     "printf 1 > collections/c.json && printf 1 > mocks/m.json && printf 1 > notes/keep.md && "
     "printf 1 > notes/stay.md && "
     "git add -A && git commit -qm one && git checkout -qb feature && "
     "printf 2 > collections/c.json && mkdir -p mocks/new && printf 2 > mocks/new/n.json && "
     "git rm -q notes/keep.md && git add -A && git commit -qm two && git checkout -q main");
  Start();
  Sh("git checkout -q feature");
  ASSERT_TRUE(reports_.WaitFor({"collections/c.json", "mocks/new", "notes/keep.md"}));
  std::this_thread::sleep_for(400ms);
  auto first = reports_.Take();
  // A burst of that size fits in very few batches, not one report per file.
  EXPECT_LE(first.size(), 2u);
  // The folder made by the checkout is watched by the time its batch is reported.
  Sh("git checkout -q main");
  ASSERT_TRUE(
      reports_.WaitFor({"collections/c.json", "mocks/new", "mocks/new/n.json", "notes/keep.md"}))
      << ::testing::PrintToString(reports_.Paths());
  EXPECT_FALSE(reports_.Paths().contains("notes/stay.md"));
  for (const std::string& path : reports_.Paths()) {
    EXPECT_FALSE(path.starts_with(".git")) << path;
  }
}

TEST_F(WatcherTest, AnAreaMadeAfterStartIsWatched) {
  Start();
  Sh("mkdir chaos");
  ASSERT_TRUE(reports_.WaitFor({"chaos"}));
  Sh("mkdir -p chaos/sub && printf x > chaos/sub/a.json");
  ASSERT_TRUE(reports_.WaitFor({"chaos/sub"}));
  Sh("printf y > chaos/sub/a.json; printf y > chaos/b.json");
  ASSERT_TRUE(reports_.WaitFor({"chaos/sub/a.json", "chaos/b.json"}));
}

TEST_F(WatcherTest, SteadyWritesAreReportedAboutEverySecond) {
  Start();
  auto begin = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begin < 3s) {
    { std::ofstream(root_ / "mocks" / "tick.json", std::ios::app) << "x"; }
    std::this_thread::sleep_for(100ms);
  }
  // The limit ends batches while the writes go on, so reports arrive before they stop.
  std::size_t during = reports_.Count();
  EXPECT_GE(during, 2u);
  ASSERT_TRUE(reports_.WaitFor({"mocks/tick.json"}));
  for (const Change& c : reports_.Take()) {
    EXPECT_EQ(c.paths, std::vector<std::string>{"mocks/tick.json"});
  }
}

// Changes lost to a full queue may have been of any file: every area is reported as changed.
TEST_F(WatcherTest, AnOverflowedQueueReportsEveryArea) {
  const long limit = QueueLimit();
  if (limit == 0) GTEST_SKIP() << "no queue limit to fill";
  auto notifier = Notifier::New();
  ASSERT_TRUE(notifier.has_value()) << notifier.error().Message();
  ASSERT_TRUE(notifier->Add((root_ / "notes").string()));
  FloodQueue(root_ / "notes", limit);
  auto watcher =
      Watcher::Start(root_, {}, 20ms, logger_, reports_.listener(), std::move(*notifier));
  ASSERT_TRUE(watcher.has_value()) << watcher.error().Message();
  watcher_ = std::move(*watcher);
  const std::set<std::string> areas(kAreas.begin(), kAreas.end());
  ASSERT_TRUE(reports_.WaitFor(areas)) << reports_.Paths().size() << " paths";
  std::set<std::string> reported_areas;
  for (const Change& c : reports_.Take()) reported_areas.insert(c.areas.begin(), c.areas.end());
  EXPECT_EQ(reported_areas, areas);
  EXPECT_EQ(Warnings(),
            std::vector<std::string>{"workspace file watching: " + kChangesLost.Message()});
}

TEST_F(WatcherTest, CloseDropsWhatIsNotReportedAndIsIdempotent) {
  Start({.quiet = 5s, .limit = 10s});
  Sh("printf x > mocks/pending.json");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(watcher_->Close().has_value());
  EXPECT_TRUE(watcher_->Close().has_value());
  Sh("printf y > mocks/later.json");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reports_.Count(), 0u);
}

TEST_F(WatcherTest, CloseWaitsForTheReportBeingDelivered) {
  std::atomic<bool> entered{false}, finished{false};
  auto watcher = Watcher::Start(root_, {}, 20ms, logger_, [&](const Change&) {
    entered = true;
    std::this_thread::sleep_for(500ms);
    finished = true;
  });
  ASSERT_TRUE(watcher.has_value());
  Sh("printf x > notes/a.md");
  auto begin = std::chrono::steady_clock::now();
  while (!entered && std::chrono::steady_clock::now() - begin < kDeadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(entered);
  EXPECT_TRUE((*watcher)->Close().has_value());
  EXPECT_TRUE(finished);
}

TEST_F(WatcherTest, StartFailsWithoutTheRootFolder) {
  auto watcher = Watcher::Start(root_ / "missing", {}, 20ms, logger_, reports_.listener());
  ASSERT_FALSE(watcher.has_value());
  EXPECT_EQ(watcher.error().Message(), "couldn’t watch " + (root_ / "missing").string() +
                                           ": inotify_add_watch: no such file or directory");
  EXPECT_TRUE(l10n::IsNotExist(watcher.error()));
}

TEST_F(WatcherTest, UnreadableFoldersAreLoggedAndSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(root_ / "mocks" / "locked" / "inner");
  fs::create_directories(root_ / "notes" / "locked");
  ::chmod((root_ / "mocks" / "locked").c_str(), 0);
  ::chmod((root_ / "notes" / "locked").c_str(), 0);
  Start();
  auto warnings = Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "some workspace folders are not watched (1): couldn’t watch " +
                             (root_ / "mocks" / "locked").string() +
                             ": inotify_add_watch: permission denied");
  Sh("printf x > mocks/ok.json");
  EXPECT_TRUE(reports_.WaitFor({"mocks/ok.json"}));
  ::chmod((root_ / "mocks" / "locked").c_str(), 0755);
  ::chmod((root_ / "notes" / "locked").c_str(), 0755);
}

}  // namespace
}  // namespace dravo::watch
