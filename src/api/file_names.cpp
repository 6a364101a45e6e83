/*
 * Makes file names and parts of them from URL paths, endpoint templates, hosts and media types.
 * Text is walked one code point at a time: letters, numbers, ".", "_" and "-" stay, a run of
 * others becomes one "-", the ends are trimmed and long results lose their middle. SuggestFileName
 * joins a flattened path with the extension that ExtensionFor picks. The endpoint and host parts
 * share CleanFilePart and take a catalogue word when nothing is left.
 */
#include "api/file_names.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "base/utf8.h"
#include "domain/traffic/body.h"
#include "l10n/lang.h"
#include "platform/storage/vault/media_types.h"

namespace dravo::api {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

const Table& KindExtensions() {
  static const auto* table = new Table{
      {"json", ".json"}, {"xml", ".xml"},   {"html", ".html"},  {"text", ".txt"},
      {"form", ".txt"},  {"image", ".img"}, {"binary", ".bin"},
  };
  return *table;
}

// The system's registrations, type to its extensions in sorted order.
const std::map<std::string, std::set<std::string>, std::less<>>& SystemExtensions() {
  // Built once, on the first call. The set drops duplicates and sorts, so taking its first
  // extension does not depend on the order of the registrations.
  static const auto* table = [] {
    auto* t = new std::map<std::string, std::set<std::string>, std::less<>>;
    for (const auto& [type, extension] : vault::SystemRegistrations()) (*t)[type].insert(extension);
    return t;
  }();
  return *table;
}

bool Kept(char32_t rune) {
  return rune == '.' || rune == '_' || rune == '-' || base::utf8::IsLetter(rune) ||
         base::utf8::IsNumber(rune);
}

// `cut` is a set of characters, not a prefix: "{id}" cut by "{}" gives "id". The result is a view
// into `text`, which must outlive it.
std::string_view Trim(std::string_view text, std::string_view cut) {
  const auto start = text.find_first_not_of(cut);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(cut) - start + 1);
}

}  // namespace

std::string FlattenPath(std::string_view url_path) {
  // Without a "?" find gives npos, and substr then keeps the whole path.
  url_path = url_path.substr(0, url_path.find('?'));
  url_path = Trim(url_path, "/");
  if (url_path.empty()) return "";

  std::string flat;
  bool in_run = false;
  for (std::size_t pos = 0; pos < url_path.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(url_path, pos, size);
    // A slash ends a run and is never merged, so "a b/c%20d" becomes "a-b_c-20d" and "a//b"
    // becomes "a__b".
    if (rune == '/') {
      flat += '_';
      in_run = false;
    } else if (Kept(rune)) {
      flat.append(url_path.substr(pos, size));
      in_run = false;
    } else if (!in_run) {
      flat += '-';
      in_run = true;
    }
    pos += size;
  }
  // The trimmed view points into `flat`, so it is copied to a new string before `flat` is
  // replaced.
  flat = std::string(Trim(flat, "-._"));

  return ShortenFilePart(std::move(flat), 120);
}

// Unlike in FlattenPath, "/" is no separator here and becomes "-" like other characters that are
// not kept.
std::string CleanFilePart(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 0;
    const char32_t rune = base::utf8::Decode(text, pos, size);
    if (Kept(rune) && rune != base::utf8::kReplacement) {
      out.append(text.substr(pos, size));
      in_run = false;
    } else if (!in_run) {
      out += '-';
      in_run = true;
    }
    pos += size;
  }
  return std::string(Trim(out, "-._"));
}

// Needs a limit of at least 2, as `limit - 2` is unsigned and would wrap around. With 120 the
// result is 59 + 1 + 60 code points, with 48 it is 23 + 1 + 24.
std::string ShortenFilePart(std::string text, std::size_t limit) {
  const std::size_t count = base::utf8::Count(text);
  if (count <= limit) return text;
  const std::string_view head = base::utf8::Prefix(text, (limit - 2) / 2);
  // Everything before the tail; its size in bytes is where the tail starts, so the cut never
  // splits a character.
  const std::string_view skipped = base::utf8::Prefix(text, count - limit / 2);
  return std::string(head) + "_" + text.substr(skipped.size());
}

std::string EndpointFilePart(std::string_view endpoint_template) {
  std::string joined;
  std::size_t start = 0;
  // At `start == size` the piece is empty and is skipped, as are those from leading or doubled
  // slashes; `start` then passes the size and the loop ends.
  while (start <= endpoint_template.size()) {
    std::size_t slash = endpoint_template.find('/', start);
    if (slash == std::string_view::npos) slash = endpoint_template.size();
    const std::string_view piece = endpoint_template.substr(start, slash - start);
    if (!piece.empty()) {
      if (!joined.empty()) joined += '-';
      joined += Trim(piece, "{}");
    }
    start = slash + 1;
  }
  std::string part = CleanFilePart(joined);
  if (part.empty()) return l10n::T("api.contract-service.file-base");
  return ShortenFilePart(std::move(part), 120);
}

std::string HostFilePart(std::string_view host) {
  std::string part = CleanFilePart(host);
  // A leading "-" would make the name read as an option to command-line tools.
  if (part.empty()) return l10n::T("api.contract-service.host-fallback");
  return ShortenFilePart(std::move(part), 48);
}

std::string ExtensionFor(std::string_view media_type, std::string_view kind) {
  std::string type;
  if (auto parsed = traffic::ParseMediaType(media_type)) {
    type = parsed->type;
  } else {
    // A value that does not parse is looked up whole; if both type tables miss it, the kind
    // decides.
    type = media_type;
  }
  type = base::utf8::ToLower(Trim(type, " \t\r\n"));

  if (auto extension = vault::ExtensionByMediaType(type)) return std::string(*extension);
  if (auto it = SystemExtensions().find(type); it != SystemExtensions().end() && !type.empty())
    return *it->second.begin();
  if (auto it = KindExtensions().find(kind); it != KindExtensions().end()) return it->second;
  return ".bin";
}

std::string SuggestFileName(std::string_view url_path, std::string_view media_type,
                            std::string_view kind) {
  std::string name = FlattenPath(url_path);
  const std::string extension = ExtensionFor(media_type, kind);
  if (name.empty()) return "body" + extension;

  // The path's own ending stays when it matches in any case or when the type gave just a generic
  // extension: "logo.PNG" and "file.dat" are kept, while "download.tar" with ".zip" becomes
  // "download.zip". Everything from the last dot is replaced, so "v1.2_status" becomes "v1.json".
  // FlattenPath trims leading dots, so some name is left before the dot.
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string_view own = std::string_view(name).substr(dot);
    if (base::utf8::EqualFold(own, extension) || extension == ".bin" || extension == ".img" ||
        extension == ".txt")
      return name;
    name.resize(dot);
  }
  return name + extension;
}

std::string LocalDay(base::Time at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(at));
  std::tm local{};
  // localtime_r fills the caller's struct, where localtime would share one between threads.
  localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0: March 2025 is held as 125 and 2.
  return fmt::format("{:04d}-{:02d}-{:02d}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace dravo::api
