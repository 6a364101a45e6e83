/*
 * Converts between the monitoring types of the domain and app layers and the DTOs the page
 * exchanges with the service. Most of it goes outward, with larger replies built from smaller
 * converters: updates, overviews and stand runs reuse those for beats and states. The way in is
 * narrower: monitors, patches, folder stands and traffic nodes are copied without being checked,
 * so bad values have to be caught by the code that takes the result. The shape setting is turned
 * round on the way, as the page speaks of an alert and the domain of ignoring it. No function
 * keeps state, and the current time comes in as an argument where it is needed.
 */
#include "api/monitoring/monitoring_dto.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "api/common_dto.h"
#include "app/monitoring/catalogue/monitoring_catalogue.h"
#include "app/monitoring/checks/monitoring_checks.h"
#include "app/monitoring/insight/monitoring_insight.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/target.h"

namespace dravo::api {

namespace {

// The id of one monitor in one environment. It is built through Target, as in the run rows and
// diffs below, so the ids in different replies can be matched as text.
std::string TargetText(const uptime::MonitorID& monitor, const std::string& environment) {
  return uptime::Target{.monitor = monitor, .environment = environment}.ID().String();
}

// Names() yields views; the DTO owns its strings, so each one is copied.
std::vector<std::string> RemarkNames(uptime::Remarks remarks) {
  std::vector<std::string> out;
  for (std::string_view name : remarks.Names()) out.emplace_back(name);
  return out;
}

// Used for every numeric folder setting, so they reach the page in one shape. The spread is passed
// on as it was computed, with nothing worked out here.
FolderNumberSettingDTO ToNumberSettingDTO(const uptime::NumberSpread& spread) {
  return {.applies = spread.applies,
          .same = spread.same,
          .value = spread.value,
          .min = spread.min,
          .max = spread.max};
}

std::vector<StandDTO> ToStandDTOs(const std::vector<uptime::Stand>& stands) {
  std::vector<StandDTO> out;
  out.reserve(stands.size());
  for (const auto& s : stands) {
    out.push_back({.environment_id = s.environment_id, .scheduled = s.scheduled});
  }
  return out;
}

}  // namespace

// Walks the tree recursively, handing the same two maps down, so a monitor at any depth finds its
// address by its node id. The order of the nodes and of their children is kept.
std::vector<MonitorNodeDTO> ToMonitorNodeDTOs(
    const std::vector<uptime::Node>& nodes, const std::map<std::string, MonitorAddress>& addresses,
    const std::map<std::string, std::string>& chain_names) {
  std::vector<MonitorNodeDTO> out;
  out.reserve(nodes.size());
  for (const uptime::Node& node : nodes) {
    MonitorNodeDTO dto{.id = node.id,
                       .kind = node.kind,
                       .name = node.name,
                       .path = node.path,
                       .method = node.method,
                       .url = node.url,
                       .host = {},
                       .path_template = {},
                       .chain = node.chain,
                       .chain_name = {},
                       .paused = node.paused,
                       .stands = node.stands,
                       .children = ToMonitorNodeDTOs(node.children, addresses, chain_names)};
    // Folders skip the lookup and keep host, path template and chain name empty. A monitor missing
    // from a map keeps the matching field empty too; that is no error.
    if (node.kind == uptime::kNodeMonitor) {
      if (auto it = addresses.find(node.id); it != addresses.end()) {
        dto.host = it->second.host;
        dto.path_template = it->second.path_template;
      }
      if (auto it = chain_names.find(node.id); it != chain_names.end()) dto.chain_name = it->second;
    }
    out.push_back(std::move(dto));
  }
  return out;
}

// FromMonitorDTO is the way back and covers the same fields. shape_alert is the opposite of the
// stored flag: an entry with ignore_shape false goes out as shape_alert true.
MonitorDTO ToMonitorDTO(const vault::MonitorEntry& entry) {
  return {.id = entry.id.String(),
          .name = entry.name,
          .folder = entry.folder,
          .environment_id = entry.environment_id,
          .interval_seconds = entry.interval_seconds,
          .retries = entry.retries,
          .retry_interval_seconds = entry.retry_interval_seconds,
          .slow_ms = entry.slow_ms,
          .certificate_days = entry.certificate_days,
          .shape_alert = !entry.ignore_shape,
          .assertions = ToAssertionDTOs(entry.assertions),
          .paused = entry.paused,
          .chain = entry.chain,
          .request = ToRequestDTO(entry.request),
          .revision = entry.revision};
}

// Rebuilds the entry a page sends to be saved. A field added to ToMonitorDTO has to be added here
// as well, or it is shown but falls back to its default on the way in.
vault::MonitorEntry FromMonitorDTO(const MonitorDTO& dto) {
  // Starts from a default entry, so whatever the DTO doesn't carry keeps its default and isn't
  // taken from the stored monitor.
  vault::MonitorEntry entry;
  entry.id = uptime::MonitorID(dto.id);
  entry.name = dto.name;
  entry.environment_id = dto.environment_id;
  entry.interval_seconds = dto.interval_seconds;
  entry.retries = dto.retries;
  entry.retry_interval_seconds = dto.retry_interval_seconds;
  entry.slow_ms = dto.slow_ms;
  entry.certificate_days = dto.certificate_days;
  // Turned round again, so a monitor sent out and back unchanged keeps its setting.
  entry.ignore_shape = !dto.shape_alert;
  entry.assertions = FromAssertionDTOs(dto.assertions);
  entry.paused = dto.paused;
  entry.chain = dto.chain;
  entry.request = FromRequestDTO(dto.request);
  entry.folder = dto.folder;
  // Goes back as the page received it, so the entry still names the state the edit started from.
  entry.revision = dto.revision;
  return entry;
}

// The share is worked out here: 3 failures in 12 checks give 0.25. Without checks it is 0 and not
// null, unlike the chain figures, so a reader has to look at `checks` to tell the two apart.
UnstableDTO ToUnstableDTO(const uptime::Instability& window) {
  UnstableDTO out{.monitor_id = window.monitor_id.String(),
                  .from = ZonedTimeText(window.from),
                  .to = ZonedTimeText(window.to),
                  .checks = window.checks,
                  .failures = window.failures,
                  .share = window.checks > 0 ? static_cast<double>(window.failures) /
                                                   static_cast<double>(window.checks)
                                             : 0,
                  .streak = window.streak,
                  .servers = {}};
  out.servers.reserve(window.servers.size());
  // Servers keep the order of the window and carry their own counts; a share for each is left to
  // the reader.
  for (const auto& s : window.servers) {
    out.servers.push_back({.server = s.server, .checks = s.checks, .failures = s.failures});
  }
  return out;
}

// Carries two ids: `id` names the monitor together with its environment, `monitor_id` the monitor
// alone. Several states can share a monitor_id, so a list of states has to be keyed by `id`.
MonitorStateDTO ToMonitorStateDTO(const app::MonitorState& state) {
  std::optional<UnstableDTO> unstable;
  // A state without an unstable window stays null, which differs from a window whose figures are
  // 0.
  if (state.unstable) unstable = ToUnstableDTO(*state.unstable);
  return {.id = TargetText(state.id, state.environment),
          .monitor_id = state.id.String(),
          .environment_id = state.environment,
          .stands_differ = state.stands_differ,
          .scheduled = state.scheduled,
          .environment_missing = state.environment_missing,
          .manual_at = ZonedTimeText(state.manual_at),
          .status = state.status,
          .since = ZonedTimeText(state.since),
          .message = ToPhraseDTO(state.message),
          .checking = state.checking,
          .checked_at = ZonedTimeText(state.checked_at),
          .next_at = ZonedTimeText(state.next_at),
          .shape = state.shape,
          .unstable = std::move(unstable),
          .break_at = state.break_at};
}

// One DTO for each state in the same order, so positions match the input.
std::vector<MonitorStateDTO> ToMonitorStateDTOs(const std::vector<app::MonitorState>& states) {
  std::vector<MonitorStateDTO> out;
  out.reserve(states.size());
  for (const auto& s : states) out.push_back(ToMonitorStateDTO(s));
  return out;
}

// The total decides whether there is a shape at all: at 0 or below the result is null, whatever
// the paths hold. It is copied and not counted from the paths, so don't derive one from the other.
std::optional<BeatShapeDTO> ToBeatShapeDTO(const uptime::BeatShape& shape) {
  if (shape.total <= 0) return std::nullopt;
  BeatShapeDTO out{
      .total = shape.total, .paths = {}, .accepted_at = ZonedTimeText(shape.accepted_at)};
  out.paths.reserve(shape.paths.size());
  for (const auto& p : shape.paths) {
    out.paths.push_back({.path = p.path, .kind = p.kind, .was = p.was, .now = p.now});
  }
  return out;
}

// Timings become milliseconds, and a print becomes lower-case hex without a prefix, so 255 gives
// "ff". A print of 0 means none and gives an empty text rather than "0". The chain tests fill a
// beat's monitor_id with a TargetID, so match it against the `id` of a state.
BeatDTO ToBeatDTO(const uptime::Beat& beat) {
  return {.id = beat.id,
          .monitor_id = beat.monitor_id.String(),
          .at = ZonedTimeText(beat.at),
          .status = beat.status,
          .status_code = beat.status_code,
          .total_ms = Milliseconds(beat.timing.total),
          .dns_ms = Milliseconds(beat.timing.dns),
          .connect_ms = Milliseconds(beat.timing.connect),
          .tls_ms = Milliseconds(beat.timing.tls),
          .ttfb_ms = Milliseconds(beat.timing.time_to_first_byte),
          .message = ToPhraseDTO(beat.message),
          .exchange_id = beat.exchange_id,
          .manual = beat.manual,
          .dropped = beat.dropped,
          .shape = ToBeatShapeDTO(beat.shape),
          .keep = beat.keep,
          .cause = beat.cause,
          .remarks = RemarkNames(beat.remarks),
          .server = beat.server,
          .size = beat.size,
          .model = beat.print == 0 ? std::string() : fmt::format("{:x}", beat.print),
          .chain = ToChainBeatDTO(beat.chain)};
}

std::vector<BeatDTO> ToBeatDTOs(const std::vector<uptime::Beat>& beats) {
  std::vector<BeatDTO> out;
  out.reserve(beats.size());
  for (const auto& b : beats) out.push_back(ToBeatDTO(b));
  return out;
}

// The figures are copied as they are, without the Milliseconds() that a beat's durations go
// through, so a Point has to hold milliseconds already.
PointDTO ToPointDTO(const uptime::Point& p) {
  return {.at = ZonedTimeText(p.at),
          .checks = p.checks,
          .down = p.down,
          .average_ms = p.average,
          .maximum_ms = p.maximum,
          .dns_ms = p.dns,
          .connect_ms = p.connect,
          .tls_ms = p.tls,
          .waiting_ms = p.waiting,
          .transfer_ms = p.transfer};
}

// The duration is measured with the caller's `now`. Passing one instant for a whole list keeps its
// incidents comparable, which reading the clock here would not.
IncidentDTO ToIncidentDTO(const uptime::Incident& incident, base::Time now) {
  return {.id = incident.id,
          .started_at = ZonedTimeText(incident.started_at),
          .ended_at = ZonedTimeText(incident.ended_at),
          .duration_ms = Milliseconds(incident.Duration(now)),
          .message = ToPhraseDTO(incident.message),
          .status_code = incident.status_code,
          .exchange_id = incident.exchange_id,
          .cause = incident.cause,
          .server = incident.server,
          .step = incident.step};
}

// The three remarks are listed even at 0, whereas `failures` holds just the causes that occurred.
// The average divides the summed time by the checks, so 600 ms over 4 checks give 150, and without
// checks it is 0.
RollupDTO ToRollupDTO(const uptime::Rollup& r) {
  RollupDTO out{.monitor_id = r.monitor_id.String(),
                .start = ZonedTimeText(r.start),
                .checks = r.checks,
                .up = r.up,
                .degraded = r.degraded,
                .down = r.down,
                .pending = r.pending,
                .failures = {},
                .remarks = {{"slow", r.slow}, {"certificate", r.certificate}, {"shape", r.shape}},
                .average_ms = r.checks > 0 ? r.total_ms_sum / static_cast<double>(r.checks) : 0,
                .maximum_ms = r.total_ms_max,
                .p50_ms = 0,
                .p95_ms = 0,
                .latency = false};
  // counts[i] belongs to kCauses[i], so the two have to keep the same order and length. A cause
  // that never occurred gets no key, and a reader has to take a missing one as 0.
  for (std::size_t i = 0; i < uptime::kCauses.size(); ++i) {
    if (r.causes.counts[i] > 0) out.failures.emplace(uptime::kCauses[i], r.causes.counts[i]);
  }
  // The percentiles are plain numbers that start at 0, so `latency` is what tells a measured 0
  // from no measurement. It has to be set along with them.
  if (auto percentiles = r.Percentiles()) {
    out.p50_ms = percentiles->first;
    out.p95_ms = percentiles->second;
    out.latency = true;
  }
  return out;
}

// Keeps the order of the rollups and adds none for gaps between them.
std::vector<RollupDTO> ToRollupDTOs(const std::vector<uptime::Rollup>& rollups) {
  std::vector<RollupDTO> out;
  out.reserve(rollups.size());
  for (const auto& r : rollups) out.push_back(ToRollupDTO(r));
  return out;
}

// Body bytes are given beside the total and not subtracted from it.
HistorySizeDTO ToHistorySizeDTO(const uptime::HistorySize& size) {
  return {.bytes = size.bytes,
          .body_bytes = size.body_bytes,
          .checks = size.checks,
          .since = ZonedTimeText(size.since)};
}

// Beats and states go through the same converters as the replies to a call, so the page can merge
// an update into what it already holds.
MonitoringUpdateDTO ToMonitoringUpdateDTO(const app::MonitoringUpdate& update) {
  return {.workspace_id = update.workspace_id,
          .beats = ToBeatDTOs(update.beats),
          .states = ToMonitorStateDTOs(update.states),
          .dropped = update.dropped,
          .monitors_changed = update.monitors_changed};
}

// Brings together how far a folder's monitors agree on each setting. For the shape alert `same`
// needs no turning round, as monitors that agree on ignoring agree on alerting too. Its value
// does, and it also asks that the setting applies to some monitor: otherwise a folder with none,
// where the flag is false, would show the alert as on.
FolderSettingsDTO ToFolderSettingsDTO(const FolderSpread& spread) {
  const uptime::SettingsSpread& s = spread.settings;
  return {.folder = spread.folder,
          .nested = spread.nested,
          .monitors = spread.monitors,
          .requests = spread.requests,
          .chains = spread.chains,
          .nested_monitors = spread.nested_monitors,
          .interval_seconds = ToNumberSettingDTO(s.interval),
          .retries = ToNumberSettingDTO(s.retries),
          .retry_interval_seconds = ToNumberSettingDTO(s.retry_interval),
          .slow_ms = ToNumberSettingDTO(s.slow),
          .certificate_days = ToNumberSettingDTO(s.certificate),
          .environment_id = {.applies = s.environment.applies,
                             .same = s.environment.same,
                             .value = s.environment.value},
          .shape_alert = {.applies = s.ignore_shape.applies,
                          .same = s.ignore_shape.same,
                          .value = s.ignore_shape.applies > 0 && !s.ignore_shape.value},
          .revision = spread.revision};
}

// Carries the changes meant for a folder's monitors. The shape setting shows the rule: what the
// page left out has to stay unset, because a set value counts as a change.
uptime::Patch FromMonitorPatchDTO(const MonitorPatchDTO& dto) {
  uptime::Patch patch;
  patch.interval_seconds = dto.interval_seconds;
  patch.retries = dto.retries;
  patch.retry_interval_seconds = dto.retry_interval_seconds;
  patch.slow_ms = dto.slow_ms;
  patch.certificate_days = dto.certificate_days;
  patch.environment_id = dto.environment_id;
  // Turned round only when sent: false becomes ignore_shape true, and an absent value leaves the
  // patch without one. Giving it a default here would change the setting on monitors nobody meant
  // to touch.
  if (dto.shape_alert) patch.ignore_shape = !*dto.shape_alert;
  return patch;
}

// A folder's own stands and the inherited ones stay in separate lists, with `from` beside them.
// The chosen environments come from the caller, not from the folder, and the limit is sent along
// so the page needn't keep its own number.
FolderStandsDTO ToFolderStandsDTO(const vault::MonitorFolderStands& stands,
                                  const std::vector<std::string>& chosen) {
  return {.folder = stands.folder,
          .stands = ToStandDTOs(stands.own),
          .inherited = ToStandDTOs(stands.inherited),
          .from = stands.from,
          .revision = stands.revision,
          .chosen = chosen,
          .limit = uptime::kMaxStands};
}

// Builds the content of a folder's stands file. The version is stamped here, since the DTO carries
// none. Order and duplicates are kept as sent, and the limit isn't applied.
uptime::FolderFile FromStandDTOs(const std::vector<StandDTO>& stands) {
  uptime::FolderFile file{.version = uptime::kStandsFileVersion, .stands = {}};
  file.stands.reserve(stands.size());
  for (const auto& s : stands) {
    file.stands.push_back({.environment_id = s.environment_id, .scheduled = s.scheduled});
  }
  return file;
}

// Translates the domain's name for a setting into the key the page uses, so kFieldSlow gives
// "slowMs". A name without an entry comes back unchanged, so a new setting without its row reaches
// the page under the domain's name and raises no error.
std::string FolderFieldKey(std::string_view field) {
  // The size is written out, so a row added without raising it doesn't compile.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKeys = {{
      {uptime::kFieldInterval, "intervalSeconds"},
      {uptime::kFieldRetries, "retries"},
      {uptime::kFieldRetryInterval, "retryIntervalSeconds"},
      {uptime::kFieldSlow, "slowMs"},
      {uptime::kFieldCertificate, "certificateDays"},
      {uptime::kFieldEnvironment, "environmentId"},
      {uptime::kFieldShape, "shapeAlert"},
  }};
  // A linear search will do for seven rows, and their order doesn't matter as long as the names
  // differ.
  for (const auto& [name, key] : kKeys) {
    if (name == field) return std::string(key);
  }
  return std::string(field);
}

