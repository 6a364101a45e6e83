#include "domain/apiclient/importing/openapi.h"

#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/body.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/operations.h"
#include "domain/apiclient/importing/resolver.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::importing {

namespace {

using apiclient::Body;
using apiclient::KeyValue;

std::string Trim(std::string_view text) { return std::string(base::TrimSpace(text)); }

std::string WithoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Server variables may expand into each other; an address past this length stops expanding.
constexpr std::size_t kMaxServerAddress = 64 * 1024;

// Every occurrence replaced, left to right; false, with the text unchanged, when the result would
// pass kMaxServerAddress.
bool ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
    if (out.size() > kMaxServerAddress) return false;
  }
  if (pos == 0) return true;
  out.append(text, pos);
  if (out.size() > kMaxServerAddress) return false;
  text = std::move(out);
  return true;
}

std::string ServerAddress(const Value& server_value) {
  ObjectRef server = server_value.AsObject();
  std::string address = Trim(server.Text("url"));
  for (const Member& variable : server.ObjectAt("variables").All()) {
    if (!ReplaceAll(address, "{" + variable.key + "}", variable.value.AsObject().Text("default"))) {
      break;
    }
  }
  return WithoutTrailingSlashes(std::move(address));
}

std::string OpenAPIBaseURL(const List& servers, Warnings& warnings) {
  std::vector<std::string> kept;
  for (const Value& server : servers) {
    std::string address = ServerAddress(server);
    if (!address.empty()) kept.push_back(std::move(address));
  }
  if (kept.empty()) {
    warnings.Add(kWarnNoBaseURL);
    return {};
  }
  for (std::size_t i = 1; i < kept.size(); ++i) warnings.Add(kWarnExtraServers, kept[i]);
  return AbsoluteBaseURL(kept.front(), warnings);
}

BuiltBody OpenAPIBody(const ObjectRef& operation, Resolver& resolver) {
  ObjectRef request_body = resolver.Deref(operation.Get("requestBody"));
  MediaChoice media = PickMedia(resolver.Deref(request_body.Get("content")));
  if (media.type.empty()) return {Body{std::string(apiclient::kBodyNone), {}, {}}, {}};
  return {BuildBody(media.type, media.object, &resolver), media.type};
}

bool SchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The scheme of the address a document was fetched from, when it is http or https.
std::string OriginScheme(std::string_view source) {
  std::size_t colon = source.find(':');
  if (colon == std::string_view::npos || colon == 0) return "https";
  for (std::size_t i = 0; i < colon; ++i) {
    if (!SchemeChar(source[i], i == 0)) return "https";
  }
  std::string scheme = base::utf8::ToLower(source.substr(0, colon));
  return scheme == "http" || scheme == "https" ? scheme : "https";
}

