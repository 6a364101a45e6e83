#include "platform/storage/sqlite/exchange_query.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/json.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/filters.h"
#include "platform/storage/sqlite/search.h"
#include "platform/storage/sqlite/stored_phrase.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kGetExchangeList = "platform.sqlite.error.get-exchange-list";
constexpr std::string_view kIterateExchanges = "platform.sqlite.error.iterate-exchanges";
constexpr std::string_view kReadEmbeddedJSON = "platform.sqlite.error.read-embedded-json";
constexpr std::string_view kReadContractMark = "platform.sqlite.error.read-contract-mark";
constexpr std::string_view kParseTime = "platform.sqlite.error.parse-time-exchange";
constexpr std::string_view kSelectBodyFiles = "platform.sqlite.error.select-body-files";
constexpr std::string_view kReadBodyFile = "platform.sqlite.error.read-body-file";
constexpr std::string_view kIterateBodyFiles = "platform.sqlite.error.iterate-body-files";

constexpr int kDefaultLimit = 200;
constexpr int kMaxLimit = 1000;

// The stored path before its query, with one leading "/" and no trailing one: /a/b/ and a/b
// both give /a/b, and the root path gives ''.
constexpr std::string_view kNormalisedPath =
    "rtrim('/' || ltrim(CASE WHEN instr(path, '?') > 0 THEN substr(path, 1, instr(path, '?') - 1) "
    "ELSE path END, '/'), '/')";

std::string TrimRight(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return std::string(s);
}

std::string Trim(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return TrimRight(s, c);
}

void PathCondition(const traffic::Filter& f, Conditions& out) {
  std::string p = TrimRight(f.path, '/');
  if (!p.empty() && p.front() != '/') p.insert(p.begin(), '/');
  if (f.path_exact) {
    out.terms.push_back(fmt::format("{} = ?", kNormalisedPath));
    out.args.emplace_back(p);
    return;
  }
  if (p.empty()) return;
  // The path itself and every path below it, by whole segments.
  out.terms.push_back(fmt::format("({0} = ? OR {0} LIKE ? ESCAPE '\\')", kNormalisedPath));
  out.args.emplace_back(p);
  out.args.emplace_back(EscapeLike(p) + "/%");
}

void TemplateCondition(const traffic::Filter& f, Conditions& out) {
  std::string t = "/" + Trim(f.path_template, '/');
  std::string p = t == "/" ? std::string() : t;
  // Rows saved before templates existed have none yet; their path stands in.
  if (f.path_exact) {
    // The same rows as "template = T or (no template and path = P)", written so that the
    // (host, path_template) index finds them instead of a scan of every row of the host.
    out.terms.push_back(
        fmt::format("path_template IN (?, '') AND (path_template = ? OR {} = ?)", kNormalisedPath));
    out.args.emplace_back(t);
    out.args.emplace_back(t);
    out.args.emplace_back(p);
    return;
  }
  if (t == "/") return;
  // [T + "/", T + "0") holds exactly the templates below T ("0" follows "/"), as a range the
  // (host, path_template) index can serve.
  out.terms.push_back(fmt::format(
      "(path_template = ? OR (path_template >= ? AND path_template < ?) OR (path_template = '' "
      "AND ({0} = ? OR {0} LIKE ? ESCAPE '\\')))",
      kNormalisedPath));
  out.args.emplace_back(t);
  out.args.emplace_back(t + "/");
  out.args.emplace_back(t + "0");
  out.args.emplace_back(p);
  out.args.emplace_back(EscapeLike(p) + "/%");
}

template <class T>
std::vector<std::string> Texts(const std::vector<T>& terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const auto& term : terms) out.push_back(term.String());
  return out;
}

l10n::Error ParseTimeError(const std::string& id, std::string_view text) {
  return l10n::Error::Wrap(
      l10n::Error::Plain(fmt::format("parsing time {} as RFC 3339", base::Quote(text))),
      std::string(kParseTime), {{"exchange", id}});
}

const char* TypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kReal:
      return "REAL";
    case ColumnType::kText:
      return "TEXT";
    case ColumnType::kBlob:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

void BindValues(Statement& statement, const std::vector<SqlValue>& values, int first) {
  int index = first;
  for (const auto& value : values) {
    std::visit([&](const auto& v) { statement.Bind(index, v); }, value);
    ++index;
  }
}

