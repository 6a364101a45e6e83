#pragma once

// The built-in mock server templates: complete fake APIs in English and Russian, kept as files
// compiled into the program, checked strictly when first used. A template folder holds
// "template.json" (its manifest) and "server/<language>/", a mock server folder without its
// "server.json". Templates that fail a check are left out and reported; the others load.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/storage/vault/source_tree.h"

namespace dravo::mocktemplates {

struct Category {
  std::string id;
  std::string key;

  // The catalogue text of the key in the current language.
  std::string Title() const;
};

// In the catalogue's sort order.
const std::vector<Category>& Categories();

// One template in one language.
struct Template {
  std::string id;
  std::string category;
  std::string language;                // of the texts and endpoints
  std::vector<std::string> languages;  // every language the template has, in language order
  std::string title;
  std::string summary;
  std::string description;
  std::string server_name;
  std::string icon;
  std::vector<std::string> tags;
  int order = 0;
  std::vector<mocks::Endpoint> endpoints;  // by folder, then lower-cased name
};

// Why a template was left out: its folder name, the file inside it (may be empty) and the cause.
struct Problem {
  std::string template_id;
  std::string file;
  l10n::Error err;

  // "template “{template}”, file {file}: {error}", unwrapping to the cause.
  l10n::Error AsError() const;
};

struct Loaded;

class Catalog {
 public:
  // Every template in the requested language where it has it, else English, else its first.
  std::vector<Template> List(std::string_view language) const;
  // kTemplateNotFound for an unknown identifier.
  l10n::Result<Template> Get(std::string_view id, std::string_view language) const;
  // The template's server folder in the language Get chose.
  l10n::Result<std::shared_ptr<const vault::SourceTree>> Files(std::string_view id,
                                                               std::string_view language) const;

 private:
  friend struct Loader;
  friend Loaded Load(std::shared_ptr<const vault::SourceTree> tree);
  struct Entry {
    std::vector<std::string> languages;
    std::map<std::string, Template, std::less<>> variants;
  };
  // The language choice: the requested one, else English, else the first.
  static const Template& Pick(const Entry& entry, std::string_view language);
  const Entry* Find(std::string_view id) const;

  std::shared_ptr<const vault::SourceTree> root_;
  std::vector<Entry> entries_;
};

struct Loaded {
  Catalog catalog;
  std::vector<Problem> problems;
  // One line per problem; none when every template loaded.
  std::optional<l10n::Error> error;
};

// Loads every template folder of the tree.
Loaded Load(std::shared_ptr<const vault::SourceTree> tree);

// The templates compiled into the program, loaded once on first use.
const Catalog& Builtin();
// The failure of that one load; none when every template loaded.
const std::optional<l10n::Error>& BuiltinProblems();

// By position among the supported languages ("en" before "ru"), unknown codes before all, then
// by bytes.
bool LanguageBefore(std::string_view a, std::string_view b);

}  // namespace dravo::mocktemplates
