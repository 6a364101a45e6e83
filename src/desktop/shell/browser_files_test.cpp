/*
 * Runs BrowserFiles against a real temporary folder and a real Transfers registry, with the page
 * played by the case itself. Events land in FakePage; a case reads the address from one, takes the
 * offer as the bridge would, and calls its done callback to end the transfer. ChooseFile blocks
 * until then, so it mostly runs in std::async while the main thread answers. Counting the entries
 * of the staging folder shows whether anything was left behind.
 */
#include "desktop/shell/browser_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

#include "base/json.h"

namespace dravo::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The page: keeps the events it is sent, one at a time.
class FakePage : public api::Broadcaster {
 public:
  // Set to false to play a program without a page: Save and Choose then fail with
  // kSaverUnavailable and ChooseFile with kShellUnavailable, before anything is staged.
  bool listening = true;

  // May be called from the sweeper or an async chooser while the case waits in Next, hence the
  // lock. Only the first data element is kept; BrowserFiles sends exactly one.
  void Emit(std::string_view name, std::vector<std::string> data) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), data.empty() ? "" : data.front()});
    cv_.notify_all();
  }
  bool Listening() const override { return listening; }

  struct Event {
    std::string name;
    std::string data;
    // Gives "" for data that does not parse or has no address.
    std::string Address() const {
      auto doc = base::json::Document::Parse(data);
      if (!doc) return "";
      auto address = doc->Root().Find("address");
      return address ? std::string(address->AsString()) : "";
    }
  };
  // Takes the oldest event off the queue. The ten seconds only keep a broken run from hanging; an
  // event that is already there returns at once.
  std::optional<Event> Next() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 10s, [&] { return !events_.empty(); })) return std::nullopt;
    Event e = events_.front();
    events_.erase(events_.begin());
    return e;
  }
  // Looks at the present moment without waiting, so it proves something only after a call that
  // would have emitted by now, such as Save or Flush.
  bool Quiet() { return Count() == 0; }
  std::size_t Count() {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class BrowserFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the case's name keep runs in parallel out of each other's folders.
    folder_ = fs::temp_directory_path() /
              ("browser-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_ / "left-over");  // of an earlier run: cleared at start
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The defaults repeat those of Options, so a case shortens only the wait it is about; the
  // folder, transfers and broadcaster are filled in by Start.
  static BrowserFiles::Options Waits(std::chrono::milliseconds download = std::chrono::minutes(10),
                                     std::chrono::milliseconds choose = std::chrono::minutes(30)) {
    BrowserFiles::Options options;
    options.download_wait = download;
    options.choose_wait = choose;
    return options;
  }

  std::unique_ptr<BrowserFiles> Start() { return Start(Waits()); }
  std::unique_ptr<BrowserFiles> Start(BrowserFiles::Options options) {
    options.folder = folder_;
    options.transfers = transfers_;
    options.broadcaster = &page_;
    auto started = BrowserFiles::Start(std::move(options));
    EXPECT_TRUE(started) << (started ? "" : started.error().Message());
    // Null after a failure, which is why each case asserts the pointer before using it.
    return started ? std::move(*started) : nullptr;
  }

  // Counts only the top level: a folder made by Choose or ChooseFile is one entry whatever it
  // holds.
  std::size_t Entries() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  // The page answers a chooser: `bytes` uploaded under `name`, or the chooser's `end`.
  void Answer(bridge::UploadEnd end, const std::string& name = "", const std::string& bytes = "") {
    auto event = page_.Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, kChooseFileEvent);
    // Once taken, the offer can no longer be withdrawn, so ChooseFile waits for done however long
    // it takes.
    auto offer = transfers_->Take(event->Address());
    ASSERT_TRUE(offer);
    auto& upload = std::get<bridge::UploadOffer>(*offer);
    // The bytes must be on disk before done is called, since ChooseFile then renames the file
    // straight away. The temporary stream closes at the end of this statement.
    if (end == bridge::UploadEnd::kStored) std::ofstream(upload.path, std::ios::binary) << bytes;
    upload.done(end, name);
  }

  fs::path folder_;
  std::shared_ptr<bridge::Transfers> transfers_ = std::make_shared<bridge::Transfers>();
  FakePage page_;
};

