#include "platform/storage/sqlite/exchange_document.h"

namespace dravo::sqlite {

bool Indexed(const traffic::Origin& origin) { return origin != traffic::kOriginUptime; }

}  // namespace dravo::sqlite