std::string Placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::string Conditions::Where() const {
  if (terms.empty()) return {};
  std::string out = " WHERE ";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += " AND ";
    out += terms[i];
  }
  return out;
}

Conditions BuildConditions(const traffic::Filter& f, SearchPlan plan) {
  Conditions out;
  if (!f.origin.empty()) {
    out.terms.emplace_back("origin = ?");
    out.args.emplace_back(f.origin.String());
  }
  if (!f.search.empty()) {
    std::string like = "%" + base::utf8::ToLower(f.search) + "%";
    std::string match = MatchQuery(f.search);
    if (plan == SearchPlan::kScan) {
      out.terms.emplace_back(
          match.empty() ? "(lower(host) LIKE ? OR lower(path) LIKE ?)"
                        : "(lower(host) LIKE ? OR lower(path) LIKE ? OR sequence IN (SELECT rowid "
                          "FROM exchange_search WHERE exchange_search MATCH ?))");
    } else {
      // Parts of the host and path through their trigram index (LIKE there folds ASCII letters
      // only, as lower() does here), words through the full-text one.
      out.terms.emplace_back(
          match.empty() ? "sequence IN (SELECT rowid FROM exchange_places WHERE host LIKE ? "
                          "UNION ALL SELECT rowid FROM exchange_places WHERE path LIKE ?)"
                        : "sequence IN (SELECT rowid FROM exchange_places WHERE host LIKE ? "
                          "UNION ALL SELECT rowid FROM exchange_places WHERE path LIKE ? UNION "
                          "ALL SELECT rowid FROM exchange_search WHERE exchange_search MATCH ?)");
    }
    out.args.emplace_back(like);
    out.args.emplace_back(like);
    if (!match.empty()) out.args.emplace_back(std::move(match));
  }
  if (!f.methods.empty()) {
    out.terms.push_back("method IN (" + Placeholders(f.methods.size()) + ")");
    for (const auto& method : f.methods) out.args.emplace_back(base::utf8::ToUpper(method));
  }
  if (!f.status_classes.empty()) {
    out.terms.push_back("status_class IN (" + Placeholders(f.status_classes.size()) + ")");
    for (const auto& c : f.status_classes) out.args.emplace_back(c.String());
  }
  if (!f.host.empty()) {
    out.terms.emplace_back("host = ?");
    out.args.emplace_back(f.host);
  }
  if (!f.path_template.empty()) {
    TemplateCondition(f, out);
  } else {
    PathCondition(f, out);
  }
  if (f.status_code != 0) {
    out.terms.emplace_back("status_code = ?");
    out.args.emplace_back(std::int64_t{f.status_code});
  }
  if (f.server_only) {
    out.terms.emplace_back(
        "state = 'completed' AND mock_id = '' AND chaos_rule_id = '' AND intervention = ''");
  }
  for (auto& term : MarkConditionsOf(Texts(f.marks.only), Texts(f.marks.hide))) {
    out.terms.push_back(std::move(term));
  }
  if (!f.chain_run.empty()) {
    out.terms.emplace_back("chain_run_id = ?");
    out.args.emplace_back(f.chain_run);
  }
  auto bookmark = BookmarkCondition(f.bookmarks.any, Texts(f.bookmarks.colors));
  if (!bookmark.sql.empty()) {
    out.terms.push_back(std::move(bookmark.sql));
    for (auto& colour : bookmark.args) out.args.emplace_back(std::move(colour));
  }
  if (f.after_sequence > 0) {
    out.terms.emplace_back("sequence > ?");
    out.args.emplace_back(f.after_sequence);
  }
  if (f.through_sequence > 0) {
    out.terms.emplace_back("sequence <= ?");
    out.args.emplace_back(f.through_sequence);
  }
  if (f.before_sequence > 0) {
    out.terms.emplace_back("sequence < ?");
    out.args.emplace_back(f.before_sequence);
  }
  return out;
}

int ListLimit(const traffic::Filter& filter) {
  return filter.limit >= 1 && filter.limit <= kMaxLimit ? filter.limit : kDefaultLimit;
}

