/*
 * Judges every responding host against the loaded root stores and arranges the verdicts for
 * display. The Analysis constructor does the work in order: load stores, verify hosts, gather
 * roots, then derive columns and host groups from the verdicts. Verdicts are addressed by platform
 * index and store position, so both orders must stay fixed afterwards. Host groups point into the
 * host list, which must not be reallocated once they are built. The remaining methods read this
 * state and turn it into counts and text.
 */
#include "platform/certcheck/analysis.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "domain/certcheck/host.h"
#include "domain/certcheck/schedule.h"
#include "l10n/lang.h"
#include "platform/certcheck/names.h"

namespace dravo::certcheck {

namespace {

// Order is priority: MainReason returns the first of these that any verdict of the host has.
const Reason kMainReasons[] = {Reason(kReasonHostname), Reason(kReasonExpired),
                               Reason(kReasonOther)};

// A skipped store says nothing about the host, so it counts neither as a failure nor as a success.
bool FailingVerdict(const Verdict& verdict) {
  return verdict.reason != kReasonOK && verdict.reason != kReasonSkipped;
}

// Also used for stores that did not load, to get their name, so `roots` must never be null.
const rootstores::Store& Roots(const LoadedStore& store) { return *store.store.roots; }

}  // namespace

std::string HostResult::Display() const { return certcheck::Display(probe.host); }

// Names the upper part of the chain, by which hosts are grouped. Hosts without a chain share one
// fixed text.
std::string HostResult::PathKey() const {
  if (chain.empty()) return l10n::T("domain.certcheck.no-chain");
  // Leaves out up to two certificates at the start but always keeps the last: a chain of 4 keeps
  // the third and fourth, a chain of 2 the second, a chain of 1 itself.
  const std::size_t skip = std::min<std::size_t>(2, chain.size() - 1);
  std::string key;
  for (std::size_t i = skip; i < chain.size(); ++i) {
    if (i > skip) key += " \u2192 ";
    key += CertName(chain[i]);
  }
  return key;
}

std::size_t PlatformRun::Missing() const {
  return static_cast<std::size_t>(std::count_if(
      stores.begin(), stores.end(), [](const LoadedStore& s) { return !s.store.Loaded(); }));
}

// An empty store list gives false, since 0 < 0 does not hold.
bool PlatformRun::AnyLoaded() const { return Missing() < stores.size(); }

std::string PlatformRun::SkippedNote() const {
  std::vector<std::string> names;
  for (const LoadedStore& store : stores) {
    if (!store.store.Loaded()) names.push_back(Roots(store).name);
  }
  if (names.empty()) return {};
  const l10n::Args args{{"platform", Title()}, {"versions", Join(names, ", ")}};
  return l10n::T(
      names.size() == 1 ? "domain.certcheck.skipped.one" : "domain.certcheck.skipped.many", args);
}

std::string Join(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += glue;
    out += part;
  }
  return out;
}

std::vector<LoadedStore> StoresOf(const std::vector<Store>& stores) {
  std::vector<LoadedStore> out;
  out.reserve(stores.size());
  for (const Store& store : stores) out.push_back(NewStore(store));
  return out;
}

