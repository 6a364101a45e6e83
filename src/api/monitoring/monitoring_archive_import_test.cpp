// Archive imports through the monitoring service's registered methods, as the page calls them:
// the open dialog answers with a real archive file, the plan is reviewed and confirmed, and the
// files land in the open workspace.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "api/monitoring/monitoring_service_test.h"
#include "platform/storage/archive/archive_test_support.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using archive::testing::MonitorFile;
using archive::testing::ZipOf;
using vault::testing::TempFolder;

// Each test starts with the workspace folder "space" open and shell_ installed as the service's
// opener. A test chooses what the dialog answers by setting shell_.file before it calls
// OpenArchive.
class MonitoringArchiveImportTest : public testing::MonitoringRuntimeTest {
 protected:
  // The base SetUp has to come first, since the lines after it use service_ and runtime_. If the
  // workspace doesn't open, the ASSERT ends the set-up and the test body isn't run.
  void SetUp() override {
    MonitoringRuntimeTest::SetUp();
    service_->SetOpener(&shell_);
    space_ = Folder("space");
    ASSERT_TRUE(runtime_->OpenWorkspace({}, space_.string()));
  }
  // Writes the bytes to a real file outside the workspace, makes its path the dialog's answer and
  // returns the parsed reply. as_object() throws on a null reply, so a test of a closed dialog has
  // to call the service directly.
  json::object Open(const std::string& file_name, const std::string& bytes) {
    shell_.file = TempFolder::Write(Folder("downloads"), file_name, bytes).string();
    return json::parse(Ok("OpenArchive", R"([{"folder": "", "copy": false}])")).as_object();
  }

  fs::path space_;
};

TEST_F(MonitoringArchiveImportTest, OpensReviewsAndImportsAnArchiveFile) {
  // The workspace already holds m1 with another URL, so of the archive's two monitors m1 is a
  // conflict and m2 is new.
  TempFolder::Write(space_, "monitors/uptime/api/health.monitor.json",
                    archive::testing::Monitor("m1", "Health", "https://old/"));
  const std::string zip = ZipOf({MonitorFile("api/health.monitor.json", "m1", "Health"),
                                 MonitorFile("api/status.monitor.json", "m2", "Status")});
  const json::object staged = Open("team.zip", zip);
  ASSERT_EQ(shell_.file_requests.size(), 1u);
  EXPECT_EQ(shell_.file_requests[0].title, "Import archive");
  EXPECT_EQ(staged.at("fileName"), "team.zip");
  // The size is that of the zip file itself, not of the files unpacked from it.
  EXPECT_EQ(staged.at("bytes"), static_cast<std::int64_t>(zip.size()));
  EXPECT_EQ(staged.at("product"), "Dravo");
  EXPECT_EQ(staged.at("files"), 2);
  EXPECT_EQ(staged.at("conflicts"), 1);
  EXPECT_TRUE(staged.at("problem").is_null());
  const json::array& items = staged.at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("status"), "conflict");
  EXPECT_EQ(items[0].at("folder"), "monitors/uptime/api");
  // A conflicting item carries the time of a file already in the workspace; a new one has no such
  // file and keeps the text empty.
  EXPECT_NE(items[0].at("modifiedAt").as_string().size(), 0u);
  EXPECT_EQ(items[1].at("modifiedAt"), "");
  // Name and id agree on both sides, so the URL is the one change to list.
  EXPECT_EQ(json::serialize(items[0].at("changes")),
            R"([{"field":"request.url","here":"https://old/","archived":"https://api.test/"}])");
  // The token stands for the opened archive in the later calls, which don't send the bytes or the
  // path again.
  const std::string token(staged.at("token").as_string());

  // As copies in another folder both monitors count as added, m1 too, although it conflicted in
  // the first plan.
  const json::object copies =
      json::parse(Ok("ReviewArchive", "[\"" + token + R"(", {"folder": "in", "copy": true}])"))
          .as_object();
  EXPECT_EQ(copies.at("added"), 2);
  EXPECT_EQ(copies.at("folder"), "in");

  // Folder and copy flag repeat what Open sent, so the revision of its plan fits these choices.
  // The review in between asked for others and its revision isn't used.
  const std::string choices = json::serialize(json::object{{"folder", ""},
                                                           {"copy", false},
                                                           {"revision", staged.at("revision")},
                                                           {"conflicts", "replace"}});
  const json::object result =
      json::parse(Ok("ImportArchive", "[\"" + token + "\", " + choices + "]")).as_object();
  // Of the two files m1 replaces the monitor already there and m2 is added.
  EXPECT_EQ(result.at("replaced"), 1);
  EXPECT_EQ(result.at("added"), 1);
  EXPECT_TRUE(result.at("secrets").is_array());
  // Replaced, the monitor's file is named as a save of "Health" names it.
  EXPECT_EQ(TempFolder::Read(space_ / "monitors/uptime/api/Health.monitor.json"),
            archive::testing::Monitor("m1", "Health"));
  EXPECT_FALSE(fs::exists(space_ / "monitors/uptime/api/health.monitor.json"));
  EXPECT_TRUE(fs::is_regular_file(space_ / "monitors/uptime/api/status.monitor.json"));

  // A finished import uses up the token, so the very same call fails the second time.
  const l10n::Error gone = Failure("ImportArchive", "[\"" + token + "\", " + choices + "]");
  EXPECT_EQ(gone.Key(), "core.monitoring-archive.error.expired");
}

