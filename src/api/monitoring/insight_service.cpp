// A scope's monitoring history towards the page: insight over a period, the comparison with
// another period, the pages of failed checks, how a chain monitor fared, the overview and a
// target's statistics, and the history's retention, size and rollups. The monitoring report:
// planning, saving the HTML document with its CSV twin through the save dialog, and cancelling
// an export. The pair is written to hidden temporary files beside the chosen path and moved into
// place only when both are complete, so a failed or cancelled export leaves the folder as it was.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_report_dto.h"
#include "api/monitoring/monitoring_service.h"
#include "api/saved_files.h"
#include "api/shell.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring_state.h"
#include "app/shared/errors.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

// Wraps a failure to make either temporary file. The key below covers closing the HTML file and
// both renames, while a failed close of the CSV has a key of its own in SaveReportPair.
constexpr std::string_view kCreateKey = "core.monitoring-report.error.create";
constexpr std::string_view kWriteKey = "core.monitoring-report.error.write";

// Lets the report writer fill an open file through the sink interface. It borrows the file and
// never closes it: SaveReportPair does that itself, because the result of closing decides whether
// the pair may be moved into place.
class FileSink final : public monitoringreport::ByteSink {
 public:
  explicit FileSink(safefs::File& file) : file_(&file) {}
  l10n::Result<void> Write(std::string_view bytes) override { return file_->Write(bytes); }

 private:
  safefs::File* file_;
};

// Puts a report message around the cause, which is handed over to the new error and not dropped.
l10n::Error Wrapped(l10n::Error cause, std::string_view key) {
  return l10n::Error::Wrap(std::move(cause), std::string(key));
}

// A hidden temporary file beside the target; the report's own error when it cannot be made.
l10n::Result<safefs::File> CreateReportTemp(const fs::path& target) {
  // The mode asks for a file its owner may write and others may only read. The later rename does
  // not change it, so the finished report keeps the mode its temporary file was given.
  auto file = safefs::CreateTemporary(target, 0644);
  if (!file) return std::unexpected(Wrapped(file.error(), kCreateKey));
  return file;
}

using PairWriter =
    std::function<l10n::Result<void>(monitoringreport::ByteSink& html,
                                     monitoringreport::ByteSink& csv, const std::string& csv_name)>;

// Runs in a fixed order: make both temporary files, let the callback fill them, close both, then
// rename the CSV and after it the HTML. The callback runs once, before this returns, so it may
// capture the caller's locals by reference. Its own error comes back unwrapped, which lets
// ExportReport still recognise a cancelled export.
l10n::Result<void> SaveReportPair(const fs::path& html_path, const fs::path& csv_path,
                                  const PairWriter& write) {
  auto csv = CreateReportTemp(csv_path);
  if (!csv) return std::unexpected(csv.error());
  // Kept as a separate path because the rename and the cleanup need it after the file has been
  // closed.
  const fs::path csv_temp = csv->path();
  auto html = CreateReportTemp(html_path);
  // The cleanup object below does not exist yet at this point, so the CSV file made a moment ago
  // has to be closed and removed by hand.
  if (!html) {
    (void)csv->Close();
    ::unlink(csv_temp.c_str());
    return std::unexpected(html.error());
  }
  const fs::path html_temp = html->path();
  // Whatever is still under a temporary name when this returns is removed.
  struct Leftovers {
    // A path that is set is still to be removed. Each one is reset after its rename, so an early
    // return between the two renames removes only the HTML temporary file.
    std::optional<fs::path> csv, html;
    ~Leftovers() {
      if (csv) ::unlink(csv->c_str());
      if (html) ::unlink(html->c_str());
    }
  } leftovers{csv_temp, html_temp};

  // The callback gets the final CSV file name, not the temporary one, since that is the name the
  // file bears once the export is done. A CSV path of /out/week.csv hands over week.csv.
  FileSink html_sink(*html), csv_sink(*csv);
  l10n::Result<void> result = write(html_sink, csv_sink, csv_path.filename().string());
  // The file is closed even when writing failed, as the call sits in the initialiser and the test
  // comes after it. A close error counts only if there is no earlier one, so the first cause is
  // what gets reported. Closing matters for success too, because some file systems report a failed
  // write only then.
  if (auto closed = csv->Close(); !closed && result) {
    result = std::unexpected(Wrapped(closed.error(), "platform.monitoringreport.error.write-csv"));
  }
  if (auto closed = html->Close(); !closed && result) {
    result = std::unexpected(Wrapped(closed.error(), kWriteKey));
  }
  // Both files are closed and neither has been moved yet, so returning here lets the cleanup
  // remove the two temporary files.
  if (!result) return result;
  // A rename within one file system replaces an existing target in a single step, so a reader sees
  // the old file or the new one, never half of it. This is why the temporary files are made beside
  // their targets and not in a general temporary folder.
  auto moved = [](const fs::path& from, const fs::path& to) -> l10n::Result<void> {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::unexpected(
        Wrapped(l10n::Error::Os("rename", from.string() + " " + to.string(), errno), kWriteKey));
  };
  // The CSV goes first, so the HTML document is put in place only once its twin is there.
  if (auto r = moved(csv_temp, csv_path); !r) return r;
  // The temporary name no longer belongs to this export after the rename, and another process
  // could take it, so it must leave the cleanup.
  leftovers.csv.reset();
  if (auto r = moved(html_temp, html_path); !r) return r;
  leftovers.html.reset();
  return {};
}

