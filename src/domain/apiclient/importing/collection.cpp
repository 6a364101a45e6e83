/*
 * Turns a request collection into a draft of folders, requests, variables and warnings.
 * ParseCollection checks the document and hands it to a fresh CollectionParser, which walks the
 * item tree depth first and passes authorization down to the requests. The free functions read the
 * shapes a member may have, text, list or object, and keep no state. The parser's members gather
 * warnings, the request count and the names that credentials refer to, so the collection's
 * variables are read after the tree and the warnings are taken last.
 */
#include "domain/apiclient/importing/collection.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/body.h"
#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/query.h"
#include "l10n/lang.h"

namespace dravo::importing {

namespace {

using apiclient::Auth;
using apiclient::Body;
using apiclient::KeyValue;
using apiclient::Request;

std::string Trim(std::string_view text) { return std::string(base::TrimSpace(text)); }
bool Blank(std::string_view text) { return base::TrimSpace(text).empty(); }

// Authorization passed down the tree, with the lower-cased name of a type that has no equivalent.
struct Inherited {
  Auth auth;
  // Travels with the auth, whose type is then "none", so that BuildRequest can warn for each
  // request that ends up with it, not once where it was declared.
  std::string unsupported;
};

// A reference "{{name}}": white space of the pattern's \s around a name of [A-Za-z0-9_.$-].
struct Reference {
  // The offsets include the braces, end being one past the last; name is a view into the searched
  // text and is valid only while that text lives unchanged.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view name;
};

bool RefSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool RefNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '$' || c == '-';
}

// The references of a text, left to right, without overlaps.
std::vector<Reference> References(std::string_view text) {
  std::vector<Reference> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    std::size_t i = open + 2;
    while (i < text.size() && RefSpace(text[i])) ++i;
    std::size_t name_begin = i;
    while (i < text.size() && RefNameChar(text[i])) ++i;
    std::size_t name_end = i;
    while (i < text.size() && RefSpace(text[i])) ++i;
    if (name_end > name_begin && text.substr(i, 2) == "}}") {
      out.push_back({open, i + 2, text.substr(name_begin, name_end - name_begin)});
      pos = i + 2;
    } else {
      // Moving on by one character finds a reference behind a stray brace: in "{{{id}}" the try at
      // 0 fails on the third brace, and the one at 1 yields "id".
      pos = open + 1;
    }
  }
  return out;
}

