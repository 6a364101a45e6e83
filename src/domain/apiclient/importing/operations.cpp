/*
 * Turns the paths of an OpenAPI or Swagger document into a draft's tree of folders and requests.
 * MakeDraft starts Tree, which visits each path and method and has MakeRequest assemble the URL,
 * parameters, body and auth. Along the way these steps add to the shared variables_ and warnings_,
 * which MakeDraft copies into the draft only after the walk. The security default, the security
 * scheme table and the build_body hook have to be set before MakeDraft runs, since they are read
 * while requests are built.
 */
#include "domain/apiclient/importing/operations.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/body.h"
#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {

namespace {

using apiclient::KeyValue;
using apiclient::Request;

// Spelled as the keys of a path item, and upper-cased for the request. The order here, not the
// document's, decides the order of requests within one path; other keys such as "parameters" are
// not mistaken for operations.
constexpr std::array<std::string_view, 8> kMethods = {"get",     "put",  "post",  "delete",
                                                      "options", "head", "patch", "trace"};

std::string Trim(std::string_view text) { return std::string(base::TrimSpace(text)); }

// An operation with several tags lands in one folder, that of the first tag that is non-blank
// text. An empty result means the root.
std::string FirstTag(const ObjectRef& operation) {
  for (const Value& tag : operation.Array("tags")) {
    const std::string* text = tag.AsText();
    if (text && !base::TrimSpace(*text).empty()) return Trim(*text);
  }
  return {};
}

std::string RequestName(std::string_view summary, std::string_view method, std::string_view path) {
  std::string name = CollapseSpace(summary);
  if (name.empty()) name = base::utf8::ToUpper(method) + " " + std::string(path);
  return TruncateName(name);
}

std::string FolderName(std::string_view tag) { return TruncateName(Name(tag)); }

// Has asks whether the key is present, so an explicit null counts as an example and ends the
// search; nullopt means there was none. Here "examples" is an object of named entries, each
// possibly a reference.
std::optional<Value> ExampleValue(const ObjectRef& object, Resolver& resolver) {
  if (object.Has("example")) return object.Get("example");
  if (object.Has("x-example")) return object.Get("x-example");
  if (ObjectRef examples = object.ObjectAt("examples")) {
    for (const Member& entry : examples.All()) {
      ObjectRef example = resolver.Deref(entry.value);
      if (example.Has("value")) return example.Get("value");
    }
  }
  return std::nullopt;
}

// Unlike in ExampleValue, "examples" is a plain list here. A declared default beats the first enum
// value, which merely serves as some valid choice.
std::optional<Value> SchemaValue(const ObjectRef& object) {
  if (object.Has("example")) return object.Get("example");
  if (const List& examples = object.Array("examples"); !examples.empty()) return examples.front();
  if (object.Has("default")) return object.Get("default");
  if (const List& values = object.Array("enum"); !values.empty()) return values.front();
  return std::nullopt;
}

// Elements of a list that are not scalars are dropped, so ["a", {"b": 1}, 3] gives "a,3". A value
// that is neither a scalar nor a list gives empty text.
std::string ParameterText(const Value& value) {
  if (auto text = Scalar(value)) return *text;
  std::string out;
  if (const List* list = value.AsList()) {
    // A flag rather than out.empty() decides on the comma, so an empty first element still keeps
    // its place: "" and "x" give ",x".
    bool first = true;
    for (const Value& element : *list) {
      auto text = Scalar(element);
      if (!text) continue;
      if (!first) out += ',';
      out += *text;
      first = false;
    }
  }
  return out;
}

// An empty result means the mode has no default here, so AddContentType then writes a header for
// whatever type it was given.
std::string_view DefaultContentType(std::string_view mode) {
  if (mode == apiclient::kBodyJSON) return "application/json";
  if (mode == apiclient::kBodyXML) return "application/xml";
  if (mode == apiclient::kBodyText) return "text/plain";
  if (mode == apiclient::kBodyForm) return "application/x-www-form-urlencoded";
  return {};
}

}  // namespace

