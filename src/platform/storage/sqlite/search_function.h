#pragma once

struct sqlite3;

namespace dravo::sqlite {

// Registers search_document(method, host, path, request_headers, request_kind, request_body,
// response_headers, response_kind, response_body) on a connection: the text exchange_search
// indexes for a stored row, made from the row's own columns so that the index reads its
// documents out of exchanges instead of keeping a copy of each. Gives the library's result code.
int RegisterSearchDocument(sqlite3* db);

}  // namespace dravo::sqlite
