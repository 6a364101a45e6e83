#pragma once

#include <string>

#include "domain/traffic/exchange.h"

namespace dravo::sqlite {

// The search document of an exchange as it is indexed in exchange_search.
std::string ExchangeDocument(const traffic::Exchange& exchange);

// Whether exchanges of the origin are indexed for search at all (monitoring checks are not).
bool Indexed(const traffic::Origin& origin);

}  // namespace dravo::sqlite
