/*
 * Turns a tree of template folders into a sorted, read-only catalogue. Load hands the top-level
 * folders to Loader, which checks the manifest first, then the language folders, then their
 * endpoints and body files, and gives up on a template at its first failure. Such failures are
 * gathered as Problems and joined into one error, while the templates that passed are kept, sorted
 * and served by Catalog. Later lookups use the entries in memory; Files goes back to the tree that
 * Load stored in the catalogue. The built-in catalogue is the same Load run over embedded files.
 */
#include "platform/mocktemplates/catalog.h"

#include <re2/re2.h>

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "embedded/dravo_resources_mocktemplates.h"
#include "l10n/lang.h"
#include "platform/mocktemplates/errors.h"
#include "platform/storage/vault/media_types.h"
#include "platform/storage/vault/problems.h"

namespace dravo::mocktemplates {

using l10n::Error;
using l10n::Result;
using vault::EntryType;
using vault::SourceTree;

namespace {

constexpr std::string_view kManifestFile = "template.json";
constexpr std::string_view kServerFolder = "server";
constexpr std::string_view kEndpointSuffix = ".endpoint.json";
// 300 KiB (300 * 1024), compared with one language folder at a time, so a template in two
// languages may hold twice as much. A folder of exactly this size passes.
constexpr std::size_t kMaxTemplateBytes = 307200;
constexpr std::size_t kMaxBodyBytes = 65536;

// The texts of one language. DecodeStrict refuses keys that are not listed in JsonFields, so a new
// field needs its Member there before a manifest can use it.
struct ManifestText {
  std::string title;
  std::string summary;
  std::string description;
  std::string server_name;
  std::vector<std::string> tags;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("title", &ManifestText::title), Member("summary", &ManifestText::summary),
        Member("description", &ManifestText::description),
        Member("serverName", &ManifestText::server_name), Member("tags", &ManifestText::tags)};
  }
};

// The decoded "template.json", with texts keyed by language code. CheckManifest must pass before
// the values are relied on; it does not look at order, which just feeds the sort in Load.
struct Manifest {
  std::string id;
  std::string category;
  int order = 0;
  std::string icon;
  std::map<std::string, ManifestText> texts;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &Manifest::id), Member("category", &Manifest::category),
                      Member("order", &Manifest::order), Member("icon", &Manifest::icon),
                      Member("texts", &Manifest::texts)};
  }
};

// An empty left side adds no slash, which keeps paths at the top of a tree relative: Join("",
// "Things") is "Things". An empty right side still gets one: Join("a", "") is "a/".
std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  return std::string(a) + "/" + std::string(b);
}

// The cause followed by a blank and the value in double quotes.
Error WithQuoted(const Error& cause, std::string_view value) {
  struct Quoted {
    Error cause;
    std::string value;
  };
  // The cause goes in twice: inside Quoted so that the message can be built from it, and as the
  // last argument so that Is() still recognises kUnknownCategory or kUnknownLanguage behind the
  // added text.
  return Error::WithDetail<Quoted>(
      Quoted{cause, base::Quote(value)},
      [](const Quoted& q) { return q.cause.Message() + " " + q.value; }, &cause);
}

// Decodes a whole JSON file into T, refusing keys T does not have.
template <class T>
Result<T> DecodeStrict(std::string_view bytes) {
  auto doc = base::json::Document::Parse(bytes);
  if (!doc)
    return std::unexpected(Error::Annotated(kParseJson, vault::JsonReason(bytes, doc.error())));
  // Looked for before decoding, so a misspelt key is reported by its name instead of being dropped
  // and leaving its field at the default.
  if (std::string unknown = base::json::UnknownMember<T>(doc->Root()); !unknown.empty()) {
    return std::unexpected(Error::Annotated(
        kParseJson, l10n::T("platform.mocktemplates.unknown-key", {{"key", unknown}})));
  }
  T value;
  base::json::Decoder decoder;
  // Type mismatches are reported through the decoder, not by a return value, so the value may be
  // used only after error() has been checked.
  base::json::Decode(doc->Root(), value, decoder);
  if (decoder.error()) {
    return std::unexpected(
        Error::Annotated(kParseJson, vault::JsonReason(bytes, *decoder.error())));
  }
  return value;
}

