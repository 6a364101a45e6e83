#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/utf8.h"
#include "domain/traffic/path_template.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/sqlite/exchange_spill.h"
#include "platform/storage/sqlite/search.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadStored = "platform.sqlite.error.read-stored-exchanges";
constexpr std::string_view kReserveNumbers = "platform.sqlite.error.reserve-exchange-numbers";
constexpr std::string_view kPrepareWrite = "platform.sqlite.error.prepare-write-exchanges";
constexpr std::string_view kPrepareIndex = "platform.sqlite.error.prepare-search-index";
constexpr std::string_view kWriteExchange = "platform.sqlite.error.write-exchange";
constexpr std::string_view kIndexExchange = "platform.sqlite.error.index-exchange";
constexpr std::string_view kIndexExchanges = "platform.sqlite.error.index-exchanges";

// The columns a save writes, in the order their values are bound.
constexpr std::string_view kWrittenColumns[] = {
    "origin",
    "scheme",
    "state",
    "client_address",
    "client_process",
    "method",
    "host",
    "path",
    "status_code",
    "status_class",
    "request_proto",
    "request_headers",
    "request_body",
    "request_body_size",
    "request_media_type",
    "request_media_kind",
    "request_truncated",
    "response_proto",
    "response_headers",
    "response_body",
    "response_body_size",
    "response_media_type",
    "response_media_kind",
    "response_truncated",
    "failure_stage",
    "failure_message",
    "started_at",
    "ttfb_ms",
    "total_ms",
    "dns_ms",
    "connect_ms",
    "tls_ms",
    "mock_id",
    "mock_name",
    "set_id",
    "set_name",
    "request_body_ref",
    "response_body_ref",
    "intervention",
    "response_trailers",
    "failure_phrase",
    "chaos_profile_id",
    "chaos_profile_name",
    "chaos_rule_id",
    "chaos_rule_label",
    "chaos_effects",
    "upstream_status_code",
    "upstream_proto",
    "upstream_headers",
    "upstream_trailers",
    "upstream_body",
    "upstream_body_size",
    "upstream_media_type",
    "upstream_media_kind",
    "upstream_truncated",
    "upstream_body_ref",
    "path_template",
    "server_address",
    "chain_id",
    "chain_name",
    "chain_run_id",
    "chain_run",
    "chain_step",
};
static_assert(std::size(kWrittenColumns) == 63);

const std::string& InsertSQL() {
  static const std::string sql = [] {
    std::string columns = "id, sequence";
    for (auto c : kWrittenColumns) columns += fmt::format(", {}", c);
    return fmt::format("INSERT INTO exchanges ({}) VALUES ({})", columns,
                       Placeholders(std::size(kWrittenColumns) + 2));
  }();
  return sql;
}

const std::string& UpdateSQL() {
  static const std::string sql = [] {
    std::string sets;
    for (auto c : kWrittenColumns) sets += fmt::format("{}{} = ?", sets.empty() ? "" : ", ", c);
    return fmt::format("UPDATE exchanges SET {} WHERE id = ? AND state = 'pending'", sets);
  }();
  return sql;
}

// The search index takes its documents from the stored rows (external content): entries are
// taken out while the rows still hold what was indexed. A new row's document is made from the
// exchange it was written from, the very text the stored row gives, and bound; a rewritten row's
// is made from the row as written, in one statement for the whole batch.
constexpr std::string_view kSearchForget =
    "DELETE FROM exchange_search WHERE rowid IN (SELECT value FROM json_each(?))";
constexpr std::string_view kSearchAdd =
    "INSERT INTO exchange_search (rowid, content) VALUES (?, ?)";
constexpr std::string_view kSearchAddChosen =
    "INSERT INTO exchange_search (rowid, content) SELECT sequence, content FROM "
    "exchange_search_documents WHERE sequence IN (SELECT value FROM json_each(?)) ORDER BY "
    "sequence";
