#include "platform/storage/sqlite/search_function.h"

#include <sqlite3.h>

#include <string_view>

#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/search.h"

namespace dravo::sqlite {
namespace {

std::string_view Text(sqlite3_value* v) {
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(v)))
               : std::string_view();
}

// Damaged header text adds no lines rather than failing: the same row must give the same text
// when it is indexed and when it is taken out, and one bad row must not stop a prune.
traffic::Header Headers(sqlite3_value* v) {
  auto decoded = DecodeHeader(Text(v));
  return decoded ? std::move(*decoded) : traffic::Header();
}

void SearchDocumentFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 9) {
    sqlite3_result_error(ctx, "search_document takes 9 arguments", -1);
    return;
  }
  // A missing response leaves empty headers and no body, which add nothing either way.
  traffic::Header request_headers = Headers(argv[3]);
  traffic::Header response_headers = Headers(argv[6]);
  SearchSource source;
  source.method = Text(argv[0]);
  source.host = Text(argv[1]);
  source.path = Text(argv[2]);
  source.request = {&request_headers, {Text(argv[4]), Text(argv[5])}};
  source.response = SearchMessage{&response_headers, {Text(argv[7]), Text(argv[8])}};
  std::string document = SearchDocument(source);
  sqlite3_result_text64(ctx, document.data(), document.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

int RegisterSearchDocument(sqlite3* db) {
  return sqlite3_create_function_v2(db, "search_document", 9,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    &SearchDocumentFunction, nullptr, nullptr, nullptr);
}

}  // namespace dravo::sqlite
