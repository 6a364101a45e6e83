#include "proxy/guard/setup_site.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "l10n/lang.h"
#include "platform/certs/authority.h"
#include "testing/temp_dir.h"

namespace dravo::guard {
namespace {

namespace fs = std::filesystem;

class SetupSiteTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-setup"};
  void SetUp() override {
    l10n::Set("en");
    folder_ = temp_.path();
    auto authority = certs::LoadOrCreate(folder_ / "Certificates");
    ASSERT_TRUE(authority) << authority.error().Message();
    root_ = authority->certificate();
    pem_ = authority->certificate_pem();
  }
  void TearDown() override { l10n::Set("en"); }

  static SetupSite NamedSite(std::string name) {
    return SetupSite([name]() -> l10n::Result<std::string> { return name; });
  }

  fs::path folder_;
  certs::Certificate root_;
  std::string pem_;
};

TEST(IsSetupHostTest, NameWithTrailingDotOrCapitals) {
  EXPECT_TRUE(IsSetupHost(kSetupHost));
  EXPECT_TRUE(IsSetupHost("DRAVO.Cert"));
  EXPECT_TRUE(IsSetupHost("dravo.cert."));
  EXPECT_FALSE(IsSetupHost("dravo.cert.."));
  EXPECT_FALSE(IsSetupHost("www.dravo.cert"));
  EXPECT_FALSE(IsSetupHost(""));
}

TEST_F(SetupSiteTest, WithoutRootEveryPathIsUnavailable) {
  SetupSite site = NamedSite("devbox");
  for (std::string_view path : {"/", "/cert", "/varnholt-ca.crt", "/varnholt-ca.pem", "/x"}) {
    Response r = site.Serve(path, nullptr);
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.body, "The Varnholt Dravo certificate hasn’t been created yet\n");
    EXPECT_EQ(r.Header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(SetupSiteTest, CertificateDownloads) {
  SetupSite site = NamedSite("devbox");
  Response der = site.Serve("/varnholt-ca.crt", &root_);
  EXPECT_EQ(der.status, 200);
  EXPECT_EQ(der.body, root_.Der());
  EXPECT_EQ(der.Header("Content-Type"), "application/x-x509-ca-cert");
  EXPECT_EQ(der.Header("Content-Disposition"), "attachment; filename=\"varnholt-ca.crt\"");
  EXPECT_EQ(der.Header("Cache-Control"), "no-store");

  Response pem = site.Serve("/varnholt-ca.pem", &root_);
  EXPECT_EQ(pem.status, 200);
  EXPECT_EQ(pem.body, pem_);
  EXPECT_EQ(pem.Header("Content-Type"), "application/x-pem-file");
  EXPECT_EQ(pem.Header("Content-Disposition"), "attachment; filename=\"varnholt-ca.pem\"");

  for (std::string_view path : {"/favicon.ico", "/cert/", "/varnholt-ca.der", ""}) {
    Response missing = site.Serve(path, &root_);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, "Page not found. The Varnholt Dravo certificate is at /\n");
    EXPECT_EQ(missing.Header("Cache-Control"), "no-store");
    EXPECT_EQ(missing.Header("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(SetupSiteTest, PageCarriesTheTexts) {
  SetupSite site = NamedSite("devbox.local");
  for (std::string_view path : {"/", "/cert"}) {
    Response page = site.Serve(path, &root_);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.Header("Cache-Control"), "no-store");
    for (std::string expected : {
             std::string("<html lang=\"en\">"),
             std::string("<meta name=\"viewport\""),
             std::string("prefers-color-scheme: dark"),
             std::string("max-width: 640px"),
             std::string("<title>Varnholt Dravo: certificate for your device</title>"),
             std::string("<h1>Varnholt Dravo certificate</h1>"),
             std::string("<p>Install this certificate so that Varnholt Dravo can show your "
                         "device’s secure requests. It was made on devbox and works only with "
                         "this installation.</p>"),
             std::string("href=\"/varnholt-ca.crt\">Download certificate</a>"),
             std::string("href=\"/varnholt-ca.pem\">PEM format</a>"),
             std::string("<h2>iPhone and iPad</h2>"),
             std::string("<li>Open Settings and install the downloaded profile.</li>"),
             std::string("turn on full trust for “Varnholt Dravo Root CA”.</li>"),
             std::string("<h2>Android</h2>"),
             std::string("<li>Download the certificate.</li>"),
             std::string("<li>In the security settings, install it as a CA certificate.</li>"),
             std::string("Since Android 7, apps trust user certificates only when a debug build "
                         "allows it: <code>network_security_config</code> must contain the "
                         "element <code>&lt;certificates src=\"user\" /&gt;</code>."),
             std::string("<h2>When you finish debugging</h2>"),
             std::string("and the key is stored only on this computer.</p>"),
             std::string("SHA-256 fingerprint: <code>") + certs::Fingerprint(root_) + "</code>",
             std::string("word-break: break-all"),
         }) {
      EXPECT_NE(page.body.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(page.body.find("devbox.local"), std::string::npos);
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    EXPECT_EQ(page.body.find("http"), std::string::npos);  // nothing from outside
    EXPECT_EQ(page.body.find("{{"), std::string::npos);
  }
}

TEST_F(SetupSiteTest, PageFollowsTheLanguageAndEscapesNames) {
  l10n::Set("ru");
  Response page = NamedSite("<b>&co</b>").Serve("/", &root_);
  EXPECT_NE(page.body.find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_NE(page.body.find("<h1>Сертификат Varnholt Dravo</h1>"), std::string::npos);
  EXPECT_NE(page.body.find("на компьютере &lt;b&gt;&amp;co&lt;/b&gt; и"), std::string::npos)
      << page.body;
  EXPECT_EQ(page.body.find("<b>"), std::string::npos);

  l10n::Set("en");
  SetupSite nameless([]() -> l10n::Result<std::string> {
    return std::unexpected(l10n::Error::Plain("no host name"));
  });
  EXPECT_NE(nameless.Page(root_).body.find("It was made on this computer and"), std::string::npos);
}

TEST_F(SetupSiteTest, TextsHaveEveryKey) {
  auto texts = SetupText("devbox", "Root");
  EXPECT_EQ(texts.size(), 17u);
  EXPECT_EQ(texts.at("lang"), "en");
  EXPECT_EQ(texts.at("android.note.middle"), " must contain the element ");
  EXPECT_NE(texts.at("ios.step3").find("“Root”"), std::string::npos);
}

}  // namespace
}  // namespace dravo::guard