// Keeps the order and any duplicates of the incoming list; an empty list stays empty.
std::vector<uptime::TargetID> TargetIDs(const std::vector<std::string>& ids) {
  std::vector<uptime::TargetID> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

// Shared by HistoryRetention and SetRetention, so that reading and changing the retention answer
// in the same shape, with the default and the options beside the current value.
HistoryRetentionDTO RetentionDTO(std::string retention) {
  return {.retention = std::move(retention),
          .default_retention = std::string(app::kDefaultRetention),
          .options = RetentionOptions()};
}

}  // namespace

// ExportReport repeats this engine call for itself, so a caller does not have to plan first or
// hand the plan back.
l10n::Result<ReportPlanDTO> MonitoringInsightService::PlanReport(
    const base::Context& ctx, const ReportScopeDTO& scope, const ReportPeriodDTO& period) const {
  auto plan =
      engine_.Insight().PlanReport(ctx, "", FromReportScopeDTO(scope), FromReportPeriodDTO(period));
  if (!plan) return std::unexpected(plan.error());
  return ToReportPlanDTO(*plan);
}

// Has three outcomes: the saved pair, an empty value when the user cancelled in the dialog or
// during writing, and an error for everything else. The id goes to the engine with the write, and
// CancelReport has to be given the same one to reach this export.
l10n::Result<std::optional<SavedReportDTO>> MonitoringInsightService::ExportReport(
    const base::Context& ctx, const std::string& id, const ReportScopeDTO& scope,
    const ReportPeriodDTO& period) const {
  // Planning comes before the dialog, so a scope or period that cannot be planned fails before the
  // user is asked for a path. The plan also supplies the base of the suggested file name.
  auto plan =
      engine_.Insight().PlanReport(ctx, "", FromReportScopeDTO(scope), FromReportPeriodDTO(period));
  if (!plan) return std::unexpected(plan.error());
  if (chooser_ == nullptr) return std::unexpected(kSaverUnavailable);
  auto chosen = chooser_->Choose(l10n::T("api.monitoring-service.save-report"),
                                 ReportHTMLName(plan->file_base));
  if (!chosen) {
    // Dismissing the dialog is a normal end, so it becomes a success without a value.
    if (chosen.error().Is(kSaveCanceled)) return std::optional<SavedReportDTO>();
    return std::unexpected(chosen.error());
  }
  // The user picks a single path, and the names of both files are derived from it.
  const ReportPairPaths paths = ReportPairOf(*chosen);
  // Filled by the callback below and read only after SaveReportPair has succeeded, so a failed
  // export never shows this default value.
  app::ReportResult result;
  auto saved = SaveReportPair(paths.html, paths.csv,
                              [&](monitoringreport::ByteSink& html, monitoringreport::ByteSink& csv,
                                  const std::string& csv_name) -> l10n::Result<void> {
                                // The scratch folder is the one the report is saved to, so it has
                                // to be writable, which the temporary files made there already
                                // require.
                                auto written = engine_.Insight().WriteReport(
                                    ctx, id, FromReportScopeDTO(scope), FromReportPeriodDTO(period),
                                    {.html = &html,
                                     .csv = &csv,
                                     .csv_name = csv_name,
                                     .scratch = fs::path(paths.html).parent_path().string(),
                                     .language = ""});
                                if (!written) return std::unexpected(written.error());
                                result = std::move(*written);
                                return {};
                              });
  if (!saved) {
    // A cancel during writing arrives as an error from the callback. By now SaveReportPair has
    // removed the temporary files, so only the answer has to change.
    if (l10n::IsCanceled(saved.error())) return std::optional<SavedReportDTO>();
    return std::unexpected(saved.error());
  }
  // Reached only when both renames succeeded, so the paths of a cancelled or failed export are
  // never remembered.
  SavedFiles::Shared().Remember({paths.html, paths.csv});
  return ToSavedReportDTO(paths.html, paths.csv, result);
}

