/*
 * Runs a certificate check from plan to report. PlanFor turns a set into the versions to judge
 * against. Check probes the hosts on a second thread while the Android stores and the open root
 * list load, then loads the iOS stores, whose candidates need both results. LoadEach keeps one
 * slot per version so that CatalogStores can pair each version with its store or the reason it is
 * missing. Cancellation, no loaded store at all and being offline end the run with an error;
 * otherwise a failed host or store is only recorded in the report's input.
 */
#include "app/certchecks/check.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <thread>

#include "app/certchecks/failure_texts.h"
#include "domain/certcheck/errors.h"
#include "domain/certcheck/host.h"
#include "l10n/lang.h"
#include "platform/certcheck/names.h"

namespace dravo::app {

// CheckCatalog annotates the first two with the version it refused, while PlanFor returns them
// bare.
const l10n::Error kUnknownAndroid = l10n::Error::Sentinel("core.certchecks.error.unknown-android");
const l10n::Error kUnknownIOS = l10n::Error::Sentinel("core.certchecks.error.unknown-ios");
const l10n::Error kOffline = l10n::Error::Sentinel("core.certchecks.error.offline");

namespace {

// Uses the plain failure message and not MissingStore, which may add the no-copy text, because a
// store with a refresh error did load. An empty result means there was no refresh error.
std::string RefreshText(const std::optional<l10n::Error>& err) {
  return err ? StoreFailure(*err).message : std::string();
}

}  // namespace

// The first failed check decides the error. A set with min_android_api 30 and an empty min_ios
// gets what AndroidFrom returns for 30 and no iOS versions, so Stores() then counts no open root
// list.
l10n::Result<CertPlan> PlanFor(const certcheck::Set& set) {
  if (auto valid = certcheck::Validate(set); !valid) return std::unexpected(valid.error());
  if (set.hosts.empty()) return std::unexpected(certcheck::kNoHosts);
  CertPlan plan;
  plan.set = set;
  if (set.min_android_api > 0) {
    plan.android = rootstores::AndroidFrom(set.min_android_api);
    if (plan.android.empty()) return std::unexpected(kUnknownAndroid);
  }
  if (!set.min_ios.empty()) {
    plan.ios = rootstores::IOSFrom(set.min_ios);
    if (plan.ios.empty()) return std::unexpected(kUnknownIOS);
  }
  // Both lists are empty here only when neither platform was chosen, since a chosen one without
  // versions has already returned above.
  if (plan.android.empty() && plan.ios.empty()) return std::unexpected(certcheck::kNoPlatforms);
  return plan;
}

// Results are stored by index, so `all` and `reasons` line up with `versions` whatever order the
// loads finish in. The other lists are filled afterwards, in version order and with gaps closed.
// If the second of three versions fails, `all` is {a, null, c}, `reasons` has text only at index 1
// and `loaded` is {a, c}.
template <class Version>
StoreLoad LoadEach(const base::Context& ctx, const std::vector<Version>& versions,
                   CertTracker& tracker,
                   const std::function<l10n::Result<RootStore>(const Version&)>& load,
                   const std::function<std::string(const Version&)>& label) {
  StoreLoad result;
  // Sized before the loads start because they can overlap: each writes only its own slot, so no
  // vector grows under another load and no lock is needed.
  result.all.resize(versions.size());
  std::vector<std::optional<l10n::Error>> errors(versions.size());
  rootstores::EachLimited(ctx, static_cast<int>(versions.size()), [&](int i) {
    // Past the end of the context the rest come here one by one, never loaded nor counted.
    if (ctx.Done()) {
      errors[i] = l10n::ContextError(ctx);
      return;
    }
    auto store = load(versions[i]);
    if (store) {
      result.all[i] = std::move(*store);
    } else {
      errors[i] = store.error();
    }
    // Counts a failed load too, since progress measures finished stores, not usable ones.
    tracker.Store();
  });
  result.reasons.resize(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    // A load can succeed and still hand back a null pointer. That counts as a failure, with a
    // general reason because there is no error to describe.
    if (errors[i] || !result.all[i]) {
      result.all[i] = nullptr;
      result.reasons[i] =
          errors[i] ? MissingStore(*errors[i]) : l10n::T("core.certchecks.store-not-loaded");
      result.failures.push_back({.label = label(versions[i]), .err = result.reasons[i]});
    } else {
      result.loaded.push_back(result.all[i]);
      result.labels.push_back(label(versions[i]));
    }
  }
  return result;
}

// Gives one entry per version, failed ones included. A failed entry holds an empty root store with
// the version's identity, and the reason in `err`.
template <class Version>
std::vector<certcheck::Store> CatalogStores(
    std::string_view platform, const std::vector<Version>& versions,
    const std::function<StoreIdentity(const Version&)>& identity, const StoreLoad& load) {
  std::vector<certcheck::Store> stores;
  stores.reserve(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const StoreIdentity id = identity(versions[i]);
    // The bounds checks cover a StoreLoad with fewer entries than versions, such as a default one;
    // those versions are treated as not loaded.
    const RootStore& loaded = i < load.all.size() ? load.all[i] : nullptr;
    const std::string reason = i < load.reasons.size() ? load.reasons[i] : std::string();
    certcheck::Store store;
    if (!reason.empty() || !loaded) {
      // The report and the loader have separate platform constants, so one is mapped to the other;
      // anything but kIOS becomes Android.
      const std::string_view loader_platform =
          platform == certcheck::kIOS ? rootstores::kIOS : rootstores::kAndroid;
      store.roots = std::make_shared<const rootstores::Store>(
          rootstores::NewStore(loader_platform, id.name, id.api, id.source, {}));
      store.err = reason.empty() ? l10n::T("core.certchecks.store-not-loaded") : reason;
    } else {
      // Copied because the loaded store is shared and const, while its source has to become the
      // one from the catalogue.
      auto copy = std::make_shared<rootstores::Store>(*loaded);
      copy->source = id.source;
      store.roots = std::move(copy);
      store.refresh_err = RefreshText(loaded->refresh_err);
    }
    stores.push_back(std::move(store));
  }
  return stores;
}

// The templates are defined in this source file, so other files, such as the tests, can link only
// against the instantiations listed here. A new version type needs its own pair.
template StoreLoad LoadEach<rootstores::AndroidVersion>(
    const base::Context&, const std::vector<rootstores::AndroidVersion>&, CertTracker&,
    const std::function<l10n::Result<RootStore>(const rootstores::AndroidVersion&)>&,
    const std::function<std::string(const rootstores::AndroidVersion&)>&);
template StoreLoad LoadEach<rootstores::IOSVersion>(
    const base::Context&, const std::vector<rootstores::IOSVersion>&, CertTracker&,
    const std::function<l10n::Result<RootStore>(const rootstores::IOSVersion&)>&,
    const std::function<std::string(const rootstores::IOSVersion&)>&);
template std::vector<certcheck::Store> CatalogStores<rootstores::AndroidVersion>(
    std::string_view, const std::vector<rootstores::AndroidVersion>&,
    const std::function<StoreIdentity(const rootstores::AndroidVersion&)>&, const StoreLoad&);
template std::vector<certcheck::Store> CatalogStores<rootstores::IOSVersion>(
    std::string_view, const std::vector<rootstores::IOSVersion>&,
    const std::function<StoreIdentity(const rootstores::IOSVersion&)>&, const StoreLoad&);

// An unknown name is reported through nx_domain alone and its error text is dropped. Any other
// error gets a message and a hint, with `limit` supplying the seconds of the timeout text.
certcheck::Probe ToCertProbe(const certcheck::Host& host, const tlsprobe::Result& result,
                             std::chrono::milliseconds limit) {
  certcheck::Probe probe;
  probe.host = host;
  probe.nx_domain = result.nxdomain;
  probe.tls_version = result.tls_version;
  probe.certs = result.certs;
  if (result.err && !result.nxdomain) {
    HostFailureText text = HostFailure(*result.err, limit);
    probe.err = std::move(text.message);
    probe.hint = std::move(text.hint);
  }
  return probe;
}

// Tells a lost connection from bad host names. A single result with an address rules it out at
// once: two unresolved hosts and an unresolved reference are offline, but a refused host with an
// address beside an unresolved one is not.
bool Offline(const base::Context& ctx, const HostProber& prober,
             const std::vector<tlsprobe::Result>& results) {
  if (results.empty()) return false;
  bool unresolved = false;
  for (const tlsprobe::Result& result : results) {
    if (!result.ips.empty() || result.Reachable()) return false;
    if (result.nxdomain || (result.err && ClassifyFailure(*result.err) == FailureClass::kDns))
      unresolved = true;
  }
  // Failures of another kind, such as a proxy's, do not show that names fail to resolve, so the
  // reference host is not looked up for them.
  if (!unresolved) return false;
  return !prober.Online(ctx, rootstores::ReferenceHost());
}

bool SelfSignedRoot(const certs::Certificate& certificate) {
  if (!certcheck::SelfSigned(certificate)) return false;
  X509* x509 = certificate.x509();
  const std::uint32_t flags = X509_get_extension_flags(x509);
  // Version 1 certificates have no extensions to mark a CA with, so the CA flag is demanded of
  // version 3 only.
  if (X509_get_version(x509) == X509_VERSION_3 && (flags & EXFLAG_CA) == 0) return false;
  // A key usage extension limits the key when present, so it must then allow signing certificates.
  // Without one there is no limit to check.
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(x509) & KU_KEY_CERT_SIGN) == 0)
    return false;
  return true;
}

