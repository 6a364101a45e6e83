// The advice cards and the method section.

#include <openssl/x509.h>

#include <algorithm>
#include <set>

#include "l10n/lang.h"
#include "platform/certcheck/analysis.h"
#include "platform/certcheck/names.h"

namespace dravo::certcheck {

// Joins labels with commas and leaves out a first word that repeats the one before: "Android 7",
// "Android 8", "iOS 12" become "Android 7, 8, iOS 12". The first word is what stands before the
// first blank.
std::string CompactLabels(const std::vector<std::string>& labels) {
  std::string out;
  std::string reference;
  for (const std::string& label : labels) {
    if (!out.empty()) out += ", ";
    const std::size_t blank = label.find(' ');
    if (blank == std::string::npos) {
      out += label;
      // A label without a blank breaks the run, so the next label is written in full even if its
      // first word was used before.
      reference.clear();
      continue;
    }
    const std::string first = label.substr(0, blank);
    if (!reference.empty() && first == reference) {
      out += label.substr(blank + 1);
    } else {
      out += label;
      reference = first;
    }
  }
  return out;
}

// Gives one line per distinct error text, with the labels that share it in front. Groups are
// searched in a vector rather than a map, so lines keep the order in which the errors first appear
// and labels keep their input order.
std::vector<std::string> GroupFailures(const std::vector<StoreFailure>& failures) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const StoreFailure& failure : failures) {
    auto at = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& group) { return group.first == failure.err; });
    if (at == groups.end()) {
      groups.push_back({failure.err, {failure.label}});
    } else {
      at->second.push_back(failure.label);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [err, labels] : groups)
    lines.push_back(CompactLabels(labels) + " \u2014 " + err);
  return lines;
}

// Builds the cards in a fixed order: untrusted chains, wrong names, expired chains, other
// failures, unreachable hosts, renewals. Apart from the first kind, which gives a card per failing
// span, each kind gathers its hosts into at most one card and is left out when it has none.
std::vector<Advice> Analysis::AdviceList() const {
  std::vector<Advice> advice;
  for (const PlatformRun& run : platforms_) {
    for (const HostGroup& group : groups_) {
      // A group that fails in two separate ranges of a platform's stores gets two cards, one per
      // span.
      for (const Span& span : Failing(run, group)) advice.push_back(CrossAdvice(run, group, span));
    }
  }

  std::vector<std::string> wrong_name;
  for (const HostResult& host : hosts_) {
    if (!host.Responding()) continue;
    // One hostname verdict in any store of either platform is enough, and the host is still listed
    // once.
    const bool hostname = std::any_of(host.runs.begin(), host.runs.end(), [](const auto& run) {
      return std::any_of(run.begin(), run.end(),
                         [](const Verdict& v) { return v.reason == kReasonHostname; });
    });
    if (!hostname) continue;
    wrong_name.push_back(host.Display() + " \u2014 " +
                         ReasonDetail(Reason(kReasonHostname), Failure{}, host.probe));
  }
  if (!wrong_name.empty()) {
    advice.push_back(
        {l10n::T("domain.certcheck.advice.wrong-name.title"),
         l10n::T("domain.certcheck.advice.wrong-name.text", {{"list", Join(wrong_name, "; ")}})});
  }

  Hosts chain_expired;
  for (const HostResult* host : HostsWith(kReasonExpired)) {
    // The leaf has not passed its end date, so the expired verdict must come from elsewhere in the
    // chain. Hosts with an expired leaf are left to the renewal card.
    if (!(host->Leaf().NotAfter() < now())) chain_expired.push_back(host);
  }
  if (!chain_expired.empty()) {
    advice.push_back({l10n::T("domain.certcheck.advice.chain-expired.title"),
                      l10n::T("domain.certcheck.advice.chain-expired.text",
                              {{"hosts", HostList(chain_expired)}})});
  }

  std::vector<std::string> other;
  for (const HostResult* host : HostsWith(kReasonOther)) {
    for (const auto& run : host->runs) {
      const auto found = std::find_if(run.begin(), run.end(),
                                      [](const Verdict& v) { return v.reason == kReasonOther; });
      if (found == run.end()) continue;
      other.push_back(host->Display() + " \u2014 " + found->detail);
      // The first matching verdict supplies the detail, with the first platform searched first;
      // stopping here keeps a host from being listed once per platform.
      break;
    }
  }
  if (!other.empty()) {
    advice.push_back({l10n::T("domain.certcheck.advice.other.title"), Join(other, "; ") + "."});
  }

  std::vector<std::string> nx;
  std::vector<std::string> unconnected;
  for (const HostResult& host : hosts_) {
    if (host.Responding()) continue;
    std::string name = host.Display();
    if (!host.probe.host.purpose.empty()) name += " \u2014 " + host.probe.host.purpose;
    // A name that does not resolve goes on the DNS card with no failure text, and skips the
    // connection list below.
    if (host.probe.nx_domain) {
      nx.push_back(std::move(name));
      continue;
    }
    const Cell failure = FailureCell(host.probe);
    name += " \u2014 " + failure.text;
    // The hint is added in brackets only when it says something the failure text does not.
    if (!failure.hint.empty() && failure.hint != failure.text) name += " (" + failure.hint + ")";
    unconnected.push_back(std::move(name));
  }
  if (!nx.empty()) {
    advice.push_back(
        {"DNS", l10n::T("domain.certcheck.advice.nx.text", {{"hosts", Join(nx, ", ")}})});
  }
  if (!unconnected.empty()) {
    advice.push_back({l10n::T("domain.certcheck.no-connection"), Join(unconnected, "; ") + "."});
  }
  if (std::string renewal = Renewal(); !renewal.empty()) {
    advice.push_back({l10n::T("domain.certcheck.advice.renewal.title"), std::move(renewal)});
  }
  return advice;
}

