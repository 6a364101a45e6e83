/*
 * Decides which import format a text holds and normalises its version. Detect checks size and
 * emptiness, tries the curl test on the plain text, and only then decodes the text into a tree.
 * The top-level keys choose the next step: "openapi" comes before "swagger", and an object with
 * neither is judged as a collection. Each of these branches ends either in Recognised, which fills
 * the Document, or in an error that separates a known format in an unsupported version from an
 * unrecognised one.
 */
#include "domain/apiclient/importing/detect.h"

#include <charconv>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {

namespace {

struct VersionParts {
  std::string major;
  std::string minor;
};

// Cuts at the first two dots at most, so "3.1.0" gives major "3" and minor "1", and the remainder
// is ignored. A missing or empty minor, as in "3" or "3.", becomes "0". The last piece is pushed
// even without a dot, so parts[0] exists for empty text too.
VersionParts SplitVersion(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < 2) {
    std::size_t dot = text.find('.', start);
    if (dot == text.npos) break;
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(text.substr(start));
  VersionParts out{std::string(parts[0]), "0"};
  if (parts.size() >= 2 && !parts[1].empty()) out.minor = std::string(parts[1]);
  return out;
}

l10n::Result<Document> Recognised(std::string_view format, std::string version, ObjectRef object) {
  Document doc;
  doc.format = std::string(format);
  doc.version = std::move(version);
  doc.object = std::move(object);
  return doc;
}

l10n::Result<Document> DetectOpenAPI(const ObjectRef& object) {
  std::string version = VersionText(object.Get("openapi"));
  // Null, a list, an object or blank text all arrive here as an empty version.
  if (version.empty()) {
    return std::unexpected(Detailed(kUnsupported, "domain.importing.error.openapi-no-version"));
  }
  VersionParts parts = SplitVersion(version);
  if (parts.major != "3") {
    return std::unexpected(
        Detailed(kUnsupported, "domain.importing.error.openapi-version", {{"version", version}}));
  }
  return Recognised(kOpenAPI, "3." + parts.minor, object);
}

l10n::Result<Document> DetectSwagger(const ObjectRef& object) {
  std::string version = VersionText(object.Get("swagger"));
  if (version.empty()) {
    return std::unexpected(Detailed(kUnsupported, "domain.importing.error.swagger-no-version"));
  }
  VersionParts parts = SplitVersion(version);
  // The minor defaults to "0", so "2" passes like "2.0", and "2.0.1" passes because the third part
  // is not looked at.
  if (parts.major != "2" || parts.minor != "0") {
    return std::unexpected(
        Detailed(kUnsupported, "domain.importing.error.swagger-version", {{"version", version}}));
  }
  return Recognised(kSwagger, "2.0", object);
}

l10n::Result<Document> DetectCollection(const ObjectRef& object) {
  ObjectRef info = object.ObjectAt("info");
  std::string schema = info.Text("schema");
  // Only this piece of the schema address counts, whatever the host, and "v2.1.0" matches as well.
  if (schema.find("/collection/v2.1") != std::string::npos) {
    return Recognised(kCollection, "2.1", object);
  }
  if (schema.find("/collection/v2.0") != std::string::npos) {
    return Recognised(kCollection, "2.0", object);
  }
  // Reached for other versions: from ".../collection/v1.0.0/collection.json" the text after the
  // marker up to the next slash, "1.0.0", goes into the message. Without a further slash the whole
  // rest is taken.
  constexpr std::string_view kMarker = "/collection/v";
  if (auto at = schema.find(kMarker); at != std::string::npos) {
    std::string_view rest = std::string_view(schema).substr(at + kMarker.size());
    std::string version(rest.substr(0, rest.find('/')));
    return std::unexpected(Detailed(kUnsupported, "domain.importing.error.collection-version",
                                    {{"version", version}}));
  }
  if (object.Has("requests") && (object.Has("order") || object.Has("folders"))) {
    return std::unexpected(Detailed(kUnsupported, "domain.importing.error.collection-v1"));
  }
  // Without a versioned schema address, an "info" object together with an "item" list, even an
  // empty one, is taken as v2.1.
  if (info && object.Get("item").AsList()) return Recognised(kCollection, "2.1", object);
  return std::unexpected(kUnrecognized);
}

}  // namespace

bool IsCurl(std::string_view text) {
  text = text.substr(0, 64);
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  // Collects at most two words, enough for a prompt and the command; start is npos while between
  // words.
  for (std::size_t pos = 0; pos < text.size() && words.size() < 2;) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, pos, size);
    bool space = base::utf8::IsSpace(rune);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += size;
  }
  // A word that runs to the end of the text has no space after it to close it, as with a bare
  // "curl".
  if (words.size() < 2 && start != std::string_view::npos) words.push_back(text.substr(start));
  std::size_t first = !words.empty() && words[0] == "$" ? 1 : 0;
  return first < words.size() && words[first] == "curl";
}

std::string VersionText(const Value& value) {
  if (const double* f = value.AsFloat()) {
    // Fixed notation of the largest double takes 309 digits, so the buffer has room for it.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, *f, std::chars_format::fixed);
    std::string text(buf, r.ptr);
    // The shortest form of 3.0 is "3"; the suffix makes it "3.0" again, as an unquoted YAML
    // version was written.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  if (const std::int64_t* i = value.AsInt()) return std::to_string(*i) + ".0";
  return std::string(base::TrimSpace(Scalar(value).value_or(std::string{})));
}

l10n::Result<Document> Detect(std::string_view input) {
  if (input.size() > kMaxInput) return std::unexpected(kTooLarge);
  std::string_view text = TrimInput(input);
  if (text.empty()) return std::unexpected(kEmpty);
  // This has to come before decoding: a command line may also read as a plain YAML string and
  // would then end as unrecognised.
  if (IsCurl(text)) {
    Document doc;
    doc.format = std::string(kCurl);
    doc.text = std::string(text);
    return doc;
  }
  auto value = Decode(text);
  if (!value) return std::unexpected(value.error());
  ObjectRef object = value->AsObject();
  if (!object) return std::unexpected(kUnrecognized);
  if (object.Has("openapi")) return DetectOpenAPI(object);
  if (object.Has("swagger")) return DetectSwagger(object);
  return DetectCollection(object);
}

}  // namespace dravo::importing