// Reports nothing back about whether an export with this id was running. The outcome shows in the
// answer of ExportReport itself.
void MonitoringInsightService::CancelReport(const std::string& id) const {
  engine_.Insight().CancelReport(id);
}

l10n::Result<MonitoringInsightDTO> MonitoringInsightService::Insight(
    const base::Context& ctx, const ReportScopeDTO& scope, const ReportPeriodDTO& period) const {
  auto insight =
      engine_.Insight().Insight(ctx, FromReportScopeDTO(scope), FromReportPeriodDTO(period));
  if (!insight) return std::unexpected(insight.error());
  return ToInsightDTO(*insight);
}

// Fetches the strips of just the listed targets, for bounds given as text. Both bounds are parsed
// before the engine is asked, and if both are bad the error names the start.
l10n::Result<std::vector<InsightStripDTO>> MonitoringInsightService::InsightStrips(
    const base::Context& ctx, const ReportScopeDTO& scope, const std::string& from,
    const std::string& to, const std::vector<std::string>& ids) const {
  auto start = ParseMoment(from);
  if (!start) return std::unexpected(start.error());
  auto end = ParseMoment(to);
  if (!end) return std::unexpected(end.error());
  // The bounds the insight answered, so that a strip asked later is cut as its insight was.
  const app::ReportPeriod period{
      .kind = "span", .from = {}, .to = {}, .start = *start, .end = *end};
  auto strips = engine_.Insight().Strips(ctx, FromReportScopeDTO(scope), period, TargetIDs(ids));
  if (!strips) return std::unexpected(strips.error());
  std::vector<InsightStripDTO> out;
  out.reserve(strips->size());
  // Each strip carries its own target id, so a caller can match strips to targets without relying
  // on their order.
  for (const app::InsightStrip& strip : *strips) {
    out.push_back({.id = strip.id.String(), .cells = ToCellDTOs(strip.cells)});
  }
  return out;
}

l10n::Result<MonitoringComparisonDTO> MonitoringInsightService::Compare(
    const base::Context& ctx, const ReportScopeDTO& scope, const ReportPeriodDTO& current,
    const ReportPeriodDTO& previous) const {
  auto compared = engine_.Insight().Compare(
      ctx, FromReportScopeDTO(scope), FromReportPeriodDTO(current), FromReportPeriodDTO(previous));
  if (!compared) return std::unexpected(compared.error());
  // The name comes from the current side alone; from the previous side only the report is used.
  MonitoringComparisonDTO out{.name = compared->current.name,
                              .current = ToInsightSideDTO(compared->current.report),
                              .previous = ToInsightSideDTO(compared->previous.report),
                              .difference = {}};
  // Worked out from the totals already converted for the page, so the difference agrees with the
  // two sides shown next to it. Both sides must therefore be filled in first.
  out.difference = Difference(out.current.totals, out.previous.totals);
  return out;
}