std::string Trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// The limit applies to the trimmed text and counts characters, not bytes: 40 Cyrillic letters take
// 80 bytes in UTF-8 but count as 40. Blank text fails whatever the limit.
bool FitsText(std::string_view text, std::size_t max) {
  std::string_view trimmed = base::TrimSpace(text);
  return !trimmed.empty() && base::utf8::Count(trimmed) <= max;
}

Result<void> ValidateText(const ManifestText& text) {
  if (!FitsText(text.title, kMaxTitleLength)) return std::unexpected(kTitleInvalid);
  if (!FitsText(text.summary, kMaxSummaryLength)) return std::unexpected(kSummaryInvalid);
  if (!FitsText(text.description, kMaxDescriptionLength)) {
    return std::unexpected(kDescriptionInvalid);
  }
  if (base::TrimSpace(text.server_name).empty()) return std::unexpected(kServerNameEmpty);
  // An empty tag list passes; a blank tag is refused, not skipped.
  if (text.tags.size() > static_cast<std::size_t>(kMaxTags) ||
      std::any_of(text.tags.begin(), text.tags.end(),
                  [](const std::string& tag) { return base::TrimSpace(tag).empty(); })) {
    return std::unexpected(kTagsInvalid);
  }
  // A throwaway server puts the name and description through the mock server's own rules, so that
  // a template is not accepted with texts those rules refuse. Its other arguments are fixed, and
  // only the verdict is kept.
  mocks::Server server = mocks::NewServer("template", text.server_name, 9091);
  server.description = text.description;
  if (auto valid = server.Normalize().Validate(); !valid) {
    return std::unexpected(Error::Named("serverName", valid.error()));
  }
  return {};
}

// Known languages count from 0, so the -1 of an unknown code sorts in front of them in
// LanguageBefore.
int LanguagePosition(std::string_view code) {
  const auto languages = l10n::Languages();
  auto found = std::find(languages.begin(), languages.end(), code);
  return found == languages.end() ? -1 : static_cast<int>(found - languages.begin());
}

// Parameters such as a charset don't matter, because the comparison uses the essence of the type.
// "application/problem+json" counts through its suffix; a type without an essence counts as not
// JSON.
bool IsJsonType(std::string_view content_type) {
  auto essence = vault::MediaEssence(content_type);
  return essence && (*essence == "application/json" || essence->ends_with("+json"));
}

std::optional<vault::Entry> FindEntry(const std::vector<vault::Entry>& entries,
                                      std::string_view name) {
  for (const auto& entry : entries) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

}  // namespace

bool LanguageBefore(std::string_view a, std::string_view b) {
  int pa = LanguagePosition(a), pb = LanguagePosition(b);
  // Two different unknown codes share position -1. Without the byte comparison below they would be
  // equivalent, and their order would depend on the input.
  if (pa != pb) return pa < pb;
  return a < b;
}

// The key is stored untranslated and looked up on each call, so the title follows a later change
// of language.
std::string Category::Title() const { return l10n::T(key); }

const std::vector<Category>& Categories() {
  // The list has two uses: CheckManifest accepts just these ids, and Load sorts by their index.
  // Moving a line therefore reorders the catalogue, and removing one makes the templates of that
  // category fail to load.
  static const std::vector<Category> categories = {
      {"content", "platform.mocktemplates.category.content"},
      {"commerce", "platform.mocktemplates.category.commerce"},
      {"social", "platform.mocktemplates.category.social"},
      {"services", "platform.mocktemplates.category.services"},
  };
  return categories;
}

// The message is built from a copy of the problem, in the shorter form when no file is to blame.
// Passing err as the cause keeps Is() working on the result, even after Load joins several of
// these.
Error Problem::AsError() const {
  return Error::WithDetail<Problem>(
      *this,
      [](const Problem& p) {
        if (p.file.empty()) {
          return l10n::T("platform.mocktemplates.template",
                         {{"template", p.template_id}, {"error", p.err.Message()}});
        }
        return l10n::T("platform.mocktemplates.template-file",
                       {{"template", p.template_id}, {"file", p.file}, {"error", p.err.Message()}});
      },
      &err);
}

// Loads one tree; every failure of a template becomes its Problem.
struct Loader {
  // Only a reference: the tree must outlive the Loader. Load ensures this by holding its shared
  // pointer for the whole call.
  const SourceTree& tree;

  // A failure inside one template. The file is relative to the template's folder, for example
  // "server/en/Things/list.endpoint.json"; Load adds the folder name when it makes the Problem.
  struct Failure {
    std::string file;
    Error err;
  };
  template <class T>
  using Step = std::expected<T, Failure>;

