/*
 * Turns a requested scope and period into the exact targets, texts and time bounds a report is
 * made from. ReportTargetIn drives it: it loads the catalogue, checks the environment filter, has
 * SelectReportTargets pick the items, builds one row per item and finally resolves the period. One
 * StandsBook, AddressBook and StandNamer serve the whole pass. The selected items point into the
 * catalogue's entries, so the catalogue has to stay alive until the rows are built. EachRollup is
 * the shared way to read rollups in bounded portions.
 */
#include "app/monitoring/insight/report_target.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "app/monitoring/catalogue/monitoring_catalogue.h"
#include "app/monitoring/monitoring.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/secrets.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/history_reads.h"
#include "l10n/lang.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTargetKey = "core.monitoring-report.target";
constexpr std::string_view kAllMonitorsKey = "core.monitoring-report.all-monitors";
constexpr std::string_view kFileBaseKey = "core.monitoring-report.file-base";

// Expands a monitor into its planned targets. A target that is no stand reports under the
// monitor's own environment, so the filter matches both kinds; an empty filter keeps every target.
// Each item borrows the entry by address, so the entry must outlive it.
std::vector<ReportItem> ItemsOf(const vault::MonitorEntry& entry, uptime::StandsBook& stands,
                                const std::string& environment) {
  std::vector<ReportItem> out;
  for (const uptime::PlannedTarget& planned : stands.Targets(entry, entry.folder)) {
    ReportItem item{.entry = &entry,
                    .target = {.monitor = planned.monitor, .environment = planned.environment},
                    .environment = planned.IsStand() ? planned.environment : entry.environment_id};
    if (!environment.empty() && item.environment != environment) continue;
    out.push_back(std::move(item));
  }
  return out;
}

// "shop/api/orders" gives "orders"; a path without a slash comes back whole.
std::string LastSegment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> Sorted(const std::set<std::string>& set) {
  return {set.begin(), set.end()};
}

