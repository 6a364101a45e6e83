#include <fmt/format.h>

#include "domain/traffic/path_template.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/exchange_document.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kMaskHistory = "platform.sqlite.error.mask-history";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

// The columns a secret may sit in; the two bodies are searched as bytes.
struct SearchedColumn {
  std::string_view name;
  bool bytes;
};
constexpr SearchedColumn kSearched[] = {
    {"path", false},
    {"request_headers", false},
    {"request_body", true},
    {"response_headers", false},
    {"response_trailers", false},
    {"response_body", true},
    {"failure_message", false},
    {"failure_phrase", false},
};

// One stored row offered to the masking function, with what was read kept for comparison.
struct MaskCandidate {
  std::int64_t sequence = 0;
  std::string path;
  std::string request_headers;
  std::string request_body;
  std::string response_headers;
  std::string response_trailers;
  std::string response_body;
  std::optional<std::string> failure_message;
  std::string failure_phrase;
  traffic::Exchange exchange;
};

// What a changed row is written with; the bodies and the document come from the exchange.
struct MaskRewrite {
  std::int64_t sequence = 0;
  std::string path;
  std::string request_headers;
  std::string response_headers;
  std::string response_trailers;
  std::optional<std::string> failure_message;
  std::string failure_phrase;
  const traffic::Exchange* exchange = nullptr;
};

// The request URL of a stored host and path ("/a%20b?x=1"): the query apart, the path
// unescaped with its stored form kept as the raw path.
traffic::URL StoredURL(const std::string& host, std::string_view path) {
  traffic::URL url;
  url.host = host;
  if (auto q = path.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(path.substr(q + 1));
    path = path.substr(0, q);
  }
  url.SetEscapedPath(path);
  return url;
}

traffic::Body StoredBody(std::string inline_bytes, std::string ref, std::string kind) {
  traffic::Body body;
  body.storage = ref.empty() ? traffic::kStorageInline : traffic::kStorageFile;
  body.inline_bytes = std::move(inline_bytes);
  body.ref = std::move(ref);
  body.media_type.kind = traffic::Kind(std::move(kind));
  return body;
}

l10n::Result<MaskCandidate> ScanMaskCandidate(const Statement& s, const traffic::Origin& origin) {
  RowReader r(s);
  MaskCandidate c;
  c.sequence = r.Int(0);
  auto& e = c.exchange;
  e.id = traffic::ID(r.Text(1));
  e.origin = origin;
  e.request.method = r.Text(2);
  std::string host = r.Text(3);
  c.path = r.Text(4);
  c.request_headers = r.Text(5);
  c.request_body = r.Bytes(6);
  std::string request_kind = r.Text(7);
  std::string request_ref = r.Text(8);
  c.response_headers = r.Text(9);
  c.response_trailers = r.Text(10);
  c.response_body = r.Bytes(11);
  std::string response_kind = r.Text(12);
  std::string response_ref = r.Text(13);
  std::optional<std::string> failure_stage = r.NullableText(14);
  c.failure_message = r.NullableText(15);
  c.failure_phrase = r.Text(16);
  if (r.error()) return Wrapped(*r.error(), kMaskHistory);

  auto request_headers = DecodeHeader(c.request_headers);
  if (!request_headers) return std::unexpected(request_headers.error());
  auto response_headers = DecodeHeader(c.response_headers);
  if (!response_headers) return std::unexpected(response_headers.error());
  auto response_trailers = DecodeHeader(c.response_trailers);
  if (!response_trailers) return std::unexpected(response_trailers.error());

  e.request.url = StoredURL(host, c.path);
  e.request.headers = std::move(*request_headers);
  e.request.body = StoredBody(c.request_body, std::move(request_ref), std::move(request_kind));
  traffic::Response response;
  response.headers = std::move(*response_headers);
  response.trailers = std::move(*response_trailers);
  response.body = StoredBody(c.response_body, std::move(response_ref), std::move(response_kind));
  e.response = std::move(response);
  if (c.failure_message) {
    e.failure = traffic::Failure{failure_stage.value_or(""),
                                 DecodePhrase(c.failure_phrase, *c.failure_message)};
  }
  return c;
}