constexpr std::string_view kPlacesInsert =
    "INSERT INTO exchange_places (rowid, host, path) VALUES (?, ?, ?)";

double Millis(std::int64_t nanos) { return static_cast<double>(nanos) / 1e6; }

Statement& BindBody(Statement& s, int index, const std::string& bytes) {
  if (bytes.empty()) return s.Bind(index, Null{});
  return s.Bind(index, Blob{bytes});
}

// The texts of one exchange's structured columns, encoded before anything is bound, by their
// place in Encoded (as in traffic::PreparedExchange::texts). The failure message is bound only
// for a failed exchange.
enum Text : std::size_t {
  kHost,
  kPath,
  kStatusClass,
  kRequestHeaders,
  kResponseHeaders,
  kResponseTrailers,
  kUpstreamHeaders,
  kUpstreamTrailers,
  kFailureMessage,
  kFailurePhrase,
  kStartedAt,
  kChaos,
  kPathTemplate,
  kTexts
};
using Encoded = std::vector<std::string>;

l10n::Result<Encoded> Encode(const traffic::Exchange& e) {
  Encoded out(kTexts);
  for (Text none : {kResponseHeaders, kResponseTrailers, kUpstreamHeaders, kUpstreamTrailers}) {
    out[none] = "{}";
  }
  out[kHost] = e.Host();
  out[kPath] = e.Path();
  out[kStatusClass] = e.StatusClass().String();
  auto encode = [](const traffic::Header& h, std::string& into) -> l10n::Result<void> {
    auto text = EncodeHeader(h);
    if (!text) return std::unexpected(text.error());
    into = std::move(*text);
    return {};
  };
  if (auto done = encode(e.request.headers, out[kRequestHeaders]); !done) {
    return std::unexpected(done.error());
  }
  if (e.response) {
    if (auto done = encode(e.response->headers, out[kResponseHeaders]); !done) {
      return std::unexpected(done.error());
    }
    if (auto done = encode(e.response->trailers, out[kResponseTrailers]); !done) {
      return std::unexpected(done.error());
    }
  }
  if (e.upstream) {
    if (auto done = encode(e.upstream->headers, out[kUpstreamHeaders]); !done) {
      return std::unexpected(done.error());
    }
    if (auto done = encode(e.upstream->trailers, out[kUpstreamTrailers]); !done) {
      return std::unexpected(done.error());
    }
  }
  if (e.failure) {
    out[kFailureMessage] = e.failure->message.text();
    out[kFailurePhrase] = EncodePhrase(e.failure->message);
  }
  out[kStartedAt] = FormatStoredTime(e.started_at);
  auto chaos = EncodeChaos(e.chaos);
  if (!chaos) return std::unexpected(chaos.error());
  out[kChaos] = std::move(*chaos);
  out[kPathTemplate] = traffic::EndpointTemplate(out[kPath]);
  return out;
}

// The headers as their stored text reads back: the same ones unless a name or value is not
// UTF-8, which the stored text carries with replacement characters.
const traffic::Header& AsStored(const traffic::Header& header, const std::string& text,
                                std::optional<traffic::Header>& decoded) {
  for (const auto& [name, values] : header) {
    bool valid = base::utf8::Valid(name);
    for (const auto& value : values) valid = valid && base::utf8::Valid(value);
    if (valid) continue;
    auto back = DecodeHeader(text);
    decoded = back ? std::move(*back) : traffic::Header();
    return *decoded;
  }
  return header;
}