// YYYY-MM-DD with exactly those digit counts and a real date; the day count since 1970-01-01.
std::optional<std::int64_t> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    // The separators were checked above, so only the digit runs at 0, 5 and 8 are read. Signs and
    // spaces fail here, which keeps the parts from going negative.
    for (std::size_t k = starts[i]; k < starts[i] + lengths[i]; ++k) {
      if (text[k] < '0' || text[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (text[k] - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                         std::chrono::month(static_cast<unsigned>(parts[1])),
                                         std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Digits alone do not make a date: 2023-02-30 gets this far and is refused here. 1970-01-02
  // yields 1.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date).time_since_epoch().count();
}

std::string DateText(const date::time_zone* zone, base::Time t) {
  const std::chrono::year_month_day date{
      std::chrono::sys_days(std::chrono::days(uptime::CivilDay(zone, t)))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// An environment counts as known if it is listed, or if some monitor still has a target on it. The
// second test lets a report be made for an environment that is gone from the list but still used
// by monitors. No filter at all passes at once.
l10n::Result<void> KnownEnvironment(const base::Context& ctx, vault::Environments& environments,
                                    const std::vector<vault::MonitorEntry>& entries,
                                    uptime::StandsBook& stands, const std::string& environment) {
  if (environment.empty()) return {};
  auto listed = environments.List(ctx);
  if (!listed) return std::unexpected(listed.error());
  for (const apiclient::Environment& known : *listed) {
    if (known.id.String() == environment) return {};
  }
  for (const vault::MonitorEntry& entry : entries) {
    if (!ItemsOf(entry, stands, environment).empty()) return {};
  }
  return std::unexpected(kStandEnvironmentUnknown);
}

// The day the first check was counted in (from the day rollups); `now` without any.
l10n::Result<base::Time> FirstCheck(const base::Context& ctx, MonitoringWorkspace& workspace,
                                    const std::vector<uptime::TargetID>& ids, base::Time now) {
  if (ids.empty()) return now;
  uptime::HistoryReads* history = workspace.History();
  if (history == nullptr) return now;
  base::Time first = now;
  // Every day since the clock's start, as far as the split of the reads goes.
  const std::int64_t days =
      std::chrono::duration_cast<std::chrono::days>(now - base::Time{}).count() + 1;
  auto read = EachRollup(
      ctx, *history, {.monitors = ids, .from = {}, .to = {}, .step = std::string(uptime::kStepDay)},
      days, [&first](const uptime::Rollup& rollup) {
        // Days with only pending checks count too; a rollup with neither kind does not move the
        // start back.
        if (rollup.checks + rollup.pending >= 1 && rollup.start < first) first = rollup.start;
      });
  if (!read) return std::unexpected(read.error());
  return first;
}

}  // namespace

l10n::Result<void> EachRollup(const base::Context& ctx, uptime::HistoryReads& history,
                              const uptime::RollupQuery& query, std::int64_t buckets,
                              const std::function<void(const uptime::Rollup&)>& each) {
  // Monitors per read, so that monitors times buckets stays within kRollupsAtOnce. The inner max
  // avoids dividing by zero and the outer one keeps at least one monitor per read, even when its
  // buckets alone exceed the limit; a chunk of 0 would never advance the loop.
  const std::size_t chunk = static_cast<std::size_t>(
      std::max<std::int64_t>(1, kRollupsAtOnce / std::max<std::int64_t>(buckets, 1)));
  uptime::RollupQuery part = query;
  for (std::size_t i = 0; i < query.monitors.size(); i += chunk) {
    const std::size_t end = std::min(query.monitors.size(), i + chunk);
    part.monitors.assign(query.monitors.begin() + static_cast<std::ptrdiff_t>(i),
                         query.monitors.begin() + static_cast<std::ptrdiff_t>(end));
    auto rollups = history.Rollups(ctx, part);
    // Chunks already read have been passed to `each` by now, so after an error the caller has to
    // discard what it gathered.
    if (!rollups) return std::unexpected(rollups.error());
    for (const uptime::Rollup& rollup : *rollups) each(rollup);
  }
  return {};
}

StandNamer::StandNamer(const base::Context& ctx, vault::Environments& environments)
    : ctx_(ctx), environments_(environments) {}

// Looks each environment up once and keeps the answer. A failed read or an empty name falls back
// to the identifier, and that fallback is kept as well, so one report shows the same name
// throughout.
const std::string& StandNamer::Name(const std::string& environment) {
  auto found = names_.find(environment);
  if (found != names_.end()) return found->second;
  std::string name = environment;
  if (auto read = environments_.Get(ctx_, apiclient::EnvironmentID(environment));
      read && !read->name.empty()) {
    name = read->name;
  }
  return names_.emplace(environment, std::move(name)).first->second;
}

l10n::Result<ReportSelection> SelectReportTargets(std::string_view language,
                                                  const ReportScope& scope, AddressBook& addresses,
                                                  const std::vector<uptime::Node>& tree,
                                                  const std::vector<vault::MonitorEntry>& entries,
                                                  uptime::StandsBook& stands, StandNamer& namer) {
  std::vector<const vault::MonitorEntry*> sorted;
  sorted.reserve(entries.size());
  for (const vault::MonitorEntry& entry : entries) sorted.push_back(&entry);
  // Fixes the order of the report's rows: by name, byte by byte, with monitors of equal name left
  // in catalogue order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->name < b->name; });

  ReportSelection out;
  out.heading.kind = scope.kind;
  if (scope.kind == kScopeFolder) {
    // An empty id stands for all monitors and needs no lookup. A known folder without matching
    // targets is no error and gives an empty selection, unlike the monitor and host scopes below.
    if (!scope.id.empty() && !uptime::HasFolder(tree, scope.id)) {
      return std::unexpected(uptime::kFolderNotFound);
    }
    for (const vault::MonitorEntry* entry : sorted) {
      if (!uptime::InFolder(entry->folder, scope.id)) continue;
      for (ReportItem& item : ItemsOf(*entry, stands, scope.environment)) {
        out.items.push_back(std::move(item));
      }
    }
    out.heading.name =
        scope.id.empty() ? l10n::InLang(language, kAllMonitorsKey) : LastSegment(scope.id);
  } else if (scope.kind == kScopeMonitor) {
    const vault::MonitorEntry* found = nullptr;
    std::string wanted;
    for (const vault::MonitorEntry* entry : sorted) {
      if (entry->id.String() == scope.id) {
        found = entry;
        break;
      }
    }
    // The id may name a whole monitor or one of its targets. A monitor id is tried first; only
    // then is it parsed as a target id, which must carry an environment part. `wanted` then
    // narrows the items to that one target.
    if (found == nullptr) {
      const auto [monitor, environment] = uptime::ParseTargetID(scope.id);
      if (!environment.empty()) {
        for (const vault::MonitorEntry* entry : sorted) {
          if (entry->id == monitor) {
            found = entry;
            wanted = scope.id;
            break;
          }
        }
      }
    }
    if (found == nullptr) return std::unexpected(uptime::kNotFound);
    for (ReportItem& item : ItemsOf(*found, stands, scope.environment)) {
      if (!wanted.empty() && item.target.ID().String() != wanted) continue;
      out.items.push_back(std::move(item));
    }
    // Also reached when the monitor exists but the environment filter or `wanted` leaves none of
    // its targets.
    if (out.items.empty()) return std::unexpected(uptime::kNotFound);
    out.heading.name = found->name;
    out.heading.method = base::utf8::ToUpper(found->request.method);
  } else if (scope.kind == kScopeHost) {
    const std::string host = base::utf8::ToLower(base::TrimSpace(scope.id));
    if (!host.empty()) {
      for (const vault::MonitorEntry* entry : sorted) {
        // The host is compared per target, since one monitor can resolve to different hosts on
        // different stands; only the matching targets are taken, not the whole monitor.
        for (ReportItem& item : ItemsOf(*entry, stands, scope.environment)) {
          if (addresses.AddressOn(*entry, item.environment).host == host) {
            out.items.push_back(std::move(item));
          }
        }
      }
    }
    if (out.items.empty()) return std::unexpected(kUnknownReportScope);
    out.heading.name = host;
  } else {
    return std::unexpected(kUnknownReportScope);
  }
  if (!scope.environment.empty()) out.heading.stands = {namer.Name(scope.environment)};
  return out;
}

namespace {

// Calendar dates whose midnights the clock holds in any zone, with a margin: it counts
// nanoseconds in 64 bits, from 1677-09-21 to 2262-04-11.
constexpr std::int64_t kEarliestDay = -106'740;
// 64 bits of nanoseconds reach about 106,751 days either side of 1970, so this leaves some 11 days
// for zone offsets and the extra day added to a period's end.
constexpr std::int64_t kLatestDay = 106'740;

bool Held(std::int64_t day) { return kEarliestDay <= day && day <= kLatestDay; }

// Limits the period by calendar dates touched, not by elapsed time. The end is exclusive, hence
// the nanosecond: from May 1 00:00 to May 3 00:00 touches two dates, while an end one nanosecond
// later touches three.
l10n::Result<PeriodBounds> WithinLongest(const date::time_zone* zone, PeriodBounds bounds) {
  const std::int64_t dates =
      uptime::CivilDay(zone, bounds.to - 1ns) - uptime::CivilDay(zone, bounds.from) + 1;
  if (dates > kLongestReportDays) return std::unexpected(kReportPeriodTooLong);
  return bounds;
}

// Gives a half-open range whose end is never later than `now`. `first` matters only for "all"; an
// unknown kind is an error rather than a default.
l10n::Result<PeriodBounds> BoundsOf(base::Time now, const date::time_zone* zone, base::Time first,
                                    const ReportPeriod& period) {
  const std::int64_t today = uptime::CivilDay(zone, now);
  if (period.kind == "all") {
    return PeriodBounds{uptime::LocalMidnight(zone, uptime::CivilDay(zone, first)), now};
  }
  if (period.kind == "day") {
    // Starts on a full hour so that the range covers 24 hour slots, the last one still running: at
    // 14:35 it begins at 15:00 the day before.
    return PeriodBounds{std::chrono::floor<std::chrono::hours>(now) - 23h, now};
  }
  // Today is one of the dates, so 6 days back makes seven of them, and 29 back in the next line
  // makes thirty.
  if (period.kind == "week") return PeriodBounds{uptime::LocalMidnight(zone, today - 6), now};
  if (period.kind == "month") return PeriodBounds{uptime::LocalMidnight(zone, today - 29), now};
  if (period.kind == "span") {
    // The end is cut to now before the comparison, so a span lying wholly in the future fails as
    // an empty one does.
    const base::Time to = period.end > now ? now : period.end;
    if (base::IsZero(period.start) || !(period.start < to)) {
      return std::unexpected(kReportDates);
    }
    return PeriodBounds{period.start, to};
  }
  if (period.kind == "custom") {
    const auto from_day = ParseDate(period.from);
    const auto to_day = ParseDate(period.to);
    if (!from_day || !to_day || *to_day < *from_day) return std::unexpected(kReportDates);
    // Must come before LocalMidnight, which would otherwise be asked for a time the clock cannot
    // hold. The later date is tested plus one because the end is the midnight after it.
    if (!Held(*from_day) || !Held(*to_day + 1)) return std::unexpected(kReportDates);
    const base::Time from = uptime::LocalMidnight(zone, *from_day);
    if (!(from < now)) return std::unexpected(kReportDates);
    // The last date is included in full: from and to both 2024-05-01 cover that day up to the
    // midnight starting 2024-05-02, or up to now if that comes sooner.
    const base::Time to = uptime::LocalMidnight(zone, *to_day + 1);
    return PeriodBounds{from, to > now ? now : to};
  }
  return std::unexpected(kUnknownReportPeriod);
}

}  // namespace

l10n::Result<PeriodBounds> ResolvePeriod(base::Time now, const date::time_zone* zone,
                                         base::Time first, const ReportPeriod& period) {
  auto bounds = BoundsOf(now, zone, first, period);
  if (!bounds) return bounds;
  return WithinLongest(zone, *bounds);
}

std::string ReportFileBase(std::string_view language, std::string_view name, base::Time from,
                           base::Time to, const date::time_zone* zone) {
  // The end is exclusive, so a period ending at 2024-06-01 00:00 is named after 2024-05-31;
  // stepping back one second gets there.
  return l10n::InLang(language, kFileBaseKey,
                      {{"name", base::utf8::ToLower(name)},
                       {"from", DateText(zone, from)},
                       {"to", DateText(zone, to - 1s)}});
}

l10n::Result<ReportTarget> ReportTargetIn(const base::Context& ctx, MonitoringWorkspace& workspace,
                                          std::string_view language, const ReportScope& scope,
                                          const ReportPeriod& period, const ReportClock& clock,
                                          const StandsWarning& warn) {
  auto catalogue = workspace.Monitors().Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  uptime::StandsBook stands(workspace.Monitors().Stands(ctx), warn);
  // Checked before selecting, so an unknown environment is reported as such and does not show up
  // as an empty or missing scope.
  if (auto known = KnownEnvironment(ctx, workspace.Environments(), catalogue->entries, stands,
                                    scope.environment);
      !known) {
    return std::unexpected(known.error());
  }
  AddressBook addresses(ctx, workspace.Environments(), workspace.Collections());
  StandNamer namer(ctx, workspace.Environments());
  auto selected = SelectReportTargets(language, scope, addresses, catalogue->tree,
                                      catalogue->entries, stands, namer);
  if (!selected) return std::unexpected(selected.error());

  ReportTarget target;
  target.scope = std::move(selected->heading);
  // Built before any row, because the URLs and chain outlines below go through it to have the
  // environments' secrets masked.
  target.mask = htmlreport::Mask(vault::EnvironmentSecrets(ctx, workspace.Environments()));
  target.generated = clock.now;
  target.file_name = target.scope.name;
  // The file name also carries the stand when the report is filtered to one; the heading keeps the
  // plain name and lists the stand separately.
  if (!scope.environment.empty()) {
    target.file_name =
        l10n::InLang(language, kTargetKey,
                     {{"name", target.scope.name}, {"stand", namer.Name(scope.environment)}});
  }
  std::vector<std::string> stand_names;
  std::set<std::string> hosts, folders;
  for (const ReportItem& item : selected->items) {
    const vault::MonitorEntry& entry = *item.entry;
    // A monitor on three stands gives three rows but a single entry, which is why a plan can show
    // fewer monitors than targets.
    if (std::none_of(target.entries.begin(), target.entries.end(),
                     [&](const vault::MonitorEntry& seen) { return seen.id == entry.id; })) {
      target.entries.push_back(entry);
    }
    uptime::ReportMonitor row;
    row.target = item.target;
    row.id = item.target.ID();
    row.name = entry.name;
    row.method = base::utf8::ToUpper(entry.request.method);
    row.url = target.mask.Text(addresses.UrlOn(entry, item.environment));
    row.paused = entry.paused;
    row.interval_seconds = entry.interval_seconds;
    row.retry_interval_seconds = entry.retry_interval_seconds;
    row.retries = entry.retries;
    // The row's name gains the stand so that rows of one monitor can be told apart. The csv record
    // keeps the plain name, with the stand in its own field.
    if (item.target.IsStand()) {
      row.stand = namer.Name(item.target.environment);
      row.name = l10n::InLang(language, kTargetKey, {{"name", entry.name}, {"stand", row.stand}});
      if (std::find(stand_names.begin(), stand_names.end(), row.stand) == stand_names.end()) {
        stand_names.push_back(row.stand);
      }
    }
    if (entry.IsChain()) row.chain = addresses.Outline(entry.chain, target.mask);
    // Keyed by the target's id as text, the same key PlanChecks uses to find a rollup's name,
    // method and URL.
    target.csv[row.id.String()] = {
        .name = entry.name, .method = row.method, .url = row.url, .stand = row.stand};
    target.ids.push_back(row.id);
    target.monitors.push_back(std::move(row));
    if (const MonitorAddress address = addresses.AddressOn(entry, item.environment);
        address.Resolved()) {
      hosts.insert(address.host);
    }
    if (!entry.folder.empty()) folders.insert(entry.folder);
  }
  // With an environment filter the heading already holds that stand's name from
  // SelectReportTargets, and assigning here would overwrite it.
  if (scope.environment.empty()) target.scope.stands = std::move(stand_names);
  if (scope.kind == kScopeMonitor && !target.monitors.empty()) {
    target.scope.url = target.monitors.front().url;
    // Several targets may each have their own URL, so the heading shows the monitor's URL as
    // entered, masked but not resolved for one stand.
    if (target.monitors.size() > 1) {
      target.scope.url = target.mask.Text(base::TrimSpace(target.entries.front().request.url));
    }
    if (target.entries.front().IsChain()) {
      target.scope.hosts = Sorted(hosts);
      target.scope.folders = Sorted(folders);
    }
  } else if (scope.kind == kScopeFolder) {
    target.scope.hosts = Sorted(hosts);
  } else if (scope.kind == kScopeHost) {
    target.scope.folders = Sorted(folders);
  }

  base::Time first = clock.now;
  // Only "all" needs the earliest day, so the other kinds skip reading the day rollups of every
  // target. Without stored checks the start stays at now, and the period becomes today since local
  // midnight.
  if (period.kind == "all") {
    auto found = FirstCheck(ctx, workspace, target.ids, clock.now);
    if (!found) return std::unexpected(found.error());
    first = *found;
  }
  auto bounds = ResolvePeriod(clock.now, clock.zone, first, period);
  if (!bounds) return std::unexpected(bounds.error());
  target.period = {.from = bounds->from, .to = bounds->to, .zone = clock.zone};
  return target;
}

}  // namespace dravo::app