// Merges by name: the first non-empty value wins, and once secret, a variable stays secret.
// Requests can therefore add the same name freely, in any order.
void VariableSet::Add(std::string_view name, std::string_view value, bool secret) {
  // The size before the push is the index the new entry will get. Indices stay valid while list_
  // grows, which pointers into it would not.
  auto [it, added] = positions_.try_emplace(std::string(name), list_.size());
  if (added) {
    list_.push_back({std::string(name), std::string(value), true, secret});
    return;
  }
  apiclient::Variable& variable = list_[it->second];
  if (variable.value.empty()) variable.value = std::string(value);
  variable.secret = variable.secret || secret;
}

// Searches from the most specific source to the least: the parameter's example, its own default or
// enum, its schema, then the example of its media type. Empty text means nothing was found.
std::string ParameterValue(const ObjectRef& parameter, Resolver& resolver) {
  std::optional<Value> value = ExampleValue(parameter, resolver);
  if (!value) {
    ObjectRef schema = resolver.Deref(parameter.Get("schema"));
    // Swagger 2 arrays describe their elements in "items" directly on the parameter, without a
    // schema.
    if (!schema && parameter.Has("items")) schema = resolver.Deref(parameter.Get("items"));
    // Swagger 2 keeps "default" and "enum" on the parameter itself, so the parameter is read as a
    // schema before the real schema.
    value = SchemaValue(parameter);
    if (!value) value = SchemaValue(schema);
  }
  if (!value) {
    MediaChoice media = PickMedia(resolver.Deref(parameter.Get("content")));
    value = ExampleValue(media.object, resolver);
  }
  return value ? ParameterText(*value) : std::string();
}

void AddContentType(Request& request, std::string_view content_type) {
  std::string type = Trim(content_type);
  std::string essence = base::utf8::ToLower(type);
  // Cuts off parameters for the comparison, so "application/json; charset=utf-8" equals the JSON
  // default and adds no header. Without a semicolon find returns npos and the whole text is kept.
  essence = Trim(std::string_view(essence).substr(0, essence.find(';')));
  // A multipart type must name the boundary of the encoded body, which a fixed header row cannot
  // know.
  if (essence.empty() || request.body.mode == apiclient::kBodyMultipart) return;
  if (essence == DefaultContentType(request.body.mode)) return;
  // The row gets the type as the document wrote it, with its case and parameters, not the lowered
  // essence.
  request.headers.push_back({"Content-Type", std::move(type), true, {}});
}

l10n::Result<Draft> Operations::MakeDraft(const Document& document) {
  const ObjectRef& root = document.object;
  std::size_t operations = 0;
  Draft draft;
  draft.format = document.format;
  draft.version = document.version;
  draft.root = Tree(root.ObjectAt("info").Text("title"), root.Array("tags"), root.ObjectAt("paths"),
                    operations);
  // Past the limit the operations are only counted, so a huge document costs no memory.
  if (operations > kMaxRequests) return std::unexpected(TooManyRequests(operations));
  // Has to follow Tree, because building the requests is what fills both collections.
  draft.variables = variables_.List();
  draft.warnings = warnings_.list();
  if (auto checked = Check(draft); !checked) return std::unexpected(checked.error());
  return draft;
}

Folder Operations::Tree(std::string_view title, const List& tags, const ObjectRef& paths,
                        std::size_t& operations) {
  Folder root;
  root.name = Name(title);
  // Maps the full trimmed tag to an index in root.folders. Since the key is not truncated, two
  // long tags that shorten to the same display name still get separate folders.
  std::map<std::string, std::size_t, std::less<>> folders;
  // The returned reference is good only until the next new folder, which may reallocate the
  // vector, so callers use it at once.
  auto folder_for = [&](const std::string& key) -> Folder& {
    auto [it, added] = folders.try_emplace(key, root.folders.size());
    if (added) root.folders.push_back({FolderName(key), {}, {}});
    return root.folders[it->second];
  };
  // Declared tags claim their folders first, so folders follow the document's tag list; undeclared
  // tags come after, in order of first use.
  for (const Value& tag : tags) {
    std::string key = Trim(tag.AsObject().Text("name"));
    if (!key.empty()) folder_for(key);
  }
  for (const Member& entry : paths.All()) {
    ObjectRef path_item = resolver_.Deref(entry.value);
    for (std::string_view method : kMethods) {
      ObjectRef operation = path_item.ObjectAt(method);
      if (!operation) continue;
      // Counting goes on past the limit so that the error can state the full number.
      if (++operations > kMaxRequests) continue;
      Request request = MakeRequest(entry.key, method, path_item, operation);
      std::string tag = FirstTag(operation);
      (tag.empty() ? root : folder_for(tag)).requests.push_back(std::move(request));
    }
  }
  // Must wait until the walk is over: erasing shifts the folders and would invalidate the indices
  // kept in the map.
  std::erase_if(root.folders, [](const Folder& folder) { return folder.requests.empty(); });
  return root;
}