  static std::unexpected<Failure> Fail(std::string file, Error err) {
    return std::unexpected(Failure{std::move(file), std::move(err)});
  }

  Step<Catalog::Entry> LoadTemplate(const std::string& folder) const {
    auto entries = tree.List(folder);
    if (!entries) return Fail("", entries.error());
    auto manifest_entry = FindEntry(*entries, kManifestFile);
    // A folder that happens to be called "template.json" is treated like a missing manifest.
    if (!manifest_entry || manifest_entry->type != EntryType::kFile) {
      return Fail(std::string(kManifestFile), kNoTemplateJson);
    }
    auto bytes = tree.Read(Join(folder, kManifestFile));
    if (!bytes) return Fail(std::string(kManifestFile), bytes.error());
    auto manifest = DecodeStrict<Manifest>(*bytes);
    if (!manifest) return Fail(std::string(kManifestFile), manifest.error());
    // Everything below relies on this check: texts is not empty and its codes are known, so
    // languages gets at least one element, which Pick needs for its last fallback.
    if (auto checked = CheckManifest(*manifest, folder); !checked) {
      return Fail(std::string(kManifestFile), checked.error());
    }

    std::vector<std::string> languages;
    for (const auto& [code, text] : manifest->texts) languages.push_back(code);
    // The map yields the codes in byte order; the variants, the checks below and Pick's front()
    // need language order instead.
    std::stable_sort(
        languages.begin(), languages.end(),
        [](const std::string& a, const std::string& b) { return LanguageBefore(a, b); });

    std::string server = Join(folder, kServerFolder);
    auto server_entries = tree.List(server);
    if (!server_entries) return Fail("", kNoServerFolder);
    // Folders and texts must match both ways. With texts for "en" alone, a folder "server/ru"
    // fails here as a stray; with texts for "en" and "ru" but no such folder, the next loop
    // reports "server/ru" as missing.
    for (const auto& entry : *server_entries) {
      if (entry.name.starts_with('.')) continue;
      if (entry.type != EntryType::kFolder || !manifest->texts.contains(entry.name)) {
        return Fail(Join(kServerFolder, entry.name), kServerFolderStray);
      }
    }
    for (const auto& code : languages) {
      auto found = FindEntry(*server_entries, code);
      if (!found || found->type != EntryType::kFolder) {
        return Fail(Join(kServerFolder, code), kNoServerFolder);
      }
    }

    Catalog::Entry entry;
    entry.languages = languages;
    for (const auto& code : languages) {
      std::string language_folder = Join(server, code);
      std::string shown = Join(kServerFolder, code);
      // Measured before the endpoints are parsed, so an oversized folder is refused without
      // decoding its rules.
      auto size = FolderSize(language_folder);
      if (!size) return Fail(shown, size.error());
      if (*size > kMaxTemplateBytes) return Fail(shown, kTemplateTooLarge);
      auto endpoints = LoadEndpoints(language_folder, shown);
      // This error is already a Failure that names the exact file, so it is passed on as it is;
      // wrapping it with Fail would lose that path.
      if (!endpoints) return std::unexpected(endpoints.error());

      const ManifestText& text = manifest->texts.at(code);
      Template variant;
      variant.id = manifest->id;
      variant.category = manifest->category;
      variant.language = code;
      variant.languages = languages;
      variant.title = Trimmed(text.title);
      variant.summary = Trimmed(text.summary);
      variant.description = Trimmed(text.description);
      variant.server_name = Trimmed(text.server_name);
      variant.icon = Trimmed(manifest->icon);
      for (const auto& tag : text.tags) {
        if (auto trimmed = base::TrimSpace(tag); !trimmed.empty()) {
          variant.tags.emplace_back(trimmed);
        }
      }
      variant.order = manifest->order;
      variant.endpoints = std::move(*endpoints);
      // The entry is returned after the loop has finished, so a failure in one language drops the
      // whole template, including languages that loaded before it.
      entry.variants.emplace(code, std::move(variant));
    }
    return entry;
  }

