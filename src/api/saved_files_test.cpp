/*
 * Checks how saved files are remembered and which of them may be reached later. Path cleaning
 * comes first, then lookup by Resolve, then the stricter Page, which refuses a remembered table
 * that Resolve accepts. The last test drives SaveHTMLReport through a fake dialog and looks up the
 * result in the same list. Each fixture test starts with its own temporary folder and empty list,
 * and works on real files.
 */
#include "api/saved_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api/shell_doubles_test.h"
#include "app/fixtures_test.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

TEST(SavedKey, OnlyAbsolutePathsHaveOne) {
  // The doubled slash collapses, "." drops out, "c/.." cancels itself and the trailing slash goes,
  // which leaves /a/b/d.
  EXPECT_EQ(SavedKey("/a//b/./c/../d/"), "/a/b/d");
  // A ".." at the root has nothing to climb to, so it is dropped instead of failing.
  EXPECT_EQ(SavedKey("/../x"), "/x");
  EXPECT_EQ(SavedKey("/"), "/");
  EXPECT_FALSE(SavedKey(""));
  EXPECT_FALSE(SavedKey("report.html"));
  EXPECT_FALSE(SavedKey("./report.html"));
}

class SavedFilesTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text = "<html></html>") {
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << text;
    return path.string();
  }

  app::testing::TempDir dir_;
  SavedFiles files_;
};

TEST_F(SavedFilesTest, OnlyRememberedFilesResolve) {
  const std::string report = Write("report.html");
  const std::string table = Write("table.csv");
  // The relative and the empty entry are handed in on purpose: remembering them must not make them
  // resolvable below.
  files_.Remember({report, table, "relative.html", ""});

  // Another spelling of the same file resolves to its clean key.
  auto found = files_.Resolve(dir_.path().string() + "//./sub/../report.html");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, report);
  EXPECT_TRUE(files_.Resolve(table));

  // other.html exists on disk but was never remembered, so existence alone does not make a path
  // resolvable.
  for (const std::string& path : {std::string("relative.html"), std::string(""),
                                  Write("other.html"), std::string("/etc/passwd")}) {
    auto refused = files_.Resolve(path);
    ASSERT_FALSE(refused) << path;
    EXPECT_TRUE(refused.error().Is(kNotSaved));
  }
  EXPECT_TRUE(files_.Page("relative.html").error().Is(kNotSaved));
}

TEST_F(SavedFilesTest, OnlySavedRegularHtmlPagesOpen) {
  const std::string upper = Write("Report.HTML");
  const std::string htm = Write("old.htm");
  const std::string table = Write("table.csv");
  const std::string dotted = Write("archive.html.zip");
  // This file is never created, so its key is remembered while the disk has nothing there.
  const std::string gone = (dir_.path() / "gone.html").string();
  const std::string folder = (dir_.path() / "folder.html").string();
  fs::create_directory(folder);
  const std::string swapped = Write("swapped.html");
  files_.Remember({upper, htm, table, dotted, gone, folder, swapped});
  // The swap happens after remembering, so Page has to look at the disk when it is called. The
  // expected kNotRegular means the link itself is judged, not the file it points to.
  fs::remove(swapped);
  fs::create_symlink("/etc/hostname", swapped);

  EXPECT_EQ(files_.Page(upper).value_or("?"), upper);
  EXPECT_EQ(files_.Page(htm).value_or("?"), htm);
  EXPECT_TRUE(files_.Resolve(table));  // revealed, not opened
  EXPECT_TRUE(files_.Page(table).error().Is(kNotPage));
  // Only the last extension counts: ".zip" decides here, not the ".html" before it.
  EXPECT_TRUE(files_.Page(dotted).error().Is(kNotPage));

  auto missing = files_.Page(gone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "file or folder not found: " + gone);
  EXPECT_TRUE(files_.Page(folder).error().Is(kNotRegular));
  EXPECT_TRUE(files_.Page(swapped).error().Is(kNotRegular));
}

TEST_F(SavedFilesTest, SavingAReportRemembersItUnlessCancelled) {
  const std::string html = "<html><body>report</body></html>";
  testing::FakeFileSaver saver;

  auto unavailable = SaveHTMLReport(nullptr, "Save report", "report.html", html, files_);
  ASSERT_FALSE(unavailable);
  EXPECT_TRUE(unavailable.error().Is(kSaverUnavailable));

  // With `chosen` still empty the double answers kSaveCanceled, which comes back as a success
  // holding no value, not as an error.
  auto cancelled = SaveHTMLReport(&saver, "Save report", "report.html", html, files_);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(saver.titles.back(), "Save report");
  EXPECT_EQ(saver.file_names.back(), "report.html");

  // The parent folder does not exist, so the write fails after a path was chosen; such a path must
  // not be remembered.
  saver.chosen = (dir_.path() / "missing-folder" / "report.html").string();
  auto failed = SaveHTMLReport(&saver, "Save report", "report.html", html, files_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(files_.Resolve(saver.chosen).error().Is(kNotSaved));

  saver.chosen = (dir_.path() / "report.html").string();
  auto saved = SaveHTMLReport(&saver, "Save report", "report.html", html, files_);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->has_value());
  // The 32 bytes are 6 + 6 for the opening tags, 6 for "report" and 7 + 7 for the closing tags.
  EXPECT_EQ(base::json::Marshal(**saved).value(),
            R"({"path":")" + saver.chosen + R"(","bytes":32,"truncated":false})");
  EXPECT_EQ(files_.Page(saver.chosen).value_or("?"), saver.chosen);
  std::ifstream in(saver.chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), html);
}

}  // namespace
}  // namespace dravo::api