// The document exchange_search_documents gives for the row written from `e` (spilled bodies
// included), made without reading the row back: a missing response stands as empty headers and
// no body, as its stored columns do.
std::string SearchText(const traffic::Exchange& e, const Encoded& v) {
  static const traffic::Header kNoHeaders;
  std::optional<traffic::Header> request_headers, response_headers;
  SearchSource source;
  source.method = e.request.method;
  source.host = v[kHost];
  source.path = v[kPath];
  source.request = {&AsStored(e.request.headers, v[kRequestHeaders], request_headers),
                    {e.request.body.media_type.kind.String(), e.request.body.inline_bytes}};
  if (e.response) {
    source.response =
        SearchMessage{&AsStored(e.response->headers, v[kResponseHeaders], response_headers),
                      {e.response->body.media_type.kind.String(), e.response->body.inline_bytes}};
  } else {
    source.response = SearchMessage{&kNoHeaders, {traffic::kKindEmpty.String(), {}}};
  }
  return SearchDocument(source);
}

std::optional<std::string> DocumentOf(const traffic::Exchange& e, const Encoded& v) {
  // Uptime checks are kept out of search, as exchange_search_documents leaves them out.
  if (e.origin == traffic::kOriginUptime) return std::nullopt;
  return SearchText(e, v);
}

// Binds the 63 written values to the parameters first, first + 1, ...
void BindWritten(Statement& s, int first, const traffic::Exchange& e, const Encoded& v) {
  static const traffic::Response kNoResponse = [] {
    traffic::Response none;
    none.body.media_type.kind = traffic::kKindEmpty;
    return none;
  }();
  const traffic::Response& response = e.response ? *e.response : kNoResponse;
  const traffic::Response& upstream = e.upstream ? *e.upstream : kNoResponse;
  const std::optional<std::string> failure_stage =
      e.failure ? std::optional<std::string>(e.failure->stage) : std::nullopt;
  int i = first;
  s.Bind(i++, e.origin.String());
  s.Bind(i++, e.scheme.String());
  s.Bind(i++, e.state.String());
  s.Bind(i++, e.client.address);
  s.Bind(i++, e.client.process);
  s.Bind(i++, e.request.method);
  s.Bind(i++, v[kHost]);
  s.Bind(i++, v[kPath]);
  s.Bind(i++, e.StatusCode());
  s.Bind(i++, v[kStatusClass]);
  s.Bind(i++, e.request.proto);
  s.Bind(i++, v[kRequestHeaders]);
  BindBody(s, i++, e.request.body.inline_bytes);
  s.Bind(i++, e.request.body.size);
  s.Bind(i++, e.request.body.media_type.essence);
  s.Bind(i++, e.request.body.media_type.kind.String());
  s.Bind(i++, e.request.truncated ? 1 : 0);
  s.Bind(i++, response.proto);
  s.Bind(i++, v[kResponseHeaders]);
  BindBody(s, i++, response.body.inline_bytes);
  s.Bind(i++, response.body.size);
  s.Bind(i++, response.body.media_type.essence);
  s.Bind(i++, response.body.media_type.kind.String());
  s.Bind(i++, response.truncated ? 1 : 0);
  s.Bind(i++, failure_stage);
  if (e.failure) {
    s.Bind(i++, v[kFailureMessage]);
  } else {
    s.Bind(i++, Null{});
  }
  s.Bind(i++, v[kStartedAt]);
  s.Bind(i++, Millis(e.timing.time_to_first_byte));
  s.Bind(i++, Millis(e.timing.total));
  s.Bind(i++, Millis(e.timing.dns));
  s.Bind(i++, Millis(e.timing.connect));
  s.Bind(i++, Millis(e.timing.tls));
  s.Bind(i++, e.mock.id);
  s.Bind(i++, e.mock.name);
  s.Bind(i++, e.mock.set_id);
  s.Bind(i++, e.mock.set_name);
  s.Bind(i++, e.request.body.ref);
  s.Bind(i++, response.body.ref);
  s.Bind(i++, e.intervention.String());
  s.Bind(i++, v[kResponseTrailers]);
  s.Bind(i++, v[kFailurePhrase]);
  s.Bind(i++, e.chaos.profile_id);
  s.Bind(i++, e.chaos.profile_name);
  s.Bind(i++, e.chaos.rule_id);
  s.Bind(i++, e.chaos.rule_label);
  s.Bind(i++, v[kChaos]);
  s.Bind(i++, upstream.status_code);
  s.Bind(i++, upstream.proto);
  s.Bind(i++, v[kUpstreamHeaders]);
  s.Bind(i++, v[kUpstreamTrailers]);
  BindBody(s, i++, upstream.body.inline_bytes);
  s.Bind(i++, upstream.body.size);
  s.Bind(i++, upstream.body.media_type.essence);
  s.Bind(i++, upstream.body.media_type.kind.String());
  s.Bind(i++, upstream.truncated ? 1 : 0);
  s.Bind(i++, upstream.body.ref);
  s.Bind(i++, v[kPathTemplate]);
  s.Bind(i++, e.server.address);
  s.Bind(i++, e.chain.chain_id);
  s.Bind(i++, e.chain.chain_name);
  s.Bind(i++, e.chain.run_id);
  s.Bind(i++, e.chain.run);
  s.Bind(i++, e.chain.step);
}

