/*
 * Describes the JSON messages of the monitoring page as plain structs and declares the functions
 * that convert between them and the domain, vault and app types. Each struct with a JsonFields
 * table pairs its JSON keys with pointers to its members, and that table decides what goes over
 * the wire. Results flow outwards through the To... functions, while edits and selections from the
 * page come back through the From... functions. Small messages nest in larger ones, so a change to
 * BeatDTO also changes the overview, the live update and the stand run rows. The structs hold no
 * logic and share no state.
 */
#pragma once

// Monitors, their live states, stored checks, statistics, folder settings, stands and history
// figures as the monitoring page receives them, and the monitors, patches and scopes it sends.
// Instants are RFC 3339 texts (empty when unset), durations fractional milliseconds; every key
// is written and every list is an array, absent objects are null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/chain_dto.h"
#include "api/client_dto.h"
#include "api/common_dto.h"
#include "api/host_compare_dto.h"
#include "api/monitoring/monitoring_chain_dto.h"
#include "api/traffic_list_dto.h"
#include "base/json.h"
#include "domain/uptime/beat.h"
#include "domain/uptime/history.h"
#include "domain/uptime/instability.h"
#include "domain/uptime/node.h"
#include "domain/uptime/rollup.h"
#include "domain/uptime/settings.h"
#include "domain/uptime/target.h"
#include "platform/storage/vault/monitor_entry.h"
#include "platform/storage/vault/monitor_stands.h"

namespace dravo::app {
// Forward declarations are enough here because the converters below only name these types in their
// signatures, as references, vector elements behind a reference, or a return type. Code that calls
// or defines such a converter needs the full definition from the app headers.
struct AddressedTree;
struct MadeMonitor;
struct MonitorState;
struct MonitoringUpdate;
struct TrafficMonitorImport;
struct TrafficMonitorPlan;
struct TrafficNode;
struct MonitorOverview;
struct MonitorStats;
struct StandRun;
struct StandDiff;
struct OverviewStand;
}  // namespace dravo::app

namespace dravo::api {

using base::json::Member;

// One node of the monitor tree, holding its whole subtree by value. A vector of the still
// incomplete MonitorNodeDTO is allowed as a member since C++17, so no pointers are needed, and
// copying a node copies everything below it.
struct MonitorNodeDTO {
  // The address texts come from the MonitorAddress table and the chain name from the chain table
  // given to ToMonitorNodeDTOs. The node itself carries both, so the page needs no second lookup.
  std::string id{}, kind{}, name{}, path{}, method{}, url{}, host{}, path_template{}, chain{},
      chain_name{};
  bool paused = false;
  std::vector<std::string> stands{};
  std::vector<MonitorNodeDTO> children{};
  // The key texts are the contract with the page and are independent of the C++ names, so a member
  // can be renamed freely but a key cannot. A new member that gets no Member entry still compiles
  // and simply never reaches the JSON. The return type is deduced, so the body has to stay in the
  // header.
  static constexpr auto JsonFields() {
    using D = MonitorNodeDTO;
    return std::tuple{Member("id", &D::id),
                      Member("kind", &D::kind),
                      Member("name", &D::name),
                      Member("path", &D::path),
                      Member("method", &D::method),
                      Member("url", &D::url),
                      Member("host", &D::host),
                      Member("pathTemplate", &D::path_template),
                      Member("chain", &D::chain),
                      Member("chainName", &D::chain_name),
                      Member("paused", &D::paused),
                      Member("stands", &D::stands),
                      Member("children", &D::children)};
  }
};

// Input for ToMonitorNodeDTOs rather than a message of its own, hence no JsonFields. Its two texts
// end up in the host and pathTemplate keys of a node.
struct MonitorAddress {
  std::string host{};
  std::string path_template{};
};

// The full form of a monitor, used in both directions: ToMonitorDTO fills it for the page and
// FromMonitorDTO turns an edited one back into a vault entry. A setting added here has to be
// handled in both functions, or it is lost when the page sends the monitor back.
struct MonitorDTO {
  std::string id{}, name{}, folder{}, environment_id{};
  // The units differ within this group: the two intervals are whole seconds, slow_ms is whole
  // milliseconds and certificate_days is days. An interval of five minutes is 300 here, while a
  // slow limit of two seconds is 2000.
  int interval_seconds = 0, retries = 0, retry_interval_seconds = 0, slow_ms = 0,
      certificate_days = 0;
  // Starts as true, so a default-constructed monitor has the shape alert on. Its sense is the
  // opposite of an ignore flag, where off is the matching default.
  bool shape_alert = true;
  std::vector<AssertionDTO> assertions{};
  bool paused = false;
  std::string chain{};
  RequestDTO request{};
  std::string revision{};
  static constexpr auto JsonFields() {
    using D = MonitorDTO;
    return std::tuple{Member("id", &D::id),
                      Member("name", &D::name),
                      Member("folder", &D::folder),
                      Member("environmentId", &D::environment_id),
                      Member("intervalSeconds", &D::interval_seconds),
                      Member("retries", &D::retries),
                      Member("retryIntervalSeconds", &D::retry_interval_seconds),
                      Member("slowMs", &D::slow_ms),
                      Member("certificateDays", &D::certificate_days),
                      Member("shapeAlert", &D::shape_alert),
                      Member("assertions", &D::assertions),
                      Member("paused", &D::paused),
                      Member("chain", &D::chain),
                      Member("request", &D::request),
                      Member("revision", &D::revision)};
  }
};

// Despite the name this carries counts and no fraction. A reader that wants the rate divides them,
// so 5 failures in 20 checks give 0.25, and must handle a server with 0 checks first.
struct ServerShareDTO {
  std::string server{};
  std::int64_t checks = 0, failures = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("server", &ServerShareDTO::server),
                      Member("checks", &ServerShareDTO::checks),
                      Member("failures", &ServerShareDTO::failures)};
  }
};