  static Result<void> CheckManifest(const Manifest& manifest, std::string_view folder) {
    static const re2::RE2 kIdPattern("^[a-z0-9-]+$");
    // The id must equal the folder name because Catalog::Files rebuilds the path from the id. The
    // pattern is a separate condition: a folder "Things" with the id "Things" matches itself but
    // is still refused for its capital.
    if (manifest.id != folder || !re2::RE2::FullMatch(manifest.id, kIdPattern)) {
      return std::unexpected(kIdMismatch);
    }
    const auto& categories = Categories();
    if (std::none_of(categories.begin(), categories.end(),
                     [&](const Category& c) { return c.id == manifest.category; })) {
      return std::unexpected(WithQuoted(kUnknownCategory, manifest.category));
    }
    if (base::TrimSpace(manifest.icon).empty()) return std::unexpected(kIconEmpty);
    if (manifest.texts.empty()) return std::unexpected(kNoTexts);
    std::vector<std::string> codes;
    for (const auto& [code, text] : manifest.texts) codes.push_back(code);
    // Sorted so that, when several languages have faults, the one reported is the first in
    // language order.
    std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
      return LanguageBefore(a, b);
    });
    for (const auto& code : codes) {
      // The accepted codes are fixed here, apart from l10n::Languages(), which affects just the
      // order. Another template language needs a change to this line.
      if (code != "en" && code != "ru") {
        return std::unexpected(Error::Named("texts", WithQuoted(kUnknownLanguage, code)));
      }
      if (auto valid = ValidateText(manifest.texts.at(code)); !valid) {
        return std::unexpected(Error::Named("texts." + code, valid.error()));
      }
    }
    return {};
  }

  // The bytes of every file below the folder.
  Result<std::size_t> FolderSize(const std::string& folder) const {
    auto entries = tree.List(folder);
    if (!entries) return std::unexpected(entries.error());
    std::size_t total = 0;
    // Hidden files count towards the size although Walk skips them, and sizes come from reading
    // the files. Entries that are neither file nor folder add nothing.
    for (const auto& entry : *entries) {
      std::string path = Join(folder, entry.name);
      if (entry.type == EntryType::kFolder) {
        auto inner = FolderSize(path);
        if (!inner) return inner;
        total += *inner;
      } else if (entry.type == EntryType::kFile) {
        auto bytes = tree.Read(path);
        if (!bytes) return std::unexpected(bytes.error());
        total += bytes->size();
      }
    }
    return total;
  }

  // `folder` is the path in the tree, `shown` the same from the template's folder.
  Step<std::vector<mocks::Endpoint>> LoadEndpoints(const std::string& folder,
                                                   const std::string& shown) const {
    auto top = tree.List(folder);
    if (!top) return Fail(shown, top.error());
    // Looked for directly in the language folder only. Deeper down, a file of this name lacks the
    // endpoint suffix and Walk passes over it.
    if (auto manifest = FindEntry(*top, "server.json"); manifest) {
      return Fail(Join(shown, "server.json"), kServerJsonInside);
    }
    std::vector<mocks::Endpoint> endpoints;
    if (auto walked = Walk(folder, shown, "", endpoints); !walked) {
      return std::unexpected(walked.error());
    }
    if (endpoints.empty()) return Fail(shown, kNoEndpoints);
    // Folders compare by bytes, names without regard to case, so "apple" comes before "Banana" and
    // "Cart" after both. Equal names keep the order in which Walk met them.
    std::stable_sort(endpoints.begin(), endpoints.end(),
                     [](const mocks::Endpoint& a, const mocks::Endpoint& b) {
                       if (a.folder != b.folder) return a.folder < b.folder;
                       return base::utf8::ToLower(a.name) < base::utf8::ToLower(b.name);
                     });
    return endpoints;
  }

  // Root and shown stay the same through the recursion while relative grows: with relative
  // "Things", files are read from "things/server/en/Things" and reported as "server/en/Things".
  // The shared vector collects the endpoints and is also what ids are compared with.
  Step<void> Walk(const std::string& root, const std::string& shown, const std::string& relative,
                  std::vector<mocks::Endpoint>& endpoints) const {
    std::string folder = Join(root, relative);
    auto entries = tree.List(folder);
    if (!entries) return Fail(Join(shown, relative), entries.error());
    for (const auto& entry : *entries) {
      if (entry.name.starts_with('.')) continue;
      std::string path = Join(relative, entry.name);
      if (entry.type == EntryType::kFolder) {
        if (auto inner = Walk(root, shown, path, endpoints); !inner) return inner;
        continue;
      }
      // Body files and other files are passed over here; a body is checked when an endpoint names
      // it.
      if (entry.type != EntryType::kFile || !entry.name.ends_with(kEndpointSuffix)) continue;
      auto endpoint = LoadEndpoint(folder, *entries, entry.name, relative);
      if (!endpoint) return Fail(Join(shown, path), endpoint.error());
      // Ids must be unique within one language of a template, across its folders. The file met
      // later gets the blame, and ids of other languages are not compared.
      bool repeated = std::any_of(endpoints.begin(), endpoints.end(),
                                  [&](const mocks::Endpoint& e) { return e.id == endpoint->id; });
      if (repeated) return Fail(Join(shown, path), kEndpointIdRepeats);
      endpoints.push_back(std::move(*endpoint));
    }
    return {};
  }

  // The siblings are Walk's listing of the same folder, handed over so that CheckBody can look up
  // the body file without listing again.
  Result<mocks::Endpoint> LoadEndpoint(const std::string& folder,
                                       const std::vector<vault::Entry>& siblings,
                                       const std::string& name, const std::string& relative) const {
    auto bytes = tree.Read(Join(folder, name));
    if (!bytes) return std::unexpected(bytes.error());
    auto rule = DecodeStrict<mocks::Rule>(*bytes);
    if (!rule) return std::unexpected(rule.error());
    mocks::Endpoint endpoint;
    // The file supplies just the Rule part; the folder is set from the place of the file in the
    // tree and is empty for one directly in the language folder.
    static_cast<mocks::Rule&>(endpoint) = std::move(*rule);
    std::string_view trimmed = relative;
    while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    endpoint.folder = std::string(trimmed);
    // Normalised before the checks, so that they judge the same values that end up in the
    // catalogue.
    endpoint = endpoint.Normalize();

    if (endpoint.id.empty()) return std::unexpected(kEndpointNoId);
    if (endpoint.description.empty()) return std::unexpected(kEndpointNoDescription);
    if (auto valid = endpoint.Validate(); !valid) return std::unexpected(valid.error());
    if (endpoint.response.delay_ms > kMaxDelayMs) return std::unexpected(kDelayInvalid);
    const std::string& path = endpoint.match.path;
    // The closing slashes matter: "/api/v1/things" passes, while "/api/v1" and "/api/v10/things"
    // do not.
    if (!path.starts_with("/api/v1/") && !path.starts_with("/media/")) {
      return std::unexpected(kPathOutsideApi);
    }
    if (auto body = CheckBody(folder, siblings, endpoint.response); !body) {
      return std::unexpected(body.error());
    }
    return endpoint;
  }

  Result<void> CheckBody(const std::string& folder, const std::vector<vault::Entry>& siblings,
                         const mocks::Response& response) const {
    const std::string& name = response.body_file;
    if (name.empty()) return {};
    // The body must be a plain name beside its endpoint, so separators of either kind are refused,
    // as in "../list.body.json". It must also contain ".body" and not be hidden: "list.body.json"
    // passes, "list.json" does not.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find(".body") == std::string::npos || name.starts_with('.')) {
      return std::unexpected(kBodyFileName);
    }
    // Looking in the listing demands the exact name and rules out a folder that bears it.
    auto found = FindEntry(siblings, name);
    if (!found || found->type != EntryType::kFile) {
      return std::unexpected(Error::Annotated(kBodyFileNotFound, name));
    }
    auto bytes = tree.Read(Join(folder, name));
    if (!bytes) return std::unexpected(Error::Annotated(kBodyFileNotFound, name));
    if (bytes->size() > kMaxBodyBytes) return std::unexpected(Error::Named(name, kBodyTooLarge));
    // Only the syntax is checked, and only for a response with a JSON type; a "text/plain" body
    // may hold anything within the size limit.
    if (IsJsonType(response.ContentType()) && !base::json::Document::Parse(*bytes)) {
      return std::unexpected(Error::Named(name, kBodyNotJson));
    }
    return {};
  }
};

