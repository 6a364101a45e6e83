#include "legal/legal.h"

#include "embedded/dravo_legal_documents.h"

namespace dravo::legal {
namespace {

std::string_view Embedded(std::string_view name) {
  return base::FindEmbedded(embedded::Files(), name);
}

struct Notices {
  std::vector<Component> components;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("components", &Notices::components)};
  }
};

}  // namespace

l10n::Result<std::vector<Component>> ParseComponents(std::string_view document) {
  Notices notices;
  if (auto parsed = base::json::Unmarshal(document, notices); !parsed) {
    return std::unexpected(
        l10n::Error::Wrap(l10n::Error::Plain(parsed.error().message), "legal.error.notices"));
  }
  return std::move(notices.components);
}

l10n::Result<std::vector<Component>> ThirdPartyComponents() {
  return ParseComponents(Embedded("notices.json"));
}

std::string_view LicenseAgreement() { return Embedded("license-agreement.md"); }

}  // namespace dravo::legal