struct StoredExchange {
  std::int64_t sequence = 0;
  bool pending = false;
  std::string bookmark;
};

l10n::Error Wrapped(l10n::Error cause, std::string_view key, l10n::Args args = {}) {
  return l10n::Error::Wrap(std::move(cause), std::string(key), std::move(args));
}

l10n::Result<std::unordered_map<std::string, StoredExchange>> StoredExchanges(
    Transaction& tx, const std::vector<traffic::Exchange>& exchanges) {
  auto statement =
      tx.Prepare(fmt::format("SELECT id, sequence, state, bookmark FROM exchanges WHERE id IN ({})",
                             Placeholders(exchanges.size())));
  if (!statement) return std::unexpected(Wrapped(statement.error(), kReadStored));
  int index = 0;
  for (const auto& e : exchanges) statement->Bind(++index, e.id.String());
  std::unordered_map<std::string, StoredExchange> out;
  for (;;) {
    auto row = statement->Step();
    if (!row) return std::unexpected(Wrapped(row.error(), kReadStored));
    if (!*row) break;
    RowReader r(*statement);
    std::string id = r.Text(0);
    StoredExchange stored{r.Int(1), r.Text(2) == traffic::kStatePending.String(), r.Text(3)};
    if (r.error()) return std::unexpected(Wrapped(*r.error(), kReadStored));
    out.emplace(std::move(id), std::move(stored));
  }
  return out;
}

// The first number of a block of `count` new ones.
l10n::Result<std::int64_t> ReserveSequence(Transaction& tx, std::int64_t count) {
  auto statement =
      tx.Prepare("UPDATE exchange_sequence SET value = value + ? WHERE id = 1 RETURNING value");
  if (!statement) return std::unexpected(Wrapped(statement.error(), kReserveNumbers));
  statement->Bind(1, count);
  auto row = statement->Step();
  if (!row) return std::unexpected(Wrapped(row.error(), kReserveNumbers));
  if (!*row) {
    return std::unexpected(
        Wrapped(l10n::Error::Plain("the exchange counter row is missing"), kReserveNumbers));
  }
  std::int64_t last = statement->Int(0);
  if (auto done = statement->Run(); !done) {
    return std::unexpected(Wrapped(done.error(), kReserveNumbers));
  }
  return last - count + 1;
}

// The statements of one batch, prepared once and used for every exchange of it.
class ExchangeWriter {
 public:
  static l10n::Result<ExchangeWriter> Prepare(Transaction& tx) {
    auto insert = tx.Prepare(InsertSQL());
    if (!insert) return std::unexpected(Wrapped(insert.error(), kPrepareWrite));
    auto update = tx.Prepare(UpdateSQL());
    if (!update) return std::unexpected(Wrapped(update.error(), kPrepareWrite));
    auto places_insert = tx.Prepare(kPlacesInsert);
    if (!places_insert) return std::unexpected(Wrapped(places_insert.error(), kPrepareIndex));
    auto search_insert = tx.Prepare(kSearchAdd);
    if (!search_insert) return std::unexpected(Wrapped(search_insert.error(), kPrepareIndex));
    return ExchangeWriter(std::move(*insert), std::move(*update), std::move(*places_insert),
                          std::move(*search_insert));
  }

