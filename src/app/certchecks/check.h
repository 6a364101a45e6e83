#pragma once

// The measuring half of a certificate check run: the versions a set is judged against, the
// probes of its hosts, the root stores of those versions and the report built from them.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/certchecks/progress.h"
#include "app/certchecks/roots.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/certcheck/set.h"
#include "l10n/error.h"
#include "platform/certcheck/input.h"
#include "platform/certcheck/report.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/load.h"
#include "platform/tlsprobe/prober.h"

namespace dravo::app {

extern const l10n::Error kUnknownAndroid;
extern const l10n::Error kUnknownIOS;
extern const l10n::Error kOffline;

class HostProber {
 public:
  virtual ~HostProber() = default;
  virtual std::chrono::milliseconds Deadline() const = 0;
  virtual bool Online(const base::Context& ctx, std::string_view host) const = 0;
  virtual std::vector<tlsprobe::Result> ProbeAll(const base::Context& ctx,
                                                 const std::vector<tlsprobe::Target>& targets,
                                                 const tlsprobe::Progress& progress) const = 0;
};

// The prober of the TLS probe library.
class TLSHostProber final : public HostProber {
 public:
  explicit TLSHostProber(tlsprobe::Prober prober) : prober_(std::move(prober)) {}
  std::chrono::milliseconds Deadline() const override { return prober_.Deadline(); }
  bool Online(const base::Context& ctx, std::string_view host) const override {
    return prober_.Online(ctx, host);
  }
  std::vector<tlsprobe::Result> ProbeAll(const base::Context& ctx,
                                         const std::vector<tlsprobe::Target>& targets,
                                         const tlsprobe::Progress& progress) const override {
    return prober_.ProbeAll(ctx, targets, progress);
  }

 private:
  tlsprobe::Prober prober_;
};

struct CertPlan {
  certcheck::Set set;
  std::vector<rootstores::AndroidVersion> android;
  std::vector<rootstores::IOSVersion> ios;

  // The open list of trusted roots counts only with iOS.
  std::int64_t Stores() const {
    return static_cast<std::int64_t>(android.size() + ios.size() + (ios.empty() ? 0 : 1));
  }
};

struct StoreLoad {
  std::vector<RootStore> loaded;
  std::vector<std::string> labels;
  std::vector<certcheck::StoreFailure> failures;
  std::vector<RootStore> all;        // one per version; null when it did not load
  std::vector<std::string> reasons;  // one per version; empty when it loaded
};

// Only a set that passes Validate is planned.
l10n::Result<CertPlan> PlanFor(const certcheck::Set& set);

// At most four loads at once; a version not started before the context ends gets its error
// and does not count as a finished store.
template <class Version>
StoreLoad LoadEach(const base::Context& ctx, const std::vector<Version>& versions,
                   CertTracker& tracker,
                   const std::function<l10n::Result<RootStore>(const Version&)>& load,
                   const std::function<std::string(const Version&)>& label);

struct StoreIdentity {
  std::string name;
  int api = 0;
  std::string source;
};

template <class Version>
std::vector<certcheck::Store> CatalogStores(
    std::string_view platform, const std::vector<Version>& versions,
    const std::function<StoreIdentity(const Version&)>& identity, const StoreLoad& load);

certcheck::Probe ToCertProbe(const certcheck::Host& host, const tlsprobe::Result& result,
                             std::chrono::milliseconds limit);

// No host reached or even resolved, a name failed to resolve, and the reference host does not
// resolve either.
bool Offline(const base::Context& ctx, const HostProber& prober,
             const std::vector<tlsprobe::Result>& results);

// The stricter self-signed test of the iOS candidates: also a certificate fit to sign others.
bool SelfSignedRoot(const certs::Certificate& certificate);

l10n::Result<certcheck::Report> Check(const base::Context& ctx, const HostProber& prober,
                                      const std::function<base::Time()>& now, RootSource& roots,
                                      CertTracker& tracker, const CertPlan& plan);

}  // namespace dravo::app
