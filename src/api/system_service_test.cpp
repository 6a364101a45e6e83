/*
 * Exercises the system service with a fake shell that records what it is asked to open, reveal or
 * choose. The register of saved files and the grants belong to the fixture, so each test starts
 * with empty ones. Calls go either through the registry, to check the JSON the page sees, or
 * straight to the service, to check errors and typed results. Refusals are checked twice where it
 * matters: by the error and by the shell having received nothing.
 */
#include "api/system_service.h"

#include <fstream>

#include "api/file_grants.h"
#include "api/saved_files.h"
#include "api/settings_service_test.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

class SystemServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The four-argument constructor keeps the process-wide register and grants out of the tests.
    service_ = std::make_unique<SystemService>(*runtime_, shell_, saved_, grants_);
    service_->Bind(methods_);
  }
  fs::path Write(const std::string& name, std::string_view bytes) {
    const fs::path path = Folder("files") / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is used.
    std::ofstream(path) << bytes;
    return path;
  }

  SavedFiles saved_;
  FileGrants grants_;
  std::unique_ptr<SystemService> service_;
};

TEST_F(SystemServiceTest, InfoNamesTheBuildTheWebsiteAndTheFolders) {
  const auto& paths = runtime_->Paths();
  // Comparing the whole text also pins the order of the keys. The paths are marshalled, so their
  // escaping matches the service's output.
  const std::string expected = "{\"build\":" + *base::json::Marshal(app::Build()) +
                               R"(,"website":"https://varnholt.example/dravo","dataDir":)" +
                               *base::json::Marshal(paths.data.string()) +
                               ",\"configDir\":" + *base::json::Marshal(paths.config.string()) +
                               ",\"logsDir\":" + *base::json::Marshal(paths.logs.string()) +
                               ",\"cacheDir\":" + *base::json::Marshal(paths.cache.string()) +
                               ",\"window\":true}";
  EXPECT_EQ(Call("SystemService", "Info", "[]"), expected);
  // Without a window the page saves files through downloads of its own.
  shell_.windowed = false;
  EXPECT_TRUE(Call("SystemService", "Info", "[]").ends_with(R"(,"window":false})"));
  // The folders lie under the test's own home, not the user's.
  EXPECT_TRUE(paths.logs.string().starts_with(home_.path().string()));
}

TEST_F(SystemServiceTest, FixedPagesAndTheLogFolderGoToTheShell) {
  Call("SystemService", "OpenWebsite", "[]");
  Call("SystemService", "OpenDownloadPage", "[]");
  Call("SystemService", "RevealLogs", "[]");
  EXPECT_EQ(shell_.opened_urls,
            (std::vector<std::string>{"https://varnholt.example/dravo",
                                      "https://varnholt.example/dravo/download"}));
  EXPECT_EQ(shell_.revealed, std::vector<std::string>{runtime_->Paths().logs.string()});
}

TEST_F(SystemServiceTest, OnlyExternalLinksAreOpened) {
  // Each pair holds the text given and the address the shell must receive: surrounding space goes,
  // while letter case, user, port and query stay as written.
  const std::pair<const char*, const char*> opened[] = {
      {"  https://example.com/docs?q=1 \n", "https://example.com/docs?q=1"},
      {"HTTP://Example.com", "HTTP://Example.com"},
      {"https://user@example.com:8443/", "https://user@example.com:8443/"},
      {"https://[::1]:9090/x", "https://[::1]:9090/x"},
      {"mailto:support@example.com?subject=Dravo", "mailto:support@example.com?subject=Dravo"},
  };
  for (const auto& [text, want] : opened) {
    SCOPED_TRACE(text);
    // Cleared on each round, so the comparison sees only the address of this link.
    shell_.opened_urls.clear();
    ASSERT_TRUE(service_->OpenURL(text));
    EXPECT_EQ(shell_.opened_urls, std::vector<std::string>{want});
  }
  shell_.opened_urls.clear();
  for (const char* text : {"https:///path",
                           "https://",
                           "https://:443/x",
                           "https://user@/x",
                           "http:example.com",
                           "file:///etc/passwd",
                           "ftp://example.com/file",
                           "mailto:",
                           "mailto:?subject=x",
                           "mailto://x",
                           "javascript:alert(1)",
                           "example.com",
                           "://example.com",
                           "",
                           "   ",
                           "https://exa mple.com/",
                           "https://example.com:port/",
                           "https://[::1/x",
                           "https://example.com/\x01",
                           "1http://example.com"}) {
    SCOPED_TRACE(text);
    // Going through the registry shows that the sentinel survives it; Marshal escapes the control
    // character so that the arguments stay valid JSON.
    auto opened_link = methods_.Call("SystemService", "OpenURL",
                                     *base::json::Marshal(std::vector<std::string>{text}));
    ASSERT_FALSE(opened_link);
    EXPECT_TRUE(opened_link.error().Is(kUnsupportedLink)) << opened_link.error().Message();
  }
  // The list was emptied before the loop, so one check covers all the refused links.
  EXPECT_TRUE(shell_.opened_urls.empty());
}

