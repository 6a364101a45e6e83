/*
 * Drives the three adapters through fake dialogs and a fake opener, which record what they are
 * asked and answer what the test scripted. The cases compare behaviour before and after Attach,
 * then tell apart cancel, dialog failure, creation failure and write failure by error identity and
 * by the full message text. Saving goes to real files in a folder of the test's own, so contents,
 * mode and removal are checked on disk. One case uses a real headless application in place of the
 * fakes.
 */
#include "desktop/shell/window_adapters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "platform/reveal/reveal.h"
#include "testing/files.h"

namespace dravo::desktop {
namespace {

namespace fs = std::filesystem;

// Answers every dialog with `answer` (an empty path is a cancel) and keeps what it was asked.
class FakeDialogs : public Dialogs {
 public:
  l10n::Result<std::string> answer;
  std::vector<SaveDialog> saves;
  std::vector<OpenDialog> opens;

  l10n::Result<std::string> Save(const SaveDialog& dialog) override {
    saves.push_back(dialog);
    return answer;
  }
  l10n::Result<std::string> Open(const OpenDialog& dialog) override {
    opens.push_back(dialog);
    return answer;
  }
};

// Records the target before looking at `failure`, so refused calls are listed in `opened` too.
class FakeOpener : public BrowserOpener {
 public:
  std::optional<l10n::Error> failure;
  std::vector<std::string> opened;
  l10n::Result<void> Open(std::string_view target) override {
    opened.emplace_back(target);
    if (failure) return std::unexpected(*failure);
    return {};
  }
};

// Gives each test an empty folder and new fakes. The folder name joins the process id and the test
// name, so tests running in parallel processes do not share files.
class AdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("adapters-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dialogs_ = std::make_shared<FakeDialogs>();
    opener_ = std::make_shared<FakeOpener>();
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Contents(const std::filesystem::path& path) {
    return dravo::testing::ReadFile(path);
  }

  fs::path dir_;
  std::shared_ptr<FakeDialogs> dialogs_;
  std::shared_ptr<FakeOpener> opener_;
};

TEST_F(AdaptersTest, EventsBeforeAttachAreDroppedAndDeliveredAfter) {
  WindowBroadcaster broadcaster;
  std::vector<std::pair<std::string, std::vector<std::string>>> sent;
  EXPECT_FALSE(broadcaster.Listening());
  // Nothing is attached yet, so this event must vanish; the count of two further down would be
  // three if it had been queued.
  broadcaster.Emit("proxy:state-changed", {"{\"running\":true}"});
  // Captured by reference: flipping it changes the answer of Listening without another Attach.
  bool page = false;
  broadcaster.Attach(
      [&](std::string_view name, const std::vector<std::string>& data) {
        sent.emplace_back(std::string(name), data);
      },
      [&] { return page; });
  EXPECT_FALSE(broadcaster.Listening());
  page = true;
  EXPECT_TRUE(broadcaster.Listening());
  broadcaster.Emit("proxy:state-changed", {"{\"running\":true}"});
  broadcaster.Emit("app:ready");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "proxy:state-changed");
  // The payload must arrive as the same single string, with its JSON neither parsed nor quoted
  // again.
  EXPECT_EQ(sent[0].second, std::vector<std::string>{"{\"running\":true}"});
  EXPECT_EQ(sent[1].first, "app:ready");
  EXPECT_TRUE(sent[1].second.empty());
}

// Checks the unattached answers: the saver and the shell each have their own unavailable error,
// and Windowed is false.
TEST_F(AdaptersTest, EverythingButRevealAnswersUnavailableBeforeAttach) {
  WindowFileSaver saver;
  WindowShell shell;
  // Does nothing and succeeds, so an error from Save cannot come from the callback.
  auto no_write = [](api::FileWriter&) -> l10n::Result<void> { return {}; };
  EXPECT_TRUE(saver.Choose("Export", "a.har").error().Is(api::kSaverUnavailable));
  EXPECT_TRUE(saver.Save("Export", "a.har", no_write).error().Is(api::kSaverUnavailable));
  std::vector<l10n::Error> errors = {
      shell.ChooseDirectory({"Open", "Open", ""}).error(),
      shell.ChooseFile({.title = "Import", .button = "Import", .max_bytes = 0, .cancel = {}})
          .error(),
      shell.OpenURL("https://example.com/").error(),
      shell.OpenFile("/tmp/report.html").error(),
  };
  EXPECT_FALSE(shell.Windowed());
  for (const auto& error : errors) {
    EXPECT_TRUE(error.Is(api::kShellUnavailable));
    EXPECT_EQ(error.Message(), "system dialogs are unavailable until the interface starts");
  }
  // Reveal works without Attach: the answer is about the missing path, not about an unavailable
  // shell.
  auto revealed = shell.Reveal((dir_ / "missing").string());
  ASSERT_FALSE(revealed);
  EXPECT_TRUE(revealed.error().Is(reveal::kFileFolderNotFound));
  // A headless application attaches dialogs that cannot work: the page is told it has no window.
  shell.Attach(dialogs_, opener_, false);
  EXPECT_FALSE(shell.Windowed());
  shell.Attach(dialogs_, opener_, true);
  EXPECT_TRUE(shell.Windowed());
}

// Without a display the application's dialogs cannot open: every save answers that the save
// dialog is unavailable, as before the shell was attached, and no file is made.
TEST_F(AdaptersTest, WithoutAWindowTheSaveDialogIsUnavailable) {
  // Signal handling and the browser are switched off so that the application leaves the test
  // process and the desktop alone.
  ShellOptions options;
  options.kind = ShellOptions::Kind::kHeadless;
  options.open_browser = false;
  options.handle_signals = false;
  auto app = MakeWindowShell(options);
  ASSERT_TRUE(app) << app.error().Message();
  WindowFileSaver saver;
  // Only the dialogs are attached, without browser files; with those, the saver would never ask a
  // dialog.
  saver.Attach((*app)->GetDialogs());
  bool wrote = false;
  auto write = [&](api::FileWriter&) -> l10n::Result<void> {
    wrote = true;
    return {};
  };
  // Both calls are made while the list is built, before the first check. Choose and Save must give
  // the same answer, since Save gets its path through Choose.
  for (const auto& answer : {saver.Choose("Save report", "report.html"),
                             saver.Save("Save report", "report.html", write)}) {
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().Is(api::kSaverUnavailable));
    EXPECT_EQ(answer.error().Message(), "the save dialog is unavailable");
  }
  EXPECT_FALSE(wrote);
}