std::vector<std::string> Texts(const List& list) {
  std::vector<std::string> out;
  for (const Value& value : list) {
    const std::string* text = value.AsText();
    if (!text) continue;
    std::string trimmed = Trim(*text);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

std::string SwaggerBaseURL(const ObjectRef& document, std::string_view default_scheme,
                           Warnings& warnings) {
  std::string host = WithoutTrailingSlashes(Trim(document.Text("host")));
  std::string base_path = WithoutTrailingSlashes(Trim(document.Text("basePath")));
  if (!base_path.empty() && !base_path.starts_with('/')) base_path.insert(0, "/");
  if (host.empty()) {
    warnings.Add(kWarnNoBaseURL, base_path);
    return {};
  }
  std::vector<std::string> schemes = Texts(document.Array("schemes"));
  if (schemes.empty()) schemes.emplace_back(default_scheme);
  for (std::size_t i = 1; i < schemes.size(); ++i) {
    warnings.Add(kWarnExtraServers, base::utf8::ToLower(schemes[i]) + "://" + host + base_path);
  }
  return AbsoluteBaseURL(base::utf8::ToLower(schemes.front()) + "://" + host + base_path, warnings);
}

std::string PickMediaType(const std::vector<std::string>& consumes) {
  if (consumes.empty()) return "application/json";
  for (std::string_view mode :
       {apiclient::kBodyJSON, apiclient::kBodyForm, apiclient::kBodyMultipart, apiclient::kBodyXML,
        apiclient::kBodyText}) {
    for (const std::string& type : consumes) {
      if (MediaMode(type) == mode) return type;
    }
  }
  return consumes.front();
}

BuiltBody SwaggerForm(std::string_view name, const std::vector<std::string>& consumes,
                      const std::vector<ObjectRef>& form, Resolver& resolver, Warnings& warnings) {
  BuiltBody out;
  out.body.mode = apiclient::kBodyForm;
  out.content_type = "application/x-www-form-urlencoded";
  for (const std::string& type : consumes) {
    if (MediaMode(type) == apiclient::kBodyMultipart) {
      out.body.mode = apiclient::kBodyMultipart;
      out.content_type = type;
      break;
    }
  }
  for (const ObjectRef& parameter : form) {
    if (base::utf8::EqualFold(parameter.Text("type"), "file")) {
      warnings.Add(kWarnFormFile, name);
      out.body.mode = apiclient::kBodyMultipart;
      out.content_type = "multipart/form-data";
      continue;
    }
    out.body.form.push_back({parameter.Text("name"), ParameterValue(parameter, resolver),
                             parameter.Flag("required"),
                             CollapseSpace(parameter.Text("description"))});
  }
  return out;
}

BuiltBody SwaggerBody(std::string_view name, const std::vector<std::string>& consumes,
                      const std::vector<ObjectRef>& parameters, Resolver& resolver,
                      Warnings& warnings) {
  std::vector<ObjectRef> form;
  for (const ObjectRef& parameter : parameters) {
    std::string in = parameter.Text("in");
    if (in == "body") {
      std::string type = PickMediaType(consumes);
      Object media;
      if (parameter.Has("schema")) media.Set("schema", parameter.Get("schema"));
      return {BuildBody(type, ObjectRef(std::move(media)), &resolver), type};
    }
    if (in == "formData") form.push_back(parameter);
  }
  if (!form.empty()) return SwaggerForm(name, consumes, form, resolver, warnings);
  return {Body{std::string(apiclient::kBodyNone), {}, {}}, {}};
}

l10n::Result<Draft> ParseOpenAPI3(const Document& document) {
  const ObjectRef& root = document.object;
  Warnings warnings;
  Resolver resolver(root, &warnings);
  VariableSet variables;
  variables.Add("baseUrl", OpenAPIBaseURL(root.Array("servers"), warnings), false);
  Operations operations(resolver, warnings, variables);
  ObjectRef components = root.ObjectAt("components");
  operations.security_schemes = components.ObjectAt("securitySchemes");
  operations.security = root.Get("security");
  operations.build_body = [&resolver](std::string_view, const ObjectRef& operation,
                                      const std::vector<ObjectRef>&) {
    return OpenAPIBody(operation, resolver);
  };
  return operations.MakeDraft(document);
}

l10n::Result<Draft> ParseSwagger2(const Document& document) {
  const ObjectRef& root = document.object;
  Warnings warnings;
  Resolver resolver(root, &warnings);
  VariableSet variables;
  variables.Add("baseUrl", SwaggerBaseURL(root, OriginScheme(document.source), warnings), false);
  std::vector<std::string> document_consumes = Texts(root.Array("consumes"));
  Operations operations(resolver, warnings, variables);
  operations.security_schemes = root.ObjectAt("securityDefinitions");
  operations.security = root.Get("security");
  operations.build_body = [&](std::string_view name, const ObjectRef& operation,
                              const std::vector<ObjectRef>& parameters) {
    std::vector<std::string> consumes =
        operation.Has("consumes") ? Texts(operation.Array("consumes")) : document_consumes;
    return SwaggerBody(name, consumes, parameters, resolver, warnings);
  };
  return operations.MakeDraft(document);
}

}  // namespace

std::string AbsoluteBaseURL(std::string_view address, Warnings& warnings) {
  std::size_t separator = address.find("://");
  if (separator != std::string_view::npos && separator > 0 &&
      address.substr(0, separator).find_first_of("/{}") == std::string_view::npos &&
      separator + 3 < address.size()) {
    return std::string(address);
  }
  warnings.Add(kWarnNoBaseURL, address);
  return {};
}

l10n::Result<Draft> ParseOpenAPI(const Document& document) {
  if (document.format == kOpenAPI && document.object) return ParseOpenAPI3(document);
  if (document.format == kSwagger && document.object) return ParseSwagger2(document);
  return std::unexpected(Detailed(kUnsupported, "domain.importing.error.expected-openapi"));
}

}  // namespace dravo::importing