Request Operations::MakeRequest(std::string_view path, std::string_view method,
                                const ObjectRef& path_item, const ObjectRef& operation) {
  Request request = apiclient::NewRequest({}, RequestName(operation.Text("summary"), method, path));
  request.method = base::utf8::ToUpper(method);
  request.url = "{{baseUrl}}" + TemplatePath(path);
  request.notes = Trim(operation.Text("description"));
  // Merged once and used twice: ApplyParameters takes the query, path, header and cookie entries,
  // and build_body gets the same list because Swagger 2 describes bodies as parameters.
  std::vector<ObjectRef> parameters = Parameters(path_item, operation);
  ApplyParameters(request, parameters);
  if (build_body) {
    BuiltBody built = build_body(request.name, operation, parameters);
    // The body has to be in place before AddContentType, which compares the type with the mode of
    // request.body.
    request.body = std::move(built.body);
    AddContentType(request, built.content_type);
  }
  request.auth = Auth(operation);
  return request;
}

// Rewrites "/orders/{orderId}" as "/orders/{{orderId}}" and registers orderId as a variable. Each
// round consumes the path up to and including one closing brace, so the loop ends when no complete
// pair is left.
std::string Operations::TemplatePath(std::string_view path) {
  std::string out;
  if (!path.starts_with('/')) out += '/';
  while (true) {
    std::size_t open = path.find('{');
    // With no opening brace close becomes npos as well, so one test covers both a missing and an
    // unclosed brace; the rest is then copied literally.
    std::size_t close = open == std::string_view::npos ? open : path.find('}', open + 1);
    if (close == std::string_view::npos) {
      out.append(path);
      break;
    }
    out.append(path.substr(0, open));
    std::string name = Trim(path.substr(open + 1, close - open - 1));
    if (name.empty()) {
      out += "{}";
    } else {
      out += "{{" + name + "}}";
      // Added empty; a path parameter of the same name can supply the value later through
      // ApplyParameters.
      variables_.Add(name, "", false);
    }
    path.remove_prefix(close + 1);
  }
  return out;
}

std::vector<ObjectRef> Operations::Parameters(const ObjectRef& path_item,
                                              const ObjectRef& operation) {
  std::vector<ObjectRef> out;
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  // Path-level parameters go first so that the operation's own can override them.
  for (const ObjectRef* owner : {&path_item, &operation}) {
    for (const Value& entry : owner->Array("parameters")) {
      ObjectRef parameter = resolver_.Deref(entry);
      std::string name = parameter.Text("name");
      if (!parameter || name.empty()) continue;
      // The key is name plus location, so a query "fields" and a header "fields" are two
      // parameters.
      auto [it, added] = positions.try_emplace({name, parameter.Text("in")}, out.size());
      if (added) {
        out.push_back(std::move(parameter));
      } else {
        // The later definition takes over the earlier one's position, and replaces it whole: an
        // override without an example does not inherit the old one.
        out[it->second] = std::move(parameter);
      }
    }
  }
  return out;
}