ListQuery BuildRecentListQuery(const traffic::Filter& filter, std::int64_t window) {
  auto conditions = BuildConditions(filter, SearchPlan::kScan);
  // The page's upper bound: below the paging cursor, through the last sequence asked for, and
  // never past the newest row.
  std::int64_t upper = std::numeric_limits<std::int64_t>::max();
  if (filter.before_sequence > 0) upper = filter.before_sequence;
  if (filter.through_sequence > 0) upper = std::min(upper, filter.through_sequence + 1);
  conditions.terms.emplace_back(
      "sequence >= min(?, (SELECT ifnull(max(sequence), 0) + 1 FROM exchanges)) - ?");
  conditions.args.emplace_back(upper);
  conditions.args.emplace_back(window);
  ListQuery out;
  out.sql = fmt::format("SELECT {} FROM exchanges{} ORDER BY sequence DESC LIMIT ?",
                        kSummaryColumns, conditions.Where());
  out.args = std::move(conditions.args);
  out.args.emplace_back(std::int64_t{ListLimit(filter)});
  return out;
}

ListQuery BuildListQuery(const traffic::Filter& filter) {
  auto conditions = BuildConditions(filter);
  int limit = ListLimit(filter);
  ListQuery out;
  out.sql = fmt::format("SELECT {} FROM exchanges{} ORDER BY sequence DESC LIMIT ?",
                        kSummaryColumns, conditions.Where());
  out.args = std::move(conditions.args);
  out.args.emplace_back(std::int64_t{limit});
  return out;
}

ListQuery BuildEndpointsQuery(const traffic::Filter& filter) {
  auto conditions = BuildConditions(filter);
  ListQuery out;
  // With exactly one max() aggregate the bare columns come from the row holding the maximum:
  // the path and the start time of the group's latest exchange.
  out.sql = fmt::format(
      "SELECT host, CASE WHEN path_template <> '' THEN path_template ELSE '/' || ltrim({0}, '/') "
      "END AS endpoint_template, method, CASE WHEN instr(path, '?') > 0 THEN substr(path, 1, "
      "instr(path, '?') - 1) ELSE path END AS endpoint_path, count(*) AS total, sum(CASE WHEN "
      "status_class IN ('client-error', 'server-error', 'failed') THEN 1 ELSE 0 END) AS failures, "
      "max({1}) AS last_key, started_at FROM exchanges{2} GROUP BY host, endpoint_template, method "
      "ORDER BY total DESC, host ASC, endpoint_template ASC LIMIT 5000",
      kNormalisedPath, TimeKeySQL("started_at"), conditions.Where());
  out.args = std::move(conditions.args);
  return out;
}

// ---- Reading rows --------------------------------------------------------------------------

void RowReader::Fail(int column, std::string_view what) {
  if (error_) return;
  error_ = l10n::Error::Plain(fmt::format("column {}: cannot convert {} to {}", column,
                                          TypeName(statement_.Type(column)), what));
}

std::int64_t RowReader::Int(int column) {
  switch (statement_.Type(column)) {
    case ColumnType::kInteger:
      return statement_.Int(column);
    case ColumnType::kReal: {
      double v = statement_.Real(column);
      if (std::trunc(v) == v && std::abs(v) < 9.2e18) return static_cast<std::int64_t>(v);
      break;
    }
    case ColumnType::kText:
    case ColumnType::kBlob: {
      std::string text = statement_.Text(column);
      std::int64_t v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return v;
      break;
    }
    default:
      break;
  }
  Fail(column, "an integer");
  return 0;
}

double RowReader::Real(int column) {
  switch (statement_.Type(column)) {
    case ColumnType::kInteger:
    case ColumnType::kReal:
      return statement_.Real(column);
    case ColumnType::kText: {
      std::string text = statement_.Text(column);
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      if (!text.empty() && end == text.c_str() + text.size()) return v;
      break;
    }
    default:
      break;
  }
  Fail(column, "a real number");
  return 0;
}

std::string RowReader::Text(int column) {
  if (statement_.Type(column) == ColumnType::kNull) {
    Fail(column, "a text");
    return {};
  }
  return statement_.Text(column);
}

std::optional<std::string> RowReader::NullableText(int column) {
  if (statement_.Type(column) == ColumnType::kNull) return std::nullopt;
  return statement_.Text(column);
}

std::string RowReader::Bytes(int column) {
  if (statement_.Type(column) == ColumnType::kNull) return {};
  return statement_.Bytes(column);
}

