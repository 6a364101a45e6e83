#include "platform/certcheck/report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "l10n/lang.h"
#include "platform/certcheck/test_fixtures.h"
#include "platform/rootstores/store.h"

namespace dravo::certcheck {
namespace {

using testdata::InputStore;
using testdata::LoadAll;
using testdata::ProbeOf;

// 2026-12-31T00:00:00Z plus or minus an hour: the fixture leaves end on 2027-01-01.
constexpr std::int64_t kLeafEndUnix = 1798761600;

std::vector<Store> Android(const std::vector<std::string>& roots_7 = {"root_a"},
                           const std::vector<std::string>& roots_8 = {"root_a"}) {
  return {InputStore(kAndroid, "7.0", 24, roots_7), InputStore(kAndroid, "7.1", 25, roots_7),
          InputStore(kAndroid, "8.0", 26, roots_8), InputStore(kAndroid, "9", 28, roots_8)};
}

std::vector<Store> IOS() {
  return {InputStore(kIOS, "15", 0, {"root_a"}), InputStore(kIOS, "16", 0, {"root_a"})};
}

Input Base() {
  Input in;
  in.title = "  Shop APIs ";
  in.description = "Public endpoints";
  in.expiry_warn_days = 30;
  in.now = testdata::Now();
  in.android = Android();
  in.ios = IOS();
  return in;
}

Probe Ok(const std::string& host = "www.example.test") {
  return ProbeOf(host, LoadAll({"leaf_ok", "inter_a"}));
}

Probe Unreachable(const std::string& host, bool nx) {
  Probe probe;
  probe.host = Host{host, 443, ""};
  probe.nx_domain = nx;
  if (!nx) probe.err = "connection refused";
  return probe;
}

struct Scenario {
  std::string name;
  std::function<Input()> input;
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"no_hosts", [] { return Base(); }},
      {"none_responded",
       [] {
         Input in = Base();
         in.probes = {Unreachable("gone.example.test", true),
                      Unreachable("down.example.test", false)};
         return in;
       }},
      {"all_ok",
       [] {
         Input in = Base();
         in.title = "";
         in.probes = {Ok()};
         in.probes[0].host.port = 0;
         in.probes[0].host.purpose = "storefront";
         return in;
       }},
      {"android_7_only",
       [] {
         Input in = Base();
         in.android = Android({"root_b"});
         in.probes = {Ok(),
                      ProbeOf("www.allowed.test", LoadAll({"leaf_allowed", "inter_constrained"}))};
         return in;
       }},
      {"expired_leaf",
       [] {
         Input in = Base();
         in.probes = {Ok(), ProbeOf("expired.example.test", LoadAll({"leaf_expired", "inter_a"}))};
         return in;
       }},
      {"not_yet_valid",
       [] {
         Input in = Base();
         in.probes = {ProbeOf("future.example.test", LoadAll({"leaf_future", "inter_a"}))};
         return in;
       }},
      {"expiring_23h",
       [] {
         Input in = Base();
         in.now = base::FromUnixMillis((kLeafEndUnix - 23 * 3600) * 1000);
         in.probes = {Ok()};
         return in;
       }},
      {"expiring_25h",
       [] {
         Input in = Base();
         in.now = base::FromUnixMillis((kLeafEndUnix - 25 * 3600) * 1000);
         in.probes = {Ok(), Ok()};
         in.probes[1].host.port = 8443;
         return in;
       }},
      {"stores_missing",
       [] {
         Input in = Base();
         in.android[2] = UnloadedStore(Platform(kAndroid), "8.0", 26, "download failed");
         in.ios[1] = UnloadedStore(Platform(kIOS), "16", 0, "page not found");
         in.probes = {Ok()};
         return in;
       }},
      {"platform_missing",
       [] {
         Input in = Base();
         for (Store& store : in.android) {
           store =
               UnloadedStore(Platform(kAndroid), store.roots->name, store.roots->api, "no network");
         }
         in.probes = {Ok()};
         return in;
       }},
      {"served_out_of_order",
       [] {
         Input in = Base();
         Probe probe =
             ProbeOf("www.example.test", LoadAll({"leaf_ok", "root_a", "inter_a", "root_b"}));
         probe.tls_version = "TLS 1.2";
         Probe modern = ProbeOf("www.allowed.test", LoadAll({"leaf_allowed", "inter_constrained"}));
         modern.tls_version = "TLS 1.3";
         in.probes = {probe, modern};
         return in;
       }},
      {"leaf_alone",
       [] {
         Input in = Base();
         in.probes = {ProbeOf("cross.example.test", LoadAll({"leaf_cross"}))};
         return in;
       }},
      {"root_missing_on_android_and_ios",
       [] {
         Input in = Base();
         const std::vector<std::string> old_roots = {"root_b", "root_new", "root_old",
                                                     "inter_expired", "named_root"};
         in.android = Android(old_roots);
         in.ios = {InputStore(kIOS, "12", 0, old_roots), InputStore(kIOS, "15", 0, {"root_a"})};
         in.probes = {Ok()};
         return in;
       }},
      {"stale_sources",
       [] {
         Input in = Base();
         Store fetched = InputStore(kAndroid, "7.0", 24, {"root_a"});
         auto copy = std::make_shared<rootstores::Store>(*fetched.roots);
         copy->source = "https://stores.example.test/android/7.0";
         copy->fetched_at = base::FromUnixMillis(1779840000000);  // 2026-05-27
         fetched.roots = copy;
         fetched.refresh_err = "connection reset";
         in.android = {fetched, InputStore(kAndroid, "8.0", 26, {"root_a"})};
         in.android[1].refresh_err = "timed out";
         in.ios = {};
         in.open_roots.source = "https://roots.example.test/bundle.pem";
         in.open_roots.certs = LoadAll({"root_a", "root_b"});
         in.failures = {{"Open list of trusted roots", "not found"}};
         Probe refused = Unreachable("down.example.test", false);
         refused.hint = refused.err;
         Probe reset = Unreachable("reset.example.test", false);
         reset.err = "connection reset";
         reset.hint = "read: connection reset by peer";
         reset.host.purpose = "billing";
         in.probes = {Ok(), refused, reset};
         return in;
       }},
  };
  return scenarios;
}