// The figures of an instability window, with a breakdown by server. It is an object of its own so
// that MonitorStateDTO can leave it out as a whole instead of sending a row of zeros.
struct UnstableDTO {
  std::string monitor_id{}, from{}, to{};
  std::int64_t checks = 0, failures = 0;
  double share = 0;
  int streak = 0;
  std::vector<ServerShareDTO> servers{};
  static constexpr auto JsonFields() {
    using D = UnstableDTO;
    return std::tuple{Member("monitorId", &D::monitor_id),
                      Member("from", &D::from),
                      Member("to", &D::to),
                      Member("checks", &D::checks),
                      Member("failures", &D::failures),
                      Member("share", &D::share),
                      Member("streak", &D::streak),
                      Member("servers", &D::servers)};
  }
};

// The live state of one target. Its own id is kept apart from the monitor id and the environment
// id, so code that looks up states must not use monitor_id as if it were the state's key.
// StandRunRowDTO and StandDiffDTO carry the same three ids, which lets their rows be matched to
// states.
struct MonitorStateDTO {
  std::string id{}, monitor_id{}, environment_id{};
  bool stands_differ = false, scheduled = false, environment_missing = false;
  std::string manual_at{}, status{}, since{};
  PhraseDTO message{};
  bool checking = false;
  std::string checked_at{}, next_at{}, shape{};
  // Empty means null on the page, which differs from a window with 0 failures. Test for presence
  // before reading the counts.
  std::optional<UnstableDTO> unstable{};
  // The C++ name differs from its key because `break` is a reserved word. Unlike the other members
  // ending in _at, this is an integer and not an instant text, so it must not be parsed as a date.
  std::int64_t break_at = 0;
  static constexpr auto JsonFields() {
    using D = MonitorStateDTO;
    return std::tuple{Member("id", &D::id),
                      Member("monitorId", &D::monitor_id),
                      Member("environmentId", &D::environment_id),
                      Member("standsDiffer", &D::stands_differ),
                      Member("scheduled", &D::scheduled),
                      Member("environmentMissing", &D::environment_missing),
                      Member("manualAt", &D::manual_at),
                      Member("status", &D::status),
                      Member("since", &D::since),
                      Member("message", &D::message),
                      Member("checking", &D::checking),
                      Member("checkedAt", &D::checked_at),
                      Member("nextAt", &D::next_at),
                      Member("shape", &D::shape),
                      Member("unstable", &D::unstable),
                      Member("break", &D::break_at)};
  }
};

// The shape findings of one check. `total` is a number of its own and is not worked out from
// `paths` here, so a reader should use it for the count rather than the length of the list.
struct BeatShapeDTO {
  int total = 0;
  std::vector<DriftPathDTO> paths{};
  std::string accepted_at{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("total", &BeatShapeDTO::total), Member("paths", &BeatShapeDTO::paths),
                      Member("acceptedAt", &BeatShapeDTO::accepted_at)};
  }
};

