#include "l10n/catalog.h"

#include <fmt/format.h>

#include <boost/json/basic_parser_impl.hpp>
#include <mutex>
#include <set>

#include "base/quote.h"
#include "embedded/dravo_resources_l10n.h"
#include "l10n/lang.h"
#include "l10n/message.h"

namespace dravo::l10n {
namespace {

// Token-level reading, so that repeated keys are seen before a map would merge them.
struct CatalogHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  CatalogFile file;
  std::set<std::string, std::less<>> seen;
  std::string error;
  std::string key;        // current top-level key
  std::string inner_key;  // current member of a description object
  std::string buffer;
  int depth = 0;
  bool done = false;
  bool in_description = false;

  bool Stop(boost::system::error_code& ec, std::string message) {
    error = std::move(message);
    ec = boost::json::error::syntax;
    return false;
  }
  bool Description() const { return !key.empty() && key.front() == '@'; }

  // A value other than a string or an object where one is due.
  bool Other(boost::system::error_code& ec, std::string_view type) {
    if (depth == 0) return Stop(ec, "catalog must be a JSON object");
    if (depth == 1) {
      if (Description()) {
        return Stop(ec, fmt::format("{}: cannot decode {} into a description object", key, type));
      }
      return Stop(ec, fmt::format("{}: value must be a string", key));
    }
    return Stop(ec, fmt::format("{}: field {} must be a string", key, base::Quote(inner_key)));
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code& ec) {
    if (depth == 1) {
      if (!Description()) return Stop(ec, fmt::format("{}: value must be a string", key));
      in_description = true;
    } else if (depth >= 2) {
      return Other(ec, "object");
    }
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth;
    if (depth == 0) done = true;
    if (depth == 1) in_description = false;
    return true;
  }
  bool on_array_begin(boost::system::error_code& ec) { return Other(ec, "array"); }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_key_part(std::string_view s, std::size_t, boost::system::error_code&) {
    buffer += s;
    return true;
  }
  bool on_key(std::string_view s, std::size_t, boost::system::error_code& ec) {
    buffer += s;
    std::string k = std::move(buffer);
    buffer.clear();
    if (depth == 1) {
      if (seen.contains(k)) return Stop(ec, fmt::format("key {} is repeated", base::Quote(k)));
      seen.insert(k);
      key = std::move(k);
    } else {
      if (k != "description") {
        return Stop(ec, fmt::format("{}: json: unknown field {}", key, base::Quote(k)));
      }
      inner_key = std::move(k);
    }
    return true;
  }
  bool on_string_part(std::string_view s, std::size_t, boost::system::error_code&) {
    buffer += s;
    return true;
  }
  bool on_string(std::string_view s, std::size_t, boost::system::error_code& ec) {
    buffer += s;
    std::string value = std::move(buffer);
    buffer.clear();
    if (depth == 0) return Stop(ec, "catalog must be a JSON object");
    if (depth == 1) {
      if (Description()) return Other(ec, "string");
      file.messages.insert_or_assign(key, std::move(value));
    } else {
      file.descriptions.insert_or_assign(key.substr(1), std::move(value));
    }
    return true;
  }
  bool on_number_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, std::string_view, boost::system::error_code& ec) {
    return Other(ec, "number");
  }
  bool on_uint64(std::uint64_t, std::string_view, boost::system::error_code& ec) {
    return Other(ec, "number");
  }
  bool on_double(double, std::string_view, boost::system::error_code& ec) {
    return Other(ec, "number");
  }
  bool on_bool(bool, boost::system::error_code& ec) { return Other(ec, "bool"); }
  bool on_null(boost::system::error_code& ec) { return Other(ec, "null"); }
  bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_comment(std::string_view, boost::system::error_code&) { return true; }
};

std::string_view Embedded(std::string_view name) {
  return base::FindEmbedded(dravo::resources::l10n::Files(), name);
}

const Catalog& Loaded() {
  static const Catalog catalog = Catalog::Compile(Embedded);
  return catalog;
}

}  // namespace

std::expected<CatalogFile, std::string> ParseCatalog(std::string_view bytes) {
  boost::json::basic_parser<CatalogHandler> parser{boost::json::parse_options{}};
  boost::system::error_code ec;
  std::size_t used = parser.write_some(false, bytes.data(), bytes.size(), ec);
  CatalogHandler& h = parser.handler();
  if (!h.error.empty()) return std::unexpected(h.error);
  if (ec) {
    if (h.depth == 0 && !h.done) return std::unexpected("catalog must be a JSON object");
    return std::unexpected(ec.message());
  }
  if (!h.done) return std::unexpected("catalog must be a JSON object");
  for (std::size_t i = used; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return std::unexpected("unexpected data after the catalog object");
    }
  }
  return std::move(h.file);
}

// The languages are compiled on first use: a program shown in one language never holds the
// other's messages. Each key of a language is in one of its two maps: `messages` holds what
// parsed, `raw` only the texts that did not (shown as they are), so that no text is held twice.
struct Catalog::Data {
  struct Language {
    mutable std::once_flag compiled;
    mutable std::map<std::string, Message, std::less<>> messages;
    mutable std::map<std::string, std::string, std::less<>> raw;
  };
  std::function<std::string_view(std::string_view name)> source;
  std::map<std::string, Language, std::less<>> languages;

  // nullptr for a language that is not supported.
  const Language* Get(std::string_view lang) const {
    auto found = languages.find(lang);
    if (found == languages.end()) return nullptr;
    const Language& l = found->second;
    std::call_once(l.compiled, [&] {
      auto file = ParseCatalog(source(found->first + ".json"));
      if (!file) return;
      for (auto& [key, text] : file->messages) {
        if (auto parsed = Parse(text)) {
          l.messages.emplace(key, std::move(*parsed));
        } else {
          l.raw.emplace(key, std::move(text));
        }
      }
    });
    return &l;
  }
};

Catalog Catalog::Compile(const std::function<std::string_view(std::string_view)>& source) {
  auto data = std::make_shared<Data>();
  data->source = source;
  for (const auto& lang : Languages()) data->languages.try_emplace(lang);
  Catalog c;
  c.data_ = std::move(data);
  return c;
}

bool Catalog::Has(std::string_view key) const {
  const Data::Language* en = data_->Get("en");
  return en != nullptr && (en->messages.contains(key) || en->raw.contains(key));
}

std::string Catalog::Translate(std::string_view lang, std::string_view key,
                               const Args& args) const {
  // An unknown language reads English, with English numbers and plurals.
  for (std::string_view l : {lang, std::string_view("en")}) {
    const Data::Language* language = data_->Get(l);
    if (language == nullptr) continue;
    if (auto it = language->messages.find(key); it != language->messages.end()) {
      return Render(it->second, l, args);
    }
    if (auto it = language->raw.find(key); it != language->raw.end()) return it->second;
  }
  return std::string(key);
}

bool Has(std::string_view key) { return Loaded().Has(key); }

std::string Translate(std::string_view lang, std::string_view key, const Args& args) {
  return Loaded().Translate(lang, key, args);
}

}  // namespace dravo::l10n