l10n::Result<traffic::EmbeddedJSON> DecodeEmbeddedJSON(std::int64_t count, std::string_view paths) {
  traffic::EmbeddedJSON out;
  if (count == 0) return out;
  out.total = static_cast<int>(count);
  if (auto done = base::json::Unmarshal(paths, out.paths); !done) {
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(done.error().message),
                                             std::string(kReadEmbeddedJSON)));
  }
  return out;
}

namespace {

// The first twelve columns, which the list and the detail queries both start with.
template <class Row>
void ScanHead(RowReader& r, Row& row) {
  row.id = traffic::ID(r.Text(0));
  row.sequence = r.Int(1);
  row.origin = traffic::Origin(r.Text(2));
  row.scheme = traffic::Scheme(r.Text(3));
  row.state = traffic::State(r.Text(4));
  row.client_address = r.Text(5);
  row.client_process = r.Text(6);
  row.method = r.Text(7);
  row.host = r.Text(8);
  row.path = r.Text(9);
  row.status_code = static_cast<int>(r.Int(10));
  row.status_class = traffic::StatusClass(r.Text(11));
}

}  // namespace

const std::string_view kSummaryColumns =
    "id, sequence, origin, scheme, state, client_address, client_process, method, host, path, "
    "status_code, status_class, request_body_size, request_media_kind, response_body_size, "
    "response_media_kind, failure_message, started_at, ttfb_ms, total_ms, mock_id, mock_name, "
    "set_id, set_name, intervention, stream_messages_in, stream_messages_out, stream_bytes_in, "
    "stream_bytes_out, stream_duration_ms, chaos_profile_id, chaos_profile_name, chaos_rule_id, "
    "chaos_rule_label, chaos_effects, bookmark, server_address, chain_id, chain_name, "
    "chain_run_id, chain_run, chain_step, contract_drift, contract_diff, contract_event_id, "
    "embedded_json, embedded_json_paths";

l10n::Result<traffic::Summary> ScanSummary(const Statement& s,
                                           std::optional<l10n::Error>* unreadable_mark) {
  RowReader r(s);
  traffic::Summary row;
  ScanHead(r, row);
  row.request_size = r.Int(12);
  row.request_kind = traffic::Kind(r.Text(13));
  row.response_size = r.Int(14);
  row.response_kind = traffic::Kind(r.Text(15));
  std::string failure_message = r.NullableText(16).value_or("");
  std::string started_at = r.Text(17);
  row.time_to_first_byte_ms = r.Real(18);
  row.total_ms = r.Real(19);
  row.mock = {r.Text(20), r.Text(21), r.Text(22), r.Text(23)};
  row.intervention = traffic::Intervention(r.Text(24));
  traffic::Stream stream;
  stream.messages_in = r.Int(25);
  stream.messages_out = r.Int(26);
  stream.bytes_in = r.Int(27);
  stream.bytes_out = r.Int(28);
  double stream_ms = r.Real(29);
  row.chaos.profile_id = r.Text(30);
  row.chaos.profile_name = r.Text(31);
  row.chaos.rule_id = r.Text(32);
  row.chaos.rule_label = r.Text(33);
  std::string chaos_effects = r.Text(34);
  row.bookmark = traffic::Bookmark(r.Text(35));
  row.server_address = r.Text(36);
  row.chain.chain_id = r.Text(37);
  row.chain.chain_name = r.Text(38);
  row.chain.run_id = r.Text(39);
  row.chain.run = static_cast<int>(r.Int(40));
  row.chain.step = static_cast<int>(r.Int(41));
  row.drift.count = static_cast<int>(r.Int(42));
  std::string drift_paths = r.Text(43);
  row.drift.event_id = r.Int(44);
  std::int64_t embedded = r.Int(45);
  std::string embedded_paths = r.Text(46);
  if (r.error()) return std::unexpected(*r.error());

  auto json = DecodeEmbeddedJSON(embedded, embedded_paths);
  if (!json) return std::unexpected(json.error());
  row.embedded_json = std::move(*json);
  if (row.drift.count > 0) {
    if (auto done = base::json::Unmarshal(drift_paths, row.drift.paths); !done) {
      auto error = l10n::Error::Wrap(l10n::Error::Plain(done.error().message),
                                     std::string(kReadContractMark));
      if (!unreadable_mark) return std::unexpected(error);
      row.drift = {};
      *unreadable_mark = std::move(error);
    }
  }
  auto chaos = DecodeChaos(chaos_effects);
  if (!chaos) return std::unexpected(chaos.error());
  row.chaos.seed = std::move(chaos->seed);
  row.chaos.sequence = chaos->sequence;
  row.chaos.effects = std::move(chaos->effects);
  row.MarkChaos();
  if (row.status_code == 101) {
    stream.duration = static_cast<std::int64_t>(stream_ms * 1e6);
    row.stream = stream;
  }
  row.failure_message = std::move(failure_message);
  auto started = base::ParseTime(started_at);
  if (!started) return std::unexpected(ParseTimeError(row.id.String(), started_at));
  row.started_at = *started;
  return row;
}