// ---- Monitors made from the workspace: the addressed tree, requests, exchanges, traffic ----

std::vector<MonitorNodeDTO> ToMonitorNodeDTOs(const app::AddressedTree& tree) {
  // Copies the app's addresses into the type the recursive overload expects, keeping the node ids
  // as keys. That overload then does the whole conversion, so both ways in give the same nodes.
  std::map<std::string, MonitorAddress> addresses;
  for (const auto& [id, address] : tree.addresses) {
    addresses.emplace(id,
                      MonitorAddress{.host = address.host, .path_template = address.path_template});
  }
  return ToMonitorNodeDTOs(tree.nodes, addresses, tree.chain_names);
}

// A made monitor is an ordinary monitor DTO with the withheld part added, so the page can treat it
// like any other.
MadeMonitorDTO ToMadeMonitorDTO(const app::MadeMonitor& made) {
  MadeMonitorDTO out;
  // Assigns just the MonitorDTO part of the derived object and leaves its own member alone. A
  // field added to ToMonitorDTO therefore appears here without further work.
  static_cast<MonitorDTO&>(out) = ToMonitorDTO(made.entry);
  out.withheld = made.withheld;
  return out;
}

// Host, path and method are taken as sent, empty ones included.
app::TrafficNode FromTrafficNodeDTO(const TrafficNodeDTO& dto) {
  return {.host = dto.host, .path = dto.path, .method = dto.method};
}