TEST_F(AdaptersTest, SaveWritesExactlyTheBytesWithTheUsualMode) {
  WindowFileSaver saver;
  saver.Attach(dialogs_);
  fs::path target = dir_ / "export.har";
  // The old content is longer than the new, so a save that did not truncate would leave a tail and
  // fail the comparison.
  std::ofstream(target) << "an older and much longer content that must go";
  dialogs_->answer = target.string();
  // The umask belongs to the whole process, so it is set for the save and put back right after,
  // before a check can end the test.
  mode_t old_mask = ::umask(022);
  auto saved = saver.Save("Export traffic", "traffic.har", [](api::FileWriter& file) {
    if (auto w = file.Write("{\"log\":"); !w) return w;
    // The explicit length of 4 carries the zero byte along; a plain literal would stop before it.
    // With the 7 bytes written first, the file must hold 11.
    return file.Write(std::string_view("{}}\0", 4));
  });
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(*saved, target.string());
  EXPECT_EQ(Contents(target), std::string("{\"log\":{}}\0", 11));
  ASSERT_EQ(dialogs_->saves.size(), 1u);
  EXPECT_EQ(dialogs_->saves[0].message, "Export traffic");
  EXPECT_EQ(dialogs_->saves[0].file_name, "traffic.har");
  EXPECT_TRUE(dialogs_->saves[0].create_folders);

  fs::path fresh = dir_ / "fresh.txt";
  dialogs_->answer = fresh.string();
  ::umask(027);
  ASSERT_TRUE(saver.Save("t", "f", [](api::FileWriter& f) { return f.Write("x"); }));
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The file is asked for with 0666 and the umask 027 takes away 027, which leaves 0640. The path
  // must be new, as opening an existing file keeps its mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AdaptersTest, AFailingWriterLeavesNoFile) {
  WindowFileSaver saver;
  saver.Attach(dialogs_);
  fs::path target = dir_ / "half.csv";
  dialogs_->answer = target.string();
  auto saved = saver.Save("Export", "half.csv", [](api::FileWriter& file) -> l10n::Result<void> {
    // Writes something before failing, so that there is a partial file with content to remove.
    if (auto w = file.Write("a,b\n1,2\n"); !w) return w;
    return std::unexpected(l10n::Error::Plain("disk on fire"));
  });
  ASSERT_FALSE(saved);
  // The callback's own text must survive behind the prefix that Save adds.
  EXPECT_EQ(saved.error().Message(), "couldn’t write the file: disk on fire");
  EXPECT_FALSE(fs::exists(target));
}