const std::string_view kDetailColumns =
    "SELECT id, sequence, origin, scheme, state, client_address, client_process, method, host, "
    "path, status_code, status_class, request_proto, request_headers, request_body, "
    "request_body_size, request_media_type, request_media_kind, request_truncated, "
    "response_proto, response_headers, response_body, response_body_size, response_media_type, "
    "response_media_kind, response_truncated, failure_stage, failure_message, started_at, "
    "ttfb_ms, total_ms, dns_ms, connect_ms, tls_ms, mock_id, mock_name, set_id, set_name, "
    "request_body_ref, response_body_ref, intervention, response_trailers, failure_phrase, "
    "chaos_profile_id, chaos_profile_name, chaos_rule_id, chaos_rule_label, chaos_effects, "
    "upstream_status_code, upstream_proto, upstream_headers, upstream_trailers, upstream_body, "
    "upstream_body_size, upstream_media_type, upstream_media_kind, upstream_truncated, "
    "upstream_body_ref, bookmark, server_address, chain_id, chain_name, chain_run_id, chain_run, "
    "chain_step, embedded_json, embedded_json_paths";

l10n::Result<traffic::Detail> ScanDetail(const Statement& s) {
  RowReader r(s);
  traffic::Detail d;
  ScanHead(r, d);
  d.request_proto = r.Text(12);
  std::string request_headers = r.Text(13);
  d.request_body = r.Bytes(14);
  d.request_size = r.Int(15);
  d.request_media_type = r.Text(16);
  d.request_kind = traffic::Kind(r.Text(17));
  d.request_truncated = r.Flag(18);
  d.response_proto = r.Text(19);
  std::string response_headers = r.Text(20);
  d.response_body = r.Bytes(21);
  d.response_size = r.Int(22);
  d.response_media_type = r.Text(23);
  d.response_kind = traffic::Kind(r.Text(24));
  d.response_truncated = r.Flag(25);
  d.failure_stage = r.NullableText(26).value_or("");
  std::string failure_text = r.NullableText(27).value_or("");
  std::string started_at = r.Text(28);
  d.time_to_first_byte_ms = r.Real(29);
  d.total_ms = r.Real(30);
  d.phases = {r.Real(31), r.Real(32), r.Real(33)};
  d.mock = {r.Text(34), r.Text(35), r.Text(36), r.Text(37)};
  d.request_body_ref = r.Text(38);
  d.response_body_ref = r.Text(39);
  d.intervention = traffic::Intervention(r.Text(40));
  std::string response_trailers = r.Text(41);
  std::string failure_phrase = r.Text(42);
  d.chaos.profile_id = r.Text(43);
  d.chaos.profile_name = r.Text(44);
  d.chaos.rule_id = r.Text(45);
  d.chaos.rule_label = r.Text(46);
  std::string chaos_effects = r.Text(47);
  traffic::ResponseDetail upstream;
  upstream.status_code = static_cast<int>(r.Int(48));
  upstream.proto = r.Text(49);
  std::string upstream_headers = r.Text(50);
  std::string upstream_trailers = r.Text(51);
  upstream.body = r.Bytes(52);
  upstream.size = r.Int(53);
  upstream.media_type = r.Text(54);
  upstream.kind = traffic::Kind(r.Text(55));
  upstream.truncated = r.Flag(56);
  upstream.body_ref = r.Text(57);
  d.bookmark = traffic::Bookmark(r.Text(58));
  d.server_address = r.Text(59);
  d.chain.chain_id = r.Text(60);
  d.chain.chain_name = r.Text(61);
  d.chain.run_id = r.Text(62);
  d.chain.run = static_cast<int>(r.Int(63));
  d.chain.step = static_cast<int>(r.Int(64));
  std::int64_t embedded = r.Int(65);
  std::string embedded_paths = r.Text(66);
  if (r.error()) return std::unexpected(*r.error());

  auto json = DecodeEmbeddedJSON(embedded, embedded_paths);
  if (!json) return std::unexpected(json.error());
  d.embedded_json = std::move(*json);
  // No upstream status means no upstream response, whatever the other columns hold.
  if (upstream.status_code != 0) {
    auto headers = DecodeHeader(upstream_headers);
    if (!headers) return std::unexpected(headers.error());
    auto trailers = DecodeHeader(upstream_trailers);
    if (!trailers) return std::unexpected(trailers.error());
    upstream.headers = std::move(*headers);
    upstream.trailers = std::move(*trailers);
    d.upstream = std::move(upstream);
  }
  auto chaos = DecodeChaos(chaos_effects);
  if (!chaos) return std::unexpected(chaos.error());
  d.chaos.seed = std::move(chaos->seed);
  d.chaos.sequence = chaos->sequence;
  d.chaos.effects = std::move(chaos->effects);
  d.failure_message = DecodePhrase(failure_phrase, std::move(failure_text));
  auto decoded_request = DecodeHeader(request_headers);
  if (!decoded_request) return std::unexpected(decoded_request.error());
  d.request_headers = std::move(*decoded_request);
  auto decoded_response = DecodeHeader(response_headers);
  if (!decoded_response) return std::unexpected(decoded_response.error());
  d.response_headers = std::move(*decoded_response);
  auto decoded_trailers = DecodeHeader(response_trailers);
  if (!decoded_trailers) return std::unexpected(decoded_trailers.error());
  d.response_trailers = std::move(*decoded_trailers);
  auto started = base::ParseTime(started_at);
  if (!started) return std::unexpected(ParseTimeError(d.id.String(), started_at));
  d.started_at = *started;
  return d;
}