std::filesystem::path GoldenPath(const std::string& name, const std::string& lang) {
  return std::filesystem::path(testdata::PathOf("x")).parent_path() / "reports" /
         (name + "." + lang + ".json");
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GoldenReportTest : public ::testing::TestWithParam<std::tuple<Scenario, std::string>> {
 protected:
  void TearDown() override { l10n::Set("en"); }
};

// Each scenario's report, in each language, byte for byte as stored; DRAVO_UPDATE_GOLDEN=1
// writes the files instead.
TEST_P(GoldenReportTest, MatchesStoredJSON) {
  const auto& [scenario, lang] = GetParam();
  l10n::Set(lang);
  const std::string json = EncodeReport(Build(scenario.input()), true);
  const std::filesystem::path path = GoldenPath(scenario.name, lang);
  if (std::getenv("DRAVO_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << json;
  }
  EXPECT_EQ(json, ReadFile(path)) << path;
}

// A stored report decodes into the same record: encoding it again gives the same bytes.
TEST_P(GoldenReportTest, DecodesAndEncodesToTheSameBytes) {
  const auto& [scenario, lang] = GetParam();
  const std::string stored = ReadFile(GoldenPath(scenario.name, lang));
  ASSERT_FALSE(stored.empty());
  const std::optional<Report> decoded = DecodeReport(stored);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(EncodeReport(*decoded, true), stored);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenReportTest,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()),
                                            ::testing::Values("en", "ru")),
                         [](const auto& param_info) {
                           return std::get<0>(param_info.param).name + "_" +
                                  std::get<1>(param_info.param);
                         });

TEST(ReportJSONTest, RefusesOtherVersionsAndMalformedText) {
  const std::string current = EncodeReport(Build(Base()));
  ASSERT_TRUE(DecodeReport(current).has_value());
  std::string older = current;
  older.replace(older.find("\"version\":3"), 11, "\"version\":2");
  EXPECT_FALSE(DecodeReport(older).has_value());
  EXPECT_FALSE(DecodeReport("{\"title\":\"x\"}").has_value());
  EXPECT_FALSE(DecodeReport("{\"version\":3,").has_value());
  EXPECT_FALSE(DecodeReport("{\"version\":3,\"metrics\":{}}").has_value());
}

// Lists stay arrays and only the optional keys are left out, so readers of the stored form never
// meet null or a missing list.
TEST(ReportJSONTest, WritesEmptyListsAndLeavesOutOnlyTheOptionalKeys) {
  Report report;
  report.servers.rows.push_back(ServerRow{});
  const std::string json = EncodeReport(report);
  EXPECT_EQ(json.find("null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"cells\":[]"), std::string::npos);
  EXPECT_EQ(json.find("\"expires\""), std::string::npos);
  EXPECT_EQ(json.find("\"hint\""), std::string::npos);
  EXPECT_NE(json.find("\"failure\":{\"text\":\"\",\"tone\":\"neutral\"}"), std::string::npos);
  EXPECT_NE(json.find("\"generatedAt\":\"0001-01-01T00:00:00Z\""), std::string::npos);

  report.generated_at = base::FromUnixMillis(1780272000120);
  report.servers.rows[0].expires = base::FromUnixMillis(1780272000000);
  report.servers.rows[0].failure = Cell{"x", Tone(kToneBad), "why", Reason(kReasonOther)};
  const std::string filled = EncodeReport(report);
  EXPECT_NE(filled.find("\"generatedAt\":\"2026-06-01T00:00:00.12Z\""), std::string::npos);
  EXPECT_NE(filled.find("\"expires\":\"2026-06-01T00:00:00Z\""), std::string::npos);
  EXPECT_NE(filled.find("\"hint\":\"why\",\"reason\":\"other\""), std::string::npos);
}

}  // namespace
}  // namespace dravo::certcheck