// The stored header text when it still says what the map says, so that formatting alone never
// rewrites a row; otherwise the map's encoding.
l10n::Result<std::string> MaskedHeader(const std::string& stored, const traffic::Header& after) {
  auto encoded = EncodeHeader(after);
  if (!encoded) return std::unexpected(encoded.error());
  if (auto decoded = DecodeHeader(stored)) {
    if (auto again = EncodeHeader(*decoded); again && *again == *encoded) return stored;
  }
  return encoded;
}

// Runs the masking function on one candidate; a rewrite when anything stored would change.
l10n::Result<std::optional<MaskRewrite>> RewriteOf(MaskCandidate& c, const traffic::Masking& m) {
  auto& e = c.exchange;
  std::string path_before = e.Path();
  auto response = e.response;
  if (m.mask) m.mask(e);
  // A function that broke its contract and dropped the response leaves the stored one alone.
  if (!e.response) e.response = std::move(response);
  MaskRewrite w;
  w.sequence = c.sequence;
  w.path = c.path;
  w.failure_message = c.failure_message;
  w.failure_phrase = c.failure_phrase;
  w.exchange = &e;
  if (std::string path_after = e.Path(); path_after != path_before) w.path = std::move(path_after);

  auto request_headers = MaskedHeader(c.request_headers, e.request.headers);
  if (!request_headers) return std::unexpected(request_headers.error());
  w.request_headers = std::move(*request_headers);
  auto response_headers = MaskedHeader(c.response_headers, e.response->headers);
  if (!response_headers) return std::unexpected(response_headers.error());
  w.response_headers = std::move(*response_headers);
  auto response_trailers = MaskedHeader(c.response_trailers, e.response->trailers);
  if (!response_trailers) return std::unexpected(response_trailers.error());
  w.response_trailers = std::move(*response_trailers);
  // Failures are rewritten only where one was stored.
  if (e.failure && c.failure_message) {
    w.failure_message = e.failure->message.text();
    w.failure_phrase = EncodePhrase(e.failure->message);
  }
  bool changed = w.path != c.path || w.failure_message != c.failure_message ||
                 w.failure_phrase != c.failure_phrase || w.request_headers != c.request_headers ||
                 w.response_headers != c.response_headers ||
                 w.response_trailers != c.response_trailers ||
                 e.request.body.inline_bytes != c.request_body ||
                 e.response->body.inline_bytes != c.response_body;
  if (!changed) return std::optional<MaskRewrite>();
  return std::optional<MaskRewrite>(std::move(w));
}

Statement& BindBody(Statement& s, int index, const std::string& bytes) {
  if (bytes.empty()) return s.Bind(index, Null{});
  return s.Bind(index, Blob{bytes});
}

// Writes one rewrite; gives whether the row (and so its search row) was there to rewrite.
l10n::Result<bool> Apply(Transaction& tx, const MaskRewrite& w, const traffic::Origin& origin) {
  const auto& e = *w.exchange;
  // The search entry goes while the row still holds what was indexed, and comes back from the
  // rewritten row.
  const bool indexed = Indexed(origin);
  if (indexed) {
    if (auto d = tx.Exec("DELETE FROM exchange_search WHERE rowid = ?", w.sequence); !d) {
      return Wrapped(d.error(), kMaskHistory);
    }
  }
  auto update = tx.Prepare(
      "UPDATE exchanges SET path = ?, path_template = ?, request_headers = ?, request_body = ?, "
      "response_headers = ?, response_trailers = ?, response_body = ?, failure_message = ?, "
      "failure_phrase = ? WHERE sequence = ?");
  if (!update) return Wrapped(update.error(), kMaskHistory);
  update->Bind(1, w.path).Bind(2, traffic::EndpointTemplate(w.path)).Bind(3, w.request_headers);
  BindBody(*update, 4, e.request.body.inline_bytes);
  update->Bind(5, w.response_headers).Bind(6, w.response_trailers);
  BindBody(*update, 7, e.response->body.inline_bytes);
  update->Bind(8, w.failure_message).Bind(9, w.failure_phrase).Bind(10, w.sequence);
  auto changed = update->Run();
  if (!changed) return Wrapped(changed.error(), kMaskHistory);
  // A row removed since the candidates were read has no search row left to replace, and must
  // not get one.
  if (*changed == 0 || !indexed) return *changed > 0;
  if (auto d = tx.Exec("INSERT INTO exchange_search (rowid, content) SELECT sequence, content "
                       "FROM exchange_search_documents WHERE sequence = ?",
                       w.sequence);
      !d) {
    return Wrapped(d.error(), kMaskHistory);
  }
  return true;
}

}  // namespace