// One stored check, the unit that the overview, live updates and stand runs share. Timings are
// doubles so that parts of a millisecond survive, for example 0.4 ms for a quick DNS lookup, which
// an integer would turn into 0.
struct BeatDTO {
  // A 64-bit number, written as a number and not as text. A reader that holds numbers as doubles,
  // as JavaScript does, keeps it exact up to 2^53.
  std::int64_t id = 0;
  std::string monitor_id{}, at{}, status{};
  int status_code = 0;
  double total_ms = 0, dns_ms = 0, connect_ms = 0, tls_ms = 0, ttfb_ms = 0;
  PhraseDTO message{};
  std::string exchange_id{};
  bool manual = false, dropped = false;
  // Null when the check has no shape to show, matching the optional that ToBeatShapeDTO returns.
  // `chain` below follows the same pattern, so a plain request check can do without an empty chain
  // object.
  std::optional<BeatShapeDTO> shape{};
  std::string keep{}, cause{};
  std::vector<std::string> remarks{};
  std::string server{};
  std::int64_t size = 0;
  std::string model{};
  std::optional<ChainBeatDTO> chain{};
  static constexpr auto JsonFields() {
    using D = BeatDTO;
    return std::tuple{Member("id", &D::id),
                      Member("monitorId", &D::monitor_id),
                      Member("at", &D::at),
                      Member("status", &D::status),
                      Member("statusCode", &D::status_code),
                      Member("totalMs", &D::total_ms),
                      Member("dnsMs", &D::dns_ms),
                      Member("connectMs", &D::connect_ms),
                      Member("tlsMs", &D::tls_ms),
                      Member("ttfbMs", &D::ttfb_ms),
                      Member("message", &D::message),
                      Member("exchangeId", &D::exchange_id),
                      Member("manual", &D::manual),
                      Member("dropped", &D::dropped),
                      Member("shape", &D::shape),
                      Member("keep", &D::keep),
                      Member("cause", &D::cause),
                      Member("remarks", &D::remarks),
                      Member("server", &D::server),
                      Member("size", &D::size),
                      Member("model", &D::model),
                      Member("chain", &D::chain)};
  }
};

// One point of the statistics series. The counts travel with the averages because points can rest
// on different numbers of checks: joining 10 checks at 100 ms with 30 at 200 ms gives 175 ms, not
// the plain mean of 150 ms.
struct PointDTO {
  std::string at{};
  std::int64_t checks = 0, down = 0;
  double average_ms = 0, maximum_ms = 0, dns_ms = 0, connect_ms = 0, tls_ms = 0, waiting_ms = 0,
         transfer_ms = 0;
  static constexpr auto JsonFields() {
    using D = PointDTO;
    return std::tuple{Member("at", &D::at),
                      Member("checks", &D::checks),
                      Member("down", &D::down),
                      Member("averageMs", &D::average_ms),
                      Member("maximumMs", &D::maximum_ms),
                      Member("dnsMs", &D::dns_ms),
                      Member("connectMs", &D::connect_ms),
                      Member("tlsMs", &D::tls_ms),
                      Member("waitingMs", &D::waiting_ms),
                      Member("transferMs", &D::transfer_ms)};
  }
};

// One outage, finished or still open. An open one has no end to report, so ended_at stays empty
// while duration_ms still holds a value; use ended_at and not the duration to tell the two apart.
struct IncidentDTO {
  std::string id{}, started_at{}, ended_at{};
  double duration_ms = 0;
  PhraseDTO message{};
  int status_code = 0;
  std::string exchange_id{}, cause{}, server{};
  int step = 0;
  static constexpr auto JsonFields() {
    using D = IncidentDTO;
    return std::tuple{Member("id", &D::id),
                      Member("startedAt", &D::started_at),
                      Member("endedAt", &D::ended_at),
                      Member("durationMs", &D::duration_ms),
                      Member("message", &D::message),
                      Member("statusCode", &D::status_code),
                      Member("exchangeId", &D::exchange_id),
                      Member("cause", &D::cause),
                      Member("server", &D::server),
                      Member("step", &D::step)};
  }
};

struct MonitorStatsDTO {
  // Optional because 0 is a real uptime, namely that of a target that was down throughout. Null
  // keeps "no figure for this period" apart from that, so these must not be defaulted to 0 on the
  // way out.
  std::optional<double> uptime_day{}, uptime_week{}, uptime_month{}, uptime_year{};
  // Unlike the uptimes these cannot be null and start at 0. Look at `samples` before showing them,
  // since 0 with no samples is not a fast answer.
  double average_ms = 0, p95_ms = 0;
  int samples = 0;
  std::vector<PointDTO> series{};
  std::vector<IncidentDTO> incidents{};
  static constexpr auto JsonFields() {
    using D = MonitorStatsDTO;
    return std::tuple{
        Member("uptimeDay", &D::uptime_day),     Member("uptimeWeek", &D::uptime_week),
        Member("uptimeMonth", &D::uptime_month), Member("uptimeYear", &D::uptime_year),
        Member("averageMs", &D::average_ms),     Member("p95Ms", &D::p95_ms),
        Member("samples", &D::samples),          Member("series", &D::series),
        Member("incidents", &D::incidents)};
  }
};