// The first of these to apply decides the outcome: the context has ended, no store loaded, the
// machine is offline; otherwise the result comes from Build.
l10n::Result<certcheck::Report> Check(const base::Context& ctx, const HostProber& prober,
                                      const std::function<base::Time()>& now, RootSource& roots,
                                      CertTracker& tracker, const CertPlan& plan) {
  std::vector<tlsprobe::Target> targets;
  targets.reserve(plan.set.hosts.size());
  // Hosts are probed under their ASCII form, while the report's probes keep the set's own
  // spelling.
  for (const certcheck::Host& host : plan.set.hosts)
    targets.push_back({.host = certcheck::ASCII(host), .port = host.port});

  // Written by the probing thread and read only after the join below; reading it earlier would be
  // a data race.
  std::vector<tlsprobe::Result> results;
  std::thread probing([&] {
    results = prober.ProbeAll(ctx, targets,
                              [&](std::size_t, const tlsprobe::Result&) { tracker.Host(); });
  });
  // Joined on every way out, so the probes never outlive the references they hold.
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{probing};

  certcheck::Input input;
  input.title = plan.set.name;
  input.description = plan.set.description;
  input.expiry_warn_days = plan.set.expiry_warn_days;

  StoreLoad android = LoadEach<rootstores::AndroidVersion>(
      ctx, plan.android, tracker,
      [&](const rootstores::AndroidVersion& v) { return roots.Android(ctx, v); },
      [](const rootstores::AndroidVersion& v) { return "Android " + v.name; });

  if (!plan.ios.empty()) {
    auto open = roots.OpenRoots(ctx);
    // Counted on success and failure alike, to match the extra store that Stores() adds for iOS.
    tracker.Store();
    if (!open) {
      // Not fatal: the iOS candidates then come from the Android stores and the hosts'
      // certificates alone.
      input.failures.push_back(
          {.label = l10n::T("domain.certcheck.open-roots"), .err = MissingStore(open.error())});
    } else {
      input.open_roots = {.certs = std::move(open->certs),
                          .source = rootstores::OpenRootsURL(),
                          .fetched_at = open->fetched.fetched_at,
                          .refresh_err = RefreshText(open->fetched.refresh_err)};
    }
  }

  // From here on `results` may be read, and the Join guard finds the thread no longer joinable and
  // does nothing.
  probing.join();
  if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));

  // The iOS candidates come from three places: the open roots, the loaded Android stores and the
  // self-signed roots the hosts sent. This is why the iOS loads cannot start together with the
  // Android ones. Duplicates are not removed here.
  std::vector<certs::Certificate> candidates = input.open_roots.certs;
  for (const RootStore& store : android.loaded)
    candidates.insert(candidates.end(), store->certs.begin(), store->certs.end());
  for (const tlsprobe::Result& result : results)
    for (const certs::Certificate& cert : result.certs)
      if (SelfSignedRoot(cert)) candidates.push_back(cert);

  StoreLoad ios = LoadEach<rootstores::IOSVersion>(
      ctx, plan.ios, tracker,
      [&](const rootstores::IOSVersion& v) { return roots.IOS(ctx, v, candidates); },
      [](const rootstores::IOSVersion& v) { return "iOS " + v.name; });
  if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));

  // One loaded store on either platform is enough to go on. This is decided before Offline, so
  // without stores the error is NoStores even when no host resolves.
  if (android.loaded.empty() && ios.loaded.empty()) {
    std::vector<certcheck::StoreFailure> failures = android.failures;
    failures.insert(failures.end(), ios.failures.begin(), ios.failures.end());
    return std::unexpected(NoStores(failures));
  }
  tracker.Stage(kStageAnalyzing);
  input.now = now();
  input.android = CatalogStores<rootstores::AndroidVersion>(
      certcheck::kAndroid, plan.android,
      [](const rootstores::AndroidVersion& v) {
        return StoreIdentity{.name = v.name, .api = v.api, .source = v.PageURL()};
      },
      android);
  input.ios = CatalogStores<rootstores::IOSVersion>(
      certcheck::kIOS, plan.ios,
      [](const rootstores::IOSVersion& v) {
        return StoreIdentity{.name = v.name, .api = 0, .source = v.url};
      },
      ios);
  const std::chrono::milliseconds limit = prober.Deadline();
  // Relies on ProbeAll giving one result per target, in target order; with fewer, at() throws.
  for (std::size_t i = 0; i < plan.set.hosts.size(); ++i)
    input.probes.push_back(ToCertProbe(plan.set.hosts[i], results.at(i), limit));
  // Runs after the analyzing stage is announced, so an offline run still ends in that stage.
  if (Offline(ctx, prober, results)) return std::unexpected(kOffline);
  return certcheck::Build(std::move(input));
}

}  // namespace dravo::app
