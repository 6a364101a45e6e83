// A scope's monitoring history towards the page: insight over a period, the comparison with
// another period, the pages of failed checks and how a chain monitor fared. The monitoring
// report: planning, saving the HTML document with its CSV twin
// through the save dialog, and cancelling an export. The pair is written to hidden temporary
// files beside the chosen path and moved into place only when both are complete, so a failed or
// cancelled export leaves the folder as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_report_dto.h"
#include "api/monitoring/monitoring_service.h"
#include "api/saved_files.h"
#include "api/shell.h"
#include "app/monitoring/monitoring_engine.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCreateKey = "core.monitoring-report.error.create";
constexpr std::string_view kWriteKey = "core.monitoring-report.error.write";

class FileSink final : public monitoringreport::ByteSink {
 public:
  explicit FileSink(safefs::File& file) : file_(&file) {}
  l10n::Result<void> Write(std::string_view bytes) override { return file_->Write(bytes); }

 private:
  safefs::File* file_;
};

l10n::Error Wrapped(l10n::Error cause, std::string_view key) {
  return l10n::Error::Wrap(std::move(cause), std::string(key));
}

// "." + the target's name + "-" + a random suffix, created exclusively with mode 0644.
l10n::Result<safefs::File> CreateReportTemp(const fs::path& folder, const fs::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    const fs::path temp = folder / ("." + target.filename().string() + "-" +
                                    std::to_string(random() % 10000000000ull));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      err = errno;
      continue;
    }
    safefs::File file(fd, temp);
    // The file is the user's document, readable as any other they save.
    if (::fchmod(fd, 0644) != 0) {
      l10n::Error cause = l10n::Error::Os("chmod", temp.string(), errno);
      (void)file.Close();
      ::unlink(temp.c_str());
      return std::unexpected(Wrapped(std::move(cause), kCreateKey));
    }
    return file;
  }
  return std::unexpected(Wrapped(
      l10n::Error::Os("open", (folder / ("." + target.filename().string() + "-*")).string(), err),
      kCreateKey));
}

using PairWriter =
    std::function<l10n::Result<void>(monitoringreport::ByteSink& html,
                                     monitoringreport::ByteSink& csv, const std::string& csv_name)>;

l10n::Result<void> SaveReportPair(const fs::path& html_path, const fs::path& csv_path,
                                  const PairWriter& write) {
  const fs::path folder = html_path.parent_path().empty() ? "." : html_path.parent_path();
  auto csv = CreateReportTemp(folder, csv_path);
  if (!csv) return std::unexpected(csv.error());
  const fs::path csv_temp = csv->path();
  auto html = CreateReportTemp(folder, html_path);
  if (!html) {
    (void)csv->Close();
    ::unlink(csv_temp.c_str());
    return std::unexpected(html.error());
  }
  const fs::path html_temp = html->path();
  // Whatever is still under a temporary name when this returns is removed.
  struct Leftovers {
    std::optional<fs::path> csv, html;
    ~Leftovers() {
      if (csv) ::unlink(csv->c_str());
      if (html) ::unlink(html->c_str());
    }
  } leftovers{csv_temp, html_temp};

  FileSink html_sink(*html), csv_sink(*csv);
  l10n::Result<void> result = write(html_sink, csv_sink, csv_path.filename().string());
  if (auto closed = csv->Close(); !closed && result) {
    result = std::unexpected(Wrapped(closed.error(), "platform.monitoringreport.error.write-csv"));
  }
  if (auto closed = html->Close(); !closed && result) {
    result = std::unexpected(Wrapped(closed.error(), kWriteKey));
  }
  if (!result) return result;
  auto moved = [](const fs::path& from, const fs::path& to) -> l10n::Result<void> {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::unexpected(
        Wrapped(l10n::Error::Os("rename", from.string() + " " + to.string(), errno), kWriteKey));
  };
  if (auto r = moved(csv_temp, csv_path); !r) return r;
  leftovers.csv.reset();
  if (auto r = moved(html_temp, html_path); !r) return r;
  leftovers.html.reset();
  return {};
}

app::ReportScope ScopeOf(const ReportScopeDTO& dto) {
  return {.kind = dto.kind, .id = dto.id, .environment = dto.environment_id};
}

}  // namespace

l10n::Result<ReportPlanDTO> MonitoringService::PlanReport(const base::Context& ctx,
                                                          const ReportScopeDTO& scope,
                                                          const ReportPeriodDTO& period) const {
  auto plan = engine_.Insight().PlanReport(ctx, "", ScopeOf(scope), FromReportPeriodDTO(period));
  if (!plan) return std::unexpected(plan.error());
  return ToReportPlanDTO(*plan);
}