// The summary of one stand in the overview, identified by environment_id. The name is sent along
// for display, and `missing` is a separate flag so that a row can still be listed with its id.
struct OverviewStandDTO {
  std::string environment_id{}, name{};
  bool missing = false;
  std::vector<std::string> folders{};
  bool scheduled = false;
  int targets = 0, passed = 0, failing = 0;
  std::string status{}, manual_at{};
  static constexpr auto JsonFields() {
    using D = OverviewStandDTO;
    return std::tuple{Member("environmentId", &D::environment_id),
                      Member("name", &D::name),
                      Member("missing", &D::missing),
                      Member("folders", &D::folders),
                      Member("scheduled", &D::scheduled),
                      Member("targets", &D::targets),
                      Member("passed", &D::passed),
                      Member("failing", &D::failing),
                      Member("status", &D::status),
                      Member("manualAt", &D::manual_at)};
  }
};

// Everything the page needs for its first view in one message: states and stands as lists, and the
// figures per target as maps that are looked up by key.
struct MonitoringOverviewDTO {
  std::vector<MonitorStateDTO> states{};
  std::map<std::string, std::vector<BeatDTO>> recent{};
  // A double has no null, so in this map and in `latency` a target without a figure can only be
  // shown by leaving its key out. Readers should check for the key and not assume 0. Note that
  // operator[] on a std::map would insert such a 0.
  std::map<std::string, double> uptime{};
  std::map<std::string, double> latency{};
  std::vector<OverviewStandDTO> stands{};
  static constexpr auto JsonFields() {
    using D = MonitoringOverviewDTO;
    return std::tuple{Member("states", &D::states), Member("recent", &D::recent),
                      Member("uptime", &D::uptime), Member("latency", &D::latency),
                      Member("stands", &D::stands)};
  }
};

// A numeric setting summed up over several monitors. One value cannot describe a mixed folder, so
// `same` goes with it: intervals of 60 and 60 agree, 60 and 300 do not. Look at `applies` and
// `same` before using `value`, as 0 may be just the starting value.
struct FolderNumberSettingDTO {
  int applies = 0;
  bool same = false;
  int value = 0, min = 0, max = 0;
  static constexpr auto JsonFields() {
    using D = FolderNumberSettingDTO;
    return std::tuple{Member("applies", &D::applies), Member("same", &D::same),
                      Member("value", &D::value), Member("min", &D::min), Member("max", &D::max)};
  }
};

// The text form of the same summary. It has no min and max, which only make sense for numbers. An
// empty `value` does not by itself say that the monitors disagree; `same` does.
struct FolderTextSettingDTO {
  int applies = 0;
  bool same = false;
  std::string value{};
  static constexpr auto JsonFields() {
    using D = FolderTextSettingDTO;
    return std::tuple{Member("applies", &D::applies), Member("same", &D::same),
                      Member("value", &D::value)};
  }
};

// The yes-or-no form of the summary. `value` alone has no third state for a mixed folder, so a
// checkbox bound to it needs `same` as well.
struct FolderFlagSettingDTO {
  int applies = 0;
  bool same = false;
  bool value = false;
  static constexpr auto JsonFields() {
    using D = FolderFlagSettingDTO;
    return std::tuple{Member("applies", &D::applies), Member("same", &D::same),
                      Member("value", &D::value)};
  }
};

// The settings form of a folder. Its seven settings use the same keys as MonitorPatchDTO, so the
// page can send an edited one back under the key it arrived with. A new setting therefore belongs
// in both structs and both JsonFields tables, under one key.
struct FolderSettingsDTO {
  std::string folder{};
  bool nested = false;
  int monitors = 0, requests = 0, chains = 0, nested_monitors = 0;
  FolderNumberSettingDTO interval_seconds{}, retries{}, retry_interval_seconds{}, slow_ms{},
      certificate_days{};
  FolderTextSettingDTO environment_id{};
  FolderFlagSettingDTO shape_alert{};
  std::string revision{};
  static constexpr auto JsonFields() {
    using D = FolderSettingsDTO;
    return std::tuple{Member("folder", &D::folder),
                      Member("nested", &D::nested),
                      Member("monitors", &D::monitors),
                      Member("requests", &D::requests),
                      Member("chains", &D::chains),
                      Member("nestedMonitors", &D::nested_monitors),
                      Member("intervalSeconds", &D::interval_seconds),
                      Member("retries", &D::retries),
                      Member("retryIntervalSeconds", &D::retry_interval_seconds),
                      Member("slowMs", &D::slow_ms),
                      Member("certificateDays", &D::certificate_days),
                      Member("environmentId", &D::environment_id),
                      Member("shapeAlert", &D::shape_alert),
                      Member("revision", &D::revision)};
  }
};

