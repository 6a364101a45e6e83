/*
 * Turns a report's plan and result into the structs sent to the page, and names the files of the
 * saved pair. Both converters write their instants through ReportTimeText, so a plan and a saved
 * report show times alike. ReportHTMLName makes a name to suggest, while ReportPairOf starts from
 * a path already chosen.
 */
#include "api/monitoring/monitoring_report_dto.h"

#include "api/common_dto.h"
#include "api/file_names.h"
#include "app/monitoring/insight/monitoring_insight.h"
#include "base/utf8.h"
#include "l10n/lang.h"

namespace dravo::api {

std::string ReportTimeText(base::Time t) {
  return ZonedTimeText(std::chrono::floor<std::chrono::seconds>(t));
}

ReportPlanDTO ToReportPlanDTO(const app::ReportPlan& plan) {
  return {.name = plan.name,
          .file_name = ReportHTMLName(plan.file_base),
          .from = ReportTimeText(plan.from),
          .to = ReportTimeText(plan.to),
          .monitors = plan.monitors,
          .targets = plan.targets,
          .stands = plan.stands,
          .checks = plan.checks,
          .csv_bytes = plan.bytes};
}

SavedReportDTO ToSavedReportDTO(const std::string& html_path, const std::string& csv_path,
                                const app::ReportResult& result) {
  return {.path = html_path,
          .csv_path = csv_path,
          .bytes = result.html_bytes,
          .csv_bytes = result.csv_bytes,
          .rows = result.rows,
          .sha256 = result.sha256,
          .from = ReportTimeText(result.from),
          .to = ReportTimeText(result.to)};
}

std::string ReportHTMLName(std::string_view file_base) {
  std::string part = CleanFilePart(file_base);
  if (part.empty()) part = l10n::T("api.monitoring-service.file-base");
  return ShortenFilePart(std::move(part), 120) + ".html";
}

ReportPairPaths ReportPairOf(std::string_view chosen) {
  std::string html(chosen);
  std::string_view extension;
  // A dot counts only in the last part of the path: in "/d.v2/report" a slash follows it, so the
  // extension stays empty.
  if (const std::size_t dot = html.rfind('.');
      dot != std::string::npos && html.find_first_of("/\\", dot) == std::string::npos) {
    extension = std::string_view(html).substr(dot);
  }
  const std::string lower = base::utf8::ToLower(extension);
  if (lower != ".html" && lower != ".htm") {
    // Appending may move the text that `extension` points into, so the view is set anew. The CSV
    // name then loses only what was added: "/d/report.txt" gives "/d/report.txt.csv".
    html += ".html";
    extension = ".html";
  }
  std::string csv = html.substr(0, html.size() - extension.size()) + ".csv";
  return {std::move(html), std::move(csv)};
}

}  // namespace dravo::api