l10n::Result<std::optional<SavedReportDTO>> MonitoringService::ExportReport(
    const base::Context& ctx, const std::string& id, const ReportScopeDTO& scope,
    const ReportPeriodDTO& period) const {
  auto plan = engine_.Insight().PlanReport(ctx, "", ScopeOf(scope), FromReportPeriodDTO(period));
  if (!plan) return std::unexpected(plan.error());
  if (chooser_ == nullptr) return std::unexpected(kSaverUnavailable);
  auto chosen = chooser_->Choose(l10n::T("api.monitoring-service.save-report"),
                                 ReportHTMLName(plan->file_base));
  if (!chosen) {
    if (chosen.error().Is(kSaveCanceled)) return std::optional<SavedReportDTO>();
    return std::unexpected(chosen.error());
  }
  const ReportPairPaths paths = ReportPairOf(*chosen);
  app::ReportResult result;
  auto saved = SaveReportPair(paths.html, paths.csv,
                              [&](monitoringreport::ByteSink& html, monitoringreport::ByteSink& csv,
                                  const std::string& csv_name) -> l10n::Result<void> {
                                auto written = engine_.Insight().WriteReport(
                                    ctx, id, ScopeOf(scope), FromReportPeriodDTO(period),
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
    if (l10n::IsCanceled(saved.error())) return std::optional<SavedReportDTO>();
    return std::unexpected(saved.error());
  }
  SavedFiles::Shared().Remember({paths.html, paths.csv});
  return ToSavedReportDTO(paths.html, paths.csv, result);
}

void MonitoringService::CancelReport(const std::string& id) const {
  engine_.Insight().CancelReport(id);
}

void MonitoringService::BindReports(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const std::string k(kServiceName);
  methods.Bind(k, "PlanReport", [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO period) {
    return PlanReport(ctx, scope, period);
  });
  methods.BindLong(k, "ExportReport",
                   [this](Ctx ctx, S id, ReportScopeDTO scope, ReportPeriodDTO period) {
                     return ExportReport(ctx, id, scope, period);
                   });
  methods.Bind(k, "CancelReport", [this](Ctx, S id) {
    CancelReport(id);
    return l10n::Result<void>();
  });
}

l10n::Result<MonitoringInsightDTO> MonitoringService::Insight(const base::Context& ctx,
                                                              const ReportScopeDTO& scope,
                                                              const ReportPeriodDTO& period) const {
  auto insight =
      engine_.Insight().Insight(ctx, FromReportScopeDTO(scope), FromReportPeriodDTO(period));
  if (!insight) return std::unexpected(insight.error());
  return ToInsightDTO(*insight);
}

l10n::Result<MonitoringComparisonDTO> MonitoringService::Compare(
    const base::Context& ctx, const ReportScopeDTO& scope, const ReportPeriodDTO& current,
    const ReportPeriodDTO& previous) const {
  auto compared = engine_.Insight().Compare(
      ctx, FromReportScopeDTO(scope), FromReportPeriodDTO(current), FromReportPeriodDTO(previous));
  if (!compared) return std::unexpected(compared.error());
  MonitoringComparisonDTO out{.name = compared->current.name,
                              .current = ToInsightSideDTO(compared->current.report),
                              .previous = ToInsightSideDTO(compared->previous.report),
                              .difference = {}};
  out.difference = Difference(out.current.totals, out.previous.totals);
  return out;
}

l10n::Result<std::vector<BeatDTO>> MonitoringService::Failures(const base::Context& ctx,
                                                               const ReportScopeDTO& scope,
                                                               const FailureFilterDTO& filter,
                                                               std::int64_t before,
                                                               int limit) const {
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

void MonitoringService::BindInsight(Methods& methods) {
  using Ctx = const base::Context&;
  const std::string k(kServiceName);
  methods.Bind(k, "Insight", [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO period) {
    return Insight(ctx, scope, period);
  });
  methods.Bind(k, "Compare",
               [this](Ctx ctx, ReportScopeDTO scope, ReportPeriodDTO current,
                      ReportPeriodDTO previous) { return Compare(ctx, scope, current, previous); });
  methods.Bind(k, "Failures",
               [this](Ctx ctx, ReportScopeDTO scope, FailureFilterDTO filter, std::int64_t before,
                      int limit) { return Failures(ctx, scope, filter, before, limit); });
}

l10n::Result<ChainInsightDTO> MonitoringService::ChainInsight(const base::Context& ctx,
                                                              const std::string& monitor,
                                                              const ReportPeriodDTO& period) const {
  auto insight = engine_.Insight().ChainInsight(ctx, monitor, FromReportPeriodDTO(period));
  if (!insight) return std::unexpected(insight.error());
  return ToChainInsightDTO(*insight);
}

}  // namespace dravo::api
