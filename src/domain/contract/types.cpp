#include "domain/contract/types.h"

#include "base/json.h"
#include "domain/contract/errors.h"

namespace dravo::contract {

std::vector<std::string_view> Types::Names() const { return {}; }
std::string Types::String() const { return {}; }
std::string Types::Label(const Lookup&) const { return {}; }
Types Types::Named(std::string_view) { return {}; }
l10n::Result<Types> Types::FromNames(const std::vector<std::string>&) { return Types(); }

void JsonEncode(base::json::Writer& w, const Types&) {
  w.BeginArray();
  w.EndArray();
}
void JsonDecode(const base::json::Node&, Types&, base::json::Decoder&) {}
bool JsonIsEmpty(const Types& types) { return types.Empty(); }

}  // namespace dravo::contract
