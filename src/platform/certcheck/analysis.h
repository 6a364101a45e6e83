#pragma once

// The analysis of one report: a verdict per host and root store, the columns of consecutive
// versions with equal results, the groups of hosts sharing the upper part of their chain and the
// counters. Computed once per Build; every section of the report reads it. Texts are made in the
// language current at the call.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "platform/certcheck/input.h"
#include "platform/certcheck/report.h"
#include "platform/certcheck/search.h"
#include "platform/certcheck/verify.h"

namespace dravo::certcheck {

struct HostResult {
  Probe probe;  // its port 443 when it was 0
  // Per platform (index of Analysis::platforms), one verdict per store in store order; empty for
  // a host that sent no certificate.
  std::array<std::vector<Verdict>, 2> runs;
  Chain chain;  // the display chain, leaf to anchor; may be empty

  bool Responding() const { return !probe.certs.empty(); }
  const certs::Certificate& Leaf() const { return probe.certs.front(); }
  std::string Display() const;
  std::string PathKey() const;
};

using Hosts = std::vector<const HostResult*>;

// Indices of the first and the last store of a run of consecutive stores, both inclusive.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct PlatformRun {
  Platform platform;
  std::size_t index = 0;  // 0 for Android, 1 for iOS
  std::vector<LoadedStore> stores;
  std::vector<Span> columns;

  std::string Title() const { return certcheck::Title(platform); }
  std::size_t Missing() const;
  bool AnyLoaded() const;
  // The note on the stores that are not loaded, or empty.
  std::string SkippedNote() const;
};

struct HostGroup {
  std::string key;
  Hosts hosts;
  std::optional<certs::Certificate> anchor;
};

struct Tally {
  int responded = 0;
  int ios_working = 0;
  int android_partial = 0;
  int android_none = 0;
  int failing_hosts = 0;
  int nx_hosts = 0;
  int no_connection = 0;
  int expiring_certs = 0;
  int expired_certs = 0;
};

// The parts with the glue between them.
std::string Join(const std::vector<std::string>& parts, std::string_view glue);

std::vector<LoadedStore> StoresOf(const std::vector<Store>& stores);
// Distinct display forms in order of first appearance, and the same joined with ", ".
std::vector<std::string> HostNames(const Hosts& hosts);
std::string HostList(const Hosts& hosts);
// Version names and API levels of a span: {"7.0–7.1", "API 24–25"}, {"15+", ""}.
struct RangeNames {
  std::string names;
  std::string api;
};
RangeNames RangeNamesOf(const std::vector<LoadedStore>& stores, const Span& span);
// "Android 7.0–7.1 (API 24–25)", "iOS 15+".
std::string RangeLabel(const Platform& platform, const std::vector<LoadedStore>& stores,
                       const Span& span);
// "05.03.2026 14:05 MSK" in Russian, "Mar 5, 2026 14:05 MSK" otherwise, in the zone (an IANA
// name; empty or unknown is UTC).
std::string FormatMoment(base::Time t, std::string_view zone);
// The date alone, in the current language, in the zone (an IANA name; empty or unknown is UTC).
std::string DateOf(base::Time t, std::string_view zone = {});
std::string Until(base::Time t);
std::string Expired(base::Time t);
// The cell of one verdict; VerdictCell adds the reason to a "bad" cell.
Cell VerdictText(const Verdict& verdict);
Cell VerdictCell(const Verdict& verdict);

class Analysis {
 public:
  // The input is normalised already.
  explicit Analysis(Input input);
  // Groups point into the host list.
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  const Input& in() const { return in_; }
  base::Time now() const { return in_.now; }
  const std::vector<HostResult>& hosts() const { return hosts_; }
  const std::array<PlatformRun, 2>& platforms() const { return platforms_; }
  const Chain& roots() const { return roots_; }
  const Chain& known() const { return known_; }
  const std::vector<HostGroup>& groups() const { return groups_; }

  Report MakeReport() const;

  std::vector<Span> Columns(const PlatformRun& run) const;
  std::vector<HostGroup> HostGroups() const;
  std::vector<Span> Failing(const PlatformRun& run, const HostGroup& group) const;
  Tally Count() const;
  bool ExpiresSoon(const certs::Certificate& certificate) const;
  // The text of the main problem of a responding host.
  std::string Issue(const HostResult& host) const;
  std::string Issues(const Hosts& hosts) const;
  std::string FailText(const Hosts& hosts) const;
  std::size_t MissingStores() const;

  // The top of the report.
  std::pair<Tone, std::string> Headline() const;
  std::vector<Metric> Metrics() const;
  Summary MakeSummary() const;
  Hosts HostsWith(std::string_view reason) const;
  std::string ReasonRange(const Hosts& hosts, std::string_view reason) const;
  std::string RootFinding(const PlatformRun& run, const HostGroup& group, const Span& span) const;
  std::string ExpiringText() const;

  // The server table and the root tables.
  ServerTable Servers() const;
  long DaysLeft(const certs::Certificate& certificate) const;
  Cell ExpiryCell(const certs::Certificate& certificate) const;
  RootTable RootTableOf(const PlatformRun& run) const;
  std::string FailingText(const PlatformRun& run, const std::vector<const HostGroup*>& failing,
                          const std::string& broken, const std::string& skipped) const;
  Hosts CertHosts(const PlatformRun& run) const;
  Cell ChainCell(const PlatformRun& run, const HostGroup& group, std::size_t index) const;
  std::string Presence(const PlatformRun& run, const certs::Certificate& certificate) const;
  std::string Availability(const certs::Certificate& certificate) const;
  // The known roots that issued the certificate, one per root key; each signature is checked
  // once per report.
  Chain IssuersOf(const certs::Certificate& certificate) const;
  Cell UntilCell(const certs::Certificate& certificate, bool warn) const;

  // The distinct chains as servers sent them.
  std::vector<ReportChain> Chains() const;
  ReportChain ChainOf(const Hosts& hosts) const;

  // Advice and method.
  std::vector<Advice> AdviceList() const;
  Advice CrossAdvice(const PlatformRun& run, const HostGroup& group, const Span& span) const;
  std::vector<std::string> SameAuthorityRoots(const LoadedStore& store,
                                              const certs::Certificate& anchor) const;
  std::string Renewal() const;
  Method MethodOf() const;
  Source SourceOf(std::string label, std::string roots, std::string url,
                  const std::string& refresh_err, base::Time fetched) const;

 private:
  mutable SignatureCache signatures_;
  Input in_;
  std::vector<HostResult> hosts_;
  std::array<PlatformRun, 2> platforms_;
  Chain roots_;
  Chain known_;
  std::vector<HostGroup> groups_;
};

// The failure cell of a host that sent no certificate.
Cell FailureCell(const Probe& probe);
// Equal exactly for the same certificates in the same order: SHA-256 over their digests.
std::string ServedKey(const Chain& served);

// The first of "hostname", "expired", "other" among the host's verdicts; empty when none.
Reason MainReason(const HostResult& host);

}  // namespace dravo::certcheck
