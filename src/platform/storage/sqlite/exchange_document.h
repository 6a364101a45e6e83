#pragma once

#include "domain/traffic/exchange.h"

namespace dravo::sqlite {

// Whether exchanges of the origin are indexed for search at all (monitoring checks are not; the
// view exchange_search_documents leaves them out alike).
bool Indexed(const traffic::Origin& origin);

}  // namespace dravo::sqlite