  l10n::Result<void> Add(std::int64_t sequence, const traffic::Exchange& e, const Encoded& v) {
    insert_.Bind(1, e.id.String()).Bind(2, sequence);
    BindWritten(insert_, 3, e, v);
    if (auto done = insert_.Run(); !done) return Failed(done.error(), kWriteExchange, e);
    places_insert_.Bind(1, sequence).Bind(2, v[kHost]).Bind(3, v[kPath]);
    if (auto done = places_insert_.Run(); !done) return Failed(done.error(), kIndexExchange, e);
    return {};
  }

  l10n::Result<void> Index(std::int64_t sequence, const std::string& text) {
    search_insert_.Bind(1, sequence).Bind(2, text);
    if (auto done = search_insert_.Run(); !done) {
      return std::unexpected(Wrapped(done.error(), kIndexExchanges));
    }
    return {};
  }

  l10n::Result<void> Replace(const traffic::Exchange& e, const Encoded& v) {
    BindWritten(update_, 1, e, v);
    update_.Bind(static_cast<int>(std::size(kWrittenColumns)) + 1, e.id.String());
    if (auto done = update_.Run(); !done) return Failed(done.error(), kWriteExchange, e);
    return {};
  }

 private:
  ExchangeWriter(Statement insert, Statement update, Statement places_insert,
                 Statement search_insert)
      : insert_(std::move(insert)),
        update_(std::move(update)),
        places_insert_(std::move(places_insert)),
        search_insert_(std::move(search_insert)) {}

  static std::unexpected<l10n::Error> Failed(l10n::Error cause, std::string_view key,
                                             const traffic::Exchange& e) {
    return std::unexpected(Wrapped(std::move(cause), key, {{"exchange", e.id.String()}}));
  }

  Statement insert_;
  Statement update_;
  Statement places_insert_;
  Statement search_insert_;
};

// The sequences as a JSON array, for json_each.
std::string SequenceList(const std::vector<std::int64_t>& sequences) {
  return fmt::format("[{}]", fmt::join(sequences, ","));
}

// The search entries of the stored pending rows the batch rewrites, taken out before the rows
// change.
l10n::Result<std::vector<std::int64_t>> ForgetRewritten(
    Transaction& tx, const std::vector<traffic::Exchange>& exchanges,
    const std::unordered_map<std::string, StoredExchange>& stored) {
  std::vector<std::int64_t> rewritten;
  for (const auto& e : exchanges) {
    auto found = stored.find(e.id.String());
    if (found != stored.end() && found->second.pending) rewritten.push_back(found->second.sequence);
  }
  std::sort(rewritten.begin(), rewritten.end());
  rewritten.erase(std::unique(rewritten.begin(), rewritten.end()), rewritten.end());
  if (rewritten.empty()) return rewritten;
  if (auto done = tx.Exec(kSearchForget, SequenceList(rewritten)); !done) {
    return std::unexpected(Wrapped(done.error(), kIndexExchanges));
  }
  return rewritten;
}

// Indexes the rows the batch rewrote; those it added were indexed as they were written.
l10n::Result<void> IndexRewritten(Transaction& tx, const std::vector<std::int64_t>& rewritten) {
  if (rewritten.empty()) return {};
  if (auto done = tx.Exec(kSearchAddChosen, SequenceList(rewritten)); !done) {
    return std::unexpected(Wrapped(done.error(), kIndexExchanges));
  }
  return {};
}

