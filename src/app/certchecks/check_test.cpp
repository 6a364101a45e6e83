/*
 * Tests planning, store loading, probe conversion, the no-stores texts and the whole check. Check
 * runs against FakeProber and FakeRoots, with each case setting what they answer, while Recorded
 * collects the progress so that the last stage and store count can be verified beside the report
 * or error. LoadEach is also driven directly, first with a loader that measures how many calls
 * overlap and then with a context that has already been stopped.
 */
#include "app/certchecks/check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/certchecks/fake_roots_test.h"
#include "domain/certcheck/errors.h"
#include "l10n/lang.h"

namespace dravo::app {
namespace {

// An api of 0 or an empty ios leaves that platform out, so the first two arguments choose the
// platforms under test.
certcheck::Set MakeSet(int api, std::string ios, std::vector<std::string> hosts = {"a.test"}) {
  certcheck::Set set;
  set.id = certcheck::SetID("set");
  set.name = "Set";
  set.min_android_api = api;
  set.min_ios = std::move(ios);
  set.expiry_warn_days = 30;
  for (auto& host : hosts) set.hosts.push_back(certcheck::Host{host, 443, ""});
  return set;
}

TEST(PlanFor, VersionsAndErrors) {
  const auto android = rootstores::AndroidVersions();
  const auto ios = rootstores::IOSVersions();
  ASSERT_FALSE(android.empty());
  ASSERT_FALSE(ios.empty());

  auto api30 = PlanFor(MakeSet(30, ""));
  ASSERT_TRUE(api30) << api30.error().Message();
  // A fixed count: with iOS left out, Stores() is the number of Android versions from API 30 up,
  // so this number changes when the catalogue gains a newer version.
  EXPECT_EQ(api30->Stores(), 8);
  EXPECT_TRUE(api30->ios.empty());
  EXPECT_EQ(api30->android.back().api, android.back().api);

  // A lowest level of 1 excludes nothing, so the plan must take the whole Android list.
  auto every = PlanFor(MakeSet(1, ""));
  ASSERT_TRUE(every);
  EXPECT_EQ(every->android.size(), android.size());

  auto from17 = PlanFor(MakeSet(0, "17"));
  ASSERT_TRUE(from17) << from17.error().Message();
  EXPECT_EQ(from17->ios.front().name, "17");
  // No Android version is planned, so the total is the iOS versions plus the open root list.
  EXPECT_EQ(from17->Stores(), static_cast<std::int64_t>(from17->ios.size()) + 1);

  // Each set breaks one rule: a name not spelled as in the catalogue, a level above the newest
  // one, no platform, and no host.
  struct Case {
    certcheck::Set set;
    const l10n::Error* want;
  } cases[] = {
      {MakeSet(0, "17.0"), &kUnknownIOS},
      {MakeSet(android.back().api + 1, ""), &kUnknownAndroid},
      {MakeSet(0, ""), &certcheck::kNoPlatforms},
      {MakeSet(30, "", {}), &certcheck::kNoHosts},
  };
  for (const Case& c : cases) {
    auto plan = PlanFor(c.set);
    ASSERT_FALSE(plan) << c.set.min_ios << " " << c.set.min_android_api;
    EXPECT_TRUE(plan.error().Is(*c.want)) << plan.error().Message();
  }
}

// A reason shared by all failures is given once without labels. Differing reasons are grouped by
// label, and labels of one platform are joined, as in "Android 13, 14".
TEST(NoStores, Texts) {
  using F = certcheck::StoreFailure;
  EXPECT_EQ(NoStores({}).Message(), "no root stores loaded");
  EXPECT_TRUE(NoStores({}).Is(kNoStores));
  // The shared reason continues a sentence, so "Source" becomes "source", while "TLS" below keeps
  // its capitals.
  const l10n::Error same =
      NoStores({F{"Android 14", "Source unavailable"}, F{"iOS 17", "Source unavailable"}});
  EXPECT_EQ(same.Message(), "no root stores loaded: source unavailable");
  EXPECT_TRUE(same.Is(kNoStores));
  EXPECT_EQ(NoStores({F{"Android 14", "TLS handshake failed"}}).Message(),
            "no root stores loaded: TLS handshake failed");
  EXPECT_EQ(NoStores({F{"Android 13", "A"}, F{"Android 14", "A"}, F{"iOS 17", "B"}}).Message(),
            "no root stores loaded: Android 13, 14 \u2014 A; iOS 17 \u2014 B");
  EXPECT_TRUE(Single({}).error().Is(kStoreNotLoaded));
}

// Answers from fixed results; the reference host resolves as told.
class FakeProber final : public HostProber {
 public:
  std::vector<tlsprobe::Result> results;
  bool online = true;
  std::chrono::milliseconds Deadline() const override { return std::chrono::seconds(7); }
  bool Online(const base::Context&, std::string_view) const override { return online; }
  std::vector<tlsprobe::Result> ProbeAll(const base::Context&,
                                         const std::vector<tlsprobe::Target>& targets,
                                         const tlsprobe::Progress& progress) const override {
    std::vector<tlsprobe::Result> out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // A target beyond the prepared results gets an empty result, so Check still finds one per
      // host.
      tlsprobe::Result result = i < results.size() ? results[i] : tlsprobe::Result{};
      result.target = targets[i];
      out.push_back(result);
      progress(i, out.back());
    }
    return out;
  }
};

// The totals are the caller's own; the Check test passes the plan's Stores() so that the final
// count can be compared with it.
CertCheckProgress Initial(std::int64_t hosts, std::int64_t stores) {
  CertCheckProgress progress;
  progress.stage = std::string(kStageChecking);
  progress.hosts_total = hosts;
  progress.stores_total = stores;
  return progress;
}

struct Recorded {
  // Check reports hosts from its probing thread while stores finish elsewhere, so progress can
  // arrive from more than one thread.
  std::mutex mu;
  std::vector<CertCheckProgress> seen;
  // The listener holds a pointer to this object, so a Recorded must outlive the tracker that calls
  // it.
  CertCheckListener Listener() {
    return [this](const CertCheckProgress& p) {
      std::lock_guard lock(mu);
      seen.push_back(p);
    };
  }
};

TEST(Check, OfflineNoStoresAndUnloadedStores) {
  // An unresolved name has no address. A refused host has one, and that alone keeps a run from
  // counting as offline.
  tlsprobe::Result unresolved;
  unresolved.nxdomain = true;
  tlsprobe::Result refused;
  refused.ips = {"127.0.0.1"};
  refused.err = l10n::Error::Plain("connection refused");

  // API 34 without iOS plans Android stores only, so the Android settings of the fake decide
  // whether any store loads.
  auto plan = PlanFor(MakeSet(34, "", {"a.test", "b.test"}));
  ASSERT_TRUE(plan) << plan.error().Message();
  const auto now = [] { return base::Time{}; };

  // "resolves but refuses" has the reference host down yet wants a report, because one host has an
  // address. "no stores before offline" meets the conditions of both errors and fixes which one
  // wins.
  struct Case {
    std::string name;
    std::vector<tlsprobe::Result> results;
    bool online;
    std::optional<l10n::Error> android_err;
    bool null_store;
    const l10n::Error* want;  // null: a report
    bool analyzing;
  } cases[] = {
      {"every name fails, reference too",
       {unresolved, unresolved},
       false,
       {},
       false,
       &kOffline,
       true},
      {"reference resolves", {unresolved, unresolved}, true, {}, false, nullptr, true},
      {"resolves but refuses", {refused, unresolved}, false, {}, false, nullptr, true},
      {"no stores before offline",
       {unresolved, unresolved},
       false,
       l10n::Error::Plain("Source unavailable"),
       false,
       &kNoStores,
       false},
      {"store neither loaded nor failed", {refused, refused}, true, {}, true, &kNoStores, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProber prober;
    prober.results = c.results;
    prober.online = c.online;
    FakeRoots roots;
    roots.android_err = c.android_err;
    roots.null_store = c.null_store;
    Recorded recorded;
    CertTracker tracker(Initial(2, plan->Stores()), recorded.Listener());
    auto report = Check(base::Context::Background(), prober, now, roots, tracker, *plan);
    if (c.want == nullptr) {
      ASSERT_TRUE(report) << report.error().Message();
    } else {
      ASSERT_FALSE(report);
      EXPECT_TRUE(report.error().Is(*c.want)) << report.error().Message();
    }
    // A null store brings no error of its own, so the text falls back to the general not-loaded
    // reason.
    if (c.null_store) {
      EXPECT_EQ(report.error().Message(), "no root stores loaded: store not loaded");
    }
    ASSERT_FALSE(recorded.seen.empty());
    // The analyzing stage is announced only once some store has loaded, so a no-stores run ends
    // before it and an offline run ends in it.
    EXPECT_EQ(recorded.seen.back().stage == kStageAnalyzing, c.analyzing);
    // Failed loads count as done, so the total is reached in every case.
    EXPECT_EQ(recorded.seen.back().stores_done, plan->Stores());
  }
}

TEST(LoadEach, AtMostFourAndCancelledVersionsNotCounted) {
  std::vector<rootstores::AndroidVersion> versions = rootstores::AndroidVersions();
  std::atomic<int> running = 0, peak = 0;
  Recorded recorded;
  CertTracker tracker(Initial(0, static_cast<std::int64_t>(versions.size())), recorded.Listener());
  StoreLoad load = LoadEach<rootstores::AndroidVersion>(
      base::Context::Background(), versions, tracker,
      [&](const rootstores::AndroidVersion& v) -> l10n::Result<RootStore> {
        const int now = ++running;
        // Raises the peak to `now` without a lock. A failed exchange puts the current peak into
        // `seen`, so with `now` at 3 and another thread having just stored 4, the loop ends and
        // the higher value stays.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        --running;
        // Failure depends on the version and not on timing, so the versions divide the same way on
        // each run.
        if (v.api % 2 == 0) return std::unexpected(l10n::Error::Plain("Source unavailable"));
        return std::make_shared<const rootstores::Store>(
            rootstores::NewStore(rootstores::kAndroid, v.name, v.api, "x", {}));
      },
      [](const rootstores::AndroidVersion& v) { return "Android " + v.name; });
  // Only an upper bound can be tested, since how far the loads overlap depends on scheduling.
  EXPECT_LE(peak.load(), 4);
  ASSERT_EQ(load.all.size(), versions.size());
  EXPECT_EQ(load.loaded.size() + load.failures.size(), versions.size());
  // At each index exactly one of store and reason is set.
  for (std::size_t i = 0; i < versions.size(); ++i)
    EXPECT_EQ(load.all[i] == nullptr, !load.reasons[i].empty());

  std::stop_source stop;
  // Stopped before LoadEach is called, so the loader must not run and no progress may be reported,
  // yet each version still needs a failure entry.
  stop.request_stop();
  Recorded none;
  CertTracker quiet(Initial(0, static_cast<std::int64_t>(versions.size())), none.Listener());
  int calls = 0;
  StoreLoad canceled = LoadEach<rootstores::AndroidVersion>(
      base::Context(stop.get_token()), versions, quiet,
      [&](const rootstores::AndroidVersion&) -> l10n::Result<RootStore> {
        ++calls;
        return RootStore{};
      },
      [](const rootstores::AndroidVersion& v) { return "Android " + v.name; });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(none.seen.empty());
  EXPECT_EQ(canceled.failures.size(), versions.size());
}

TEST(ToCertProbe, FailureTextsOnlyForResolvedNames) {
  certcheck::Host host{"bücher.test", 443, ""};
  tlsprobe::Result nx;
  nx.nxdomain = true;
  nx.err = l10n::Error::Plain("no such host");
  // The result carries an error as well, so this proves that nxdomain holds the text back.
  EXPECT_TRUE(ToCertProbe(host, nx, std::chrono::seconds(5)).err.empty());
  // The probe keeps the name as the set wrote it, not its ASCII form.
  EXPECT_EQ(ToCertProbe(host, nx, std::chrono::seconds(5)).host.host, "bücher.test");
  tlsprobe::Result refused;
  refused.err = l10n::Error::Plain("connection refused");
  EXPECT_FALSE(ToCertProbe(host, refused, std::chrono::seconds(5)).err.empty());
}

}  // namespace
}  // namespace dravo::app
