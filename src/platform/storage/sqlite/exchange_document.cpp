#include "platform/storage/sqlite/exchange_document.h"

#include "platform/storage/sqlite/search.h"

namespace dravo::sqlite {

std::string ExchangeDocument(const traffic::Exchange& e) {
  std::string host = e.Host();
  std::string path = e.Path();
  SearchSource source;
  source.method = e.request.method;
  source.host = host;
  source.path = path;
  source.request = {&e.request.headers,
                    {e.request.body.media_type.kind.String(), e.request.body.inline_bytes}};
  if (e.response) {
    source.response =
        SearchMessage{&e.response->headers,
                      {e.response->body.media_type.kind.String(), e.response->body.inline_bytes}};
  }
  return SearchDocument(source);
}

bool Indexed(const traffic::Origin& origin) { return origin != traffic::kOriginUptime; }

}  // namespace dravo::sqlite