// Names in order of first appearance, without repeats, so two entries that display alike are
// listed and counted once.
std::vector<std::string> HostNames(const Hosts& hosts) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const HostResult* host : hosts) {
    std::string name = host->Display();
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

std::string HostList(const Hosts& hosts) { return Join(HostNames(hosts), ", "); }

RangeNames RangeNamesOf(const std::vector<LoadedStore>& stores, const Span& span) {
  const rootstores::Store& first = Roots(stores[span.from]);
  const rootstores::Store& last = Roots(stores[span.to]);
  // A range is open-ended when it reaches the last store, even if it holds just that one, but not
  // if that store failed to load.
  const bool open = span.to + 1 == stores.size() && stores[span.to].store.Loaded();
  RangeNames out;
  if (open) {
    out.names = first.name + "+";
  } else if (span.from == span.to) {
    out.names = first.name;
  } else {
    out.names = first.name + "\u2013" + last.name;
  }
  // An API level of 0 or less means there is none to show; the API text takes the same form as the
  // names.
  if (first.api > 0) {
    if (open) {
      out.api = fmt::format("API {}+", first.api);
    } else if (span.from == span.to) {
      out.api = fmt::format("API {}", first.api);
    } else {
      out.api = fmt::format("API {}\u2013{}", first.api, last.api);
    }
  }
  return out;
}

std::string RangeLabel(const Platform& platform, const std::vector<LoadedStore>& stores,
                       const Span& span) {
  const RangeNames names = RangeNamesOf(stores, span);
  std::string label = Title(platform) + " " + names.names;
  if (!names.api.empty()) label += " (" + names.api + ")";
  return label;
}

// Formats day, time and zone abbreviation. If the zone is not found, the time stays in UTC and is
// labelled so.
std::string FormatMoment(base::Time t, std::string_view zone) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  date::local_seconds local{seconds.time_since_epoch()};
  std::string abbrev = "UTC";
  if (const date::time_zone* found = LocateZone(zone)) {
    // The offset and abbreviation are those in force at that moment, so summer and winter times of
    // one zone differ.
    const date::sys_info info = found->get_info(seconds);
    local = date::local_seconds{seconds.time_since_epoch() + info.offset};
    abbrev = info.abbrev;
  }
  const auto day = std::chrono::floor<date::days>(local);
  const date::hh_mm_ss clock{local - day};
  const std::string day_text = l10n::DateIn(
      l10n::Current(), std::chrono::year_month_day{std::chrono::sys_days{day.time_since_epoch()}});
  return fmt::format("{} {:02}:{:02} {}", day_text, clock.hours().count(), clock.minutes().count(),
                     abbrev);
}

std::string DateOf(base::Time t, std::string_view zone) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  // The offset is added before rounding down to the day, since it can change the date: 23:30 UTC
  // at two hours ahead is already the next day.
  if (const date::time_zone* found = LocateZone(zone)) seconds += found->get_info(seconds).offset;
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  return l10n::DateIn(l10n::Current(),
                      std::chrono::year_month_day{std::chrono::sys_days{day.time_since_epoch()}});
}

std::string Until(base::Time t) { return l10n::T("domain.certcheck.until", {{"date", DateOf(t)}}); }

std::string Expired(base::Time t) {
  return l10n::T("domain.certcheck.expired-on", {{"date", DateOf(t)}});
}

// The reasons form the outer loop, so a hostname failure in the last store outranks an expiry in
// the first. A host with none of the three, such as one failing only for its authority, gives a
// default Reason.
Reason MainReason(const HostResult& host) {
  for (const Reason& reason : kMainReasons) {
    for (const std::vector<Verdict>& run : host.runs) {
      for (const Verdict& verdict : run) {
        if (verdict.reason == reason) return reason;
      }
    }
  }
  return Reason();
}