// Writes the card for one range of stores in which a host group is not trusted. The title names
// the hosts; the text names the versions, the missing root and, where the store has them, other
// roots of the same authority.
Advice Analysis::CrossAdvice(const PlatformRun& run, const HostGroup& group,
                             const Span& span) const {
  Advice advice;
  const std::string versions = RangeLabel(run.platform, run.stores, span);
  advice.title = l10n::T("domain.certcheck.advice.chain.title", {{"hosts", HostList(group.hosts)}});
  // Without an anchor there is no root to name or to find alternatives for, so the card stops at a
  // general text.
  if (!group.anchor) {
    advice.text = l10n::T("domain.certcheck.advice.chain.no-chain", {{"versions", versions}});
    return advice;
  }
  // The first store of the span stands for the whole range: it gives the version in the text and
  // the roots searched for alternatives.
  const LoadedStore& oldest = run.stores[span.from];
  l10n::Args args{{"versions", versions},
                  {"root", CertName(*group.anchor)},
                  {"platform", run.Title()},
                  {"version", oldest.store.roots->name}};
  advice.text = l10n::T("domain.certcheck.advice.chain.no-root", args);
  const std::vector<std::string> roots = SameAuthorityRoots(oldest, *group.anchor);
  if (!roots.empty()) {
    // Added to the same arguments, so the second text can use the names of the first as well.
    args["roots"] = Join(roots, ", ");
    advice.text.append(" ").append(l10n::T("domain.certcheck.advice.chain.same-authority", args));
  }
  return advice;
}

// Lists roots in this store that share the anchor's organization and key type and have not
// expired, each with its end date. The store must be loaded, since its certificates are read
// directly.
std::vector<std::string> Analysis::SameAuthorityRoots(const LoadedStore& store,
                                                      const certs::Certificate& anchor) const {
  const std::string anchor_key = RootKey(anchor);
  std::set<std::string> keys;
  Chain taken;
  for (const certs::Certificate& root : store.store.roots->certs) {
    const std::string key = RootKey(root);
    // Leaves out the anchor itself and any root whose key is already taken, so two certificates
    // with one key give one entry: the first in store order that passes the checks below.
    if (key == anchor_key || keys.contains(key)) continue;
    if (!SameOrganization(root, anchor) || !SameKeyType(root, anchor)) continue;
    if (!(root.NotAfter() > now())) continue;
    keys.insert(key);
    taken.push_back(root);
  }
  // Longest-lived roots come first, and equal end dates are ordered by name so that the output
  // does not depend on store order.
  std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
    if (a.NotAfter() != b.NotAfter()) return a.NotAfter() > b.NotAfter();
    return CertName(a) < CertName(b);
  });
  std::vector<std::string> out;
  for (const certs::Certificate& root : taken) {
    out.push_back(l10n::T("domain.certcheck.root-until",
                          {{"root", CertName(root)}, {"date", DateOf(root.NotAfter())}}));
  }
  return out;
}

// Lists leaf certificates that have expired or soon will, or returns an empty string when there
// are none, which makes AdviceList drop the card.
std::string Analysis::Renewal() const {
  std::vector<std::pair<std::string, Hosts>> lines;
  for (const HostResult& host : hosts_) {
    if (!host.Responding() || !ExpiresSoon(host.Leaf())) continue;
    const base::Time end = host.Leaf().NotAfter();
    std::string line =
        CertName(host.Leaf()) + " \u2014 " + (end < now() ? Expired(end) : Until(end));
    // Hosts are merged by the finished text, so certificates with the same name and the same date
    // wording share one line even if they are different certificates.
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const auto& entry) { return entry.first == line; });
    if (at == lines.end()) {
      lines.push_back({std::move(line), {&host}});
    } else {
      at->second.push_back(&host);
    }
  }
  if (lines.empty()) return {};
  std::vector<std::string> items;
  for (const auto& [line, hosts] : lines) {
    const std::string list = HostList(hosts);
    items.push_back(line.starts_with(list + " \u2014 ") ? line : line + " (" + list + ")");
  }
  return l10n::T("domain.certcheck.advice.renewal.text", {{"list", Join(items, "; ")}});
}