void Operations::ApplyParameters(Request& request, const std::vector<ObjectRef>& parameters) {
  std::vector<std::string> cookies;
  bool cookie_required = false;
  for (const ObjectRef& parameter : parameters) {
    std::string name = parameter.Text("name");
    std::string value = ParameterValue(parameter, resolver_);
    bool required = parameter.Flag("required");
    std::string description = CollapseSpace(parameter.Text("description"));
    std::string in = parameter.Text("in");
    if (in == "query") {
      request.query.push_back(
          {std::move(name), std::move(value), required, std::move(description)});
    } else if (in == "path") {
      // The URL already holds the placeholder. Variables are shared by the whole draft, so if two
      // paths give examples for the same name, the first non-empty one stays.
      variables_.Add(name, value, false);
    } else if (in == "header") {
      std::string lower = base::utf8::ToLower(name);
      // OpenAPI 3 says header parameters with these names are ignored; the content type and
      // credentials come from AddContentType and Auth instead.
      if (lower == "accept" || lower == "content-type" || lower == "authorization") continue;
      request.headers.push_back(
          {std::move(name), std::move(value), required, std::move(description)});
    } else if (in == "cookie") {
      // Collected for a single header, as cookies travel in one Cookie line. One required cookie
      // turns the joined row on, optional cookies included.
      cookies.push_back(name + "=" + value);
      cookie_required = cookie_required || required;
    }
  }
  if (cookies.empty()) return;
  std::string joined;
  for (const std::string& cookie : cookies) {
    if (!joined.empty()) joined += "; ";
    joined += cookie;
  }
  request.headers.push_back({"Cookie", std::move(joined), cookie_required, {}});
}

apiclient::Auth Operations::Auth(const ObjectRef& operation) {
  // Presence decides, not content: an operation with "security": [] replaces the document default
  // and ends up with no auth.
  const Value& requirements = operation.Has("security") ? operation.Get("security") : security;
  apiclient::Auth auth;
  auth.type = apiclient::kAuthNone;
  const List* list = requirements.AsList();
  if (!list) return auth;
  // Stops at the first scheme a request can express, in document order. Unsupported schemes met
  // before it are reported, those after it are not looked at, and a name missing from the scheme
  // table is skipped without a warning.
  for (const Value& requirement : *list) {
    for (const Member& entry : requirement.AsObject().All()) {
      ObjectRef scheme = resolver_.Deref(security_schemes.Get(entry.key));
      if (!scheme) continue;
      apiclient::Auth found;
      if (SchemeAuth(scheme, found)) return found;
      ReportScheme(entry.key);
    }
  }
  return auth;
}

bool Operations::SchemeAuth(const ObjectRef& scheme, apiclient::Auth& auth) {
  std::string kind = base::utf8::ToLower(scheme.Text("type"));
  // Brings both versions to one spelling: OpenAPI 3's type "http" with scheme "basic" and Swagger
  // 2's type "basic" both become "basic".
  if (kind == "http") kind = base::utf8::ToLower(scheme.Text("scheme"));
  if (kind == "basic") {
    // The requests hold only placeholders, and every basic scheme shares these two variables; the
    // password alone is secret.
    variables_.Add("username", "", false);
    variables_.Add("password", "", true);
    auth.type = apiclient::kAuthBasic;
    auth.username = "{{username}}";
    auth.password = "{{password}}";
    return true;
  }
  if (kind == "bearer") {
    variables_.Add("token", "", true);
    auth.type = apiclient::kAuthBearer;
    auth.token = "{{token}}";
    return true;
  }
  if (kind == "apikey") {
    // A key in a cookie has no equivalent; every accepted key shares the one variable.
    std::string in = scheme.Text("in");
    std::string name = Trim(scheme.Text("name"));
    // Checked before anything is added, so a rejected key leaves neither a variable nor a
    // half-filled auth behind.
    if ((in != apiclient::kAPIKeyInQuery && in != apiclient::kAPIKeyInHeader) || name.empty()) {
      return false;
    }
    variables_.Add("apiKey", "", true);
    auth.type = apiclient::kAuthAPIKey;
    auth.key = std::move(name);
    auth.value = "{{apiKey}}";
    auth.in = std::move(in);
    return true;
  }
  // Whatever is left, such as OAuth 2, goes back to Auth to be reported.
  return false;
}

void Operations::ReportScheme(std::string_view name) {
  // emplace reports an insertion only for a new name, so the warning counts distinct schemes and
  // not the operations that use them.
  if (reported_schemes_.emplace(name).second) warnings_.Add(kWarnAuthUnsupported, name);
}

}  // namespace dravo::importing