// The four totals come from the plan, one for each candidate state, and the full list follows with
// every candidate's state. The page can show the totals without walking the list.
TrafficMonitorPlanDTO ToTrafficMonitorPlanDTO(const app::TrafficMonitorPlan& plan) {
  TrafficMonitorPlanDTO out{.interval_seconds = plan.interval_seconds,
                            .safe = plan.Count(app::kCandidateSafe),
                            .unsafe = plan.Count(app::kCandidateUnsafe),
                            .existing = plan.Count(app::kCandidateExisting),
                            .unanswered = plan.Count(app::kCandidateUnanswered),
                            .candidates = {}};
  out.candidates.reserve(plan.candidates.size());
  // Candidates of every state are sent, not just the safe ones, so the page can also show why one
  // isn't offered as safe.
  for (const app::MonitorCandidate& c : plan.candidates) {
    out.candidates.push_back({.key = c.key,
                              .host = c.host,
                              .method = c.method,
                              .template_path = c.template_path,
                              .name = c.name,
                              .url = c.url,
                              .state = c.state,
                              .monitor_id = c.monitor_id});
  }
  return out;
}

// Reports what an import did: created, existing and skipped are passed on separately, so a partial
// import can be told from a full one.
TrafficMonitorImportDTO ToTrafficMonitorImportDTO(const app::TrafficMonitorImport& made) {
  return {.folder = made.folder,
          .monitor_id = made.monitor_id,
          .created = made.created,
          .existing = made.existing,
          .skipped = made.skipped,
          .withheld = made.withheld};
}

