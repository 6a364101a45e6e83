// The insight part's report writer: resolves the target, registers the run under its id,
// meters its progress and hands the pipeline the workspace's history and recorded bodies.

#include "app/contracts/contract_reports.h"
#include "app/monitoring/insight/monitoring_insight.h"
#include "app/traffic/recorded_traffic.h"
#include "l10n/lang.h"

namespace dravo::app {
namespace {

// Example bodies as the contract reports' cards read them, with values.
class SightedBodies final : public BodyReader {
 public:
  // DepsOf runs in the initialiser list, before reports_ exists, so it is static and works from
  // the workspace alone.
  explicit SightedBodies(const MonitoringWorkspace& workspace) : reports_(DepsOf(workspace)) {}

  l10n::Result<monitoringreport::Body> Read(const base::Context& ctx, const uptime::BeatRef& check,
                                            const contract::MarkedTest& marked) const override {
    // The beat supplies the exchange id, the time and the server. An exchange that is gone comes
    // back with exists false and becomes a body marked not saved; only a failed lookup is an
    // error.
    auto seen = reports_.Sighting(ctx, check.exchange_id, check.at, marked, check.server, false);
    if (!seen) return std::unexpected(seen.error());
    return monitoringreport::Body{.saved = seen->exists, .excerpt = std::move(seen->excerpt)};
  }

 private:
  static ContractReportsDeps DepsOf(const MonitoringWorkspace& workspace) {
    ContractReportsDeps deps;
    deps.exchanges = workspace.CheckExchanges();
    // Recorded traffic replaces the checks' own exchanges when it offers a source. The opener
    // captures the raw pointer, so the recorded traffic must outlive this reader.
    if (const RecordedTraffic* recorded = workspace.Recorded()) {
      if (recorded->Exchanges()) deps.exchanges = recorded->Exchanges().get();
      deps.open = [recorded](const BodySource& source) { return recorded->OpenBody(source); };
    }
    return deps;
  }

  ContractReports reports_;
};

}  // namespace

l10n::Result<ReportResult> MonitoringInsight::WriteReport(const base::Context& ctx,
                                                          const std::string& id,
                                                          const ReportScope& scope,
                                                          const ReportPeriod& period,
                                                          const ReportSink& sink) {
  auto open = OpenWorkspace();
  if (!open) return std::unexpected(open.error());
  // Both sinks are required, and the refusal comes before the run is registered, so there is
  // nothing to finish.
  if (sink.html == nullptr || sink.csv == nullptr) return std::unexpected(kReportNoTarget);
  const std::string language = sink.language.empty() ? "" : l10n::Match(sink.language);
  auto target = ReportTargetIn(ctx, **open, language, scope, period, ClockForReports(deps_),
                               StandsWarnings(deps_.logger));
  if (!target) return std::unexpected(target.error());
  // The number of rows is planned before Begin as well, since the meter needs it as its total and
  // an error here can still return directly.
  auto expected = PlanChecks(ctx, **open, *target);
  if (!expected) return std::unexpected(expected.error());

  // From here to run.finish() there must be no early return, or the run would stay registered; the
  // result is kept in written instead.
  ReportRuns::Run run = reports_.Begin(ctx, id);
  l10n::Result<ReportResult> written;
  {
    ReportMeter meter(id, expected->rows,
                      [this](const std::string& report, const std::string& stage,
                             std::int64_t checks, std::int64_t expected_rows) {
                        reports_.Publish(report, stage, checks, expected_rows);
                      });
    const SightedBodies bodies(**open);
    // The pipeline gets run.ctx and not ctx, so that cancelling the run reaches it.
    written = WriteReportOf(run.ctx,
                            {.workspace = **open,
                             .bodies = &bodies,
                             .product = deps_.product.name,
                             .version = deps_.product.version},
                            meter, *target, sink);
    meter.Close();
  }
  // Whatever step noticed it, a cancelled run ends as cancelled.
  std::optional<l10n::Error> ended;
  // Only a failed write is turned into a cancellation. A report that was written completely is
  // returned even when the cancellation arrived late.
  if (!written && run.ctx.Done()) ended = l10n::ContextError(run.ctx);
  run.finish();
  if (ended) return std::unexpected(*ended);
  return written;
}

}  // namespace dravo::app
