#pragma once

// The front-end service over recorded proxy traffic: the paged list and its filter, the
// endpoint summary, one exchange in full, stream messages, saving a body, bookmarks, deletion,
// storage figures and comparisons. It keeps no state: every call fetches the open session.
// Only exchanges of origin "proxy" are listed, counted, cleared or deleted.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/monitor_links.h"
#include "api/saved_files.h"
#include "api/traffic_compare_dto.h"
#include "api/traffic_detail_dto.h"
#include "api/traffic_endpoints_dto.h"
#include "api/traffic_list_dto.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/traffic/filter.h"
#include "l10n/error.h"

namespace dravo::api {

class FileSaver;
class Methods;
class Sessions;

// "api.traffic-service.error.empty-body"
extern const l10n::Error kEmptyBody;
// The repository filter of a front-end query; the bookmark filter is checked first.
l10n::Result<traffic::Filter> ToFilter(const ExchangeQuery& query);

// Sets "monitor" of each row from the links: one link per host, method and template, the one in
// the worst state winning.
void WithMonitorLinks(std::vector<EndpointDTO>& rows, const std::vector<MonitorLink>& links);

// The file base of an endpoint template: its segments without braces joined by "-", "root" for
// "/".
std::string EndpointFileBase(std::string_view endpoint_template);
// "{name}-comparison-{date}.html" with the local date and time to the minute.
std::string ComparisonReportName(std::string_view endpoint_template, base::Time now);

class TrafficService {
 public:
  struct Deps {
    const Sessions* sessions = nullptr;
    FileSaver* saver = nullptr;        // null without a window
    MonitorLinks* monitors = nullptr;  // null without monitoring
    std::function<base::Time()> now;   // the system clock when empty
  };

  explicit TrafficService(Deps deps);

  static constexpr std::string_view kServiceName = "TrafficService";
  // Registers every method under the service's name.
  void Bind(Methods& methods);

  l10n::Result<std::string> ServiceName(const base::Context& ctx) const;
  l10n::Result<ExchangePage> List(const base::Context& ctx, const ExchangeQuery& query) const;
  l10n::Result<std::int64_t> BoundaryForLatest(const base::Context& ctx, int count) const;
  l10n::Result<std::vector<EndpointDTO>> Endpoints(const base::Context& ctx,
                                                   const ExchangeQuery& query) const;
  l10n::Result<ExchangeDetailDTO> Get(const base::Context& ctx, const std::string& id) const;
  l10n::Result<std::vector<ExchangeMessageDTO>> Messages(const base::Context& ctx,
                                                         const std::string& id,
                                                         std::int64_t after_sequence,
                                                         int limit) const;
  l10n::Result<std::optional<SavedFile>> SaveBody(const base::Context& ctx, const std::string& id,
                                                  const std::string& side) const;
  // The body as a page without a save dialog downloads it, named as the dialog would propose.
  l10n::Result<FileDownload> BodyDownload(const base::Context& ctx, const std::string& id,
                                          const std::string& side) const;
  l10n::Result<void> SetBookmark(const base::Context& ctx, const std::string& id,
                                 const std::string& color) const;
  l10n::Result<void> SetBookmarkMany(const base::Context& ctx, const std::vector<std::string>& ids,
                                     const std::string& color) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> DeleteMany(const base::Context& ctx,
                                const std::vector<std::string>& ids) const;
  l10n::Result<void> Clear(const base::Context& ctx) const;
  l10n::Result<std::optional<TrafficStorageDTO>> Storage(const base::Context& ctx) const;
  l10n::Result<std::int64_t> Count(const base::Context& ctx) const;
  l10n::Result<ExchangeCompareDTO> Compare(const base::Context& ctx, const std::string& a,
                                           const std::string& b) const;
  l10n::Result<std::optional<SavedFile>> ExportComparison(const base::Context& ctx,
                                                          const std::string& a,
                                                          const std::string& b, bool types_only,
                                                          bool types_report) const;
  // The report ExportComparison saves, for a page without a save dialog.
  l10n::Result<FileDownload> ComparisonDownload(const base::Context& ctx, const std::string& a,
                                                const std::string& b, bool types_only,
                                                bool types_report) const;
  l10n::Result<std::optional<ExchangeSummaryDTO>> Previous(const base::Context& ctx,
                                                           const std::string& id) const;
  l10n::Result<std::optional<ExchangeCompareDTO>> CompareWithPrevious(const base::Context& ctx,
                                                                      const std::string& id) const;

 private:
  Deps deps_;
};

}  // namespace dravo::api