// The figures are per stand and already summed up; here just the time turns into text.
std::vector<OverviewStandDTO> ToOverviewStandDTOs(const std::vector<app::OverviewStand>& stands) {
  std::vector<OverviewStandDTO> out;
  out.reserve(stands.size());
  for (const app::OverviewStand& s : stands) {
    out.push_back({.environment_id = s.environment_id,
                   .name = s.name,
                   .missing = s.missing,
                   .folders = s.folders,
                   .scheduled = s.scheduled,
                   .targets = s.targets,
                   .passed = s.passed,
                   .failing = s.failing,
                   .status = s.status,
                   .manual_at = ZonedTimeText(s.manual_at)});
  }
  return out;
}

// The states and stands are lists, while recent beats, uptime and latency are maps keyed by the
// id's text. A target without an entry in a source map gets no key, so a reader has to expect a
// state without its figures.
MonitoringOverviewDTO ToOverviewDTO(const app::MonitorOverview& overview) {
  MonitoringOverviewDTO out{.states = ToMonitorStateDTOs(overview.states),
                            .recent = {},
                            .uptime = {},
                            .latency = {},
                            .stands = ToOverviewStandDTOs(overview.stands)};
  for (const auto& [id, beats] : overview.recent)
    out.recent.emplace(id.String(), ToBeatDTOs(beats));
  // Shares are passed on unrounded; formatting is left to the page.
  for (const auto& [id, share] : overview.uptime) out.uptime.emplace(id.String(), share);
  for (const auto& [id, ms] : overview.latency) out.latency.emplace(id.String(), ms);
  return out;
}