Analysis::Analysis(Input input) : in_(std::move(input)) {
  // Position 0 is Android and 1 is iOS; Count, MethodOf and the runs of each host rely on these
  // positions.
  platforms_[0] = PlatformRun{Platform(kAndroid), 0, StoresOf(in_.android), {}};
  platforms_[1] = PlatformRun{Platform(kIOS), 1, StoresOf(in_.ios), {}};
  std::vector<const LoadedStore*> loaded;
  for (const PlatformRun& run : platforms_) {
    for (const LoadedStore& store : run.stores) {
      // These pointers stay valid because the store lists are not changed after this point.
      if (store.store.Loaded()) loaded.push_back(&store);
    }
  }

  // Stores with the same roots in the same order give the same verdicts: each such list is
  // judged once per host.
  std::map<const LoadedStore*, std::string> contents;
  for (const LoadedStore* store : loaded) contents[store] = ServedKey(store->store.roots->certs);

  std::map<std::string, certs::Certificate> anchors;
  hosts_.reserve(in_.probes.size());
  for (const Probe& probe : in_.probes) {
    HostResult& host = hosts_.emplace_back();
    host.probe = probe;
    // Filled in on the host's own copy; the probe in the input keeps its 0.
    if (host.probe.host.port == 0) host.probe.host.port = kDefaultPort;
    if (!host.Responding()) continue;
    const Chain intermediates = IntermediatesOf(host.probe.certs);
    bool found = false;
    std::map<std::string, const Verdict*> judged;
    // Shared by all verifications of this host, across both platforms.
    SignatureCache signatures;
    for (const PlatformRun& run : platforms_) {
      std::vector<Verdict>& verdicts = host.runs[run.index];
      verdicts.reserve(run.stores.size());  // `judged` points into it
      for (const LoadedStore& store : run.stores) {
        if (!store.store.Loaded()) {
          Verdict skipped;
          skipped.reason = Reason(kReasonSkipped);
          skipped.detail =
              l10n::T("domain.certcheck.store-not-loaded", {{"platform", run.Title()},
                                                            {"version", Roots(store).name},
                                                            {"reason", store.store.err}});
          // A store that did not load still gets an entry, so that verdict i belongs to store i.
          verdicts.push_back(std::move(skipped));
          continue;
        }
        const std::string& content = contents[&store];
        const auto same = judged.find(content);
        verdicts.push_back(same != judged.end()
                               ? *same->second
                               : Verify(intermediates, store, in_.now, host.probe, &signatures));
        // Does nothing when the content is already known, so the entry keeps pointing at the first
        // verdict made for it.
        judged.emplace(content, &verdicts.back());
        // The first store that accepts the host decides the chain shown, with Android stores tried
        // before iOS ones.
        if (!found && verdicts.back().reason == kReasonOK) {
          host.chain = verdicts.back().chain;
          found = true;
        }
      }
    }
    // No store accepted the host, so a chain to show is put together from what it sent and the
    // loaded stores.
    if (!found) host.chain = DisplayChain(intermediates, loaded, host.probe);
    // Keyed by root, so hosts that end in the same root add one entry between them.
    if (!host.chain.empty()) anchors[RootKey(host.chain.back())] = host.chain.back();
  }

  for (auto& [key, anchor] : anchors) roots_.push_back(anchor);
  // The map yields roots in key order and the sort is stable, so roots with equal names keep that
  // order.
  std::stable_sort(roots_.begin(), roots_.end(),
                   [](const auto& a, const auto& b) { return CertName(a) < CertName(b); });

  for (const LoadedStore* store : loaded) {
    const auto& certs = Roots(*store).certs;
    // Collects the loaded roots, the open roots and the self-signed certificates hosts sent, in
    // that order and without removing repeats.
    known_.insert(known_.end(), certs.begin(), certs.end());
  }
  known_.insert(known_.end(), in_.open_roots.certs.begin(), in_.open_roots.certs.end());
  for (const HostResult& host : hosts_) {
    for (const certs::Certificate& sent : host.probe.certs) {
      if (SelfSigned(sent)) known_.push_back(sent);
    }
  }

  // Must come last: columns compare finished verdicts, and groups use the chains and take pointers
  // to the hosts.
  for (PlatformRun& run : platforms_) run.columns = Columns(run);
  groups_ = HostGroups();
}

std::vector<Span> Analysis::Columns(const PlatformRun& run) const {
  const auto signature = [&](std::size_t i) {
    // Other signatures start with "|", so a store that did not load never merges with a judged
    // one, while two such stores side by side do merge.
    if (!run.stores[i].store.Loaded()) return std::string("skipped");
    std::string out = "|";
    for (const HostResult& host : hosts_) {
      if (!host.Responding()) continue;
      const Verdict& verdict = host.runs[run.index][i];
      out += verdict.reason.String();
      // Keeps stores apart when the reason is the same but only one of them marks the host as
      // untrusted.
      if (verdict.untrusted) out += "!";
      out += "|";
    }
    return out;
  };
  std::vector<Span> columns;
  std::string opened;
  for (std::size_t i = 0; i < run.stores.size(); ++i) {
    std::string current = signature(i);
    if (!columns.empty() && current == opened) {
      columns.back().to = i;
      continue;
    }
    columns.push_back({i, i});
    opened = std::move(current);
  }
  return columns;
}

// Groups responding hosts by the text of their path, in order of first appearance. The first host
// of a group supplies its anchor.
std::vector<HostGroup> Analysis::HostGroups() const {
  std::vector<HostGroup> groups;
  std::map<std::string, std::size_t> by_key;
  for (const HostResult& host : hosts_) {
    if (!host.Responding()) continue;
    std::string key = host.PathKey();
    // try_emplace copies the key and stores the index the new group will get, so the key can still
    // be moved into the group below.
    auto [at, added] = by_key.try_emplace(key, groups.size());
    if (added) {
      HostGroup group;
      group.key = std::move(key);
      if (!host.chain.empty()) group.anchor = host.chain.back();
      groups.push_back(std::move(group));
    }
    groups[at->second].hosts.push_back(&host);
  }
  return groups;
}