// Where a saved row came from: the piece and its place in it. The records leave out the
// exchanges, which move in once the transaction landed.
struct Saved {
  std::size_t piece;
  std::size_t at;
  std::int64_t sequence;
  bool updated;
  std::string bookmark;
};

// One piece's exchanges and what was prepared of them; the exchanges move into the records.
struct PieceView {
  std::vector<traffic::Exchange>* exchanges;
  const std::vector<traffic::Prepared>* prepared;
};

// Writes one piece within the transaction: rows that earlier pieces added are stored rows to
// it, so a pending exchange finished in a later piece is rewritten as in a later batch.
l10n::Result<void> WritePiece(Transaction& tx, ExchangeWriter& writer, std::size_t index,
                              const PieceView& piece, const std::optional<bodyfiles::Store>& bodies,
                              std::vector<Saved>& records, std::vector<std::string>& written) {
  const std::vector<traffic::Exchange>& exchanges = *piece.exchanges;
  const std::vector<traffic::Prepared>& prepared = *piece.prepared;
  if (exchanges.empty()) return {};
  auto stored = StoredExchanges(tx, exchanges);
  if (!stored) return std::unexpected(stored.error());
  std::int64_t fresh = 0;
  for (const auto& e : exchanges) fresh += stored->contains(e.id.String()) ? 0 : 1;
  std::int64_t first = 0;
  if (fresh > 0) {
    auto reserved = ReserveSequence(tx, fresh);
    if (!reserved) return std::unexpected(reserved.error());
    first = *reserved;
  }
  std::int64_t next = first;
  auto rewritten = ForgetRewritten(tx, exchanges, *stored);
  if (!rewritten) return std::unexpected(rewritten.error());
  // The documents of the rows added, indexed once the piece is written: a row the piece adds
  // and rewrites is indexed from its final form with the rewritten ones instead.
  std::vector<const std::string*> documents(static_cast<std::size_t>(fresh), nullptr);
  std::deque<std::string> made_here;  // the documents of rows not prepared ahead
  for (std::size_t at = 0; at < exchanges.size(); ++at) {
    const traffic::Exchange& e = exchanges[at];
    auto found = stored->find(e.id.String());
    bool pending = e.state == traffic::kStatePending;
    if (found != stored->end() && !found->second.pending) continue;  // finished rows stay
    // Made by this store's Prepare; anything else is encoded here.
    const traffic::PreparedExchange* ahead =
        at < prepared.size() && prepared[at] && prepared[at]->texts.size() == kTexts
            ? prepared[at].get()
            : nullptr;
    std::optional<Encoded> encoded;
    if (!ahead) {
      auto made = Encode(e);
      if (!made) return std::unexpected(made.error());
      encoded = std::move(*made);
    }
    const Encoded* values = ahead ? &ahead->texts : &*encoded;
    // A pending row is rewritten when it finishes; its bodies leave it then.
    std::optional<traffic::Exchange> spilled;
    if (bodies && !pending) spilled = SpillBodies(*bodies, e, written);
    const traffic::Exchange& row = spilled ? *spilled : e;
    if (found == stored->end()) {
      if (auto added = writer.Add(next, row, *values); !added) return added;
      const std::string* document = nullptr;
      if (ahead) {
        document = ahead->document ? &*ahead->document : nullptr;
      } else if (auto text = DocumentOf(row, *values)) {
        document = &made_here.emplace_back(std::move(*text));
      }
      documents[static_cast<std::size_t>(next - first)] = document;
      stored->emplace(e.id.String(), StoredExchange{next, pending, {}});
      records.push_back({index, at, next, false, {}});
      ++next;
    } else {
      auto& stored_row = found->second;
      if (auto replaced = writer.Replace(row, *values); !replaced) return replaced;
      if (fresh > 0 && stored_row.sequence >= first) {
        documents[static_cast<std::size_t>(stored_row.sequence - first)] = nullptr;
        rewritten->push_back(stored_row.sequence);
      }
      stored_row.pending = pending;
      records.push_back({index, at, stored_row.sequence, true, stored_row.bookmark});
    }
  }
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (!documents[i]) continue;
    if (auto indexed = writer.Index(first + static_cast<std::int64_t>(i), *documents[i]);
        !indexed) {
      return indexed;
    }
  }
  return IndexRewritten(tx, *rewritten);
}