l10n::Result<traffic::MaskedPage> ExchangeRepository::MaskHistory(const base::Context& ctx,
                                                                  const traffic::Origin& origin,
                                                                  std::int64_t after_sequence,
                                                                  int batch_size,
                                                                  const traffic::Masking& masking) {
  traffic::MaskedPage page;
  page.next = after_sequence;
  // The database reads a negative limit as none at all.
  if (batch_size < 1) return page;

  std::string sql =
      "SELECT sequence, id, method, host, path, request_headers, request_body, "
      "request_media_kind, request_body_ref, response_headers, response_trailers, response_body, "
      "response_media_kind, response_body_ref, failure_stage, failure_message, failure_phrase "
      "FROM exchanges WHERE origin = ? AND sequence > ? AND (request_body_ref <> '' OR "
      "response_body_ref <> ''";
  std::vector<const std::string*> needles;
  for (const auto& needle : masking.needles) {
    if (needle.empty()) continue;
    needles.push_back(&needle);
    for (const auto& column : kSearched) sql += fmt::format(" OR instr({}, ?) > 0", column.name);
  }
  sql += ") ORDER BY sequence LIMIT ?";

  std::vector<MaskCandidate> candidates;
  {
    auto connection = db_->Acquire(ctx);
    if (!connection) return Wrapped(connection.error(), kMaskHistory);
    auto statement = connection->Prepare(sql);
    if (!statement) return Wrapped(statement.error(), kMaskHistory);
    int index = 0;
    statement->Bind(++index, origin.String());
    statement->Bind(++index, after_sequence);
    for (const auto* needle : needles) {
      for (const auto& column : kSearched) {
        if (column.bytes) {
          statement->Bind(++index, Blob{*needle});
        } else {
          statement->Bind(++index, *needle);
        }
      }
    }
    statement->Bind(++index, batch_size);
    for (;;) {
      auto row = statement->Step();
      if (!row) return Wrapped(row.error(), kMaskHistory);
      if (!*row) break;
      auto candidate = ScanMaskCandidate(*statement, origin);
      if (!candidate) return std::unexpected(candidate.error());
      candidates.push_back(std::move(*candidate));
    }
  }

  std::vector<MaskRewrite> rewrites;
  for (auto& candidate : candidates) {
    page.next = candidate.sequence;
    auto rewrite = RewriteOf(candidate, masking);
    if (!rewrite) return std::unexpected(rewrite.error());
    if (!*rewrite) continue;
    page.ids.push_back(candidate.exchange.id);
    rewrites.push_back(std::move(**rewrite));
  }
  page.scanned = static_cast<int>(candidates.size());
  if (rewrites.empty()) return page;

  auto done = db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    // The old text must leave the file, not only the rows: freed space and pages are zeroed.
    if (auto s = tx.Exec("PRAGMA secure_delete = ON"); !s) return Wrapped(s.error(), kMaskHistory);
    bool reindexed = false;
    for (const auto& rewrite : rewrites) {
      auto applied = Apply(tx, rewrite, origin);
      if (!applied) return std::unexpected(applied.error());
      reindexed = reindexed || (*applied && Indexed(origin));
    }
    // Replacing a row leaves its old tokens in the index's older segments until they are
    // merged; merging everything now keeps no trace of the secret in the index.
    if (reindexed) {
      if (auto d = tx.Exec("INSERT INTO exchange_search (exchange_search) VALUES ('optimize')");
          !d) {
        return Wrapped(d.error(), kMaskHistory);
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  page.masked = static_cast<int>(rewrites.size());
  // The log still holds the pages as they were until they are copied back and it is emptied.
  // Readers may keep it from finishing; the next page or checkpoint gets there.
  if (auto connection = db_->Acquire(ctx)) {
    (void)connection->Exec("PRAGMA secure_delete = ON");
    (void)connection->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  return page;
}

}  // namespace dravo::sqlite