std::vector<Span> Analysis::Failing(const PlatformRun& run, const HostGroup& group) const {
  std::vector<Span> spans;
  bool open = false;
  for (std::size_t i = 0; i < run.stores.size(); ++i) {
    const bool fails = std::any_of(group.hosts.begin(), group.hosts.end(), [&](const auto* host) {
      const Verdict& verdict = host->runs[run.index][i];
      return verdict.reason == kReasonAuthority || verdict.untrusted;
    });
    if (!fails) {
      open = false;
    } else if (open) {
      spans.back().to = i;
    } else {
      spans.push_back({i, i});
      open = true;
    }
  }
  return spans;
}

// Counts hosts by outcome. Unreachable hosts go into one of two counts and take no part in the
// rest.
Tally Analysis::Count() const {
  Tally tally;
  for (const HostResult& host : hosts_) {
    if (!host.Responding()) {
      ++(host.probe.nx_domain ? tally.nx_hosts : tally.no_connection);
      continue;
    }
    ++tally.responded;
    const auto& ios = host.runs[1];
    const bool ios_fails = std::any_of(ios.begin(), ios.end(), FailingVerdict);
    if (!ios_fails) ++tally.ios_working;
    const auto& android = host.runs[0];
    const bool android_fails = std::any_of(android.begin(), android.end(), FailingVerdict);
    const bool android_ok = std::any_of(android.begin(), android.end(),
                                        [](const Verdict& v) { return v.reason == kReasonOK; });
    // A host that some Android stores accept and others reject is partial; one with failures and
    // no acceptance is counted under none.
    if (android_fails) ++(android_ok ? tally.android_partial : tally.android_none);
    // Counted once per host, even when it fails on both platforms.
    if (ios_fails || android_fails) ++tally.failing_hosts;
    // Tested first because ExpiresSoon is also true for an expired certificate; each host thus
    // adds to one of the two counts at most.
    if (host.Leaf().NotAfter() < now()) {
      ++tally.expired_certs;
    } else if (ExpiresSoon(host.Leaf())) {
      ++tally.expiring_certs;
    }
  }
  return tally;
}

// True when the end date lies before now plus the warning period. With 30 days, a certificate
// ending in 29 days counts, one ending in exactly 30 does not, and one already expired does.
bool Analysis::ExpiresSoon(const certs::Certificate& certificate) const {
  return certificate.NotAfter() < now() + std::chrono::hours(24) * in_.expiry_warn_days;
}

std::string Analysis::Issue(const HostResult& host) const {
  const Reason reason = MainReason(host);
  if (reason == kReasonExpired) {
    // The leaf has not passed its end date, so the text speaks of the chain and names no date.
    if (!(host.Leaf().NotAfter() < now())) return l10n::T("domain.certcheck.issue.chain-expired");
    return l10n::T("domain.certcheck.issue.expired", {{"date", DateOf(host.Leaf().NotAfter())}});
  }
  if (reason == kReasonHostname) return l10n::T("domain.certcheck.issue.hostname");
  return l10n::T("domain.certcheck.issue.other");
}

std::string Analysis::Issues(const Hosts& hosts) const {
  std::vector<std::pair<std::string, Hosts>> groups;
  for (const HostResult* host : hosts) {
    std::string text = Issue(*host);
    auto at = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& group) { return group.first == text; });
    if (at == groups.end()) {
      groups.push_back({std::move(text), {host}});
    } else {
      at->second.push_back(host);
    }
  }
  std::string out;
  for (const auto& [text, members] : groups) {
    if (!out.empty()) out += "; ";
    out += HostList(members) + " \u2014 " + text;
  }
  return out;
}

std::string Analysis::FailText(const Hosts& hosts) const {
  // The count uses distinct display names, so it agrees with the names listed even if a host
  // appears twice.
  return l10n::T("domain.certcheck.fail",
                 {{"count", HostNames(hosts).size()}, {"issues", Issues(hosts)}});
}

std::size_t Analysis::MissingStores() const {
  return platforms_[0].Missing() + platforms_[1].Missing();
}

}  // namespace dravo::certcheck
