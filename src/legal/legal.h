#pragma once

// The legal texts built into the program: the end-user licence agreement and the notices of the
// open-source components it is made of.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::legal {

struct LicenseText {
  std::string file;  // the licence or notice file's name
  std::string text;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("file", &LicenseText::file), Member("text", &LicenseText::text)};
  }
};

struct Component {
  std::string name;
  std::string version;  // may be empty
  std::string license;  // the licence identifier
  std::string usage;    // where it is used, in Russian; the front end groups by it
  std::vector<LicenseText> texts;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &Component::name), Member("version", &Component::version),
                      Member("license", &Component::license), Member("usage", &Component::usage),
                      Member("texts", &Component::texts)};
  }
};

// The components of the built-in notices document, in its order.
l10n::Result<std::vector<Component>> ThirdPartyComponents();
// The same for a notices document given as text: {"components": [...]}.
l10n::Result<std::vector<Component>> ParseComponents(std::string_view document);

// The licence agreement as Markdown, unchanged.
std::string_view LicenseAgreement();

}  // namespace dravo::legal