// Returns one page of failed checks. The limit passes through BeatsLimit before it reaches the
// engine, while the before position is handed on as it came.
l10n::Result<std::vector<BeatDTO>> MonitoringInsightService::Failures(
    const base::Context& ctx, const ReportScopeDTO& scope, const FailureFilterDTO& filter,
    std::int64_t before, int limit) const {
  auto from = ParseMoment(filter.from);
  if (!from) return std::unexpected(from.error());
  auto to = ParseMoment(filter.to);
  if (!to) return std::unexpected(to.error());
  const uptime::BeatFilter wanted{
      .cause = filter.cause, .server = filter.server, .from = *from, .to = *to};
  auto beats =
      engine_.Insight().Failures(ctx, FromReportScopeDTO(scope), wanted, before, BeatsLimit(limit));
  if (!beats) return std::unexpected(beats.error());
  return ToBeatDTOs(*beats);
}

l10n::Result<ChainInsightDTO> MonitoringInsightService::ChainInsight(
    const base::Context& ctx, const std::string& monitor, const ReportPeriodDTO& period) const {
  auto insight = engine_.Insight().ChainInsight(ctx, monitor, FromReportPeriodDTO(period));
  if (!insight) return std::unexpected(insight.error());
  return ToChainInsightDTO(*insight);
}

l10n::Result<MonitoringOverviewDTO> MonitoringInsightService::Overview(const base::Context& ctx,
                                                                       int limit) const {
  auto overview = engine_.Insight().Overview(ctx, OverviewLimit(limit));
  if (!overview) {
    // Having no workspace is an ordinary state for the page, so it is answered with an empty
    // overview. Any other error is passed on.
    if (overview.error().Is(app::kNoWorkspace)) return MonitoringOverviewDTO{};
    return std::unexpected(overview.error());
  }
  return ToOverviewDTO(*overview);
}

l10n::Result<MonitorStatsDTO> MonitoringInsightService::Stats(const base::Context& ctx,
                                                              const std::string& target,
                                                              const std::string& range) const {
  auto stats = engine_.Insight().Stats(ctx, uptime::TargetID(target), range);
  if (!stats) return std::unexpected(stats.error());
  // Open incidents last until now on the wall clock, whatever clock the engine keeps.
  return ToStatsDTO(*stats, base::Now());
}

// This has no way to report an error: if the engine gives no retention, the answer is simply
// empty.
std::optional<HistoryRetentionDTO> MonitoringInsightService::HistoryRetention() const {
  auto retention = engine_.Insight().Retention();
  if (!retention) return std::nullopt;
  return RetentionDTO(std::move(*retention));
}

// The text goes through RetentionValue first, so a value it refuses never reaches the engine. The
// answer is built from the value it returned, not from the caller's text.
l10n::Result<HistoryRetentionDTO> MonitoringInsightService::SetRetention(
    const std::string& value) const {
  auto retention = RetentionValue(value);
  if (!retention) return std::unexpected(retention.error());
  if (auto set = engine_.Insight().SetRetention(*retention); !set) {
    return std::unexpected(set.error());
  }
  return RetentionDTO(std::move(*retention));
}

// Shows what a retention would mean before it is chosen. It checks the text with the same
// RetentionValue as SetRetention, so both accept the same values.
l10n::Result<RetentionPlanDTO> MonitoringInsightService::PlanRetention(
    const base::Context& ctx, const std::string& value) const {
  auto retention = RetentionValue(value);
  if (!retention) return std::unexpected(retention.error());
  const uptime::Retention chosen(*retention);
  auto planned = engine_.Insight().PlanRetention(ctx, chosen);
  if (!planned) return std::unexpected(planned.error());
  // The cutoff is empty text when the plan is not bounded, so callers must not parse it
  // unconditionally. The last field compares the chosen retention with the current one and is true
  // only if the chosen one is shorter.
  return RetentionPlanDTO{.current = planned->current.String(),
                          .retention = chosen.String(),
                          .cutoff = planned->bounded ? ZonedTimeText(planned->cutoff) : "",
                          .checks = planned->pruned.checks,
                          .bytes = planned->pruned.bytes,
                          .shrinks = chosen.Shorter(planned->current)};
}

