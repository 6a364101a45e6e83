/*
 * Downloads every catalogued root store again, plus the open list, and turns what went wrong into
 * failures a user can read. RefreshAll fetches the open list on a second thread while the calling
 * thread loads the Android and then the iOS versions. After the join it collects the failures in
 * the order the header promises. RefreshStart and RefreshAll compute the same total, so the
 * progress record and the result agree. The query methods of the result work from that total and
 * the failure list.
 */
#include "app/certchecks/refresh.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "app/certchecks/check.h"
#include "app/certchecks/failure_texts.h"
#include "app/certchecks/roots.h"
#include "l10n/lang.h"
#include "platform/certcheck/analysis.h"
#include "platform/locale/locale.h"
#include "platform/logging/logging.h"
#include "platform/rootstores/catalogue.h"

namespace dravo::app {

const l10n::Error kStoresBusy = l10n::Error::Sentinel("core.certchecks.error.stores-busy");

namespace {

// The empty string for a zero time is what Groups later reads as "no saved copy".
std::string CopyDate(base::Time cached_at) {
  if (cached_at == base::Time{}) return {};
  return certcheck::DateOf(cached_at, locale::LocalZoneName());
}

}  // namespace

// With 29 stores and 2 failures this gives 27. A canceled result has no failures to subtract, so
// look at canceled before using the number.
std::int64_t StoresRefresh::Loaded() const {
  return total - static_cast<std::int64_t>(failures.size());
}

bool StoresRefresh::Cached() const {
  return std::all_of(failures.begin(), failures.end(),
                     [](const StoreRefreshFailure& f) { return f.cached_at != base::Time{}; });
}

// Failures are merged by reason and local day, not by exact copy time. Two 404s with copies from
// the same day and one 404 without a copy give two groups: the first with two labels, the second
// with one.
std::vector<StoreRefreshGroup> StoresRefresh::Groups() const {
  struct Keyed {
    std::string err;
    std::string date;
    StoreRefreshGroup group;
  };
  std::vector<Keyed> keyed;
  for (const StoreRefreshFailure& failure : failures) {
    const std::string date = CopyDate(failure.cached_at);
    auto at = std::find_if(keyed.begin(), keyed.end(),
                           [&](const Keyed& k) { return k.err == failure.err && k.date == date; });
    if (at == keyed.end()) {
      keyed.push_back(
          {failure.err, date, {.labels = {}, .text = {}, .cached_at = failure.cached_at}});
      at = std::prev(keyed.end());
    }
    at->group.labels.push_back(failure.label);
  }
  std::vector<StoreRefreshGroup> groups;
  groups.reserve(keyed.size());
  for (Keyed& k : keyed) {
    // An empty date means there is no copy to mention, so the reason stands alone; otherwise the
    // sentence is singular or plural by the number of labels.
    if (k.date.empty()) {
      k.group.text = k.err;
    } else {
      k.group.text = l10n::T(k.group.labels.size() == 1 ? "core.certchecks.cached-copy"
                                                        : "core.certchecks.cached-copies",
                             {{"error", k.err}, {"copyDate", k.date}});
    }
    groups.push_back(std::move(k.group));
  }
  return groups;
}

std::vector<StoreRefreshFailure> NotRefreshed(const StoreLoad& load) {
  std::vector<StoreRefreshFailure> out;
  for (const certcheck::StoreFailure& failure : load.failures)
    out.push_back({.label = failure.label, .err = failure.err, .cached_at = {}});
  // The index ties each loaded store to its label, so both lists must have the same order; at()
  // throws if a label is absent.
  for (std::size_t i = 0; i < load.loaded.size(); ++i) {
    const RootStore& store = load.loaded[i];
    // A store can be loaded and still not be renewed: refresh_err is then set and fetched_at is
    // the time of the copy.
    if (store->refresh_err) {
      out.push_back({.label = load.labels.at(i),
                     .err = StoreFailure(*store->refresh_err).message,
                     .cached_at = store->fetched_at});
    }
  }
  return out;
}

CertCheckProgress RefreshStart() {
  CertCheckProgress start;
  start.trigger = std::string(kTriggerManual);
  start.stage = std::string(kStageRefreshing);
  // The added 1 is the open list, as in RefreshAll's total.
  start.stores_total = static_cast<std::int64_t>(rootstores::AndroidVersions().size() +
                                                 rootstores::IOSVersions().size() + 1);
  return start;
}

StoresRefresh RefreshAll(const base::Context& ctx, RootSource& roots, CertTracker& tracker,
                         const logging::Logger& logger) {
  const std::vector<rootstores::AndroidVersion> android = rootstores::AndroidVersions();
  const std::vector<rootstores::IOSVersion> ios = rootstores::IOSVersions();
  StoresRefresh result{.total = static_cast<std::int64_t>(android.size() + ios.size() + 1),
                       .canceled = false,
                       .failures = {}};

  // Written on the second thread and read after the join, so it needs no lock.
  std::optional<StoreRefreshFailure> open_failure;
  std::jthread open([&] {
    auto loaded = roots.OpenRoots(ctx);
    // Counted before the outcome is looked at, so a failed open list also counts as finished.
    tracker.Store();
    const std::string label = l10n::T("domain.certcheck.open-roots");
    if (!loaded) {
      open_failure =
          StoreRefreshFailure{.label = label, .err = MissingStore(loaded.error()), .cached_at = {}};
    } else if (loaded->fetched.refresh_err) {
      open_failure = StoreRefreshFailure{.label = label,
                                         .err = StoreFailure(*loaded->fetched.refresh_err).message,
                                         .cached_at = loaded->fetched.fetched_at};
    }
  });

  const StoreLoad android_load = LoadEach<rootstores::AndroidVersion>(
      ctx, android, tracker,
      [&](const rootstores::AndroidVersion& v) { return roots.Android(ctx, v); },
      [](const rootstores::AndroidVersion& v) { return "Android " + v.name; });
  const StoreLoad ios_load = LoadEach<rootstores::IOSVersion>(
      ctx, ios, tracker, [&](const rootstores::IOSVersion& v) { return roots.IOS(ctx, v, {}); },
      [](const rootstores::IOSVersion& v) { return "iOS " + v.name; });
  // Must come before the final stage is set, or the open list could still report itself finished
  // after it.
  open.join();

  // A cancel drops the failures gathered so far, even those that had another cause.
  if (ctx.Done()) {
    tracker.Stage(kStageCanceled);
    result.canceled = true;
    return result;
  }
  result.failures = NotRefreshed(android_load);
  std::vector<StoreRefreshFailure> more = NotRefreshed(ios_load);
  result.failures.insert(result.failures.end(), more.begin(), more.end());
  if (open_failure) result.failures.push_back(std::move(*open_failure));
  const auto failed = static_cast<std::int64_t>(result.failures.size());
  if (failed > 0) logger.Warn("refresh root stores", {{"failed", failed}});
  // One update sets both fields, so the done stage and its failure count enter the record
  // together.
  tracker.Update([failed](CertCheckProgress& p) {
    p.stage = std::string(kStageDone);
    p.stores_failed = failed;
  });
  return result;
}

}  // namespace dravo::app