// Runs one saver through a cancel, a failing dialog and a path that cannot be created. The write
// callback must not run in any of them.
TEST_F(AdaptersTest, SaveFailuresAreToldApart) {
  WindowFileSaver saver;
  saver.Attach(dialogs_);
  bool wrote = false;
  auto write = [&](api::FileWriter&) -> l10n::Result<void> {
    wrote = true;
    return {};
  };

  dialogs_->answer = "";  // the user cancelled
  auto canceled = saver.Save("Export", "a.har", write);
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().Is(api::kSaveCanceled));
  EXPECT_TRUE(saver.Choose("Export", "a.har").error().Is(api::kSaveCanceled));

  dialogs_->answer = std::unexpected(l10n::Error::Plain("no portal"));
  auto failed = saver.Save("Export", "a.har", write);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().Is(api::kSaveCanceled));
  EXPECT_EQ(failed.error().Message(), "couldn’t open the save dialog: no portal");

  // The parent folder does not exist, so the dialog step succeeds and opening the file fails.
  dialogs_->answer = (dir_ / "no-such-folder" / "a.har").string();
  auto uncreated = saver.Save("Export", "a.har", write);
  ASSERT_FALSE(uncreated);
  EXPECT_FALSE(uncreated.error().Is(api::kSaveCanceled));
  EXPECT_TRUE(uncreated.error().Message().starts_with("couldn’t create the file: "));
  // The system error must still be recognisable after two rounds of wrapping: callers can test for
  // its kind and need not read the message.
  EXPECT_TRUE(l10n::IsNotExist(uncreated.error()));
  EXPECT_FALSE(wrote);
}

TEST_F(AdaptersTest, PickersPassTheirOptionsAndACancelIsAnEmptyPath) {
  WindowShell shell;
  shell.Attach(dialogs_, opener_);
  dialogs_->answer = "";
  auto folder = shell.ChooseDirectory({"Open workspace", "Open", "/home/user/work"});
  ASSERT_TRUE(folder);
  // For the pickers a cancel is a success with an empty path, unlike the saver, which answers
  // kSaveCanceled.
  EXPECT_EQ(*folder, "");
  auto file = shell.ChooseFile(
      {.title = "Import collection", .button = "Import", .max_bytes = 0, .cancel = {}});
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "");
  ASSERT_EQ(dialogs_->opens.size(), 2u);
  const OpenDialog& d = dialogs_->opens[0];
  EXPECT_EQ(d.title, "Open workspace");
  EXPECT_EQ(d.button, "Open");
  EXPECT_EQ(d.start, "/home/user/work");
  EXPECT_TRUE(d.directories);
  EXPECT_TRUE(d.create_folders);
  EXPECT_FALSE(d.resolve_links);
  const OpenDialog& f = dialogs_->opens[1];
  EXPECT_EQ(f.title, "Import collection");
  EXPECT_EQ(f.button, "Import");
  // A file request names no start folder, so the dialog gets an empty one.
  EXPECT_EQ(f.start, "");
  EXPECT_FALSE(f.directories);

  dialogs_->answer = "/home/user/work";
  EXPECT_EQ(shell.ChooseDirectory({}).value(), "/home/user/work");
  // The same failure is given to both pickers; only the prefix tells which one could not open.
  dialogs_->answer = std::unexpected(l10n::Error::Plain("no display"));
  EXPECT_EQ(shell.ChooseDirectory({}).error().Message(),
            "couldn’t open the folder picker: no display");
  EXPECT_EQ(shell.ChooseFile({}).error().Message(), "couldn’t open the file picker: no display");
}

TEST_F(AdaptersTest, OpenersPassTheTextAndWrapRefusals) {
  WindowShell shell;
  shell.Attach(dialogs_, opener_);
  // The space in the query must reach the opener as it is: the adapter neither checks nor encodes
  // the text.
  ASSERT_TRUE(shell.OpenURL("https://example.com/a?b=c d"));
  ASSERT_TRUE(shell.OpenFile("/tmp/report.html"));
  EXPECT_EQ(opener_->opened,
            (std::vector<std::string>{"https://example.com/a?b=c d", "/tmp/report.html"}));
  // The opener now refuses everything, and the two methods must put different prefixes before the
  // same reason.
  opener_->failure = l10n::Error::Plain("exec: \"xdg-open\": No such file or directory");
  EXPECT_EQ(shell.OpenURL("https://example.com/").error().Message(),
            "couldn’t open the link: exec: \"xdg-open\": No such file or directory");
  EXPECT_EQ(shell.OpenFile("/tmp/r.html").error().Message(),
            "couldn’t open the file: exec: \"xdg-open\": No such file or directory");
}

}  // namespace
}  // namespace dravo::desktop