TEST_F(BrowserFilesTest, SaveStagesAPrivateFileForOneDownload) {
  auto files = Start();
  ASSERT_TRUE(files);
  EXPECT_EQ(Entries(), 0u);

  auto saved = files->Save("отчёт.html", [](api::FileWriter& w) { return w.Write("<html>"); });
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, "отчёт.html");
  auto event = page_.Next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, kDownloadEvent);
  EXPECT_NE(event->data.find("\"fileName\":\"отчёт.html\""), std::string::npos) << event->data;

  auto offer = transfers_->Take(event->Address());
  ASSERT_TRUE(offer);
  const auto& download = std::get<bridge::DownloadOffer>(*offer);
  EXPECT_EQ(download.file_name, "отчёт.html");
  EXPECT_EQ(fs::path(download.path).parent_path(), folder_);
  EXPECT_EQ(Read(download.path), "<html>");
  struct stat info {};
  ASSERT_EQ(::stat(download.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  // Runs the callback that unlinks the staged file.
  download.done();  // served
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(BrowserFilesTest, SaveThatCannotFinishLeavesNothing) {
  // The short wait serves the last part, where the page never fetches; the failures before it do
  // not depend on it.
  auto files = Start(Waits(50ms));
  ASSERT_TRUE(files);

  // A failed write.
  auto failed = files->Save("a.csv", [](api::FileWriter& w) -> l10n::Result<void> {
    if (auto ok = w.Write("partial"); !ok) return ok;
    return std::unexpected(l10n::Error::Plain("disk full"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "api.file-saver.error.write");
  EXPECT_TRUE(page_.Quiet());
  EXPECT_EQ(Entries(), 0u);

  // No page to download it.
  page_.listening = false;
  auto nobody = files->Save("a.csv", [](api::FileWriter& w) { return w.Write("x"); });
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().Is(api::kSaverUnavailable));
  EXPECT_EQ(Entries(), 0u);

  // A download the page never fetches is withdrawn with its file.
  page_.listening = true;
  ASSERT_TRUE(files->Save("late.csv", [](api::FileWriter& w) { return w.Write("x"); }));
  auto event = page_.Next();
  ASSERT_TRUE(event);
  // Allows up to five seconds, 100 rounds of 50 ms: the sweeper wakes about four times a second,
  // so the file goes some time after the 50 ms deadline. Expire withdraws the offer before
  // deleting, so the address is gone once the folder is empty.
  for (int i = 0; i < 100 && Entries() > 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Entries(), 0u);
  EXPECT_FALSE(transfers_->Take(event->Address()));
}

TEST_F(BrowserFilesTest, ChooseGivesAPrivatePlaceWhoseFinishedFilesAreDownloads) {
  auto files = Start();
  ASSERT_TRUE(files);
  auto chosen = files->Choose("../report.html");
  ASSERT_TRUE(chosen) << chosen.error().Message();
  const fs::path html(*chosen);
  EXPECT_EQ(html.filename(), "report.html");
  // The path is folder_/write-XXXXXX/report.html, so the staging folder is two levels up and the
  // "../" of the proposed name had no effect.
  EXPECT_EQ(html.parent_path().parent_path(), folder_);
  struct stat info {};
  ASSERT_EQ(::stat(html.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);

  // The caller writes a pair under temporary names and renames them into place.
  for (const auto& [name, bytes] : {std::pair{"report.csv", "a,b\n"}, {"report.html", "<html>"}}) {
    // The leading dot, as in ".report.csv-1", makes Flush pass over the file should it be moved in
    // under that name.
    const fs::path temp = html.parent_path() / ("." + std::string(name) + "-1");
    std::ofstream(temp, std::ios::binary) << bytes;
    ASSERT_EQ(::rename(temp.c_str(), (html.parent_path() / name).c_str()), 0);
  }
  // Told by the time Flush returns, as the bridge has it before answering the caller's call.
  files->Flush();
  // Exactly two, whether the sweeper or this Flush read the renames: an event is read from the
  // queue once, and Flush waits for a batch in progress.
  EXPECT_EQ(page_.Count(), 2u);
  // Compared as a map, so the order of the events does not matter.
  std::map<std::string, std::string> offered;
  for (int i = 0; i < 2; ++i) {
    auto event = page_.Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, kDownloadEvent);
    auto offer = transfers_->Take(event->Address());
    ASSERT_TRUE(offer);
    const auto& download = std::get<bridge::DownloadOffer>(*offer);
    offered[download.file_name] = Read(download.path);
    download.done();
  }
  EXPECT_EQ(offered, (std::map<std::string, std::string>{{"report.csv", "a,b\n"},
                                                         {"report.html", "<html>"}}));
  EXPECT_TRUE(page_.Quiet());
  // Both done calls unlinked their files, while the folder itself remains until upload_keep has
  // passed.
  EXPECT_TRUE(fs::is_empty(html.parent_path()));

  page_.listening = false;
  auto nobody = files->Choose("x.zip");
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().Is(api::kSaverUnavailable));
}

TEST_F(BrowserFilesTest, ChooseFileAnswersWithTheStagedUpload) {
  auto files = Start();
  ASSERT_TRUE(files);

  // On its own thread, because the call returns only after Answer below has ended the upload.
  auto chosen = std::async(std::launch::async, [&] {
    return files->ChooseFile({.title = "Import", .button = "Choose", .max_bytes = 0, .cancel = {}});
  });
  // The name is the page's: only its last element is kept.
  Answer(bridge::UploadEnd::kStored, "../../outside/коллекция.json", "{\"info\":{}}");
  auto path = chosen.get();
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(fs::path(*path).filename(), "коллекция.json");
  EXPECT_EQ(fs::path(*path).parent_path().parent_path(), folder_);
  EXPECT_EQ(Read(*path), "{\"info\":{}}");
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "outside"));

  // The destructor removes the staging folder along with the copy just returned, so a path from
  // ChooseFile is good only while the object lives.
  files.reset();
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(BrowserFilesTest, AnUploadIsBoundedOnlyWhereItsReaderIs) {
  auto files = Start();
  ASSERT_TRUE(files);
  const struct {
    std::uint64_t asked, offered;
    const char* told;
  } cases[] = {
      // A mock's body file has no bound of its own: the upload takes any size.
      {0, std::numeric_limits<std::uint64_t>::max(), "\"maxBytes\":0"},
      {api::kDocumentUploadBytes, api::kDocumentUploadBytes, "\"maxBytes\":67108864"},
  };
  // The page is told the bound as asked, with 0 for none, while the bridge's offer carries the
  // largest 64-bit value in that case. The second case tells both the same number, 64 << 20 =
  // 67108864.
  for (const auto& c : cases) {
    auto chosen = std::async(std::launch::async, [&] {
      return files->ChooseFile({.title = "", .button = "", .max_bytes = c.asked, .cancel = {}});
    });
    auto event = page_.Next();
    ASSERT_TRUE(event);
    EXPECT_NE(event->data.find(c.told), std::string::npos) << event->data;
    auto offer = transfers_->Take(event->Address());
    ASSERT_TRUE(offer);
    auto& upload = std::get<bridge::UploadOffer>(*offer);
    EXPECT_EQ(upload.max_bytes, c.offered);
    upload.done(bridge::UploadEnd::kCanceled, "");
    auto result = chosen.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "");
  }
}

TEST_F(BrowserFilesTest, ChooseFileEndsWithoutAFileWhenThePageDoesNotGiveOne) {
  // The 200 ms are for the unanswered chooser at the end. In the loop they limit only the time
  // until Answer takes the offer.
  auto files = Start(Waits(std::chrono::minutes(10), 200ms));
  ASSERT_TRUE(files);
  struct Case {
    bridge::UploadEnd end;
    const char* error;  // nullptr: the cancel answer
  };
  const Case cases[] = {{bridge::UploadEnd::kCanceled, nullptr},
                        {bridge::UploadEnd::kTooLarge, "core.desktop.files.error.too-large"},
                        {bridge::UploadEnd::kFailed, "core.desktop.files.error.upload"}};
  for (const auto& c : cases) {
    auto chosen = std::async(std::launch::async, [&] {
      return files->ChooseFile(
          {.title = "", .button = "", .max_bytes = api::kDocumentUploadBytes, .cancel = {}});
    });
    Answer(c.end);
    auto result = chosen.get();
    if (c.error == nullptr) {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, "");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().Key(), c.error) << result.error().Message();
    }
    // Every end but a stored upload removes the chooser's folder before the call returns.
    EXPECT_EQ(Entries(), 0u);
  }

  // A page that never answers: cancelled after the wait, its address withdrawn.
  auto unanswered = files->ChooseFile({});
  ASSERT_TRUE(unanswered);
  EXPECT_EQ(*unanswered, "");
  auto event = page_.Next();
  ASSERT_TRUE(event);
  EXPECT_FALSE(transfers_->Take(event->Address()));
  EXPECT_EQ(Entries(), 0u);

  // No page at all.
  page_.listening = false;
  auto nobody = files->ChooseFile({});
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().Is(api::kShellUnavailable));
}