TEST_F(SystemServiceTest, OnlySavedFilesAreShownAndOnlyPagesOpened) {
  // The upper-case extension is deliberate: OpenFile must accept it as a page too.
  const fs::path page = Write("report.HTML", "<html></html>");
  const fs::path table = Write("report.csv", "a,b\n");
  // This page exists on disk but is never remembered, so existence alone must not be enough.
  const fs::path other = Write("other.html", "<html></html>");
  saved_.Remember({page.string(), table.string()});

  // The register's cleaned path is what reaches the shell.
  const std::string roundabout = (page.parent_path() / "." / page.filename()).string();
  ASSERT_TRUE(service_->RevealFile(roundabout));
  ASSERT_TRUE(service_->RevealFile(table.string()));
  EXPECT_EQ(shell_.revealed, (std::vector<std::string>{page.string(), table.string()}));
  ASSERT_TRUE(service_->OpenFile(page.string()));
  EXPECT_EQ(shell_.opened_files, std::vector<std::string>{page.string()});

  EXPECT_TRUE(service_->RevealFile(other.string()).error().Is(kNotSaved));
  // A relative path is refused even though a saved file has the same ending.
  EXPECT_TRUE(service_->RevealFile("files/report.csv").error().Is(kNotSaved));
  EXPECT_TRUE(service_->OpenFile(other.string()).error().Is(kNotSaved));
  // The table is saved, so it fails for its type and with an error of its own.
  EXPECT_TRUE(service_->OpenFile(table.string()).error().Is(kNotPage));
  // The counts are still those of the successful calls: two reveals and one open. No refused path
  // reached the shell.
  EXPECT_EQ(shell_.revealed.size(), 2u);
  EXPECT_EQ(shell_.opened_files.size(), 1u);
}

TEST_F(SystemServiceTest, AChosenBodyFileCrossesAsAGrant) {
  // Cancelled: no file and no error.
  EXPECT_EQ(Call("SystemService", "ChooseBodyFile", "[]"), "null");
  // The dialog was shown once; the fake shell has no file set yet, and that counts as a cancel.
  ASSERT_EQ(shell_.file_requests.size(), 1u);
  EXPECT_EQ(shell_.file_requests[0].title, "Response body file");
  EXPECT_EQ(shell_.file_requests[0].button, "Choose");

  const fs::path body = Write("answer.json", R"({"ok":true})");
  shell_.file = body.string();
  auto chosen = service_->ChooseBodyFile(base::Context::Background());
  ASSERT_TRUE(chosen) << chosen.error().Message();
  ASSERT_TRUE(chosen->has_value());
  const ChosenFile& file = **chosen;
  EXPECT_EQ(file.name, "answer.json");
  // {"ok":true} is 11 bytes long.
  EXPECT_EQ(file.size, 11);
  EXPECT_EQ(file.content_type, "application/json");
  // The token is the 7 characters of "chosen:" followed by 32 hexadecimal digits.
  ASSERT_EQ(file.path.size(), 7u + 32u);
  EXPECT_TRUE(file.path.starts_with("chosen:"));
  // The search starts at index 7 because the prefix has letters that are not hexadecimal digits.
  EXPECT_EQ(file.path.find_first_not_of("0123456789abcdef", 7), std::string::npos) << file.path;
  // Only the grants lead from the token back to the real path.
  EXPECT_EQ(grants_.Resolve(file.path).value(), body.string());
}

TEST_F(SystemServiceTest, AChosenFolderLinkOrMissingFileIsRefused) {
  // With Russian set, the dialog title and the error message must come from the translations,
  // while the keys stay the same.
  l10n::Set("ru");
  const fs::path folder = Folder("bodies");
  const fs::path link = folder.parent_path() / "link.json";
  // The target is a regular file, so following the link would succeed; the refusal shows that the
  // link itself is examined.
  fs::create_symlink(Write("real.json", "{}"), link);
  for (const fs::path& path : {folder, link}) {
    shell_.file = path.string();
    auto chosen = service_->ChooseBodyFile(base::Context::Background());
    ASSERT_FALSE(chosen) << path;
    EXPECT_EQ(chosen.error().Key(), "core.mock-bodies.error.not-file");
    EXPECT_EQ(chosen.error().Message(), "«" + path.filename().string() + "» не является файлом");
  }
  EXPECT_EQ(shell_.file_requests.back().title, "Файл тела ответа");
  // Nothing exists at this path, so reading its details fails before its type can be judged, which
  // gives a different key.
  shell_.file = (folder / "gone.json").string();
  auto missing = service_->ChooseBodyFile(base::Context::Background());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Key(), "core.mock-bodies.error.read-chosen");
}

TEST_F(SystemServiceTest, TheLegalTextsAreServed) {
  const std::string agreement = Call("SystemService", "LicenseAgreement", "[]");
  // The result is a JSON string, so the opening quote comes before the heading mark.
  EXPECT_TRUE(agreement.starts_with("\"# ")) << agreement.substr(0, 40);
  const std::string notices = Call("SystemService", "ThirdPartyNotices", "[]");
  // The x delimiter is needed because the name ends in a parenthesis followed by a quote, which
  // would close a plain raw string.
  EXPECT_TRUE(
      notices.starts_with(R"x([{"name":"Boost (Asio, Beast, JSON, URL)","version":"1.81.0",)x"
                          R"("license":"BSL-1.0","usage":"ядро приложения","texts":[{"file":)"))
      << notices.substr(0, 200);
}

}  // namespace
}  // namespace dravo::api