TEST_F(MonitoringArchiveImportTest, ARefusedFileIsAProblemAndAClosedDialogIsNull) {
  // A file that isn't an archive still gives a successful reply: the token is empty, the lists are
  // empty and `problem` tells why.
  const json::object refused = Open("notes.txt", "just some text\n");
  EXPECT_EQ(refused.at("token"), "");
  EXPECT_EQ(refused.at("fileName"), "notes.txt");
  // "just some text" has 14 characters and the newline makes 15.
  EXPECT_EQ(refused.at("bytes"), 15);  // the size of the file that was refused
  EXPECT_EQ(refused.at("items").as_array().size(), 0u);
  EXPECT_EQ(refused.at("secrets").as_array().size(), 0u);
  const json::object& problem = refused.at("problem").as_object();
  EXPECT_EQ(problem.at("code"), "notZip");
  EXPECT_EQ(problem.at("file"), "");
  EXPECT_EQ(problem.at("message").as_string(), l10n::T("platform.vault.archive.not-zip"));

  // A path that can't be read fails the call itself, unlike the readable file above, which came
  // back with a problem.
  shell_.file = (space_ / "missing.zip").string();
  EXPECT_EQ(Failure("OpenArchive", "[{}]").Key(), "api.monitoring-service.error.archive-open");
  // An empty path is how the opener reports a closed dialog; the reply is then null and no
  // failure.
  shell_.file.clear();
  EXPECT_EQ(Ok("OpenArchive", "[{}]"), "null");
}

TEST_F(MonitoringArchiveImportTest, CloseArchiveNeedsNoWorkspaceAndUnknownTokensExpire) {
  const json::object staged = Open("team.zip", ZipOf({MonitorFile("a.monitor.json", "m1", "A")}));
  const std::string token(staged.at("token").as_string());
  ASSERT_TRUE(runtime_->CloseWorkspace({}));
  // The missing workspace is reported even though the token was given out before it closed.
  EXPECT_EQ(Failure("ReviewArchive", "[\"" + token + "\", {}]").Key(),
            "core.runtime.error.no-workspace");
  // Closing works without a workspace and accepts a token that was never given out, so the page
  // may close at any time.
  Ok("CloseArchive", "[\"" + token + "\"]");
  Ok("CloseArchive", "[\"never staged\"]");
  // Opening the same folder again doesn't revive the token. Both the closed workspace and
  // CloseArchive came before, so this check doesn't tell which of them ended it.
  ASSERT_TRUE(runtime_->OpenWorkspace({}, space_.string()));
  EXPECT_EQ(Failure("ReviewArchive", "[\"" + token + "\", {}]").Key(),
            "core.monitoring-archive.error.expired");
}

}  // namespace
}  // namespace dravo::api
