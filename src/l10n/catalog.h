#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/args.h"

namespace dravo::l10n {

struct CatalogFile {
  std::map<std::string, std::string, std::less<>> messages;
  std::map<std::string, std::string, std::less<>> descriptions;
};

// Reads one catalogue file: an object of key to message text, and in English "@key" members
// holding {"description": ...}.
std::expected<CatalogFile, std::string> ParseCatalog(std::string_view bytes);

// The compiled messages of every supported language, each compiled when it is first read and
// then read without locks.
class Catalog {
 public:
  // Reads "<lang>.json" through `source` (kept for the later reads, so what it answers must
  // stay) for each language when the language is first needed; unreadable or malformed files
  // are left out, and messages that do not parse keep their raw text.
  static Catalog Compile(const std::function<std::string_view(std::string_view name)>& source);
  bool Has(std::string_view key) const;
  std::string Translate(std::string_view lang, std::string_view key, const Args& args) const;

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

// Whether the English catalogue holds the key.
bool Has(std::string_view key);

// Renders a key in a language, then in English; the raw text when it did not parse; the key
// itself when neither catalogue has it.
std::string Translate(std::string_view lang, std::string_view key, const Args& args);

}  // namespace dravo::l10n
