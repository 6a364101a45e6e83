#include "domain/contract/errors.h"
#include "domain/contract/shape.h"

namespace dravo::contract {

l10n::Result<Shape> Parse(const ReadFunc&) { return std::unexpected(kNotJSON); }
l10n::Result<Shape> Parse(std::string_view) { return std::unexpected(kNotJSON); }

}  // namespace dravo::contract