// Saves the pieces `piece` gives for 0, 1, … until it gives none, in one transaction.
l10n::Result<std::vector<traffic::Record>> SavePieces(
    Database& db, const base::Context& ctx, const std::optional<bodyfiles::Store>& bodies,
    const std::function<std::optional<PieceView>(std::size_t)>& piece) {
  std::vector<Saved> records;
  std::vector<PieceView> pieces;
  std::vector<std::string> written;  // body files, which nothing refers to unless it lands
  auto done = db.WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    // A transaction that is tried again writes the pieces it already has first.
    records.clear();
    auto writer = ExchangeWriter::Prepare(tx);
    if (!writer) return std::unexpected(writer.error());
    for (std::size_t index = 0;; ++index) {
      if (index == pieces.size()) {
        auto next = piece(index);
        if (!next) break;
        pieces.push_back(*next);
      }
      auto wrote = WritePiece(tx, *writer, index, pieces[index], bodies, records, written);
      if (!wrote) return wrote;
    }
    return {};
  });
  if (!done) {
    if (bodies) bodies->RemoveAll(written);
    return std::unexpected(done.error());
  }
  std::vector<traffic::Record> out;
  out.reserve(records.size());
  for (auto& r : records) {
    out.push_back({r.sequence, std::move((*pieces[r.piece].exchanges)[r.at]), r.updated,
                   traffic::Bookmark(std::move(r.bookmark))});
  }
  return out;
}

}  // namespace

traffic::Prepared ExchangeRepository::Prepare(const traffic::Exchange& exchange) const {
  auto values = Encode(exchange);
  if (!values) return nullptr;
  // Bodies spilled to files are never of a kind search reads: the document is the same.
  auto document = DocumentOf(exchange, *values);
  return std::make_unique<traffic::PreparedExchange>(
      traffic::PreparedExchange{.texts = std::move(*values), .document = std::move(document)});
}

l10n::Result<std::vector<traffic::Record>> ExchangeRepository::SaveBatch(
    const base::Context& ctx, const std::vector<traffic::Exchange>& exchanges) {
  // Encoded before the transaction, so that the write lock is held for the writing alone.
  std::vector<traffic::Prepared> prepared;
  prepared.reserve(exchanges.size());
  for (const auto& e : exchanges) prepared.push_back(Prepare(e));
  return SavePrepared(ctx, exchanges, prepared);
}

l10n::Result<std::vector<traffic::Record>> ExchangeRepository::SavePrepared(
    const base::Context& ctx, std::vector<traffic::Exchange> exchanges,
    const std::vector<traffic::Prepared>& prepared) {
  if (exchanges.empty()) return std::vector<traffic::Record>{};
  return SavePieces(*db_, ctx, bodies_, [&](std::size_t index) -> std::optional<PieceView> {
    if (index > 0) return std::nullopt;
    return PieceView{&exchanges, &prepared};
  });
}

l10n::Result<std::vector<traffic::Record>> ExchangeRepository::SavePulled(
    const base::Context& ctx, const traffic::PieceSource& next) {
  // A deque, so that the pieces stay where they are while more are pulled.
  std::deque<traffic::Piece> pulled;
  return SavePieces(*db_, ctx, bodies_, [&](std::size_t) -> std::optional<PieceView> {
    auto& piece = pulled.emplace_back();
    if (!next(piece)) {
      pulled.pop_back();
      return std::nullopt;
    }
    return PieceView{&piece.exchanges, &piece.prepared};
  });
}

}  // namespace dravo::sqlite