// `now` is handed to every incident, so their durations all refer to one instant. The four uptimes
// cover growing spans and are copied separately, none derived from another.
MonitorStatsDTO ToStatsDTO(const app::MonitorStats& stats, base::Time now) {
  MonitorStatsDTO out{.uptime_day = stats.uptime.day,
                      .uptime_week = stats.uptime.week,
                      .uptime_month = stats.uptime.month,
                      .uptime_year = stats.uptime.year,
                      .average_ms = stats.latency.average,
                      .p95_ms = stats.latency.p95,
                      .samples = stats.latency.samples,
                      .series = {},
                      .incidents = {}};
  out.series.reserve(stats.series.size());
  // Points keep their order, which a chart of the series relies on.
  for (const auto& p : stats.series) out.series.push_back(ToPointDTO(p));
  out.incidents.reserve(stats.incidents.size());
  for (const auto& i : stats.incidents) out.incidents.push_back(ToIncidentDTO(i, now));
  return out;
}

// Converts one run over several stands into a row for each target. The start, the duration and who
// started it belong to the run as a whole and aren't repeated in the rows.
StandRunDTO ToStandRunDTO(const app::StandRun& run) {
  StandRunDTO out{.rows = {},
                  .started_at = ZonedTimeText(run.started_at),
                  .duration_ms = Milliseconds(run.duration),
                  .started_by = run.started_by};
  out.rows.reserve(run.rows.size());
  for (const app::StandRunRow& row : run.rows) {
    // The row names its target both as one id and split into monitor and environment, so the page
    // can group by either without taking the id apart.
    out.rows.push_back({.id = row.target.ID().String(),
                        .monitor_id = row.target.monitor.String(),
                        .environment_id = row.target.environment,
                        .scheduled = row.scheduled,
                        .beat = ToBeatDTO(row.beat),
                        .stands_differ = row.stands_differ,
                        .diff_fields = row.diff_fields});
  }
  return out;
}

// Compares one target with a reference. The ids at the top describe the target alone; the
// reference goes out as its own id, and `state` travels beside the fields, so an empty list
// needn't be read as "no difference".
StandDiffDTO ToStandDiffDTO(const app::StandDiff& diff) {
  return {.id = diff.target.ID().String(),
          .monitor_id = diff.target.monitor.String(),
          .environment_id = diff.target.environment,
          .reference_id = diff.reference,
          .state = diff.state,
          .fields = ToHostFieldDiffDTOs(diff.fields)};
}

}  // namespace dravo::api
