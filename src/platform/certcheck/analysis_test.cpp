/*
 * Runs fixture certificate chains through the whole analysis and compares the labels, texts, tones
 * and cells it makes with exact strings. Most tests build probes and root stores with the small
 * helpers, pass them through With, which normalises the input, and construct an Analysis that
 * computes everything up front; a few call the free text and key functions directly. The clock
 * comes from the input, so results don't depend on the day of the run. The expected texts are
 * English, while the current language is shared state: a test that changes it has to put English
 * back.
 */
#include "platform/certcheck/analysis.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "l10n/lang.h"
#include "platform/certcheck/made_chains.h"
#include "platform/certcheck/test_fixtures.h"

namespace dravo::certcheck {
namespace {

using testdata::InputStore;
using testdata::LoadAll;
using testdata::ProbeOf;

// A store that couldn't be loaded: it has an error in place of roots but keeps its name and API
// level, so it still takes a place in the columns and in the notes on skipped versions. iOS stores
// pass 0 as the API level.
Store Missing(std::string_view platform, std::string_view name, int api) {
  return UnloadedStore(Platform(platform), name, api, "no network");
}

// Normalize runs here, before the caller sees the input. Tests that need another clock or warning
// period set it on the result, so those values reach Analysis exactly as written. A platform
// without stores gets no columns.
Input With(std::vector<Probe> probes, std::vector<Store> android, std::vector<Store> ios = {}) {
  Input in;
  in.now = testdata::Now();
  in.probes = std::move(probes);
  in.android = std::move(android);
  in.ios = std::move(ios);
  return Normalize(std::move(in));
}

// By default a host whose name matches its leaf and whose chain leads to root_a: it passes on a
// store with root_a and fails on one that has only root_b. Other host names are for tests where
// the name doesn't matter or is meant to be wrong.
Probe Ok(const std::string& host = "www.example.test") {
  return ProbeOf(host, LoadAll({"leaf_ok", "inter_a"}));
}

// A probe without certificates, so Responding() is false. The flag chooses between a name absent
// from DNS and a host that doesn't answer; the host names differ so that both can stand in one
// input. The error text stays empty.
Probe Nowhere(bool nx) {
  Probe probe;
  probe.host = Host{nx ? "gone.example.test" : "down.example.test", 443, ""};
  probe.nx_domain = nx;
  return probe;
}

// RangeLabel needs the full store list besides the span, because the label depends on whether the
// span reaches the newest store.
std::vector<std::string> Labels(const PlatformRun& run) {
  std::vector<std::string> out;
  for (const Span& span : run.columns) out.push_back(RangeLabel(run.platform, run.stores, span));
  return out;
}

// Neighbouring versions share a column only when the verdicts of the hosts are equal. For example
// 7.0 and 7.1 with root_b both fail and 8.0 and 9 with root_a both pass, which gives two columns,
// "7.0–7.1" and "8.0+".
TEST(ColumnsTest, JoinEqualVersionsAndSeparateStoresNotLoaded) {
  struct Case {
    std::string name;
    std::vector<Store> android;
    std::vector<Store> ios;
    std::vector<std::string> android_labels;
    std::vector<std::string> ios_labels;
  };
  // The "+" means that the last store is loaded and its result is assumed to hold for later
  // versions. When the newest store is missing, as iOS 16 is below, its column stays closed, and
  // so does the one before it. Missing stores never join loaded ones, even between two equal
  // results, but do join each other.
  const std::vector<Case> cases = {
      {"NoVersionsNoColumns", {}, {InputStore(kIOS, "15", 0, {"root_a"})}, {}, {"iOS 15+"}},
      {"LastStoreAloneIsOpenEnded",
       {InputStore(kAndroid, "13", 33, {"root_b"}), InputStore(kAndroid, "14", 34, {"root_a"})},
       {},
       {"Android 13 (API 33)", "Android 14+ (API 34+)"},
       {}},
      {"EqualResultsJoin",
       {InputStore(kAndroid, "7.0", 24, {"root_b"}), InputStore(kAndroid, "7.1", 25, {"root_b"}),
        InputStore(kAndroid, "8.0", 26, {"root_a"}), InputStore(kAndroid, "9", 28, {"root_a"})},
       {InputStore(kIOS, "15", 0, {"root_a"}), InputStore(kIOS, "16", 0, {"root_a"})},
       {"Android 7.0\u20137.1 (API 24\u201325)", "Android 8.0+ (API 26+)"},
       {"iOS 15+"}},
      {"MissingInTheMiddleSplits",
       {InputStore(kAndroid, "8.0", 26, {"root_a"}), Missing(kAndroid, "9", 28),
        InputStore(kAndroid, "10", 29, {"root_a"})},
       {InputStore(kIOS, "15", 0, {"root_a"}), Missing(kIOS, "16", 0)},
       {"Android 8.0 (API 26)", "Android 9 (API 28)", "Android 10+ (API 29+)"},
       {"iOS 15", "iOS 16"}},
      {"EveryStoreMissingIsOneClosedColumn",
       {Missing(kAndroid, "7.0", 24), Missing(kAndroid, "7.1", 25), Missing(kAndroid, "8.0", 26)},
       {},
       {"Android 7.0\u20138.0 (API 24\u201326)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second host sent no certificate and has no verdicts; it must neither split a column nor
    // disturb the comparison of the first host's results.
    const Analysis a(With({Ok(), Nowhere(true)}, c.android, c.ios));
    EXPECT_EQ(Labels(a.platforms()[0]), c.android_labels);
    EXPECT_EQ(Labels(a.platforms()[1]), c.ios_labels);
  }
}

// The two stores hold different roots, yet no verdict tells them apart, so they form one open
// column. A host without certificates has no display chain either, hence no group and no root.
TEST(ColumnsTest, NoResponseJoinsEveryLoadedStore) {
  const Analysis a(With({Nowhere(false)}, {InputStore(kAndroid, "7.0", 24, {"root_b"}),
                                           InputStore(kAndroid, "8.0", 26, {"root_a"})}));
  EXPECT_EQ(Labels(a.platforms()[0]), std::vector<std::string>{"Android 7.0+ (API 24+)"});
  EXPECT_TRUE(a.groups().empty());
  EXPECT_TRUE(a.roots().empty());
}

// The probe is changed before normalising, and the stored copy must hold 443, since later code
// reads the port from there. Display leaves out the default port. In runs[0][0] the first index is
// Android and the second is its first store.
TEST(HostResultTest, PortZeroIsJudgedAndShownAs443) {
  Probe probe = Ok();
  probe.host.port = 0;
  const Analysis a(With({probe}, {InputStore(kAndroid, "8.0", 26, {"root_a"})}));
  EXPECT_EQ(a.hosts()[0].probe.host.port, 443);
  EXPECT_EQ(a.hosts()[0].Display(), "www.example.test");
  EXPECT_EQ(a.hosts()[0].runs[0][0].reason, kReasonOK);
}

// Hosts are grouped by PathKey, and groups stand in the order in which their first host appears in
// the input.
TEST(HostGroupsTest, GroupByTheUpperPartOfTheDisplayChain) {
  const std::vector<Store> android = {InputStore(kAndroid, "8.0", 26, {"root_a"})};
  struct Case {
    std::string name;
    std::vector<Probe> probes;
    std::vector<std::string> keys;
    std::vector<std::size_t> sizes;
  };
  // The first case has two different intermediates below the same root: the key leaves out the
  // first intermediate, so both hosts land in one group of two. A host that responded but has no
  // trusted chain still gets a group, under a fixed text, while a host without certificates gets
  // none.
  const std::vector<Case> cases = {
      {"DifferentFirstIntermediatesShare",
       {Ok(), ProbeOf("www.allowed.test", LoadAll({"leaf_allowed", "inter_constrained"}))},
       {"Dravo Test Root A"},
       {2}},
      {"LeafThatIsARootGroupsUnderItsName",
       {ProbeOf("root.example.test", LoadAll({"root_a"}))},
       {"Dravo Test Root A"},
       {1}},
      {"SelfSignedInNoStoreHasNoChain",
       {ProbeOf("self.example.test", LoadAll({"root_b"})), Ok()},
       {"No trusted chain on any platform", "Dravo Test Root A"},
       {1, 1}},
      {"HostsWithoutCertificatesInNoGroup", {Nowhere(true), Nowhere(false)}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis a(With(c.probes, android));
    std::vector<std::string> keys;
    std::vector<std::size_t> sizes;
    for (const HostGroup& group : a.groups()) {
      keys.push_back(group.key);
      sizes.push_back(group.hosts.size());
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(sizes, c.sizes);
  }
}

// A self-signed certificate sent by a server joins the known issuers after the roots of the
// stores: root_a comes first, the sent root_b second. Being known doesn't make it trusted, so the
// host's display chain stays empty.
TEST(HostGroupsTest, SelfSignedLeafIsAKnownIssuer) {
  const Analysis a(With({ProbeOf("self.example.test", LoadAll({"root_b"}))},
                        {InputStore(kAndroid, "8.0", 26, {"root_a"})}));
  ASSERT_EQ(a.known().size(), 2u);
  EXPECT_EQ(a.known()[1].Der(), testdata::Load("root_b").Der());
  EXPECT_TRUE(a.hosts()[0].chain.empty());
}

// The key depends on the chain alone, so a bare HostResult is enough. Short chains must still name
// their anchor: one certificate gives its own name, two drop only the leaf. With four, the leaf
// and inter_new go, and the remaining two names are joined by an arrow.
TEST(PathKeyTest, SkipsTheLeafAndTheFirstIntermediate) {
  const auto key = [](const std::vector<std::string>& names) {
    HostResult host;
    host.chain = LoadAll(names);
    return host.PathKey();
  };
  EXPECT_EQ(key({"root_a"}), "Dravo Test Root A");
  EXPECT_EQ(key({"leaf_ok", "root_a"}), "Dravo Test Root A");
  EXPECT_EQ(key({"leaf_ok", "inter_a", "root_a"}), "Dravo Test Root A");
  EXPECT_EQ(key({"leaf_cross", "inter_new", "cross_new", "root_old"}),
            "Dravo New Root \u2192 Dravo Old Root");
  EXPECT_EQ(key({}), "No trusted chain on any platform");
}

// The store offers two interchangeable anchors and two hosts use them. The list of roots must
// still have one entry, or the same authority would appear twice in the report.
TEST(AnalysisTest, TwinAnchorsCountAsOneRoot) {
  const Analysis a(With({Ok(), Ok("www2.example.test")},
                        {InputStore(kAndroid, "8.0", 26, {"root_a", "root_a_twin"})}));
  EXPECT_EQ(a.roots().size(), 1u);
}

// Normalize is applied here to input that was already normalised, so it has to accept its own
// result. Zero and negative periods both fall back to 90.
TEST(AnalysisTest, WarningPeriodBelowOneDayIsNinetyDays) {
  Input in = With({Ok()}, {InputStore(kAndroid, "8.0", 26, {"root_a"})});
  in.expiry_warn_days = 0;
  EXPECT_EQ(Normalize(in).expiry_warn_days, 90);
  in.expiry_warn_days = -3;
  EXPECT_EQ(Normalize(in).expiry_warn_days, 90);
}

// A problem of the leaf itself, such as its end date or its name, gets its own text. When the leaf
// is fine but the path above it fails, through an expired intermediate or a root absent from the
// store, the host gets the general text on chain validation.
TEST(IssueTest, MainProblemOfAHost) {
  const std::vector<Store> android = {InputStore(kAndroid, "8.0", 26, {"root_a"})};
  struct Case {
    std::string name;
    Probe probe;
    std::vector<Store> android;
    std::string issue;
  };
  const std::vector<Case> cases = {
      {"Expired", ProbeOf("expired.example.test", LoadAll({"leaf_expired", "inter_a"})), android,
       "certificate expired Jan 1, 2026"},
      {"NotYetValid", ProbeOf("future.example.test", LoadAll({"leaf_future", "inter_a"})), android,
       "a certificate in the chain has expired"},
      {"WrongName", ProbeOf("other.example.test", LoadAll({"leaf_ok", "inter_a"})), android,
       "certificate is issued for another name"},
      {"ExpiredIntermediateIsAuthorityOnly",
       ProbeOf("www.example.test", LoadAll({"leaf_under_expired", "inter_expired"})), android,
       "chain validation failed"},
      {"RootMissing",
       Ok(),
       {InputStore(kAndroid, "8.0", 26, {"root_b"})},
       "chain validation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis a(With({c.probe}, c.android));
    EXPECT_EQ(a.Issue(a.hosts()[0]), c.issue);
  }
}

// Hosts with the same text are merged even when they aren't neighbours: a and b share one part
// although the expired host stands between them. Parts follow the first host that has the text.
TEST(IssueTest, IssuesGroupHostsByText) {
  const Analysis a(With({ProbeOf("a.example.test", LoadAll({"leaf_ok", "inter_a"})),
                         ProbeOf("expired.example.test", LoadAll({"leaf_expired", "inter_a"})),
                         ProbeOf("b.example.test", LoadAll({"leaf_ok", "inter_a"}))},
                        {InputStore(kAndroid, "8.0", 26, {"root_a"})}));
  // These are pointers into the host list owned by the analysis, valid only as long as it lives.
  Hosts hosts;
  for (const HostResult& host : a.hosts()) hosts.push_back(&host);
  EXPECT_EQ(a.Issues(hosts),
            "a.example.test, b.example.test \u2014 certificate is issued for another name; "
            "expired.example.test \u2014 certificate expired Jan 1, 2026");
  EXPECT_EQ(a.FailText(hosts), "not working: " + a.Issues(hosts));
}

TEST(FormatMomentTest, DateClockAndZoneByLanguage) {
  const base::Time winter = base::FromUnixMillis(1767268800000);  // 2026-01-01T12:00:00Z
  struct Case {
    std::string lang;
    std::string zone;
    std::string text;
  };
  // Noon UTC is 15:00 in Moscow (+3) and 07:00 in New York (-5). In Kiritimati (+14) it is already
  // 02:00 on the next day, so the date has to be converted together with the clock. That zone has
  // no letter abbreviation, and its offset is shown instead.
  const std::vector<Case> cases = {
      {"en", "", "Jan 1, 2026 12:00 UTC"},
      {"en", "Nowhere/Unknown", "Jan 1, 2026 12:00 UTC"},
      {"en", "Europe/Moscow", "Jan 1, 2026 15:00 MSK"},
      {"en", "America/New_York", "Jan 1, 2026 07:00 EST"},
      {"ru", "Europe/Moscow", "01.01.2026 15:00 MSK"},
      {"ru", "Pacific/Kiritimati", "02.01.2026 02:00 +14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang + " " + c.zone);
    l10n::Set(c.lang);
    EXPECT_EQ(FormatMoment(winter, c.zone), c.text);
  }
  // Later tests in the same process compare English texts. EXPECT_EQ doesn't leave the test on a
  // mismatch, so this line is reached after a failed case too.
  l10n::Set("en");
}

// Every rule of the headline, each reached once, with the tiles of the same input.
TEST(HeadlineTest, FirstRuleThatAppliesWins) {
  // The default host passes on the first store and fails on the second. Using both gives a host
  // that works on some Android versions, using the second alone gives one that works on none.
  const Store a = InputStore(kAndroid, "8.0", 26, {"root_a"});
  const Store b = InputStore(kAndroid, "7.0", 24, {"root_b"});
  const Probe expired = ProbeOf("expired.example.test", LoadAll({"leaf_expired", "inter_a"}));
  struct Case {
    std::string name;
    std::vector<Probe> probes;
    std::vector<Store> android;
    std::vector<Store> ios;
    int warn_days;
    std::string tone;
    std::string headline;
    std::vector<std::string> tiles;  // value, label and tone of each
  };
  // A case may satisfy several rules, and the first one decides: "Failing" also has a host that
  // isn't in DNS, which shows only in its tile. A platform with no loaded store gets no tile. The
  // same leaf is silent with a period of 30 days and warns with 250, so the period alone separates
  // "Expiring" from "AllWork".
  const std::vector<Case> cases = {
      {"NoHosts",
       {},
       {a},
       {},
       30,
       "neutral",
       "No hosts in the certificate check",
       {"0|hosts checked|neutral"}},
      {"NoneResponded",
       {Nowhere(true), Nowhere(false)},
       {a},
       {},
       30,
       "bad",
       "No host responded",
       {"2|hosts checked|neutral", "1|host isn’t in DNS|bad", "1|host doesn’t respond|bad"}},
      {"Failing",
       {Ok(), Nowhere(true)},
       {b, a},
       {InputStore(kIOS, "15", 0, {"root_b"})},
       30,
       "bad",
       "1 host fails the check",
       {"2|hosts checked|neutral", "0 of 1|work on iOS 15+|bad",
        "1|host doesn’t work on some Android 7.0+ versions|bad", "1|host isn’t in DNS|bad"}},
      {"Unreachable",
       {Ok(), Nowhere(false)},
       {a},
       {},
       30,
       "bad",
       "1 host is unreachable",
       {"2|hosts checked|neutral", "0|hosts don’t work on some Android 8.0+ versions|ok",
        "1|host doesn’t respond|bad"}},
      // Only an unloaded store judged the expired leaf: no verdict fails.
      {"Expired",
       {expired},
       {Missing(kAndroid, "8.0", 26)},
       {},
       30,
       "bad",
       "1 certificate has expired",
       {"1|host checked|neutral", "1|certificate has expired|bad"}},
      {"Expiring",
       {Ok()},
       {a},
       {},
       250,
       "warn",
       "1 certificate expires within 250 days",
       {"1|host checked|neutral", "0|hosts don’t work on some Android 8.0+ versions|ok",
        "1|certificate expires within 250 days|warn"}},
      {"AllWork",
       {Ok()},
       {a},
       {},
       30,
       "ok",
       "All hosts work on all versions in the certificate check",
       {"1|host checked|neutral", "0|hosts don’t work on some Android 8.0+ versions|ok"}},
      {"StoresMissing",
       {Ok()},
       {a},
       {Missing(kIOS, "15", 0), Missing(kIOS, "16", 0)},
       30,
       "warn",
       "Hosts work on the checked versions, 2 root stores aren’t loaded",
       {"1|host checked|neutral", "0|hosts don’t work on some Android 8.0+ versions|ok"}},
      {"AndroidNoneWithAStoreMissing",
       {Ok()},
       {Missing(kAndroid, "7.0", 24), b},
       {},
       30,
       "bad",
       "1 host fails the check",
       {"1|host checked|neutral", "1|host doesn’t work on any checked Android 7.0+ version|bad"}},
      {"AndroidNone",
       {Ok()},
       {b},
       {},
       30,
       "bad",
       "1 host fails the check",
       {"1|host checked|neutral", "1|host doesn’t work on any Android 7.0+ version|bad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in = With(c.probes, c.android, c.ios);
    // Set after With has normalised the input, so the headline must quote this very number.
    in.expiry_warn_days = c.warn_days;
    const Analysis analysis(in);
    const auto [tone, headline] = analysis.Headline();
    EXPECT_EQ(tone, c.tone);
    EXPECT_EQ(headline, c.headline);
    std::vector<std::string> tiles;
    for (const Metric& m : analysis.Metrics()) {
      tiles.push_back(m.value + "|" + m.label + "|" + m.tone.String());
    }
    EXPECT_EQ(tiles, c.tiles);
  }
}

// One hour before the end is inside a period of one day, and both texts must then say "day". The
// expiry tile is read with back() because it follows the tiles on hosts and platforms. The LL
// suffix makes the product 64-bit; in milliseconds it wouldn't fit 32 bits.
TEST(HeadlineTest, OneDayWarningUsesTheSingular) {
  Input in = With({Ok()}, {InputStore(kAndroid, "8.0", 26, {"root_a"})});
  in.now = base::FromUnixMillis((1798761600LL - 3600) * 1000);  // an hour before the leaf ends
  in.expiry_warn_days = 1;
  const Analysis a(in);
  EXPECT_EQ(a.Headline().second, "1 certificate expires within 1 day");
  EXPECT_EQ(a.Metrics().back().label, "certificate expires within 1 day");
}

TEST(SummaryTest, FindingsAndTone) {
  const Store a = InputStore(kAndroid, "8.0", 26, {"root_a"});
  const Store b = InputStore(kAndroid, "7.0", 24, {"root_b"});
  struct Case {
    std::string name;
    std::vector<Probe> probes;
    std::vector<Store> android;
    std::vector<Store> ios;
    std::string tone;
    std::string text;
    std::vector<std::string> findings;  // range, then text
  };
  // The text is filled only when there are no findings. Findings come in a fixed order: problems
  // of the certificates themselves, then missing roots by group, then hosts that can't be reached.
  // In "ReasonsInOrderThenGroups" the wrong name holds on 7.0 and 8.0, so its range is "7.0+",
  // while the missing root concerns 7.0 alone and mentions the wrong name as a second problem.
  const std::vector<Case> cases = {
      {"NoHosts", {}, {a}, {}, "neutral", "No hosts in the certificate check.", {}},
      {"AllPass",
       {Ok()},
       {a},
       {},
       "ok",
       "Chains of all responding hosts pass on all versions in the certificate check.",
       {}},
      {"IOSNotLoaded",
       {Ok()},
       {a},
       {Missing(kIOS, "15", 0), Missing(kIOS, "16", 0)},
       "warn",
       "Chains of all responding hosts pass on all loaded versions in the certificate check. "
       "Root stores iOS 15, 16 aren’t loaded, the versions aren’t checked.",
       {}},
      {"RootMissingOnOldAndroid",
       {Ok(), ProbeOf("www.allowed.test", LoadAll({"leaf_allowed", "inter_constrained"}))},
       {b, InputStore(kAndroid, "7.1", 25, {"root_b"}), a},
       {},
       "bad",
       "",
       {"Android 7.0\u20137.1 (API 24\u201325) | www.example.test, www.allowed.test don’t work. "
        "The root store of these versions has no Dravo Test Root A root, and the server doesn’t "
        "send a cross-signed certificate to an older root."}},
      {"ReasonsInOrderThenGroups",
       {ProbeOf("other.example.test", LoadAll({"leaf_ok", "inter_a"})),
        ProbeOf("expired.example.test", LoadAll({"leaf_expired", "inter_a"})), Nowhere(true),
        Nowhere(false)},
       {b, a},
       {},
       "bad",
       "",
       {"Android 7.0+ (API 24+) | not working: other.example.test \u2014 certificate is issued "
        "for another name.",
        "Android 7.0+ (API 24+) | not working: expired.example.test \u2014 certificate expired "
        "Jan 1, 2026.",
        "Android 7.0 (API 24) | other.example.test, expired.example.test don’t work. The root "
        "store of these versions has no Dravo Test Root A root, and the server doesn’t send a "
        "cross-signed certificate to an older root. There’s also a second problem: "
        "other.example.test \u2014 certificate is issued for another name; expired.example.test "
        "\u2014 certificate expired Jan 1, 2026.",
        "All versions | host gone.example.test isn’t in DNS.",
        "All versions | down.example.test doesn’t respond."}},
      {"NoChainAnywhere",
       {ProbeOf("self.example.test", LoadAll({"root_b"}))},
       {a},
       {},
       "bad",
       "",
       {"Android 8.0+ (API 26+) | not working: self.example.test \u2014 certificate is issued "
        "for another name.",
        "Android 8.0+ (API 26+) | self.example.test doesn’t work. The chain doesn’t lead to any "
        "trusted root. There’s also a second problem: self.example.test \u2014 certificate is "
        "issued for another name."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis analysis(With(c.probes, c.android, c.ios));
    const Summary summary = analysis.MakeSummary();
    EXPECT_EQ(summary.tone, c.tone);
    EXPECT_EQ(summary.text, c.text);
    std::vector<std::string> findings;
    for (const Finding& f : summary.findings) findings.push_back(f.range + " | " + f.text);
    EXPECT_EQ(findings, c.findings);
  }
}

TEST(VerdictCellTest, TextToneHintAndReason) {
  struct Case {
    std::string reason;
    bool untrusted;
    std::string text;
    std::string tone;
    std::string hint;
    std::string cell_reason;
  };
  // An untrusted root adds a second sentence to the hint unless the reason is "authority", where
  // the cell already says so. An empty reason is shown as "Error" and reported as "other", so a
  // failed cell always carries a reason.
  const std::vector<Case> cases = {
      {"ok", false, "OK", "ok", "", ""},
      {"skipped", false, "Not checked", "muted", "d", ""},
      {"expired", true, "Expired", "bad",
       "d; also, the chain root isn’t in this version’s root store", "expired"},
      {"hostname", false, "Wrong name", "bad", "d", "hostname"},
      {"authority", true, "Untrusted", "bad", "d", "authority"},
      {"other", true, "Error", "bad", "d; also, the chain root isn’t in this version’s root store",
       "other"},
      {"", false, "Error", "bad", "d", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Verdict verdict;
    verdict.reason = Reason(c.reason);
    // A passing verdict has no detail, so its hint must stay empty.
    verdict.detail = c.reason == "ok" ? "" : "d";
    verdict.untrusted = c.untrusted;
    const Cell cell = VerdictCell(verdict);
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.tone, c.tone);
    EXPECT_EQ(cell.hint, c.hint);
    EXPECT_EQ(cell.reason, c.cell_reason);
    EXPECT_TRUE(VerdictText(verdict).reason.empty());
  }
}

}  // namespace
}  // namespace dravo::certcheck

namespace dravo::certcheck {
namespace {

TEST(ExpiryCellTest, DaysLeftAndTone) {
  const certs::Certificate leaf = testdata::Load("leaf_ok");  // ends 2027-01-01T00:00:00Z
  const std::int64_t end = 1798761600;
  struct Case {
    std::string name;
    // Distance from the clock to the end of the certificate; negative when the end has passed.
    std::int64_t seconds_before;
    std::string text;
    std::string tone;
    std::string hint;
  };
  // Only whole days count: 47 hours 59 minutes is 172740 seconds, or 1.99 days, and reads "1 day
  // left"; 23 hours is zero days and reads "Expires today". A minute past the end is also less
  // than a whole day, so expiry can't be told from a day count cut towards zero. With a period of
  // 30 days, 29 days warn and 31 don't.
  const std::vector<Case> cases = {
      {"In23Hours", 23 * 3600, "Jan 1, 2027", "warn", "Expires today"},
      {"In25Hours", 25 * 3600, "Jan 1, 2027", "warn", "1 day left"},
      {"In47Hours59Minutes", 48 * 3600 - 60, "Jan 1, 2027", "warn", "1 day left"},
      {"AMinuteAgo", -60, "Expired Jan 1, 2027", "bad", ""},
      {"In29Days", 29 * 86400, "Jan 1, 2027", "warn", "29 days left"},
      {"In31Days", 31 * 86400, "Jan 1, 2027", "neutral", "31 days left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cell needs only the certificate, the clock and the warning period, so the input has no
    // hosts and no stores.
    Input in = With({}, {});
    in.expiry_warn_days = 30;
    in.now = base::FromUnixMillis((end - c.seconds_before) * 1000);
    const Analysis a(in);
    const Cell cell = a.ExpiryCell(leaf);
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.tone, c.tone);
    EXPECT_EQ(cell.hint, c.hint);
    EXPECT_TRUE(cell.reason.empty());
  }
}

// The clock stands one day before the end, well inside the 30 days, so only the flag decides
// between warn and muted. An expired certificate is bad even when no warning was asked for.
TEST(UntilCellTest, OnlyAskedForWarningsTurnWarn) {
  Input in = With({}, {});
  in.expiry_warn_days = 30;
  in.now = base::FromUnixMillis((1798761600LL - 86400) * 1000);
  const Analysis a(in);
  const certs::Certificate leaf = testdata::Load("leaf_ok");
  EXPECT_EQ(a.UntilCell(leaf, true).tone, kToneWarn);
  EXPECT_EQ(a.UntilCell(leaf, false).tone, kToneMuted);
  EXPECT_EQ(a.UntilCell(leaf, false).text, "until Jan 1, 2027");
  const Cell expired = a.UntilCell(testdata::Load("inter_expired"), false);
  EXPECT_EQ(expired.text, "expired Mar 1, 2026");
  EXPECT_EQ(expired.tone, kToneBad);
}

// The store that isn't loaded breaks the range: nothing is known about 8.0, so the root is shown
// for 7.0–7.1 and 9+ and not for 7.0+. "Not in" a platform means that none of its loaded stores
// has the root. Unlike column labels, these ranges carry no API levels.
TEST(PresenceTest, RangesOfStoresHoldingTheRoot) {
  const Analysis a(
      With({Ok()},
           {InputStore(kAndroid, "7.0", 24, {"root_a"}),
            InputStore(kAndroid, "7.1", 25, {"root_a"}), Missing(kAndroid, "8.0", 26),
            InputStore(kAndroid, "9", 28, {"root_a"}), InputStore(kAndroid, "10", 29, {"root_a"})},
           {InputStore(kIOS, "15", 0, {"root_b"})}));
  const certs::Certificate root = testdata::Load("root_a");
  EXPECT_EQ(a.Presence(a.platforms()[0], root), "Android 7.0\u20137.1, Android 9+");
  EXPECT_EQ(a.Presence(a.platforms()[1], root), "not in iOS");
  EXPECT_EQ(a.Availability(root), "Android 7.0\u20137.1, Android 9+; not in iOS");
  EXPECT_EQ(a.Availability(testdata::Load("root_b")), "not in Android; iOS 15+");
}

TEST(IssuersOfTest, OneIssuerPerRootKey) {
  // The anchor is both an analysis root and a known root of the store.
  const Analysis a(With({Ok()}, {InputStore(kAndroid, "8.0", 26, {"root_a", "root_b"})}));
  // Both roots of the store are candidates, but only root_a's key fits the signature. It is
  // reachable both as the host's anchor and as a known root and must still be returned once.
  const Chain issuers = a.IssuersOf(testdata::Load("inter_a"));
  ASSERT_EQ(issuers.size(), 1u);
  EXPECT_EQ(issuers[0].Der(), testdata::Load("root_a").Der());
  // The issuer of this leaf is an intermediate, not a known root, so the result is empty.
  EXPECT_TRUE(a.IssuersOf(testdata::Load("leaf_cross")).empty());
}

// The key covers the order as well as the set of certificates, so a server that sends the same
// certificates reversed counts as a different chain. Its length of 32 shows that it is the raw
// SHA-256 digest and not hexadecimal text, so it isn't fit for display.
TEST(ServedKeyTest, EqualOnlyForTheSameCertificatesInTheSameOrder) {
  const Chain ordered = LoadAll({"leaf_ok", "inter_a"});
  const Chain reversed = LoadAll({"inter_a", "leaf_ok"});
  EXPECT_EQ(ServedKey(ordered), ServedKey(LoadAll({"leaf_ok", "inter_a"})));
  EXPECT_NE(ServedKey(ordered), ServedKey(reversed));
  EXPECT_NE(ServedKey(ordered), ServedKey(LoadAll({"leaf_ok"})));
  EXPECT_EQ(ServedKey(ordered).size(), 32u);
}

// A connection error is shown as it is, without a hint. With no error text the cell falls back to
// "No connection" and explains in the hint that no certificates came.
TEST(FailureCellTest, ByCause) {
  Probe nx = Nowhere(true);
  Probe refused = Nowhere(false);
  refused.err = "connection refused";
  Probe silent = Nowhere(false);
  EXPECT_EQ(FailureCell(nx), (Cell{"Not in DNS", Tone(kToneBad),
                                   "The domain isn’t in DNS: the host is unreachable on all "
                                   "platforms",
                                   Reason()}));
  EXPECT_EQ(FailureCell(refused), (Cell{"connection refused", Tone(kToneBad), "", Reason()}));
  EXPECT_EQ(FailureCell(silent), (Cell{"No connection", Tone(kToneBad),
                                       "The server didn’t send any certificates", Reason()}));
}

// Failures are collected by error text over the whole list: Android 9 joins the first line
// although an iOS failure stands before it. Lines keep the order in which each error first
// appears.
TEST(GroupFailuresTest, OneLinePerErrorWithCompactLabels) {
  EXPECT_EQ(GroupFailures({}), std::vector<std::string>{});
  EXPECT_EQ(GroupFailures({{"Android 7.0", "timed out"},
                           {"Android 8.0", "timed out"},
                           {"iOS 15", "not found"},
                           {"Android 9", "timed out"}}),
            (std::vector<std::string>{"Android 7.0, 8.0, 9 \u2014 timed out",
                                      "iOS 15 \u2014 not found"}));
}

// The first word is dropped only when the label just before begins with the same word. A change of
// platform therefore writes it again, and so does a label in between such as "Open". Equal labels
// aren't merged: the last case keeps 7.0 twice.
TEST(CompactLabelsTest, RepeatedFirstWordsAreWrittenOnce) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"Android 7.0"}, "Android 7.0"},
      {{"Android 7.0", "Android 8.0", "iOS 15", "iOS 16"}, "Android 7.0, 8.0, iOS 15, 16"},
      {{"Android 7.0", "iOS 15", "Linux 1"}, "Android 7.0, iOS 15, Linux 1"},
      {{"Android 7.0", "Open", "Android 8.0"}, "Android 7.0, Open, Android 8.0"},
      {{"Android 7.0", "Android 7.0"}, "Android 7.0, 7.0"},
  };
  for (const auto& [labels, text] : cases) EXPECT_EQ(CompactLabels(labels), text);
}

TEST(RootTableTest, VerdictByCase) {
  const Store a = InputStore(kAndroid, "8.0", 26, {"root_a"});
  struct Case {
    std::string name;
    std::vector<Probe> probes;
    std::vector<Store> android;
    std::string verdict;
    std::string tone;
    std::size_t rows;
  };
  // No rows are expected when nothing could be judged or when no group fails. A missing store
  // lowers an otherwise good verdict to warn, and its version is named in the text. A group
  // without a trusted chain has no root to name, but must still get its column.
  const std::vector<Case> cases = {
      {"NoneLoaded",
       {Ok()},
       {Missing(kAndroid, "7.0", 24)},
       "Android root stores aren’t loaded, the versions aren’t checked.",
       "bad",
       0},
      {"NoneResponded",
       {Nowhere(true)},
       {a},
       "No host responded, Android versions aren’t checked.",
       "muted",
       0},
      {"TrustedWithAStoreMissing",
       {Ok()},
       {Missing(kAndroid, "7.0", 24), a},
       "All checked Android versions in the certificate check trust the roots of all responding "
       "hosts. Root store Android 7.0 isn’t loaded, the version isn’t checked.",
       "warn",
       0},
      {"ChainlessGroupHasAColumn",
       {ProbeOf("self.example.test", LoadAll({"root_b"}))},
       {a},
       "The chain doesn’t lead to any trusted root: self.example.test. Because of the "
       "certificate, not working: self.example.test \u2014 certificate is issued for another "
       "name.",
       "bad",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis analysis(With(c.probes, c.android));
    const RootTable table = analysis.RootTableOf(analysis.platforms()[0]);
    EXPECT_EQ(table.verdict.text, c.verdict);
    EXPECT_EQ(table.verdict.tone, c.tone);
    EXPECT_EQ(table.rows.size(), c.rows);
    // One number serves for both sizes because each case has at most one loaded store and one
    // group.
    EXPECT_EQ(table.chains.size(), c.rows);
  }
}

}  // namespace
}  // namespace dravo::certcheck

namespace dravo::certcheck {
namespace {

// A self-signed root of "Dravo Test" ending at `end` (Unix seconds), with an RSA or an EC key.
certs::Certificate AuthorityRoot(const std::string& name, std::int64_t end, bool rsa) {
  // The key type is what one of the candidates below differs in. The key is owned together with
  // its free function and lives until the certificate has been signed.
  made::Key key(rsa ? EVP_RSA_gen(1024) : EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x.get(), 2);
  // This pointer belongs to the certificate: the entries are added in place, and it must not be
  // freed separately.
  X509_NAME* subject = X509_get_subject_name(x.get());
  const auto add = [&](const char* field, const std::string& value) {
    // The length -1 lets OpenSSL measure the string up to its terminating zero; the next -1 and 0
    // append the entry at the end as a separate name component.
    X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  };
  add("O", "Dravo Test");
  add("CN", name);
  // The name is copied, so both entries have to be in place first; otherwise issuer and subject
  // would differ and the certificate would no longer be self-issued.
  X509_set_issuer_name(x.get(), subject);
  ASN1_TIME_set(X509_getm_notBefore(x.get()), 1577836800);
  ASN1_TIME_set(X509_getm_notAfter(x.get()), static_cast<time_t>(end));
  X509_set_pubkey(x.get(), key.get());
  // Signing comes last because the signature covers the names, dates and key set above.
  X509_sign(x.get(), key.get(), EVP_sha256());
  // A null pointer makes i2d_X509 allocate the buffer itself. The caller then owns it, and it may
  // be freed only after FromDer has read the view into it.
  unsigned char* der = nullptr;
  const int size = i2d_X509(x.get(), &der);
  auto parsed = certs::Certificate::FromDer(
      std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)));
  OPENSSL_free(der);
  return parsed ? *parsed : certs::Certificate();
}

// Later expiry first; the anchor, another organisation, another key type and an expired root are
// left out.
TEST(SameAuthorityRootsTest, CandidatesForACrossSignedCertificate) {
  const certs::Certificate anchor = testdata::Load("root_a");
  Store store;
  // Each root here tests one rule against the anchor root_a. "Dravo Elliptic" ends as late as the
  // best candidates and is dropped for its key type alone, "Dravo Gone" has the right organisation
  // and key type but ended before the test clock.
  store.roots = std::make_shared<const rootstores::Store>(rootstores::NewStore(
      rootstores::kAndroid, "7.0", 24, "test",
      {AuthorityRoot("Dravo Early", 2051222400, true),  // 2035-01-01
       AuthorityRoot("Dravo Elliptic", 2145916800, false), anchor, testdata::Load("root_b"),
       AuthorityRoot("Dravo Gone", 1767225600, true),  // 2026-01-01
       AuthorityRoot("Dravo Late", 2145916800, true),  // 2038-01-01
       AuthorityRoot("Dravo Also Late", 2145916800, true)}));
  const Analysis a(With({}, {store}));
  // Two candidates end on the same day in 2038; they are expected in order of name, "Also Late"
  // before "Late", the reverse of their order in the store. "Dravo Early", ending in 2035, comes
  // after them.
  EXPECT_EQ(a.SameAuthorityRoots(a.platforms()[0].stores[0], anchor),
            (std::vector<std::string>{"Dravo Also Late (until Jan 1, 2038)",
                                      "Dravo Late (until Jan 1, 2038)",
                                      "Dravo Early (until Jan 1, 2035)"}));
}

}  // namespace
}  // namespace dravo::certcheck