// Null or absent leaves a setting as it is.
struct MonitorPatchDTO {
  // Test for presence and not for a nonzero number, because 0 is a value like any other. A patch
  // with retries 0 and nothing else sets retries to 0 and leaves the interval untouched.
  std::optional<int> interval_seconds{}, retries{}, retry_interval_seconds{}, slow_ms{},
      certificate_days{};
  // An empty text is present and so differs from null: it asks for an empty environment id, while
  // null asks for no change.
  std::optional<std::string> environment_id{};
  // There are three cases here: null keeps the setting, true turns the alert on and false turns it
  // off. In a condition the optional itself tests presence, so an explicit false still counts as
  // set.
  std::optional<bool> shape_alert{};
  // Not a setting and therefore not optional. It is the same kind of text that FolderSettingsDTO
  // hands out as `revision`.
  std::string revision{};
  static constexpr auto JsonFields() {
    using D = MonitorPatchDTO;
    return std::tuple{Member("intervalSeconds", &D::interval_seconds),
                      Member("retries", &D::retries),
                      Member("retryIntervalSeconds", &D::retry_interval_seconds),
                      Member("slowMs", &D::slow_ms),
                      Member("certificateDays", &D::certificate_days),
                      Member("environmentId", &D::environment_id),
                      Member("shapeAlert", &D::shape_alert),
                      Member("revision", &D::revision)};
  }
};

// The outcome for one setting of a folder update. The page knows the setting by its JSON key, and
// FolderFieldKey translates the internal name into it, so "interval" has to appear as
// "intervalSeconds" to be recognised.
struct FolderFieldUpdateDTO {
  std::string field{};
  int applied = 0, skipped = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("field", &FolderFieldUpdateDTO::field),
                      Member("applied", &FolderFieldUpdateDTO::applied),
                      Member("skipped", &FolderFieldUpdateDTO::skipped)};
  }
};

// The outcome of a folder update as a whole. Do not add up `applied` over the fields to get
// `changed`: one monitor can take several settings in the same update and would be counted more
// than once.
struct FolderUpdateDTO {
  int monitors = 0, changed = 0;
  std::vector<FolderFieldUpdateDTO> fields{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("monitors", &FolderUpdateDTO::monitors),
                      Member("changed", &FolderUpdateDTO::changed),
                      Member("fields", &FolderUpdateDTO::fields)};
  }
};

// The key is plain `default`, a reserved word in C++, which is why the member has a longer name.
// Retentions are texts here, and the choices come with the message, so the page needs no list of
// its own.
struct HistoryRetentionDTO {
  std::string retention{}, default_retention{};
  std::vector<std::string> options{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("retention", &HistoryRetentionDTO::retention),
                      Member("default", &HistoryRetentionDTO::default_retention),
                      Member("options", &HistoryRetentionDTO::options)};
  }
};

// Describes what a change of retention would mean, with the current and the new choice side by
// side. The page can show the checks and bytes concerned before anything is confirmed.
struct RetentionPlanDTO {
  std::string current{}, retention{}, cutoff{};
  std::int64_t checks = 0, bytes = 0;
  bool shrinks = false;
  static constexpr auto JsonFields() {
    using D = RetentionPlanDTO;
    return std::tuple{Member("current", &D::current), Member("retention", &D::retention),
                      Member("cutoff", &D::cutoff),   Member("checks", &D::checks),
                      Member("bytes", &D::bytes),     Member("shrinks", &D::shrinks)};
  }
};

struct HistorySizeDTO {
  // 64-bit because byte counts outgrow an int, which ends at 2,147,483,647 on the usual platforms,
  // just under 2 GiB.
  std::int64_t bytes = 0, body_bytes = 0, checks = 0;
  std::string since{};
  static constexpr auto JsonFields() {
    using D = HistorySizeDTO;
    return std::tuple{Member("bytes", &D::bytes), Member("bodyBytes", &D::body_bytes),
                      Member("checks", &D::checks), Member("since", &D::since)};
  }
};