// Describes how the check was made: the moment and the procedure as items, its limits, the origin
// of the root lists, and the stores that could not be loaded. Platform notes appear only when that
// platform has stores in the input.
Method Analysis::MethodOf() const {
  Method method;
  method.items.push_back(
      {l10n::T("domain.certcheck.method.snapshot", {{"moment", FormatMoment(now(), in_.zone)}}), "",
       ""});
  method.items.push_back({l10n::T("domain.certcheck.method.verification"), "", ""});
  method.limits.push_back(l10n::T("domain.certcheck.method.limit-firmware"));
  method.limits.push_back(l10n::T("domain.certcheck.method.limit-browser"));
  if (!in_.android.empty()) {
    method.items.push_back({l10n::T("domain.certcheck.method.android"), "", ""});
  }
  if (!in_.ios.empty()) {
    method.limits.push_back(l10n::T("domain.certcheck.method.limit-ios",
                                    {{"cell", l10n::T("domain.certcheck.cell.untrusted")}}));
    MethodItem item{l10n::T("domain.certcheck.method.ios"), "", ""};
    // With a source for the open roots, the item's label and link come from it; otherwise the item
    // stays plain text.
    if (!in_.open_roots.source.empty()) {
      item.label = l10n::T("domain.certcheck.open-roots");
      item.url = in_.open_roots.source;
    }
    method.items.push_back(std::move(item));
  }

  for (const PlatformRun& run : platforms_) {
    for (const LoadedStore& store : run.stores) {
      if (!store.store.Loaded()) continue;
      const rootstores::Store& roots = *store.store.roots;
      // Counts keys, not certificates. For the second platform the total adds the unmatched ones:
      // 150 keys and 5 unmatched give a count of 150 and a total of 155.
      const int count = static_cast<int>(roots.keys.size());
      std::string label = run.Title() + " " + roots.name;
      std::string text;
      // Index 0 is Android, as the constructor sets it up, and its label carries the API level.
      if (run.index == 0) {
        label += " (API " + std::to_string(roots.api) + ")";
        text = l10n::T("domain.certcheck.method.roots", {{"count", count}});
      } else {
        text = l10n::T("domain.certcheck.method.roots-found",
                       {{"count", count}, {"total", count + roots.unmatched}});
      }
      method.sources.push_back(SourceOf(std::move(label), std::move(text), roots.source,
                                        store.store.refresh_err, roots.fetched_at));
    }
  }
  if (!in_.open_roots.source.empty()) {
    method.sources.push_back(
        SourceOf(l10n::T("domain.certcheck.open-roots"),
                 l10n::T("domain.certcheck.method.roots",
                         {{"count", static_cast<int>(in_.open_roots.certs.size())}}),
                 in_.open_roots.source, in_.open_roots.refresh_err, in_.open_roots.fetched_at));
  }

  std::vector<StoreFailure> failures;
  for (const PlatformRun& run : platforms_) {
    for (const LoadedStore& store : run.stores) {
      if (!store.store.Loaded()) {
        // The name is read from a store that did not load, so `roots` must be set even then.
        failures.push_back({run.Title() + " " + store.store.roots->name, store.store.err});
      }
    }
  }
  // Failures from the input follow the stores' own, and both are grouped together, so the same
  // error from either side ends up in one line.
  failures.insert(failures.end(), in_.failures.begin(), in_.failures.end());
  method.missing = GroupFailures(failures);
  return method;
}

// Fills one source row. A zero fetch time means the date is unknown: the fetched text then stays
// empty.
Source Analysis::SourceOf(std::string label, std::string roots, std::string url,
                          const std::string& refresh_err, base::Time fetched) const {
  Source source;
  source.label = std::move(label);
  source.roots = std::move(roots);
  source.url = std::move(url);
  const bool known = !base::IsZero(fetched);
  const std::string date = known ? DateOf(fetched, in_.zone) : std::string();
  if (known) source.fetched = l10n::T("domain.certcheck.source.fetched", {{"date", date}});
  if (!refresh_err.empty()) {
    // A failed refresh marks the row as stale, naming the date of the copy in use when it is
    // known, and keeps the error as the hint.
    source.stale = {known ? l10n::T("domain.certcheck.source.stale-from", {{"date", date}})
                          : l10n::T("domain.certcheck.source.stale"),
                    Tone(kToneWarn)};
    source.hint = refresh_err;
  }
  return source;
}

}  // namespace dravo::certcheck
