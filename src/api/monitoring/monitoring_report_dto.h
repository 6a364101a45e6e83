#pragma once

// The monitoring report towards the page: the plan shown before saving, the pair of files saved,
// and how the pair is named. Instants are RFC 3339 texts with whole seconds and the report zone's
// offset; lists are always arrays.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace dravo::app {
struct ReportPlan;
struct ReportResult;
}  // namespace dravo::app

namespace dravo::api {

using base::json::Member;

struct ReportPlanDTO {
  std::string name{};
  std::string file_name{};
  std::string from{};
  std::string to{};
  int monitors = 0;
  int targets = 0;
  std::vector<std::string> stands{};
  std::int64_t checks = 0;
  std::int64_t csv_bytes = 0;
  static constexpr auto JsonFields() {
    using D = ReportPlanDTO;
    return std::tuple{Member("name", &D::name),         Member("fileName", &D::file_name),
                      Member("from", &D::from),         Member("to", &D::to),
                      Member("monitors", &D::monitors), Member("targets", &D::targets),
                      Member("stands", &D::stands),     Member("checks", &D::checks),
                      Member("csvBytes", &D::csv_bytes)};
  }
};

struct SavedReportDTO {
  std::string path{};
  std::string csv_path{};
  std::int64_t bytes = 0;
  std::int64_t csv_bytes = 0;
  std::int64_t rows = 0;
  std::string sha256{};
  std::string from{};
  std::string to{};
  static constexpr auto JsonFields() {
    using D = SavedReportDTO;
    return std::tuple{Member("path", &D::path),   Member("csvPath", &D::csv_path),
                      Member("bytes", &D::bytes), Member("csvBytes", &D::csv_bytes),
                      Member("rows", &D::rows),   Member("sha256", &D::sha256),
                      Member("from", &D::from),   Member("to", &D::to)};
  }
};

// In the report zone (the machine's), whole seconds, "Z" for a zero offset; empty when unset.
std::string ReportTimeText(base::Time t);

ReportPlanDTO ToReportPlanDTO(const app::ReportPlan& plan);
SavedReportDTO ToSavedReportDTO(const std::string& html_path, const std::string& csv_path,
                                const app::ReportResult& result);

// The file base made safe for a file name, at most 120 code points, with ".html"; nothing usable
// gives the catalogue's word for monitoring.
std::string ReportHTMLName(std::string_view file_base);

struct ReportPairPaths {
  std::string html;
  std::string csv;
};
// The chosen path, with ".html" unless it ends in ".html" or ".htm" in any case; the CSV beside it
// with the same name and ".csv".
ReportPairPaths ReportPairOf(std::string_view chosen);

}  // namespace dravo::api