// The checks of one monitor gathered into one period that begins at `start`. The two maps count by
// text key, and std::map keeps the keys sorted, so equal rollups list them in the same order.
struct RollupDTO {
  std::string monitor_id{}, start{};
  std::int64_t checks = 0, up = 0, degraded = 0, down = 0, pending = 0;
  std::map<std::string, std::int64_t> failures{};
  std::map<std::string, std::int64_t> remarks{};
  double average_ms = 0, maximum_ms = 0, p50_ms = 0, p95_ms = 0;
  // A flag and not a duration, unlike the map sent under the same key in MonitoringOverviewDTO.
  // The timings above it are plain doubles that start at 0 and cannot be null.
  bool latency = false;
  static constexpr auto JsonFields() {
    using D = RollupDTO;
    return std::tuple{Member("monitorId", &D::monitor_id), Member("start", &D::start),
                      Member("checks", &D::checks),        Member("up", &D::up),
                      Member("degraded", &D::degraded),    Member("down", &D::down),
                      Member("pending", &D::pending),      Member("failures", &D::failures),
                      Member("remarks", &D::remarks),      Member("averageMs", &D::average_ms),
                      Member("maximumMs", &D::maximum_ms), Member("p50Ms", &D::p50_ms),
                      Member("p95Ms", &D::p95_ms),         Member("latency", &D::latency)};
  }
};

// A place in the traffic tree as the page names it. It only travels inwards, through
// FromTrafficNodeDTO.
struct TrafficNodeDTO {
  std::string host{}, path{}, method{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("host", &TrafficNodeDTO::host), Member("path", &TrafficNodeDTO::path),
                      Member("method", &TrafficNodeDTO::method)};
  }
};

struct FolderImportDTO {
  std::string folder{};
  int created = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("folder", &FolderImportDTO::folder),
                      Member("created", &FolderImportDTO::created)};
  }
};

struct StandDTO {
  std::string environment_id{};
  bool scheduled = false;
  static constexpr auto JsonFields() {
    return std::tuple{Member("environmentId", &StandDTO::environment_id),
                      Member("scheduled", &StandDTO::scheduled)};
  }
};

// The stands of a folder, with its own list kept apart from the inherited one. Merging the two
// would hide which entries belong to this folder and which come from elsewhere.
struct FolderStandsDTO {
  std::string folder{};
  std::vector<StandDTO> stands{}, inherited{};
  std::string from{}, revision{};
  std::vector<std::string> chosen{};
  // Filled by the default initialiser, so a converter need not set it, and the page learns the
  // limit from the message. Changing the constant is enough to change both.
  int limit = uptime::kMaxStands;  // the most a folder may hold
  static constexpr auto JsonFields() {
    using D = FolderStandsDTO;
    return std::tuple{Member("folder", &D::folder),       Member("stands", &D::stands),
                      Member("inherited", &D::inherited), Member("from", &D::from),
                      Member("revision", &D::revision),   Member("chosen", &D::chosen),
                      Member("limit", &D::limit)};
  }
};

// What the page wants to run. None of the members is optional, so an empty list or text is the
// only way to leave one of them out.
struct StandRunScopeDTO {
  std::vector<std::string> monitor_ids{};
  std::string folder{};
  std::vector<std::string> stands{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("monitorIds", &StandRunScopeDTO::monitor_ids),
                      Member("folder", &StandRunScopeDTO::folder),
                      Member("stands", &StandRunScopeDTO::stands)};
  }
};

// One target's result in a stand run. The check is held by value and not as an optional, so a row
// carries a beat object even if nobody filled it. Only the number of differing fields is sent; the
// fields themselves are in StandDiffDTO.
struct StandRunRowDTO {
  std::string id{}, monitor_id{}, environment_id{};
  bool scheduled = false;
  BeatDTO beat{};
  bool stands_differ = false;
  int diff_fields = 0;
  static constexpr auto JsonFields() {
    using D = StandRunRowDTO;
    return std::tuple{Member("id", &D::id),
                      Member("monitorId", &D::monitor_id),
                      Member("environmentId", &D::environment_id),
                      Member("scheduled", &D::scheduled),
                      Member("beat", &D::beat),
                      Member("standsDiffer", &D::stands_differ),
                      Member("diffFields", &D::diff_fields)};
  }
};

struct StandRunDTO {
  std::vector<StandRunRowDTO> rows{};
  std::string started_at{};
  double duration_ms = 0;
  std::string started_by{};
  static constexpr auto JsonFields() {
    return std::tuple{Member("rows", &StandRunDTO::rows),
                      Member("startedAt", &StandRunDTO::started_at),
                      Member("durationMs", &StandRunDTO::duration_ms),
                      Member("startedBy", &StandRunDTO::started_by)};
  }
};

// A change pushed to the page. It names its workspace so that a page showing another one can
// ignore it. The lists hold what changed and not the full set, so an empty list means nothing new
// of that kind, not that everything is gone.
struct MonitoringUpdateDTO {
  std::string workspace_id{};
  std::vector<BeatDTO> beats{};
  std::vector<MonitorStateDTO> states{};
  // A list of numbers, not to be confused with the flag of the same name in BeatDTO.
  std::vector<std::int64_t> dropped{};
  bool monitors_changed = false;
  static constexpr auto JsonFields() {
    using D = MonitoringUpdateDTO;
    return std::tuple{Member("workspaceId", &D::workspace_id), Member("beats", &D::beats),
                      Member("states", &D::states), Member("dropped", &D::dropped),
                      Member("monitorsChanged", &D::monitors_changed)};
  }
};