l10n::Result<std::vector<traffic::Detail>> SelectDetails(const base::Context& ctx, Database& db,
                                                         std::string_view sql,
                                                         const std::vector<SqlValue>& args,
                                                         std::size_t expected) {
  auto wrap = [](l10n::Error cause, std::string_view key) {
    return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
  };
  auto connection = db.Acquire(ctx);
  if (!connection) return wrap(connection.error(), kGetExchangeList);
  auto statement = connection->Prepare(sql);
  if (!statement) return wrap(statement.error(), kGetExchangeList);
  BindValues(*statement, args);
  std::vector<traffic::Detail> out;
  out.reserve(expected);
  for (bool first = true;; first = false) {
    auto row = statement->Step();
    if (!row) return wrap(row.error(), first ? kGetExchangeList : kIterateExchanges);
    if (!*row) break;
    auto detail = ScanDetail(*statement);
    if (!detail) return wrap(detail.error(), kGetExchangeList);
    out.push_back(std::move(*detail));
  }
  return out;
}

l10n::Result<std::vector<std::string>> CollectRefs(Connection& connection, std::string_view sql,
                                                   const std::vector<SqlValue>& args) {
  auto wrap = [](l10n::Error cause, std::string_view key) {
    return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
  };
  auto statement = connection.Prepare(sql);
  if (!statement) return wrap(statement.error(), kSelectBodyFiles);
  BindValues(*statement, args);
  std::vector<std::string> out;
  for (bool first = true;; first = false) {
    auto row = statement->Step();
    if (!row) return wrap(row.error(), first ? kSelectBodyFiles : kIterateBodyFiles);
    if (!*row) break;
    RowReader r(*statement);
    std::string ref = r.Text(0);
    if (r.error()) return wrap(*r.error(), kReadBodyFile);
    out.push_back(std::move(ref));
  }
  return out;
}

l10n::Result<std::string> IdList(const std::vector<traffic::ID>& ids) {
  auto text = base::json::Marshal(Texts(ids));
  if (!text) return std::unexpected(l10n::Error::Plain(text.error().message));
  return std::move(*text);
}

}  // namespace dravo::sqlite