// Empty pieces are kept, so n separators give n + 1 pieces and joining them again restores the
// text; PathVariables relies on this for the "//" after a scheme.
std::vector<std::string_view> SplitOn(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    out.push_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

struct Address {
  std::string base;
  std::vector<KeyValue> query;
};

Address SplitAddress(std::string_view address) {
  std::string_view trimmed = base::TrimSpace(address);
  std::size_t mark = trimmed.find('?');
  if (mark == std::string_view::npos) return {std::string(trimmed), {}};
  return {std::string(trimmed.substr(0, mark)), apiclient::QueryPairs(trimmed.substr(mark + 1))};
}

// Joins a host or path given as one text or as a list of texts and objects with a "value". A part
// of another kind is skipped with its separator: "a", {"value": "b"} and [1] joined by "." give
// "a.b".
std::string JoinParts(const Value& parts, std::string_view sep) {
  if (auto text = Scalar(parts)) return *text;
  std::string out;
  bool first = true;
  if (const List* list = parts.AsList()) {
    for (const Value& part : *list) {
      std::string piece;
      if (auto text = Scalar(part)) {
        piece = *text;
      } else if (ObjectRef object = part.AsObject()) {
        piece = object.Text("value");
      } else {
        continue;
      }
      if (!first) out += sep;
      out += piece;
      first = false;
    }
  }
  return out;
}

std::string ComposeAddress(const ObjectRef& url) {
  std::string out;
  std::string protocol = url.Text("protocol");
  if (!protocol.empty()) out += protocol + "://";
  out += JoinParts(url.Get("host"), ".");
  std::string port = url.Text("port");
  if (!port.empty()) out += ":" + port;
  std::string path = JoinParts(url.Get("path"), "/");
  if (!path.empty()) {
    out += "/";
    // One leading slash is dropped, as the line above has just written it: "/x/y" and "x/y" both
    // give "/x/y".
    out += std::string_view(path).substr(path.front() == '/' ? 1 : 0);
  }
  return out;
}

// Replaces whole segments of the form ":key". Because a segment must start with the colon, a port
// as in "h:8080" is left alone, and a key that is not in the list keeps its segment.
std::string PathVariables(const std::string& address, const List& variables) {
  std::map<std::string, std::string, std::less<>> values;
  for (const Value& element : variables) {
    ObjectRef variable = element.AsObject();
    std::string key = Trim(variable.Text("key"));
    if (key.empty()) continue;
    // A later entry with the same trimmed key replaces an earlier one: " id " with 7 and then "id"
    // with 8 leave 8.
    values[key] = variable.Text("value");
  }
  if (values.empty()) return address;
  std::string out;
  bool first = true;
  for (std::string_view segment : SplitOn(address, '/')) {
    if (!first) out += '/';
    first = false;
    if (segment.starts_with(':')) {
      auto it = values.find(segment.substr(1));
      if (it != values.end()) {
        // A blank value turns ":id" into the variable reference "{{id}}" rather than into an empty
        // segment.
        out += Blank(it->second) ? "{{" + it->first + "}}" : it->second;
        continue;
      }
    }
    out += segment;
  }
  return out;
}

std::string Description(const Value& value) {
  if (const std::string* text = value.AsText()) return *text;
  if (ObjectRef object = value.AsObject()) return object.Text("content");
  return {};
}

std::vector<KeyValue> Pairs(const Value& value) {
  std::vector<KeyValue> out;
  const List* list = value.AsList();
  if (!list) return out;
  for (const Value& element : *list) {
    ObjectRef pair = element.AsObject();
    if (!pair) continue;
    std::string key = pair.Text("key");
    std::string val = pair.Text("value");
    if (key.empty() && val.empty()) continue;
    out.push_back({std::move(key), std::move(val), !pair.Flag("disabled"),
                   Trim(Description(pair.Get("description")))});
  }
  return out;
}

Address CollectionAddress(const Value& source) {
  if (auto text = Scalar(source)) return SplitAddress(*text);
  ObjectRef url = source.AsObject();
  if (!url) return {};
  std::string raw = url.Text("raw");
  if (Blank(raw)) raw = ComposeAddress(url);
  Address out = SplitAddress(raw);
  // A "query" member replaces the pairs read from the raw address, even with nothing when it is
  // not a list. Path variables come after the split, so a "?" in a variable's value stays in the
  // base.
  if (url.Has("query")) out.query = Pairs(url.Get("query"));
  out.base = PathVariables(out.base, url.Array("variable"));
  return out;
}

// Takes a list of pairs or a text block of one header per line, where a leading "//" marks a
// header as switched off: "// X-Debug: on" gives X-Debug with the value "on", not enabled. Lines
// without a colon or a name are dropped.
std::vector<KeyValue> CollectionHeaders(const Value& value) {
  if (value.AsList()) return Pairs(value);
  const std::string* block = value.AsText();
  if (!block) return {};
  std::vector<KeyValue> out;
  for (std::string_view line : SplitOn(*block, '\n')) {
    line = base::TrimSpace(line);
    bool enabled = true;
    if (line.starts_with("//")) {
      enabled = false;
      line = base::TrimSpace(line.substr(2));
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = Trim(line.substr(0, colon));
    if (name.empty()) continue;
    out.push_back({std::move(name), Trim(line.substr(colon + 1)), enabled, {}});
  }
  return out;
}

// An explicit language decides before any header: "json" and "xml" stand for themselves and
// another one gives text. Without one, the first enabled Content-Type header decides, and with no
// such header the mode is text.
std::string RawMode(const ObjectRef& body, const std::vector<KeyValue>& headers) {
  std::string language =
      base::utf8::ToLower(body.ObjectAt("options").ObjectAt("raw").Text("language"));
  if (language == "json" || language == "xml") return language;
  if (!language.empty()) return std::string(apiclient::kBodyText);
  for (const KeyValue& header : headers) {
    if (header.enabled && base::utf8::EqualFold(base::TrimSpace(header.key), "Content-Type")) {
      return MediaMode(header.value);
    }
  }
  return std::string(apiclient::kBodyText);
}

std::string GraphQL(const ObjectRef& graphql) {
  std::string query = MarshalPlain(Value(graphql.Text("query"))).value_or("\"\"");
  std::string variables = Trim(graphql.Text("variables"));
  Value parsed = Object{};
  if (!variables.empty()) {
    auto decoded = DecodeJSON(variables);
    if (!decoded) {
      // Text that does not decode is pasted in as it stands instead of being lost, for example
      // {"id": {{id}}}, whose bare reference is not JSON until it is replaced.
      return "{\n  \"query\": " + query + ",\n  \"variables\": " + variables + "\n}";
    }
    parsed = std::move(*decoded);
  }
  Object out;
  out.Set("query", graphql.Text("query"));
  out.Set("variables", std::move(parsed));
  return MarshalIndented(Value(std::move(out))).value_or("");
}

// The parameters may be an object or a list of key and value pairs; in a list the first pair with
// the name wins.
std::string AuthParam(const Value& params, std::string_view name) {
  if (ObjectRef object = params.AsObject()) return object.Text(name);
  if (const List* list = params.AsList()) {
    for (const Value& element : *list) {
      ObjectRef pair = element.AsObject();
      if (pair && pair.Text("key") == name) return pair.Text("value");
    }
  }
  return {};
}

// Gives the auth in force at one level. A missing auth, an empty type or "inherit" returns the
// parent's as a whole, its unsupported name included; a type of its own replaces it entirely, so
// "noauth" below an unsupported type also ends the warnings.
Inherited AuthOf(const Value& value, const Inherited& parent) {
  ObjectRef auth = value.AsObject();
  std::string type = base::utf8::ToLower(auth.Text("type"));
  if (!auth || type.empty() || type == "inherit") return parent;
  const Value& params = auth.Get(type);
  Inherited out;
  out.auth.type = apiclient::kAuthNone;
  if (type == "noauth") return out;
  if (type == "basic") {
    out.auth.type = apiclient::kAuthBasic;
    out.auth.username = AuthParam(params, "username");
    out.auth.password = AuthParam(params, "password");
  } else if (type == "bearer") {
    out.auth.type = apiclient::kAuthBearer;
    out.auth.token = AuthParam(params, "token");
  } else if (type == "apikey") {
    out.auth.type = apiclient::kAuthAPIKey;
    out.auth.key = AuthParam(params, "key");
    out.auth.value = AuthParam(params, "value");
    out.auth.in = base::utf8::EqualFold(AuthParam(params, "in"), "query")
                      ? std::string(apiclient::kAPIKeyInQuery)
                      : std::string(apiclient::kAPIKeyInHeader);
  } else {
    out.unsupported = type;
  }
  return out;
}

bool HasScript(const ObjectRef& script) {
  const Value& exec = script.Get("exec");
  if (const std::string* text = exec.AsText()) return !Blank(*text);
  if (const List* lines = exec.AsList()) {
    return std::any_of(lines->begin(), lines->end(), [](const Value& line) {
      const std::string* text = line.AsText();
      return text && !Blank(*text);
    });
  }
  return false;
}

std::string ItemName(std::string_view name, std::string_view fallback) {
  std::string out = CollapseSpace(name);
  if (out.empty()) out = CollapseSpace(fallback);
  if (out.empty()) out = l10n::T("domain.importing.default-request");
  if (base::utf8::Count(out) > static_cast<std::size_t>(apiclient::kMaxNameLength)) {
    // The cut counts code points and may fall just after a space, which the trim removes.
    out = Trim(base::utf8::Prefix(out, apiclient::kMaxNameLength));
  }
  return out;
}

// Good for one document: its members gather across the whole tree and are not reset between calls.
class CollectionParser {
 public:
  l10n::Result<Draft> Parse(const Document& document) {
    const ObjectRef& root = document.object;
    std::string title = Name(root.ObjectAt("info").Text("name"));
    // Reads the title before it is moved into the root folder below.
    Events(root.Array("event"), title);
    Inherited none;
    none.auth.type = apiclient::kAuthNone;
    Inherited auth = AuthOf(root.Get("auth"), none);
    Draft draft;
    draft.format = std::string(kCollection);
    draft.version = document.version;
    draft.root = BuildFolder(std::move(title), root.Array("item"), auth);
    // The check waits for the whole tree so that the error carries the full count.
    if (requests_ > kMaxRequests) return std::unexpected(TooManyRequests(requests_));
    // Needs the tree finished, since building requests fills secret_set_ and secrets_. Rewriting
    // values here can add warnings, so the warnings are copied after it.
    draft.variables = Variables(root.Array("variable"));
    draft.warnings = warnings_.list();
    return draft;
  }

 private:
  // Recurses into each nested folder with the auth in force there. An item with an "item" member
  // is a folder even if it also has a "request"; one with neither is skipped.
  Folder BuildFolder(std::string name, const List& items, const Inherited& auth) {
    Folder folder;
    folder.name = std::move(name);
    for (const Value& element : items) {
      ObjectRef item = element.AsObject();
      if (!item) continue;
      if (item.Has("item")) {
        std::string sub_name =
            ItemName(item.Text("name"), l10n::T("domain.importing.default-folder"));
        Events(item.Array("event"), sub_name);
        Inherited sub_auth = AuthOf(item.Get("auth"), auth);
        folder.folders.push_back(BuildFolder(std::move(sub_name), item.Array("item"), sub_auth));
      } else if (item.Has("request")) {
        // Past the limit requests are only counted, so a collection of countless tiny items
        // costs no memory before it is refused.
        if (++requests_ > kMaxRequests) continue;
        folder.requests.push_back(BuildRequest(item, auth));
      }
    }
    return folder;
  }

  // The order of steps matters: the headers must be read before the body, whose mode may depend on
  // Content-Type, and the name must be set before events and body, which report warnings under it.
  Request BuildRequest(const ObjectRef& item, const Inherited& inherited) {
    Request request = apiclient::NewRequest({}, "");
    const Value& source = item.Get("request");
    ObjectRef object = source.AsObject();
    const Value& address_source = object ? object.Get("url") : source;
    request.method = base::utf8::ToUpper(base::TrimSpace(object.Text("method")));
    Address address = CollectionAddress(address_source);
    request.url = std::move(address.base);
    request.query = std::move(address.query);
    // A missing method is still empty here, so an unnamed request with only an address is named by
    // that address, without "GET".
    request.name = ItemName(item.Text("name"), Trim(request.method + " " + request.url));
    request.headers = CollectionHeaders(object.Get("header"));
    request.notes = Trim(Description(object.Get("description")));
    Events(item.Array("event"), request.name);
    if (ObjectRef body = object.ObjectAt("body")) request.body = BodyOf(body, request);
    Inherited auth = AuthOf(object.Get("auth"), inherited);
    if (!auth.unsupported.empty()) warnings_.Add(kWarnAuthUnsupported, auth.unsupported);
    request.auth = std::move(auth.auth);
    RememberSecrets(request.auth);
    request = apiclient::Normalize(std::move(request));
    Dynamic(request);
    return request;
  }

  Body BodyOf(const ObjectRef& body, const Request& request) {
    Body out;
    out.mode = apiclient::kBodyNone;
    if (body.Flag("disabled")) return out;
    std::string mode = body.Text("mode");
    if (mode == "raw") {
      out.mode = RawMode(body, request.headers);
      out.text = body.Text("raw");
    } else if (mode == "urlencoded") {
      out.mode = apiclient::kBodyForm;
      out.form = Pairs(body.Get("urlencoded"));
    } else if (mode == "formdata") {
      out.mode = apiclient::kBodyMultipart;
      List fields;
      for (const Value& element : body.Array("formdata")) {
        ObjectRef field = element.AsObject();
        if (field && field.Text("type") == "file") {
          warnings_.Add(kWarnFormFile, request.name);
          continue;
        }
        fields.push_back(element);
      }
      out.form = Pairs(Value(std::move(fields)));
    } else if (mode == "graphql") {
      out.mode = apiclient::kBodyJSON;
      out.text = GraphQL(body.ObjectAt("graphql"));
    } else if (mode == "file") {
      warnings_.Add(kWarnFormFile, request.name);
    }
    return out;
  }

  void Events(const List& events, std::string_view owner) {
    for (const Value& element : events) {
      ObjectRef event = element.AsObject();
      ObjectRef script = event.ObjectAt("script");
      if (!script || !HasScript(script)) continue;
      std::string listen = event.Text("listen");
      if (listen == "prerequest") warnings_.Add(kWarnScripts, owner);
      if (listen == "test") warnings_.Add(kWarnTests, owner);
    }
  }

  // Collects the names that token, password and value refer to, so that Variables can mark them
  // secret; dynamic names, which start with "$", are skipped. The set rejects repeats and the
  // vector keeps the order of first reference.
  void RememberSecrets(const Auth& auth) {
    for (const std::string* text : {&auth.token, &auth.password, &auth.value}) {
      for (const Reference& ref : References(*text)) {
        if (ref.name.starts_with('$')) continue;
        if (secret_set_.emplace(ref.name).second) secrets_.emplace_back(ref.name);
      }
    }
  }

  // Copies the text and exchanges dynamic names: "id-{{$guid}}!" has a reference from 3 to 12 and
  // becomes "id-{{$uuid}}!". Names without "$" and those in kFilled keep their exact spelling,
  // inner spaces included; another "$" name is kept too, but adds a warning.
  std::string Rewrite(std::string_view text) {
    std::vector<Reference> refs = References(text);
    if (refs.empty()) return std::string(text);
    static constexpr std::array<std::string_view, 4> kFilled = {"$timestamp", "$isoTimestamp",
                                                                "$uuid", "$randomInt"};
    std::string out;
    std::size_t pos = 0;
    for (const Reference& ref : refs) {
      out.append(text.substr(pos, ref.begin - pos));
      std::string_view whole = text.substr(ref.begin, ref.end - ref.begin);
      pos = ref.end;
      if (!ref.name.starts_with('$') ||
          std::find(kFilled.begin(), kFilled.end(), ref.name) != kFilled.end()) {
        out.append(whole);
      } else if (ref.name == "$guid" || ref.name == "$randomUUID") {
        out.append("{{$uuid}}");
      } else {
        out.append(whole);
        warnings_.Add(kWarnDynamicVariable, ref.name);
      }
    }
    out.append(text.substr(pos));
    return out;
  }

  void RewritePairs(std::vector<KeyValue>& pairs) {
    for (KeyValue& pair : pairs) {
      pair.key = Rewrite(pair.key);
      pair.value = Rewrite(pair.value);
    }
  }

  // A field that may hold references has to be listed here, or its dynamic names stay unconverted
  // and unreported.
  void Dynamic(Request& request) {
    request.url = Rewrite(request.url);
    RewritePairs(request.query);
    RewritePairs(request.headers);
    request.body.text = Rewrite(request.body.text);
    RewritePairs(request.body.form);
    for (std::string* field : {&request.auth.token, &request.auth.username, &request.auth.password,
                               &request.auth.key, &request.auth.value}) {
      *field = Rewrite(*field);
    }
  }

  std::vector<apiclient::Variable> Variables(const List& list) {
    std::vector<apiclient::Variable> out;
    std::set<std::string, std::less<>> keys;
    for (const Value& element : list) {
      ObjectRef variable = element.AsObject();
      std::string key = Trim(variable.Text("key"));
      // Here the first declaration of a key wins, whereas PathVariables lets the last one win.
      if (key.empty() || !keys.insert(key).second) continue;
      bool secret = variable.Text("type") == "secret" || secret_set_.contains(key);
      out.push_back({key, Rewrite(variable.Text("value")), !variable.Flag("disabled"), secret});
    }
    // Names that credentials refer to but the collection does not declare are added, empty and
    // enabled, so that the references have a variable to point to. A disabled declaration counts
    // as declared.
    for (const std::string& name : secrets_) {
      if (!keys.contains(name)) out.push_back({name, "", true, true});
    }
    return out;
  }

  Warnings warnings_;
  // Goes on counting past kMaxRequests, so it can exceed the number of requests built.
  std::size_t requests_ = 0;
  std::vector<std::string> secrets_;  // in order of first reference
  std::set<std::string, std::less<>> secret_set_;
};

}  // namespace

l10n::Result<Draft> ParseCollection(const Document& document) {
  if (document.format != kCollection || !document.object) return std::unexpected(kUnrecognized);
  return CollectionParser().Parse(document);
}

}  // namespace dravo::importing