l10n::Result<std::optional<HistorySizeDTO>> MonitoringInsightService::HistorySize(
    const base::Context& ctx) const {
  auto size = engine_.Insight().HistorySize(ctx);
  if (!size) return std::unexpected(size.error());
  // The outer result says whether the question could be answered, the inner value whether there is
  // a size at all. Both are checked before the double dereference below.
  if (!*size) return std::optional<HistorySizeDTO>();
  return std::optional<HistorySizeDTO>(ToHistorySizeDTO(**size));
}

l10n::Result<std::vector<RollupDTO>> MonitoringInsightService::Rollups(
    const base::Context& ctx, const std::vector<std::string>& monitors, const std::string& from,
    const std::string& to, const std::string& step) const {
  uptime::RollupQuery query;
  query.monitors = TargetIDs(monitors);
  // Any step other than the day step, an empty or misspelt one included, falls back to hours and
  // raises no error.
  query.step =
      step == uptime::kStepDay ? std::string(uptime::kStepDay) : std::string(uptime::kStepHour);
  auto start = ParseMoment(from);
  if (!start) return std::unexpected(start.error());
  auto end = ParseMoment(to);
  if (!end) return std::unexpected(end.error());
  query.from = *start;
  query.to = *end;
  auto rollups = engine_.Insight().Rollups(ctx, query);
  if (!rollups) return std::unexpected(rollups.error());
  return ToRollupDTOs(*rollups);
}

// Registers the service's methods under the given prefix. The callbacks hold a bare pointer to
// this service, so it must outlive any call made through them. Arguments are matched by position,
// so reordering a lambda's parameters changes what callers have to send.
void MonitoringInsightService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  using Ids = std::vector<std::string>;
  methods.Bind(k, "Insight", [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO period) {
    return Insight(ctx, scope, period);
  });
  methods.Bind(k, "InsightStrips", [this](Ctx ctx, ReportScopeDTO scope, S from, S to, Ids ids) {
    return InsightStrips(ctx, scope, from, to, ids);
  });
  methods.Bind(k, "Compare",
               [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO current,
                      ReportPeriodDTO previous) { return Compare(ctx, scope, current, previous); });
  methods.Bind(k, "Failures",
               [this](Ctx ctx, ReportScopeDTO scope, FailureFilterDTO filter, std::int64_t before,
                      int limit) { return Failures(ctx, scope, filter, before, limit); });
  methods.Bind(k, "ChainInsight", [this](Ctx ctx, S monitor, ReportPeriodDTO period) {
    return ChainInsight(ctx, monitor, period);
  });
  methods.Bind(k, "Overview", [this](Ctx ctx, int limit) { return Overview(ctx, limit); });
  methods.Bind(k, "Stats",
               [this](Ctx ctx, S target, S range) { return Stats(ctx, target, range); });
  methods.Bind(k, "PlanReport", [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO period) {
    return PlanReport(ctx, scope, period);
  });
  // Registered as a long call because it stays open while the user decides in the dialog and then
  // while the report is written.
  methods.BindLong(k, "ExportReport",
                   [this](Ctx ctx, S id, ReportScopeDTO scope, ReportPeriodDTO period) {
                     return ExportReport(ctx, id, scope, period);
                   });
  // The method returns nothing, so the binding supplies an empty success. The context is not
  // needed, as the id alone picks the export.
  methods.Bind(k, "CancelReport", [this](Ctx, S id) {
    CancelReport(id);
    return l10n::Result<void>();
  });
  // The method cannot fail, so its optional is wrapped in a success to fit the form the bindings
  // return.
  methods.Bind(k, "HistoryRetention", [this](Ctx) {
    return l10n::Result<std::optional<HistoryRetentionDTO>>(HistoryRetention());
  });
  methods.Bind(k, "PlanRetention", [this](Ctx ctx, S value) { return PlanRetention(ctx, value); });
  methods.Bind(k, "SetRetention", [this](Ctx, S value) { return SetRetention(value); });
  methods.Bind(k, "HistorySize", [this](Ctx ctx) { return HistorySize(ctx); });
  methods.Bind(k, "Rollups", [this](Ctx ctx, Ids ids, S from, S to, S step) {
    return Rollups(ctx, ids, from, to, step);
  });
}

}  // namespace dravo::api
