#include "dravomocks/cli.h"

#include <gtest/gtest.h>

#include "dravomocks/fixture_test.h"
#include "l10n/lang.h"

namespace dravo::dravomocks {
namespace {

struct Ran {
  int code;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }

  Ran Command(std::vector<std::string> args) {
    Ran ran{0, {}, {}};
    auto layout = [this]() -> l10n::Result<paths::Layout> { return shop_.layout(); };
    ran.code = dravomocks::Run(base::Context::Background(), args, layout,
                               {.in = -1,
                                .out = [&](std::string_view s) -> l10n::Result<void> {
                                  ran.out += s;
                                  return {};
                                },
                                .err = [&](std::string_view s) -> l10n::Result<void> {
                                  ran.err += s;
                                  return {};
                                }});
    return ran;
  }

  testing::ShopWorkspace shop_;
};

TEST_F(CliTest, CommandLineErrorsAreWordedWithTheirExitCodes) {
  const std::string ws = shop_.root().string();
  const std::vector<std::tuple<std::vector<std::string>, int, std::string>> cases = {
      {{"Serve"}, 2, "dravo-mocks: invalid arguments: unknown command “Serve”\n"},
      {{"-help"}, 2, "dravo-mocks: invalid arguments: unknown command “-help”\n"},
      {{"serve", "--proxy-port", "abc"},
       2,
       "dravo-mocks: invalid arguments: invalid value “abc” for option --proxy-port: expected a "
       "number\n"},
      {{"serve", "--workspace", "w", "--", "extra"},
       2,
       "dravo-mocks: invalid arguments: unexpected argument “extra”\n"},
      {{"serve", "--case", " "},
       2,
       "dravo-mocks: invalid arguments: the --case option has no case name\n"},
      {{"serve", "--case="},
       2,
       "dravo-mocks: invalid arguments: the --case option has no case name\n"},
      {{"serve"}, 2, "dravo-mocks: invalid arguments: the --workspace option is missing\n"},
      {{"serve", "--workspace", "w", "--no-mocks", "--case", "smoke"},
       2,
       "dravo-mocks: invalid arguments: --no-mocks and --case can't be used together\n"},
      {{"serve", "--workspace", "w", "--proxy-port", "-1"},
       2,
       "dravo-mocks: invalid arguments: the proxy port must be from 0 to 65535, got -1\n"},
      {{"serve", "--workspace", "w", "--control-port", "65536"},
       2,
       "dravo-mocks: invalid arguments: the control API port must be from 0 to 65535, got 65536\n"},
      {{"ca"}, 2, "dravo-mocks: invalid arguments: expected the command “ca export”\n"},
      {{"ca", "import"}, 2, "dravo-mocks: invalid arguments: expected the command “ca export”\n"},
      {{"ca", "export", "extra"},
       2,
       "dravo-mocks: invalid arguments: unexpected argument “extra”\n"},
      {{"ca", "export", "--format", "crt"},
       2,
       "dravo-mocks: invalid arguments: the certificate format is pem or der, got “crt”\n"},
      {{"cases", "list"}, 2, "dravo-mocks: invalid arguments: the --workspace option is missing\n"},
      {{"cases"}, 2, "dravo-mocks: invalid arguments: expected the command “cases list”\n"},
  };
  for (const auto& [args, code, err] : cases) {
    Ran ran = Command(args);
    EXPECT_EQ(ran.code, code) << args.front();
    EXPECT_EQ(ran.err, err + "Help: dravo-mocks --help\n") << args.front();
    EXPECT_EQ(ran.out, "") << args.front();
  }
}

TEST_F(CliTest, WorkspaceAndCaseFailuresGiveTheirExitCodes) {
  const std::string ws = shop_.root().string();
  shop_.Write("../broken/.varnholt/workspace.json", "{\"format\":");
  const std::string broken = (shop_.root().parent_path() / "broken").string();
  const std::string long_name(129, 'x');
  const std::vector<std::tuple<std::vector<std::string>, int, std::string>> cases = {
      {{"serve", "--workspace", ws + "/nowhere"},
       3,
       "dravo-mocks: workspace not found: " + ws + "/nowhere doesn’t exist or isn’t a folder\n"},
      {{"cases", "list", "--workspace", ws + "/mocks"},
       3,
       "dravo-mocks: workspace not found: " + ws +
           "/mocks has no .varnholt/workspace.json, open the folder in Dravo once\n"},
      {{"serve", "--workspace", broken}, 4, "dravo-mocks: workspace " + broken},
      {{"serve", "--workspace", ws, "--case", "payment ok"},
       5,
       "dravo-mocks: case “payment ok” not found. Did you mean “Payment OK”?\n"},
      {{"serve", "--workspace", ws, "--case", long_name},
       2,
       "dravo-mocks: case name is longer than 128 characters\n"},
  };
  for (const auto& [args, code, err] : cases) {
    Ran ran = Command(args);
    EXPECT_EQ(ran.code, code) << args.back();
    EXPECT_EQ(ran.err.substr(0, err.size()), err) << args.back();
    EXPECT_EQ(ran.err.find("Help:"), std::string::npos) << args.back();
  }
  // A wrong case fails before the root authority is made.
  EXPECT_FALSE(std::filesystem::exists(shop_.layout().data / "Certificates" / "varnholt-ca.pem"));
}

TEST_F(CliTest, HelpAndVersionWriteToStandardOutput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"help"},
                                             {"--help"},
                                             {"-h"},
                                             {"serve", "--help"},
                                             {"ca", "export", "-h"},
                                             {"cases", "help"}}) {
    Ran ran = Command(args);
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, Usage());
    EXPECT_EQ(ran.err, "");
  }
  Ran none = Command({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, std::string(Usage()) +
                          "dravo-mocks: invalid arguments: no command given\n"
                          "Help: dravo-mocks --help\n");
  Ran version = Command({"version", "extra"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(version.out.starts_with("dravo-mocks 0.")) << version.out;
  EXPECT_TRUE(version.out.find(" (webui ") != std::string::npos) << version.out;
  EXPECT_TRUE(Usage().find("6 port in use") != std::string::npos);
}

TEST_F(CliTest, CasesAreListedAsTextOrJson) {
  const std::string ws = shop_.root().string();
  shop_.Write("cases/zz-broken/case.json", "{");
  Ran text = Command({"cases", "list", "--workspace", ws});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, "Payment OK\t1\nRefund\t1\n");
  EXPECT_NE(text.err.find("warning: " + ws + "/cases/zz-broken/case.json: "), std::string::npos)
      << text.err;
  Ran json = Command({"cases", "list", "--workspace", ws, "-json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_TRUE(json.out.starts_with(
      R"({"cases":[{"id":"c-ok","name":"Payment OK","mocks":1},{"id":"c-refund","name":"Refund","mocks":1}],"warnings":[{"path":")"))
      << json.out;
  EXPECT_TRUE(json.out.ends_with("}]}\n"));
  // Reading never makes the mocks folder.
  std::filesystem::remove_all(shop_.root() / "mocks");
  EXPECT_EQ(Command({"cases", "list", "--workspace", ws}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(shop_.root() / "mocks"));
}

TEST_F(CliTest, TheRootCertificateIsExportedWithoutItsKey) {
  Ran first = Command({"ca", "export"});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(first.out.ends_with("-----END CERTIFICATE-----\n"));
  EXPECT_EQ(first.out.find("PRIVATE"), std::string::npos);
  EXPECT_TRUE(first.err.starts_with("Created a new root certificate ")) << first.err;
  Ran second = Command({"ca", "export", "--format", "PEM"});
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, "");
}

}  // namespace
}  // namespace dravo::dravomocks