Loaded Load(std::shared_ptr<const SourceTree> tree) {
  Loaded loaded;
  loaded.catalog.root_ = tree;
  // If the top folder can't be listed, error is set while problems stays empty, so callers should
  // test error to learn whether the load succeeded.
  auto top = tree->List("");
  if (!top) {
    loaded.error = top.error();
    return loaded;
  }
  Loader loader{*tree};
  for (const auto& entry : *top) {
    if (entry.name.starts_with('.')) continue;
    // A file beside the template folders is reported under its own name in place of a template's,
    // and loading goes on.
    if (entry.type != EntryType::kFolder) {
      loaded.problems.push_back({entry.name, "", kFileOutsideTemplate});
      continue;
    }
    auto loaded_entry = loader.LoadTemplate(entry.name);
    if (!loaded_entry) {
      loaded.problems.push_back(
          {entry.name, std::move(loaded_entry.error().file), std::move(loaded_entry.error().err)});
      continue;
    }
    loaded.catalog.entries_.push_back(std::move(*loaded_entry));
  }

  const auto& categories = Categories();
  auto category_position = [&](std::string_view id) {
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (categories[i].id == id) return static_cast<int>(i);
    }
    // Not reached for loaded entries, since CheckManifest has refused unknown categories.
    return -1;
  };
  // Category, order and id are the same in all variants of an entry, so whichever one Pick returns
  // will do. The explicit return type avoids copying a whole Template per comparison.
  auto english = [](const Catalog::Entry& e) -> const Template& { return Catalog::Pick(e, "en"); };
  std::stable_sort(loaded.catalog.entries_.begin(), loaded.catalog.entries_.end(),
                   [&](const Catalog::Entry& a, const Catalog::Entry& b) {
                     const Template& ta = english(a);
                     const Template& tb = english(b);
                     int ca = category_position(ta.category), cb = category_position(tb.category);
                     // Category outweighs order: a "content" template with order 90 comes before a
                     // "services" one with order 10. The id settles equal orders.
                     if (ca != cb) return ca < cb;
                     if (ta.order != tb.order) return ta.order < tb.order;
                     return ta.id < tb.id;
                   });

  if (!loaded.problems.empty()) {
    std::vector<Error> errors;
    for (const auto& problem : loaded.problems) errors.push_back(problem.AsError());
    loaded.error = Error::Join(std::move(errors));
  }
  return loaded;
}

