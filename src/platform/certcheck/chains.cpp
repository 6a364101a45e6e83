// The distinct chains as servers sent them, with their links and notes.

#include <map>

#include "l10n/lang.h"
#include "platform/certcheck/analysis.h"
#include "platform/certcheck/links.h"
#include "platform/certcheck/names.h"

namespace dravo::certcheck {

std::vector<ReportChain> Analysis::Chains() const {
  std::vector<Hosts> groups;
  std::map<std::string, std::size_t> by_key;
  for (const HostResult& host : hosts_) {
    if (!host.Responding()) continue;
    auto [at, added] = by_key.try_emplace(ServedKey(host.probe.certs), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(&host);
  }
  std::vector<ReportChain> chains;
  for (const Hosts& group : groups) chains.push_back(ChainOf(group));
  return chains;
}

ReportChain Analysis::ChainOf(const Hosts& hosts) const {
  const HostResult& first = *hosts.front();
  const ChainOrder order = OrderedChain(first.probe.certs);
  ReportChain chain;
  chain.hosts = HostNames(hosts);
  for (std::size_t i = 0; i < order.chain.size(); ++i) {
    const certs::Certificate& certificate = order.chain[i];
    ChainLink link;
    link.depth = static_cast<int>(i);
    link.name = CertName(certificate);
    link.until = UntilCell(certificate, i == 0);
    link.served = true;
    if (i > 0 && SelfSigned(certificate)) {
      link.note = {l10n::T("domain.certcheck.chain.served-root",
                           {{"availability", Availability(certificate)}}),
                   Tone(kToneMuted)};
    }
    chain.links.push_back(std::move(link));
  }

  const certs::Certificate& top = order.chain.back();
  const int depth = static_cast<int>(order.chain.size());
  if (!SelfSigned(top)) {
    const Chain issuers = IssuersOf(top);
    for (const certs::Certificate& issuer : issuers) {
      chain.links.push_back({depth, CertName(issuer), UntilCell(issuer, false), false,
                             Note{l10n::T("domain.certcheck.chain.expected-in-store",
                                          {{"availability", Availability(issuer)}}),
                                  Tone(kToneMuted)}});
    }
    if (issuers.empty()) {
      chain.links.push_back(
          {depth, IssuerName(top), Cell{}, false,
           Note{l10n::T("domain.certcheck.chain.issuer-missing"), Tone(kToneBad)}});
    }
  }

  if (!order.served_in_order) {
    chain.notes.push_back({l10n::T("domain.certcheck.chain.out-of-order"), Tone(kToneWarn)});
  }
  if (!order.left_over.empty()) {
    std::string names;
    for (const certs::Certificate& extra : order.left_over) {
      names += (names.empty() ? "" : ", ") + CertName(extra);
    }
    chain.notes.push_back(
        {l10n::T("domain.certcheck.chain.extra", {{"names", names}}), Tone(kToneWarn)});
  }
  for (std::size_t i = 1; i < order.chain.size(); ++i) {
    if (!SelfSigned(order.chain[i])) continue;
    chain.notes.push_back(
        {l10n::T("domain.certcheck.chain.served-root-note", {{"root", CertName(order.chain[i])}}),
         Tone(kToneMuted)});
  }
  if (first.chain.empty() && order.chain.size() == 1 && !SelfSigned(top)) {
    chain.notes.push_back({l10n::T("domain.certcheck.chain.no-intermediate"), Tone(kToneBad)});
  }
  std::string old_tls;
  for (const HostResult* host : hosts) {
    const std::string& version = host->probe.tls_version;
    if (version.empty() || version == "TLS 1.3") continue;
    old_tls += (old_tls.empty() ? "" : ", ") + host->Display() + " \u2014 " + version;
  }
  if (!old_tls.empty()) {
    chain.notes.push_back(
        {l10n::T("domain.certcheck.chain.old-tls", {{"hosts", old_tls}}), Tone(kToneMuted)});
  }
  return chain;
}

}  // namespace dravo::certcheck
