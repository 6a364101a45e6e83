// The top of the report: headline, tiles and summary, and the cell of one verdict.

#include <algorithm>
#include <map>

#include "l10n/lang.h"
#include "platform/certcheck/analysis.h"
#include "platform/certcheck/names.h"

namespace dravo::certcheck {

namespace {

Tone ToneOf(std::string_view tone) { return Tone(tone); }

Metric Tile(std::string value, std::string label, std::string_view tone) {
  return Metric{std::move(value), std::move(label), ToneOf(tone)};
}

// The hint of a failing verdict, with the untrusted note when the chain has no root either.
std::string FailureHint(const Verdict& verdict) {
  if (!verdict.untrusted) return verdict.detail;
  return l10n::T("domain.certcheck.hint.also-untrusted", {{"detail", verdict.detail}});
}

}  // namespace

Cell VerdictText(const Verdict& verdict) {
  Cell cell;
  const Reason& reason = verdict.reason;
  if (reason == kReasonOK) {
    cell.text = "OK";
    cell.tone = ToneOf(kToneOK);
  } else if (reason == kReasonSkipped) {
    cell.text = l10n::T("domain.certcheck.cell.not-checked");
    cell.tone = ToneOf(kToneMuted);
    cell.hint = verdict.detail;
  } else if (reason == kReasonAuthority) {
    cell.text = l10n::T("domain.certcheck.cell.untrusted");
    cell.tone = ToneOf(kToneBad);
    cell.hint = verdict.detail;
  } else {
    cell.text = l10n::T(reason == kReasonExpired    ? "domain.certcheck.cell.expired"
                        : reason == kReasonHostname ? "domain.certcheck.cell.wrong-name"
                                                    : "domain.certcheck.cell.error");
    cell.tone = ToneOf(kToneBad);
    cell.hint = FailureHint(verdict);
  }
  return cell;
}

Cell VerdictCell(const Verdict& verdict) {
  Cell cell = VerdictText(verdict);
  if (cell.tone == kToneBad) {
    cell.reason = verdict.reason.empty() ? Reason(kReasonOther) : verdict.reason;
  }
  return cell;
}

std::pair<Tone, std::string> Analysis::Headline() const {
  const Tally tally = Count();
  if (in_.probes.empty()) {
    return {ToneOf(kToneNeutral), l10n::T("domain.certcheck.headline.no-hosts")};
  }
  if (tally.responded == 0) {
    return {ToneOf(kToneBad), l10n::T("domain.certcheck.headline.none-responded")};
  }
  if (tally.failing_hosts > 0) {
    return {ToneOf(kToneBad),
            l10n::T("domain.certcheck.headline.failing", {{"count", tally.failing_hosts}})};
  }
  if (const int unreachable = tally.nx_hosts + tally.no_connection; unreachable > 0) {
    return {ToneOf(kToneBad),
            l10n::T("domain.certcheck.headline.unreachable", {{"count", unreachable}})};
  }
  if (tally.expired_certs > 0) {
    return {ToneOf(kToneBad),
            l10n::T("domain.certcheck.headline.expired", {{"count", tally.expired_certs}})};
  }
  if (tally.expiring_certs > 0) {
    return {ToneOf(kToneWarn),
            l10n::T("domain.certcheck.headline.expiring",
                    {{"count", tally.expiring_certs}, {"days", in_.expiry_warn_days}})};
  }
  if (const std::size_t missing = MissingStores(); missing > 0) {
    return {ToneOf(kToneWarn),
            l10n::T("domain.certcheck.headline.stores-missing", {{"count", missing}})};
  }
  return {ToneOf(kToneOK), l10n::T("domain.certcheck.headline.ok")};
}

std::vector<Metric> Analysis::Metrics() const {
  const Tally tally = Count();
  const int hosts = static_cast<int>(hosts_.size());
  std::vector<Metric> tiles;
  tiles.push_back(Tile(std::to_string(hosts),
                       l10n::T("domain.certcheck.metric.checked", {{"count", hosts}}),
                       kToneNeutral));
  const PlatformRun& android = platforms_[0];
  const PlatformRun& ios = platforms_[1];
  if (ios.AnyLoaded() && tally.responded > 0) {
    tiles.push_back(Tile(l10n::T("domain.certcheck.metric.of",
                                 {{"count", tally.ios_working}, {"total", tally.responded}}),
                         l10n::T("domain.certcheck.metric.ios-ok",
                                 {{"version", ios.stores.front().store.roots->name}}),
                         tally.ios_working == tally.responded ? kToneOK : kToneBad));
  }
  if (android.AnyLoaded() && tally.responded > 0) {
    const std::string& version = android.stores.front().store.roots->name;
    if (tally.android_partial > 0 || tally.android_none == 0) {
      tiles.push_back(Tile(std::to_string(tally.android_partial),
                           l10n::T("domain.certcheck.metric.android-partial",
                                   {{"count", tally.android_partial}, {"version", version}}),
                           tally.android_partial > 0 ? kToneBad : kToneOK));
    }
    if (tally.android_none > 0) {
      const char* key = android.Missing() > 0 ? "domain.certcheck.metric.android-none-checked"
                                              : "domain.certcheck.metric.android-none";
      tiles.push_back(Tile(std::to_string(tally.android_none),
                           l10n::T(key, {{"count", tally.android_none}, {"version", version}}),
                           kToneBad));
    }
  }
  const auto counted = [&](int count, const char* key, l10n::Args args, std::string_view tone) {
    if (count <= 0) return;
    args["count"] = count;
    tiles.push_back(Tile(std::to_string(count), l10n::T(key, args), tone));
  };
  counted(tally.nx_hosts, "domain.certcheck.metric.nx", {}, kToneBad);
  counted(tally.no_connection, "domain.certcheck.metric.conn", {}, kToneBad);
  counted(tally.expired_certs, "domain.certcheck.metric.expired", {}, kToneBad);
  counted(tally.expiring_certs, "domain.certcheck.metric.expiring",
          {{"days", in_.expiry_warn_days}}, kToneWarn);
  return tiles;
}

Summary Analysis::MakeSummary() const {
  Summary summary;
  summary.tone = ToneOf(kToneOK);
  bool problems = false;
  for (const Reason& reason :
       {Reason(kReasonHostname), Reason(kReasonExpired), Reason(kReasonOther)}) {
    const Hosts hosts = HostsWith(reason.String());
    if (hosts.empty()) continue;
    summary.findings.push_back({ReasonRange(hosts, reason.String()), FailText(hosts) + "."});
    problems = true;
  }
  for (const PlatformRun& run : platforms_) {
    for (const HostGroup& group : groups_) {
      for (const Span& span : Failing(run, group)) {
        summary.findings.push_back(
            {RangeLabel(run.platform, run.stores, span), RootFinding(run, group, span)});
        problems = true;
      }
    }
  }
  Hosts nx;
  Hosts unconnected;
  for (const HostResult& host : hosts_) {
    if (host.Responding()) continue;
    (host.probe.nx_domain ? nx : unconnected).push_back(&host);
  }
  const std::string all = l10n::T("domain.certcheck.all-versions");
  const auto unreachable = [&](const Hosts& hosts, const char* key) {
    if (hosts.empty()) return;
    summary.findings.push_back(
        {all, l10n::T(key, {{"count", HostNames(hosts).size()}, {"hosts", HostList(hosts)}})});
    problems = true;
  };
  unreachable(nx, "domain.certcheck.finding.nx");
  unreachable(unconnected, "domain.certcheck.finding.conn");
  if (std::string expiring = ExpiringText(); !expiring.empty()) {
    summary.findings.push_back({all, std::move(expiring)});
  }

  if (problems) {
    summary.tone = ToneOf(kToneBad);
  } else if (!summary.findings.empty()) {
    summary.tone = ToneOf(kToneWarn);
  } else if (in_.probes.empty()) {
    summary.tone = ToneOf(kToneNeutral);
    summary.text = l10n::T("domain.certcheck.summary.no-hosts");
  } else if (MissingStores() == 0) {
    summary.text = l10n::T("domain.certcheck.summary.ok");
  } else {
    summary.tone = ToneOf(kToneWarn);
    summary.text = l10n::T("domain.certcheck.summary.ok-loaded");
    for (const PlatformRun& run : platforms_) {
      if (std::string note = run.SkippedNote(); !note.empty()) summary.text += " " + note;
    }
  }
  return summary;
}

Hosts Analysis::HostsWith(std::string_view reason) const {
  Hosts out;
  for (const HostResult& host : hosts_) {
    if (host.Responding() && MainReason(host) == reason) out.push_back(&host);
  }
  return out;
}

std::string Analysis::ReasonRange(const Hosts& hosts, std::string_view reason) const {
  std::vector<std::string> labels;
  for (const PlatformRun& run : platforms_) {
    std::optional<Span> open;
    const auto close = [&] {
      if (open) labels.push_back(RangeLabel(run.platform, run.stores, *open));
      open.reset();
    };
    for (std::size_t i = 0; i < run.stores.size(); ++i) {
      const bool has = std::any_of(hosts.begin(), hosts.end(), [&](const HostResult* host) {
        return host->runs[run.index][i].reason == reason;
      });
      if (!has) {
        close();
      } else if (open) {
        open->to = i;
      } else {
        open = Span{i, i};
      }
    }
    close();
  }
  return Join(labels, ", ");
}

std::string Analysis::RootFinding(const PlatformRun& run, const HostGroup& group,
                                  const Span& span) const {
  std::string text =
      l10n::T("domain.certcheck.finding.hosts",
              {{"count", HostNames(group.hosts).size()}, {"hosts", HostList(group.hosts)}});
  text += " ";
  if (group.anchor) {
    text += l10n::T("domain.certcheck.finding.no-root", {{"root", CertName(*group.anchor)}});
  } else {
    text += l10n::T("domain.certcheck.finding.no-chain");
  }
  Hosts second;
  for (const HostResult* host : group.hosts) {
    const auto& verdicts = host->runs[run.index];
    const bool untrusted = std::any_of(verdicts.begin() + static_cast<std::ptrdiff_t>(span.from),
                                       verdicts.begin() + static_cast<std::ptrdiff_t>(span.to) + 1,
                                       [](const Verdict& v) { return v.untrusted; });
    if (untrusted) second.push_back(host);
  }
  if (!second.empty()) {
    text.append(" ").append(
        l10n::T("domain.certcheck.finding.second-problem", {{"issues", Issues(second)}}));
  }
  return text;
}

std::string Analysis::ExpiringText() const {
  std::vector<std::pair<std::string, Hosts>> dates;
  for (const HostResult& host : hosts_) {
    if (!host.Responding()) continue;
    const certs::Certificate& leaf = host.Leaf();
    if (leaf.NotAfter() < now() || !ExpiresSoon(leaf)) continue;
    std::string date = DateOf(leaf.NotAfter());
    auto at = std::find_if(dates.begin(), dates.end(),
                           [&](const auto& entry) { return entry.first == date; });
    if (at == dates.end()) {
      dates.push_back({std::move(date), {&host}});
    } else {
      at->second.push_back(&host);
    }
  }
  if (dates.empty()) return {};
  if (dates.size() == 1 && HostNames(dates.front().second).size() == 1) {
    return l10n::T("domain.certcheck.expiring.one",
                   {{"hosts", HostList(dates.front().second)}, {"date", dates.front().first}});
  }
  std::string list;
  for (const auto& [date, hosts] : dates) {
    if (!list.empty()) list += "; ";
    list += HostList(hosts) + " \u2014 " + date;
  }
  return l10n::T("domain.certcheck.expiring.many", {{"list", list}});
}

}  // namespace dravo::certcheck