// Progress of one report, told apart by id. `expected` starts at 0, so check it before dividing:
// 250 of 1000 checks is 25 percent, but 0 of 0 has no percentage.
struct ReportProgressDTO {
  std::string id{}, stage{};
  std::int64_t checks = 0, expected = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("id", &ReportProgressDTO::id),
                      Member("stage", &ReportProgressDTO::stage),
                      Member("checks", &ReportProgressDTO::checks),
                      Member("expected", &ReportProgressDTO::expected)};
  }
};

struct MonitoringPrunedDTO {
  std::string workspace_id{};
  std::int64_t checks = 0, bytes = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Member("workspaceId", &MonitoringPrunedDTO::workspace_id),
                      Member("checks", &MonitoringPrunedDTO::checks),
                      Member("bytes", &MonitoringPrunedDTO::bytes)};
  }
};

// Folder nodes keep empty address and chain texts whatever the tables hold.
std::vector<MonitorNodeDTO> ToMonitorNodeDTOs(
    const std::vector<uptime::Node>& nodes, const std::map<std::string, MonitorAddress>& addresses,
    const std::map<std::string, std::string>& chain_names);
// The counterpart of FromMonitorDTO. The two have to agree on every setting, since the page edits
// what this one returns and sends it back.
MonitorDTO ToMonitorDTO(const vault::MonitorEntry& entry);
vault::MonitorEntry FromMonitorDTO(const MonitorDTO& dto);
MonitorStateDTO ToMonitorStateDTO(const app::MonitorState& state);
std::vector<MonitorStateDTO> ToMonitorStateDTOs(const std::vector<app::MonitorState>& states);
// Returns a plain object, so leaving the window out is up to the caller, who keeps
// MonitorStateDTO::unstable empty instead of converting an empty window.
UnstableDTO ToUnstableDTO(const uptime::Instability& window);
// Returns an optional so that the result can go straight into BeatDTO::shape, where an empty one
// becomes null.
std::optional<BeatShapeDTO> ToBeatShapeDTO(const uptime::BeatShape& shape);
BeatDTO ToBeatDTO(const uptime::Beat& beat);
std::vector<BeatDTO> ToBeatDTOs(const std::vector<uptime::Beat>& beats);
PointDTO ToPointDTO(const uptime::Point& point);
// The time is passed in and not read from a clock, so all incidents of one answer can be measured
// against the same moment. One that began at 10:00:00 and is still open at 10:05:00 lasts 300000
// ms.
IncidentDTO ToIncidentDTO(const uptime::Incident& incident, base::Time now);
RollupDTO ToRollupDTO(const uptime::Rollup& rollup);
std::vector<RollupDTO> ToRollupDTOs(const std::vector<uptime::Rollup>& rollups);
HistorySizeDTO ToHistorySizeDTO(const uptime::HistorySize& size);
MonitoringUpdateDTO ToMonitoringUpdateDTO(const app::MonitoringUpdate& update);

// How a folder's settings are spread over its monitors, with its counts.
struct FolderSpread {
  // Gathered by the caller before the conversion. The counts and the revision stand beside the
  // spread because they describe the folder itself and not any single setting.
  std::string folder;
  bool nested = false;
  int monitors = 0, requests = 0, chains = 0, nested_monitors = 0;
  uptime::SettingsSpread settings;
  std::string revision;
};
// The page shows the shape alert, the opposite of the stored ignore flag.
FolderSettingsDTO ToFolderSettingsDTO(const FolderSpread& spread);
// Has to carry null over as "not set". Filling in a default here would overwrite that setting on
// every monitor the patch reaches.
uptime::Patch FromMonitorPatchDTO(const MonitorPatchDTO& dto);
// Takes `chosen` separately from the stored record and brings both together in one message.
FolderStandsDTO ToFolderStandsDTO(const vault::MonitorFolderStands& stands,
                                  const std::vector<std::string>& chosen);
// A folder stand file of the current version with the stands in the page's order.
uptime::FolderFile FromStandDTOs(const std::vector<StandDTO>& stands);

// The page's key of a setting of a folder update ("interval" is "intervalSeconds").
std::string FolderFieldKey(std::string_view field);

// ---- Monitors made from the workspace: the addressed tree, requests, exchanges, traffic ----