TEST_F(BrowserFilesTest, StopReleasesAWaitingChooser) {
  // With the default wait of 30 minutes, only Stop can end the chooser in time.
  auto files = Start();
  ASSERT_TRUE(files);
  auto chosen = std::async(std::launch::async, [&] { return files->ChooseFile({}); });
  // Seeing the event means the offer exists before Stop runs. It does not matter whether the
  // chooser is already waiting, as its condition checks stopped_ first.
  auto event = page_.Next();
  ASSERT_TRUE(event);
  files->Stop();
  auto result = chosen.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "");
  // The chooser withdraws this offer itself after waking, so it is looked up only once the result
  // is there.
  EXPECT_FALSE(transfers_->Take(event->Address()));
}

// The asking call cancelled (its page went away): the offer is withdrawn at once, long before
// the wait for an answer would end.
TEST_F(BrowserFilesTest, AChooserWhoseCallIsCancelledIsWithdrawn) {
  auto files = Start();
  ASSERT_TRUE(files);
  std::stop_source call;
  auto chosen = std::async(std::launch::async, [&] {
    return files->ChooseFile(
        {.title = "", .button = "", .max_bytes = 0, .cancel = call.get_token()});
  });
  auto event = page_.Next();
  ASSERT_TRUE(event);
  call.request_stop();
  // Far below the 30-minute wait, so a result by then can only come from the cancellation.
  ASSERT_EQ(chosen.wait_for(10s), std::future_status::ready);
  auto result = chosen.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "");
  EXPECT_FALSE(transfers_->Take(event->Address()));
  EXPECT_EQ(Entries(), 0u);
}

// The last two rows sit on either side of the limit: 255 bytes are kept, 256 give "file". A
// control character replaces the whole name rather than being cut out.
TEST(ChosenFileName, KeepsOnlyAPlainLastElement) {
  const std::pair<std::string, std::string> cases[] = {
      {"collection.json", "collection.json"},
      {"C:\\Users\\me\\a.json", "a.json"},
      {"../x/../b.yaml", "b.yaml"},
      {"..", "file"},
      {".", "file"},
      {"", "file"},
      {"a\nb", "file"},
      {std::string(256, 'n'), "file"},
      {std::string(255, 'n'), std::string(255, 'n')},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ChosenFileName(in), want) << in;
}

}  // namespace
}  // namespace dravo::desktop
