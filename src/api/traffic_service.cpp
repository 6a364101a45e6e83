#include "api/traffic_service.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>

#include "api/file_names.h"
#include "api/host_compare_dto.h"
#include "api/methods.h"
#include "api/monitor_links.h"
#include "api/sessions.h"
#include "api/shell.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "domain/traffic/path_template.h"
#include "l10n/lang.h"
#include "platform/storage/vault/environments.h"

namespace dravo::api {

const l10n::Error kEmptyBody = l10n::Error::Sentinel("api.traffic-service.error.empty-body");

namespace {

using Shared = std::shared_ptr<app::Session>;

// The session, or nothing (and no error) when no workspace is open.
l10n::Result<Shared> SessionOrNone(const Sessions& sessions) {
  auto session = sessions.Session();
  if (!session && session.error().Is(app::kNoWorkspace)) return Shared();
  return session;
}

std::vector<traffic::ID> IDs(const std::vector<std::string>& ids) {
  std::vector<traffic::ID> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

int Rank(std::string_view status) {
  static constexpr std::string_view kOrder[] = {"down",    "pending", "degraded",
                                                "unknown", "up",      "paused"};
  for (int i = 0; i < 6; ++i) {
    if (kOrder[i] == status) return i;
  }
  return 6;
}

// At most `count` characters of `text`, or its first 59, "_" and its last 60.
std::string ShortenName(std::string text) {
  const std::size_t count = base::utf8::Count(text);
  if (count <= 120) return text;
  std::string_view head = base::utf8::Prefix(text, 59);
  // The last 60 characters begin after the first count - 60.
  std::string_view before_tail = base::utf8::Prefix(text, count - 60);
  return std::string(head) + "_" + text.substr(before_tail.size());
}

bool FileNameChar(char32_t rune) {
  return base::utf8::IsLetter(rune) || base::utf8::IsDigit(rune) || rune == '.' || rune == '_' ||
         rune == '-';
}

// Collects what is written, for a page that saves the file itself.
class StringWriter : public FileWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  l10n::Result<void> Write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

// A recorded body ready to be copied out, with the file name the save dialog proposes.
struct BodyToCopy {
  Shared session;
  app::BodySource source;
  std::string file_name;
  std::string media_type;
};

l10n::Result<BodyToCopy> FindBody(const Sessions& sessions, const base::Context& ctx,
                                  const std::string& id, const std::string& side) {
  auto session = sessions.Session();
  if (!session) return std::unexpected(session.error());
  auto found = (*session)->Core().Exchanges()->Get(ctx, traffic::ID(id));
  if (!found) return std::unexpected(found.error());
  const traffic::Detail& detail = *found;
  auto source = app::BodyOf(side, detail);
  if (!source) return std::unexpected(source.error());
  std::int64_t size = detail.response_size;
  std::string media_type = detail.response_media_type;
  traffic::Kind kind = detail.response_kind;
  if (side == "request") {
    size = detail.request_size;
    media_type = detail.request_media_type;
    kind = detail.request_kind;
  } else if (side == "upstream") {
    size = detail.upstream ? detail.upstream->size : 0;
    media_type = detail.upstream ? detail.upstream->media_type : "";
    kind = detail.upstream ? detail.upstream->kind : traffic::Kind();
  }
  if (size == 0) return std::unexpected(kEmptyBody);
  std::string name = SuggestFileName(detail.path, media_type, kind.String());
  return BodyToCopy{.session = std::move(*session),
                    .source = std::move(*source),
                    .file_name = std::move(name),
                    .media_type = std::move(media_type)};
}

// Copies the decoded body into `file`; the count of bytes written.
l10n::Result<std::int64_t> CopyBody(const base::Context& ctx, const app::MonitoringSession& core,
                                    const app::BodySource& source, FileWriter& file) {
  auto body = core.OpenBody(source);
  if (!body) return std::unexpected(body.error());
  app::ContextReader reader(ctx, **body);
  std::string buffer(64 * 1024, '\0');
  std::int64_t written = 0;
  l10n::Result<void> result;
  for (;;) {
    auto r = reader.Read(buffer);
    if (r.size > 0) {
      if (auto put = file.Write(std::string_view(buffer.data(), r.size)); !put) {
        result = put;
        break;
      }
      written += static_cast<std::int64_t>(r.size);
    }
    if (r.error) {
      // A capture cut short ends inside the compressed stream: what decoded so far is the
      // body, saved as truncated.
      if (source.truncated && r.error->Message() == "unexpected EOF") break;
      result = std::unexpected(l10n::Error::Wrap(*r.error, "core.exchange-bodies.error.read"));
      break;
    }
    if (r.end) break;
  }
  auto closed = body.value()->Finish();
  if (result && !closed) result = closed;
  if (!result) return std::unexpected(result.error());
  return written;
}

// The comparison report of two exchanges and the file name the save dialog proposes for it.
struct ComparisonPageFile {
  std::string file_name;
  std::string html;
};

l10n::Result<ComparisonPageFile> ComparisonPage(const Sessions& sessions, const base::Context& ctx,
                                                base::Time now, const std::string& a,
                                                const std::string& b, bool types_only,
                                                bool types_report) {
  auto session = sessions.Session();
  if (!session) return std::unexpected(session.error());
  auto page = (*session)->Traffic().ComparisonReport(
      ctx, traffic::ID(a), traffic::ID(b), !types_only, types_report, now,
      vault::EnvironmentSecrets(ctx, (*session)->EnvironmentStore()));
  if (!page) return std::unexpected(page.error());
  return ComparisonPageFile{.file_name = ComparisonReportName(page->endpoint_template, now),
                            .html = std::move(page->html)};
}

}  // namespace

l10n::Result<traffic::Filter> ToFilter(const ExchangeQuery& query) {
  auto bookmarks = traffic::ParseBookmarkFilter(query.bookmarks);
  if (!bookmarks) return std::unexpected(bookmarks.error());
  auto marks = traffic::ParseMarkFilter(query.marks, query.hidden_marks);
  if (!marks) return std::unexpected(marks.error());
  traffic::Filter filter;
  filter.origin = traffic::kOriginProxy;
  filter.search = query.search;
  filter.methods = query.methods;
  for (const auto& c : query.status_classes) filter.status_classes.emplace_back(c);
  filter.host = query.host;
  filter.path = query.path;
  filter.path_template = query.path_template;
  filter.path_exact = query.path_exact;
  filter.marks = std::move(*marks);
  filter.bookmarks = std::move(*bookmarks);
  filter.after_sequence = query.after_sequence;
  filter.through_sequence = query.through_sequence;
  filter.before_sequence = query.before_sequence;
  filter.limit = query.limit;
  return filter;
}

void WithMonitorLinks(std::vector<EndpointDTO>& rows, const std::vector<MonitorLink>& links) {
  std::map<std::tuple<std::string, std::string, std::string>, const MonitorLink*> by_key;
  for (const auto& link : links) {
    if (link.host.empty()) continue;
    auto [it, added] = by_key.try_emplace({link.host, link.method, link.path_template}, &link);
    if (!added && Rank(link.status) < Rank(it->second->status)) it->second = &link;
  }
  for (auto& row : rows) {
    std::string tmpl =
        row.endpoint_template.empty() ? traffic::EndpointTemplate(row.path) : row.endpoint_template;
    auto it = by_key.find(
        {base::utf8::ToLower(row.host), base::utf8::ToUpper(row.method), std::move(tmpl)});
    if (it != by_key.end()) row.monitor = EndpointMonitorDTO{it->second->id, it->second->status};
  }
}

std::string EndpointFileBase(std::string_view endpoint_template) {
  std::string joined;
  std::size_t start = 0;
  while (start <= endpoint_template.size()) {
    std::size_t slash = endpoint_template.find('/', start);
    if (slash == std::string_view::npos) slash = endpoint_template.size();
    std::string segment;
    for (char c : endpoint_template.substr(start, slash - start)) {
      if (c != '{' && c != '}') segment += c;
    }
    if (!segment.empty()) {
      if (!joined.empty()) joined += '-';
      joined += segment;
    }
    start = slash + 1;
  }
  if (joined.empty()) return "root";
  std::string out;
  for (std::size_t i = 0; i < joined.size();) {
    std::size_t size = 0;
    const char32_t rune = base::utf8::Decode(joined, i, size);
    if (FileNameChar(rune) && rune != base::utf8::kReplacement) {
      out.append(joined, i, size);
    } else {
      out += '-';
    }
    i += size;
  }
  return out;
}

std::string ComparisonReportName(std::string_view endpoint_template, base::Time now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(now));
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::string date =
      fmt::format("{:04d}-{:02d}-{:02d}-{:02d}-{:02d}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
  return l10n::T("api.traffic-service.comparison-file-name",
                 {{"name", ShortenName(EndpointFileBase(endpoint_template))}, {"date", date}});
}

TrafficService::TrafficService(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.now) deps_.now = base::Now;
}

l10n::Result<std::string> TrafficService::ServiceName(const base::Context&) const {
  return std::string(kServiceName);
}

l10n::Result<ExchangePage> TrafficService::List(const base::Context& ctx,
                                                const ExchangeQuery& query) const {
  auto filter = ToFilter(query);
  if (!filter) return std::unexpected(filter.error());
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return ExchangePage{};
  const auto& store = (*session)->Core().Exchanges();
  auto rows = store->List(ctx, *filter);
  if (!rows) return std::unexpected(rows.error());
  auto total = store->Total(ctx, *filter);
  if (!total) return std::unexpected(total.error());
  return ExchangePage{.items = ToSummaryDTOs(*rows), .total = *total};
}

l10n::Result<std::int64_t> TrafficService::BoundaryForLatest(const base::Context& ctx,
                                                             int count) const {
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return 0;
  return (*session)->Core().Exchanges()->Boundary(ctx, traffic::kOriginProxy, std::max(count, 0));
}

l10n::Result<std::vector<EndpointDTO>> TrafficService::Endpoints(const base::Context& ctx,
                                                                 const ExchangeQuery& query) const {
  auto filter = ToFilter(query);
  if (!filter) return std::unexpected(filter.error());
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::vector<EndpointDTO>{};
  auto endpoints = (*session)->Core().Exchanges()->Endpoints(ctx, *filter);
  if (!endpoints) return std::unexpected(endpoints.error());
  auto rows = ToEndpointDTOs(*endpoints);
  if (deps_.monitors) {
    auto links = deps_.monitors->Links(ctx);
    if (links) {
      WithMonitorLinks(rows, *links);
    } else if (!links.error().Is(app::kNoWorkspace)) {
      return std::unexpected(links.error());
    }
  }
  if (auto* contracts = (*session)->Contracts().Store()) {
    auto tallies = contracts->Tallies(ctx);
    if (!tallies) return std::unexpected(tallies.error());
    WithChangeTallies(rows, *tallies);
    auto marks = (*session)->Contracts().Hosts().Marks(ctx);
    if (!marks) return std::unexpected(marks.error());
    WithHostDiffs(rows, *marks);
  }
  return rows;
}

l10n::Result<ExchangeDetailDTO> TrafficService::Get(const base::Context& ctx,
                                                    const std::string& id) const {
  auto session = deps_.sessions->Session();
  if (!session) return std::unexpected(session.error());
  auto detail = (*session)->Core().Exchanges()->Get(ctx, traffic::ID(id));
  if (!detail) return std::unexpected(detail.error());
  return ToDetailDTOWithBodies(ctx, session->get(), *detail);
}

l10n::Result<std::vector<ExchangeMessageDTO>> TrafficService::Messages(const base::Context& ctx,
                                                                       const std::string& id,
                                                                       std::int64_t after_sequence,
                                                                       int limit) const {
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::vector<ExchangeMessageDTO>{};
  auto messages =
      (*session)->Core().Exchanges()->Messages(ctx, traffic::ID(id), after_sequence, limit);
  if (!messages) return std::unexpected(messages.error());
  return ToMessageDTOs(*messages);
}

l10n::Result<std::optional<SavedFile>> TrafficService::SaveBody(const base::Context& ctx,
                                                                const std::string& id,
                                                                const std::string& side) const {
  auto body = FindBody(*deps_.sessions, ctx, id, side);
  if (!body) return std::unexpected(body.error());
  if (!deps_.saver) return std::unexpected(kSaverUnavailable);

  const std::string title = l10n::T(side == "request" ? "api.traffic-service.save-request-body"
                                                      : "api.traffic-service.save-response-body");
  std::int64_t written = 0;
  auto copy = [&](FileWriter& file) -> l10n::Result<void> {
    auto copied = CopyBody(ctx, body->session->Core(), body->source, file);
    if (!copied) return std::unexpected(copied.error());
    written = *copied;
    return {};
  };
  auto path = deps_.saver->Save(title, body->file_name, copy);
  if (!path) {
    if (path.error().Is(kSaveCanceled)) return std::nullopt;
    return std::unexpected(path.error());
  }
  return SavedFile{.path = *path, .bytes = written, .truncated = body->source.truncated};
}

l10n::Result<FileDownload> TrafficService::BodyDownload(const base::Context& ctx,
                                                        const std::string& id,
                                                        const std::string& side) const {
  auto body = FindBody(*deps_.sessions, ctx, id, side);
  if (!body) return std::unexpected(body.error());
  std::string bytes;
  StringWriter into(bytes);
  if (auto copied = CopyBody(ctx, body->session->Core(), body->source, into); !copied) {
    return std::unexpected(copied.error());
  }
  return FileDownload{.file_name = body->file_name,
                      .media_type = body->media_type,
                      .base64 = base::Base64Encode(bytes),
                      .truncated = body->source.truncated};
}

l10n::Result<void> TrafficService::SetBookmark(const base::Context& ctx, const std::string& id,
                                               const std::string& color) const {
  return SetBookmarkMany(ctx, {id}, color);
}

l10n::Result<void> TrafficService::SetBookmarkMany(const base::Context& ctx,
                                                   const std::vector<std::string>& ids,
                                                   const std::string& color) const {
  auto bookmark = traffic::ParseBookmark(color);
  if (!bookmark) return std::unexpected(bookmark.error());
  auto session = deps_.sessions->Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Traffic().BookmarkExchanges(ctx, IDs(ids), *bookmark);
}

l10n::Result<void> TrafficService::Delete(const base::Context& ctx, const std::string& id) const {
  return DeleteMany(ctx, {id});
}

l10n::Result<void> TrafficService::DeleteMany(const base::Context& ctx,
                                              const std::vector<std::string>& ids) const {
  auto session = deps_.sessions->Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Traffic().DeleteExchanges(ctx, IDs(ids), traffic::kOriginProxy);
}

l10n::Result<void> TrafficService::Clear(const base::Context& ctx) const {
  auto session = deps_.sessions->Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Traffic().ClearTraffic(ctx, traffic::kOriginProxy);
}

l10n::Result<std::optional<TrafficStorageDTO>> TrafficService::Storage(
    const base::Context& ctx) const {
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::nullopt;
  auto figures = (*session)->Traffic().Storage(ctx);
  if (!figures) return std::unexpected(figures.error());
  const auto& store = (*session)->Core().Exchanges();
  auto proxy = store->Count(ctx, traffic::kOriginProxy);
  if (!proxy) return std::unexpected(proxy.error());
  auto client = store->Count(ctx, traffic::kOriginClient);
  if (!client) return std::unexpected(client.error());
  auto bookmarks = store->Bookmarks(ctx, traffic::kOriginProxy);
  if (!bookmarks) return std::unexpected(bookmarks.error());
  return TrafficStorageDTO{.database_bytes = figures->database_bytes,
                           .bodies_bytes = figures->bodies_bytes,
                           .proxy_exchanges = *proxy,
                           .proxy_bookmarks = bookmarks->count,
                           .client_exchanges = *client,
                           .bookmark_bytes = figures->bookmark_bytes};
}

l10n::Result<std::int64_t> TrafficService::Count(const base::Context& ctx) const {
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return 0;
  return (*session)->Core().Exchanges()->Count(ctx, traffic::kOriginProxy);
}

l10n::Result<ExchangeCompareDTO> TrafficService::Compare(const base::Context& ctx,
                                                         const std::string& a,
                                                         const std::string& b) const {
  auto session = deps_.sessions->Session();
  if (!session) return std::unexpected(session.error());
  auto compared = (*session)->Traffic().CompareExchanges(ctx, traffic::ID(a), traffic::ID(b), true);
  if (!compared) return std::unexpected(compared.error());
  return ToCompareDTO(*compared);
}

l10n::Result<std::optional<SavedFile>> TrafficService::ExportComparison(const base::Context& ctx,
                                                                        const std::string& a,
                                                                        const std::string& b,
                                                                        bool types_only,
                                                                        bool types_report) const {
  auto page = ComparisonPage(*deps_.sessions, ctx, deps_.now(), a, b, types_only, types_report);
  if (!page) return std::unexpected(page.error());
  return SaveHTMLReport(deps_.saver, l10n::T("api.traffic-service.save-comparison"),
                        page->file_name, page->html);
}

l10n::Result<FileDownload> TrafficService::ComparisonDownload(const base::Context& ctx,
                                                              const std::string& a,
                                                              const std::string& b, bool types_only,
                                                              bool types_report) const {
  auto page = ComparisonPage(*deps_.sessions, ctx, deps_.now(), a, b, types_only, types_report);
  if (!page) return std::unexpected(page.error());
  return FileDownload{.file_name = page->file_name,
                      .media_type = "text/html",
                      .base64 = base::Base64Encode(page->html)};
}

l10n::Result<std::optional<ExchangeSummaryDTO>> TrafficService::Previous(
    const base::Context& ctx, const std::string& id) const {
  auto session = SessionOrNone(*deps_.sessions);
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::nullopt;
  auto previous = (*session)->Traffic().PreviousExchange(ctx, traffic::ID(id));
  if (!previous) return std::unexpected(previous.error());
  if (!*previous) return std::nullopt;
  return ToSummaryDTO(**previous);
}

l10n::Result<std::optional<ExchangeCompareDTO>> TrafficService::CompareWithPrevious(
    const base::Context& ctx, const std::string& id) const {
  auto session = deps_.sessions->Session();
  if (!session) return std::unexpected(session.error());
  auto previous = (*session)->Traffic().PreviousExchange(ctx, traffic::ID(id));
  if (!previous) return std::unexpected(previous.error());
  if (!*previous) return std::nullopt;
  auto compared =
      (*session)->Traffic().CompareExchanges(ctx, (*previous)->id, traffic::ID(id), false);
  if (!compared) return std::unexpected(compared.error());
  return ToCompareDTO(*compared);
}

void TrafficService::Bind(Methods& methods) {
  const std::string service(kServiceName);
  methods.Bind(service, "ServiceName",
               [this](const base::Context& ctx) { return ServiceName(ctx); });
  methods.Bind(service, "List",
               [this](const base::Context& ctx, ExchangeQuery query) { return List(ctx, query); });
  methods.Bind(service, "BoundaryForLatest", [this](const base::Context& ctx, int count) {
    return BoundaryForLatest(ctx, count);
  });
  methods.Bind(service, "Endpoints", [this](const base::Context& ctx, ExchangeQuery query) {
    return Endpoints(ctx, query);
  });
  methods.Bind(service, "Get",
               [this](const base::Context& ctx, std::string id) { return Get(ctx, id); });
  methods.Bind(service, "Messages",
               [this](const base::Context& ctx, std::string id, std::int64_t after, int limit) {
                 return Messages(ctx, id, after, limit);
               });
  methods.Bind(service, "SaveBody",
               [this](const base::Context& ctx, std::string id, std::string side) {
                 return SaveBody(ctx, id, side);
               });
  methods.Bind(service, "SetBookmark",
               [this](const base::Context& ctx, std::string id, std::string color) {
                 return SetBookmark(ctx, id, color);
               });
  methods.Bind(service, "SetBookmarkMany",
               [this](const base::Context& ctx, std::vector<std::string> ids, std::string color) {
                 return SetBookmarkMany(ctx, ids, color);
               });
  methods.Bind(service, "Delete",
               [this](const base::Context& ctx, std::string id) { return Delete(ctx, id); });
  methods.Bind(service, "DeleteMany",
               [this](const base::Context& ctx, std::vector<std::string> ids) {
                 return DeleteMany(ctx, ids);
               });
  methods.Bind(service, "Clear", [this](const base::Context& ctx) { return Clear(ctx); });
  methods.Bind(service, "Storage", [this](const base::Context& ctx) { return Storage(ctx); });
  methods.Bind(service, "Count", [this](const base::Context& ctx) { return Count(ctx); });
  methods.Bind(service, "Compare", [this](const base::Context& ctx, std::string a, std::string b) {
    return Compare(ctx, a, b);
  });
  methods.Bind(service, "BodyDownload",
               [this](const base::Context& ctx, std::string id, std::string side) {
                 return BodyDownload(ctx, id, side);
               });
  methods.Bind(service, "ComparisonDownload",
               [this](const base::Context& ctx, std::string a, std::string b, bool types_only,
                      bool types_report) {
                 return ComparisonDownload(ctx, a, b, types_only, types_report);
               });
  methods.Bind(
      service, "ExportComparison",
      [this](const base::Context& ctx, std::string a, std::string b, bool types_only,
             bool types_report) { return ExportComparison(ctx, a, b, types_only, types_report); });
  methods.Bind(service, "Previous",
               [this](const base::Context& ctx, std::string id) { return Previous(ctx, id); });
  methods.Bind(service, "CompareWithPrevious", [this](const base::Context& ctx, std::string id) {
    return CompareWithPrevious(ctx, id);
  });
}

}  // namespace dravo::api
