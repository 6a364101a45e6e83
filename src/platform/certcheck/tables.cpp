// The server table, the root tables and the cells the chains and the advice reuse.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "l10n/lang.h"
#include "platform/certcheck/analysis.h"
#include "platform/certcheck/der.h"
#include "platform/certcheck/names.h"

namespace dravo::certcheck {

namespace {

Cell Dash() { return Cell{"\u2014", Tone(kToneMuted), "", Reason()}; }

std::string Sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

Cell FailureCell(const Probe& probe) {
  if (probe.nx_domain) {
    return Cell{l10n::T("domain.certcheck.cell.nx"), Tone(kToneBad),
                l10n::T("domain.certcheck.hint.nx"), Reason()};
  }
  if (!probe.err.empty()) return Cell{probe.err, Tone(kToneBad), probe.hint, Reason()};
  return Cell{l10n::T("domain.certcheck.no-connection"), Tone(kToneBad),
              l10n::T("domain.certcheck.hint.no-certificates"), Reason()};
}

std::string ServedKey(const Chain& served) {
  std::string digests;
  for (const certs::Certificate& certificate : served) digests += Sha256(certificate.Der());
  return Sha256(digests);
}

ServerTable Analysis::Servers() const {
  ServerTable table;
  for (const PlatformRun& run : platforms_) {
    for (const Span& span : run.columns) {
      RangeNames names = RangeNamesOf(run.stores, span);
      table.columns.push_back({run.platform, run.Title() + " " + names.names, names.api});
    }
  }
  for (const HostResult& host : hosts_) {
    ServerRow row;
    row.host = host.Display();
    row.purpose = host.probe.host.purpose;
    if (!host.Responding()) {
      row.failure = FailureCell(host.probe);
      table.rows.push_back(std::move(row));
      continue;
    }
    row.reachable = true;
    row.root = host.PathKey();
    row.expiry = ExpiryCell(host.Leaf());
    row.expires = host.Leaf().NotAfter();
    for (const PlatformRun& run : platforms_) {
      for (const Span& span : run.columns) {
        row.cells.push_back(VerdictCell(host.runs[run.index][span.from]));
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

long Analysis::DaysLeft(const certs::Certificate& certificate) const {
  const auto hours =
      std::chrono::duration_cast<std::chrono::hours>(certificate.NotAfter() - now()).count();
  return static_cast<long>(hours / 24);
}

Cell Analysis::ExpiryCell(const certs::Certificate& certificate) const {
  const base::Time end = certificate.NotAfter();
  if (end < now()) {
    return Cell{l10n::T("domain.certcheck.cell.expired-on", {{"date", DateOf(end)}}),
                Tone(kToneBad), "", Reason()};
  }
  const long days = DaysLeft(certificate);
  Cell cell;
  cell.text = DateOf(end);
  cell.tone = Tone(ExpiresSoon(certificate) ? kToneWarn : kToneNeutral);
  cell.hint = days == 0 ? l10n::T("domain.certcheck.hint.expires-today")
                        : l10n::T("domain.certcheck.hint.days-left", {{"days", days}});
  return cell;
}

RootTable Analysis::RootTableOf(const PlatformRun& run) const {
  RootTable table;
  const l10n::Args platform{{"platform", run.Title()}};
  table.platform = run.platform;
  table.title = l10n::T("domain.certcheck.roots.title", platform);
  table.show_api = run.platform == kAndroid;
  table.intro = l10n::T(run.platform == kAndroid ? "domain.certcheck.roots.intro-android"
                                                 : "domain.certcheck.roots.intro-ios");
  if (!run.AnyLoaded()) {
    table.verdict = {l10n::T("domain.certcheck.roots.not-loaded", platform), Tone(kToneBad)};
    return table;
  }
  if (Count().responded == 0) {
    table.verdict = {l10n::T("domain.certcheck.roots.none-responded", platform), Tone(kToneMuted)};
    return table;
  }
  const std::string skipped = run.SkippedNote();
  std::vector<const HostGroup*> failing;
  for (const HostGroup& group : groups_) {
    if (!Failing(run, group).empty()) failing.push_back(&group);
  }
  std::string broken;
  if (const Hosts hosts = CertHosts(run); !hosts.empty()) {
    broken = l10n::T("domain.certcheck.roots.broken", {{"fail", FailText(hosts)}});
  }
  if (!failing.empty()) {
    table.verdict = {FailingText(run, failing, broken, skipped), Tone(kToneBad)};
  } else if (!broken.empty() && skipped.empty()) {
    table.verdict = {l10n::T("domain.certcheck.roots.present", platform) + " " + broken,
                     Tone(kToneBad)};
  } else if (!broken.empty()) {
    table.verdict = {
        l10n::T("domain.certcheck.roots.present-checked", platform) + " " + broken + " " + skipped,
        Tone(kToneBad)};
  } else if (!skipped.empty()) {
    table.verdict = {l10n::T("domain.certcheck.roots.trusted-checked", platform) + " " + skipped,
                     Tone(kToneWarn)};
  } else {
    table.verdict = {l10n::T("domain.certcheck.roots.trusted", platform), Tone(kToneOK)};
  }
  if (failing.empty()) return table;

  for (const certs::Certificate& root : roots_) {
    table.roots.push_back(
        {CertName(root), table.show_api ? SubjectHashOld(root) + ".0" : Until(root.NotAfter())});
  }
  for (const HostGroup* group : failing)
    table.chains.push_back({group->key, HostList(group->hosts)});
  for (std::size_t i = 0; i < run.stores.size(); ++i) {
    const LoadedStore& store = run.stores[i];
    VersionRow row;
    row.version = store.store.roots->name;
    if (store.store.roots->api > 0) row.api = std::to_string(store.store.roots->api);
    if (store.store.Loaded()) {
      for (const certs::Certificate& root : roots_) {
        row.presence.push_back(
            store.Keys().contains(RootKey(root))
                ? Cell{l10n::T("domain.certcheck.cell.present"), Tone(kToneNeutral), "", Reason()}
                : Cell{l10n::T("domain.certcheck.cell.absent"), Tone(kToneMuted), "", Reason()});
      }
      for (const HostGroup* group : failing) row.chains.push_back(ChainCell(run, *group, i));
    } else {
      row.presence.assign(roots_.size(), Dash());
      row.chains.assign(failing.size(), Cell{l10n::T("domain.certcheck.cell.not-checked"),
                                             Tone(kToneMuted), store.store.err, Reason()});
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::string Analysis::FailingText(const PlatformRun& run,
                                  const std::vector<const HostGroup*>& failing,
                                  const std::string& broken, const std::string& skipped) const {
  std::vector<std::string> dropped;
  std::vector<std::string> chainless;
  for (const HostGroup* group : failing) {
    if (!group->anchor) {
      for (std::string& name : HostNames(group->hosts)) chainless.push_back(std::move(name));
      continue;
    }
    std::vector<std::string> versions;
    for (const Span& span : Failing(run, *group)) {
      versions.push_back(RangeLabel(run.platform, run.stores, span));
    }
    dropped.push_back(
        l10n::T("domain.certcheck.roots.rootless", {{"hosts", HostList(group->hosts)},
                                                    {"root", CertName(*group->anchor)},
                                                    {"versions", Join(versions, ", ")}}));
  }
  std::vector<std::string> sentences;
  if (!dropped.empty()) {
    sentences.push_back(l10n::T("domain.certcheck.roots.dropped", {{"list", Join(dropped, "; ")}}));
  }
  if (!chainless.empty()) {
    sentences.push_back(
        l10n::T("domain.certcheck.roots.chainless", {{"hosts", Join(chainless, ", ")}}));
  }
  if (!broken.empty()) sentences.push_back(broken);
  if (!skipped.empty()) sentences.push_back(skipped);
  return Join(sentences, " ");
}

Hosts Analysis::CertHosts(const PlatformRun& run) const {
  Hosts out;
  for (const HostResult& host : hosts_) {
    if (!host.Responding()) continue;
    const auto& verdicts = host.runs[run.index];
    if (std::any_of(verdicts.begin(), verdicts.end(), [](const Verdict& v) {
          return v.reason == kReasonHostname || v.reason == kReasonExpired ||
                 v.reason == kReasonOther;
        })) {
      out.push_back(&host);
    }
  }
  return out;
}

Cell Analysis::ChainCell(const PlatformRun& run, const HostGroup& group, std::size_t index) const {
  std::size_t working = 0;
  Hosts second;
  Hosts present;
  for (const HostResult* host : group.hosts) {
    const Verdict& verdict = host->runs[run.index][index];
    if (verdict.reason == kReasonOK) {
      ++working;
    } else if (verdict.untrusted) {
      second.push_back(host);
    } else if (verdict.reason == kReasonExpired || verdict.reason == kReasonHostname ||
               verdict.reason == kReasonOther) {
      present.push_back(host);
    }
  }
  std::vector<std::string> hint;
  if (!present.empty()) {
    hint.push_back(l10n::T("domain.certcheck.hint.root-present", {{"fail", FailText(present)}}));
  }
  if (!second.empty()) {
    hint.push_back(l10n::T("domain.certcheck.hint.second-problem", {{"issues", Issues(second)}}));
  }
  if (working == group.hosts.size()) {
    return Cell{l10n::T("domain.certcheck.cell.working"), Tone(kToneOK), "", Reason()};
  }
  if (working > 0) {
    return Cell{l10n::T("domain.certcheck.cell.partial"), Tone(kToneWarn), Join(hint, ". "),
                Reason()};
  }
  return Cell{l10n::T("domain.certcheck.cell.not-working"), Tone(kToneBad), Join(hint, ". "),
              Reason()};
}

std::string Analysis::Presence(const PlatformRun& run,
                               const certs::Certificate& certificate) const {
  const std::string key = RootKey(certificate);
  std::vector<std::string> ranges;
  std::optional<Span> open;
  const auto close = [&] {
    if (open) ranges.push_back(run.Title() + " " + RangeNamesOf(run.stores, *open).names);
    open.reset();
  };
  for (std::size_t i = 0; i < run.stores.size(); ++i) {
    const LoadedStore& store = run.stores[i];
    if (!store.store.Loaded() || !store.Keys().contains(key)) {
      close();
    } else if (open) {
      open->to = i;
    } else {
      open = Span{i, i};
    }
  }
  close();
  if (ranges.empty())
    return l10n::T("domain.certcheck.not-in-platform", {{"platform", run.Title()}});
  return Join(ranges, ", ");
}

std::string Analysis::Availability(const certs::Certificate& certificate) const {
  std::vector<std::string> parts;
  for (const PlatformRun& run : platforms_) {
    if (run.AnyLoaded()) parts.push_back(Presence(run, certificate));
  }
  return Join(parts, "; ");
}

Chain Analysis::IssuersOf(const certs::Certificate& certificate) const {
  const std::string issuer = IssuerDer(certificate.x509());
  Chain taken;
  std::set<std::string> keys;
  const auto consider = [&](const certs::Certificate& candidate) {
    if (SubjectDer(candidate.x509()) != issuer) return;
    const std::pair<const X509*, const X509*> pair{certificate.x509(), candidate.x509()};
    auto found = signatures_.find(pair);
    if (found == signatures_.end()) {
      EVP_PKEY* key = X509_get0_pubkey(candidate.x509());
      found = signatures_.emplace(pair, key != nullptr && X509_verify(certificate.x509(), key) == 1)
                  .first;
    }
    if (found->second && keys.insert(RootKey(candidate)).second) taken.push_back(candidate);
  };
  for (const certs::Certificate& root : roots_) consider(root);
  for (const certs::Certificate& known : known_) consider(known);
  return taken;
}

Cell Analysis::UntilCell(const certs::Certificate& certificate, bool warn) const {
  const base::Time end = certificate.NotAfter();
  if (end < now()) return Cell{Expired(end), Tone(kToneBad), "", Reason()};
  return Cell{Until(end), Tone(warn && ExpiresSoon(certificate) ? kToneWarn : kToneMuted), "",
              Reason()};
}

}  // namespace dravo::certcheck
