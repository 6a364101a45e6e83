#include "domain/contract/shape.h"

#include "domain/contract/errors.h"

namespace dravo::contract {

std::string Field::Example(Types) const { return {}; }
std::pair<Field, bool> Shape::Field(std::string_view) const { return {}; }
std::vector<std::string> Shape::EmbeddedCarriers() const { return {}; }
l10n::Result<Shape> DecodeShape(std::string_view) { return Shape(); }
l10n::Result<Types> DecodeTypes(std::string_view) { return Types(); }

}  // namespace dravo::contract