// A monitor made from a recording, with the credential headers that were left out of it.
struct MadeMonitorDTO : MonitorDTO {
  std::vector<std::string> withheld{};
  // Hides the base function of the same name, so the base fields have to be joined in explicitly:
  // 15 from MonitorDTO plus this one make 16 keys in one flat object. The choice is made by static
  // type, not virtually. Copying or writing the object as a MonitorDTO drops `withheld`.
  static constexpr auto JsonFields() {
    return std::tuple_cat(MonitorDTO::JsonFields(),
                          std::tuple{Member("withheld", &MadeMonitorDTO::withheld)});
  }
};

// A monitor that could be made from traffic. The path template goes out as `template`, a reserved
// word in C++, and so under another key than the `pathTemplate` of MonitorNodeDTO.
struct MonitorCandidateDTO {
  std::string key{}, host{}, method{}, template_path{}, name{}, url{}, state{}, monitor_id{};
  static constexpr auto JsonFields() {
    using D = MonitorCandidateDTO;
    return std::tuple{Member("key", &D::key),       Member("host", &D::host),
                      Member("method", &D::method), Member("template", &D::template_path),
                      Member("name", &D::name),     Member("url", &D::url),
                      Member("state", &D::state),   Member("monitorId", &D::monitor_id)};
  }
};

// The proposal shown before an import. There is one interval for the whole plan and not one per
// candidate.
struct TrafficMonitorPlanDTO {
  int interval_seconds = 0, safe = 0, unsafe = 0, existing = 0, unanswered = 0;
  std::vector<MonitorCandidateDTO> candidates{};
  static constexpr auto JsonFields() {
    using D = TrafficMonitorPlanDTO;
    return std::tuple{Member("intervalSeconds", &D::interval_seconds),
                      Member("safe", &D::safe),
                      Member("unsafe", &D::unsafe),
                      Member("existing", &D::existing),
                      Member("unanswered", &D::unanswered),
                      Member("candidates", &D::candidates)};
  }
};

// The outcome of an import from traffic. `created` is a count while monitor_id holds a single id,
// so it cannot name all the monitors when several were made.
struct TrafficMonitorImportDTO {
  std::string folder{}, monitor_id{};
  int created = 0, existing = 0, skipped = 0;
  std::vector<std::string> withheld{};  // credential headers of the recordings left out
  static constexpr auto JsonFields() {
    using D = TrafficMonitorImportDTO;
    return std::tuple{Member("folder", &D::folder),   Member("monitorId", &D::monitor_id),
                      Member("created", &D::created), Member("existing", &D::existing),
                      Member("skipped", &D::skipped), Member("withheld", &D::withheld)};
  }
};

// An overload for a tree that already comes with its addresses. It yields the same kind of nodes
// as the one that takes separate tables, so the page handles both alike.
std::vector<MonitorNodeDTO> ToMonitorNodeDTOs(const app::AddressedTree& tree);
MadeMonitorDTO ToMadeMonitorDTO(const app::MadeMonitor& made);
app::TrafficNode FromTrafficNodeDTO(const TrafficNodeDTO& dto);
TrafficMonitorPlanDTO ToTrafficMonitorPlanDTO(const app::TrafficMonitorPlan& plan);
TrafficMonitorImportDTO ToTrafficMonitorImportDTO(const app::TrafficMonitorImport& made);
// ---- The catalogue's results: the overview, a target's statistics, stand runs and stand
// comparisons.
struct StandDiffDTO {
  // `reference_id` names the other side of the comparison, so a difference has a direction:
  // swapping the two ids would swap the sides of the listed fields as well.
  std::string id{}, monitor_id{}, environment_id{}, reference_id{}, state{};
  std::vector<HostFieldDiffDTO> fields{};
  static constexpr auto JsonFields() {
    using D = StandDiffDTO;
    return std::tuple{Member("id", &D::id),
                      Member("monitorId", &D::monitor_id),
                      Member("environmentId", &D::environment_id),
                      Member("referenceId", &D::reference_id),
                      Member("state", &D::state),
                      Member("fields", &D::fields)};
  }
};

MonitoringOverviewDTO ToOverviewDTO(const app::MonitorOverview& overview);
// Separate from ToOverviewDTO, so the stands can also be converted without the states, recent
// checks and figures.
std::vector<OverviewStandDTO> ToOverviewStandDTOs(const std::vector<app::OverviewStand>& stands);
// Open incidents last until `now`.
MonitorStatsDTO ToStatsDTO(const app::MonitorStats& stats, base::Time now);
StandRunDTO ToStandRunDTO(const app::StandRun& run);
StandDiffDTO ToStandDiffDTO(const app::StandDiff& diff);

}  // namespace dravo::api
