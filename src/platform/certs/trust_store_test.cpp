#include "platform/certs/trust_store.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"
#include "platform/certs/test_support.h"
#include "platform/truststore/nss_root_store.h"

namespace dravo::certs {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::TempDir;

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Set("en");
    auto authority = LoadOrCreate(temp_.path() / "Certificates");
    ASSERT_TRUE(authority) << authority.error().Message();
    authority_ = *authority;
    database_ = temp_.path() / "home" / ".pki" / "nssdb";
  }

  void CreateDatabase() {
    fs::create_directories(database_);
    auto created =
        RunTool({"certutil", "-N", "--empty-password", "-d", "sql:" + database_.string()});
    ASSERT_EQ(created.status, 0) << created.output;
  }

  // What certutil lists in the database.
  std::string Listed() {
    return RunTool({"certutil", "-L", "-d", "sql:" + database_.string()}).output;
  }

  TrustStore Store(std::string program = "certutil") {
    return TrustStore(authority_,
                      std::make_shared<truststore::NssRootStore>(database_, std::move(program)));
  }

  TempDir temp_;
  Authority authority_;
  fs::path database_;
};

TEST_F(TrustStoreTest, InstallCheckAndRemoveWithCertutil) {
  CreateDatabase();
  TrustStore store = Store();
  std::string nickname = "Varnholt Dravo Root CA " + Thumbprint(authority_.certificate());

  auto before = store.Check();
  ASSERT_TRUE(before) << before.error().Message();
  EXPECT_FALSE(before->trusted);
  EXPECT_TRUE(before->missing.empty());

  auto installed = store.Install();
  ASSERT_TRUE(installed) << installed.error().Message();
  std::string listed = Listed();
  auto line = listed.find(nickname);
  ASSERT_NE(line, std::string::npos) << listed;
  EXPECT_NE(listed.find("C,,", line), std::string::npos) << listed;
  auto after = store.Check();
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_TRUE(after->trusted);

  ASSERT_TRUE(store.Uninstall());
  EXPECT_EQ(Listed().find(nickname), std::string::npos);
  EXPECT_FALSE(store.Check()->trusted);

  // Removing what is not there fails with the tool's words.
  auto again = store.Uninstall();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Message().starts_with("couldn’t remove the certificate from trusted: "))
      << again.error().Message();
  EXPECT_EQ(store.Method(), "userStore");
}

TEST_F(TrustStoreTest, FirstInstallCreatesTheUserDatabase) {
  TrustStore store = Store();
  EXPECT_FALSE(store.Check()->trusted);  // no database yet: not trusted, no error
  auto installed = store.Install();
  ASSERT_TRUE(installed) << installed.error().Message();
  EXPECT_EQ(test::ModeOf(database_), 0700u);
  EXPECT_TRUE(store.Check()->trusted);
}

TEST_F(TrustStoreTest, MissingToolIsAnErrorNotAVerdict) {
  TrustStore store = Store("/nonexistent/certutil");
  auto checked = store.Check();
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().Message().starts_with("couldn’t check certificate trust: exec: "))
      << checked.error().Message();
  CreateDatabase();
  auto installed = store.Install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Message(),
            "couldn’t install the certificate as trusted: exec: \"/nonexistent/certutil\": No such "
            "file or directory");
}

TEST_F(TrustStoreTest, ManualCommandRunsInAShell) {
  fs::path odd = temp_.path() / "my certs" / "it's here";
  auto authority = LoadOrCreate(odd);
  ASSERT_TRUE(authority) << authority.error().Message();
  CreateDatabase();
  TrustStore store(*authority, std::make_shared<truststore::NssRootStore>(database_));
  std::string command = store.ManualCommand(Trust{});
  EXPECT_TRUE(command.starts_with("certutil -A -d ")) << command;
  EXPECT_TRUE(command.ends_with(" -i '" + temp_.path().string() +
                                "/my certs/it'\\''s here/varnholt-ca.pem'"))
      << command;
  EXPECT_EQ(command, store.ManualCommand(Trust{true, {}}));
  auto ran = RunTool({"sh", "-c", command});
  ASSERT_EQ(ran.status, 0) << command << "\n" << ran.output;
  EXPECT_TRUE(store.Check()->trusted);
}

TEST(DescribeTrustErrorTest, ReadsTheToolsOutput) {
  l10n::Set("en");
  l10n::Error run = l10n::Error::Plain("exit status 1");
  struct Case {
    std::string_view output;
    std::string_view action;
    std::string_view message;
  } cases[] = {
      {"CertUtil: The operation was canceled by the user. 0x800704C7 (WIN32: 1223)",
       "platform.certs.action.install", "certificate installation canceled"},
      {"error 0X800704C7", "platform.certs.action.install", "certificate installation canceled"},
      {"code 1223", "platform.certs.action.install", "certificate installation canceled"},
      {"Access is denied. 0x80070005 (WIN32: 5 ERROR_ACCESS_DENIED)",
       "platform.certs.action.install",
       "couldn’t install the certificate as trusted: the system denied access: the certificate "
       "needs to be installed manually"},
      {"  certutil: could not find certificate named \"x\"\n", "platform.certs.action.remove",
       "couldn’t remove the certificate from trusted: certutil: could not find certificate named "
       "\"x\""},
      {" \n ", "platform.certs.action.remove",
       "couldn’t remove the certificate from trusted: exit status 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeTrustError(run, c.output, c.action).Message(), c.message) << c.output;
  }
  EXPECT_TRUE(DescribeTrustError(run, "0x800704c7", "platform.certs.action.install")
                  .Is(kInstallationCanceled));
  EXPECT_TRUE(
      DescribeTrustError(run, "0x80070005", "platform.certs.action.install").Is(kInstallManually));
}

}  // namespace
}  // namespace dravo::certs