// The reference points into the entry and lives no longer than it. The last line relies on
// LoadTemplate: languages is not empty, and each code in it has a variant.
const Template& Catalog::Pick(const Entry& entry, std::string_view language) {
  if (auto found = entry.variants.find(language); found != entry.variants.end()) {
    return found->second;
  }
  if (auto found = entry.variants.find("en"); found != entry.variants.end()) return found->second;
  return entry.variants.at(entry.languages.front());
}

const Catalog::Entry* Catalog::Find(std::string_view id) const {
  for (const auto& entry : entries_) {
    // All variants carry the same id, so the first will do; LoadTemplate returns no entry without
    // one.
    if (entry.variants.begin()->second.id == id) return &entry;
  }
  return nullptr;
}

std::vector<Template> Catalog::List(std::string_view language) const {
  std::vector<Template> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(Pick(entry, language));
  return out;
}

// Only an unknown id fails. A language the template lacks falls back through Pick, so callers
// should read the language of the result.
Result<Template> Catalog::Get(std::string_view id, std::string_view language) const {
  const Entry* entry = Find(id);
  if (!entry) return std::unexpected(kTemplateNotFound);
  return Pick(*entry, language);
}

Result<std::shared_ptr<const SourceTree>> Catalog::Files(std::string_view id,
                                                         std::string_view language) const {
  auto chosen = Get(id, language);
  if (!chosen) return std::unexpected(chosen.error());
  // Uses the language that was chosen, not the one asked for: with English and Russian variants, a
  // request for "de" opens the "server/en" folder.
  return std::make_shared<vault::SubTree>(
      root_, chosen->id + "/" + std::string(kServerFolder) + "/" + chosen->language);
}

namespace {

// Keeps the catalogue and the joined error; the separate problems of the built-in load are
// dropped.
struct BuiltinLoad {
  Catalog catalog;
  std::optional<Error> error;
};

const BuiltinLoad& BuiltinOnce() {
  // A local static is initialised once, even when several threads arrive together. Both accessors
  // below go through it, so whichever is called first does the load and they describe the same
  // result.
  static const BuiltinLoad load = [] {
    auto all = std::make_shared<vault::EmbeddedTree>(resources::mocktemplates::Files());
    // The embedded files sit below "templates"; the subtree makes that the root, since Load takes
    // top-level folders for templates.
    Loaded loaded = Load(std::make_shared<vault::SubTree>(std::move(all), "templates"));
    return BuiltinLoad{std::move(loaded.catalog), std::move(loaded.error)};
  }();
  return load;
}

}  // namespace

const Catalog& Builtin() { return BuiltinOnce().catalog; }

const std::optional<Error>& BuiltinProblems() { return BuiltinOnce().error; }

}  // namespace dravo::mocktemplates
