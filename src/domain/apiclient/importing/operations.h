#pragma once

// The common back half of the OpenAPI 3 and Swagger 2 importers: paths and operations become
// requests in tag folders, with parameters, authentication from security schemes and the
// variables their placeholders name. The version's front half (openapi.h) supplies the base URL,
// the security scheme table and the body builder.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/apiclient/environment.h"
#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/importing/draft.h"
#include "domain/apiclient/importing/resolver.h"
#include "domain/apiclient/importing/value.h"
#include "domain/apiclient/request.h"
#include "l10n/error.h"

namespace dravo::importing {

// Variables in order of first addition with unique keys; the first non-empty value wins and a
// secret flag once set stays.
class VariableSet {
 public:
  void Add(std::string_view name, std::string_view value, bool secret);
  std::vector<apiclient::Variable> List() const { return list_; }

 private:
  std::vector<apiclient::Variable> list_;
  std::map<std::string, std::size_t, std::less<>> positions_;
};

struct BuiltBody {
  apiclient::Body body;
  std::string content_type;  // empty for none
};

using BodyBuilder = std::function<BuiltBody(std::string_view name, const ObjectRef& operation,
                                            const std::vector<ObjectRef>& parameters)>;

class Operations {
 public:
  Operations(Resolver& resolver, Warnings& warnings, VariableSet& variables)
      : resolver_(resolver), warnings_(warnings), variables_(variables) {}

  ObjectRef security_schemes;
  Value security;
  BodyBuilder build_body;

  // The whole conversion, checked; only the error on failure.
  l10n::Result<Draft> MakeDraft(const Document& document);
  apiclient::Request MakeRequest(std::string_view path, std::string_view method,
                                 const ObjectRef& path_item, const ObjectRef& operation);
  // The path item's parameters then the operation's; a repeated name and place replaces.
  std::vector<ObjectRef> Parameters(const ObjectRef& path_item, const ObjectRef& operation);
  apiclient::Auth Auth(const ObjectRef& operation);

 private:
  Folder Tree(std::string_view title, const List& tags, const ObjectRef& paths,
              std::size_t& operations);
  void ApplyParameters(apiclient::Request& request, const std::vector<ObjectRef>& parameters);
  std::string TemplatePath(std::string_view path);
  bool SchemeAuth(const ObjectRef& scheme, apiclient::Auth& auth);
  void ReportScheme(std::string_view name);

  Resolver& resolver_;
  Warnings& warnings_;
  VariableSet& variables_;
  std::set<std::string, std::less<>> reported_schemes_;
};

// A parameter's example, else its schema's example, default or first enumeration value, else
// its content's example; as text.
std::string ParameterValue(const ObjectRef& parameter, Resolver& resolver);

// The "Content-Type" header unless the type is empty, the mode's default or the body multipart.
void AddContentType(apiclient::Request& request, std::string_view content_type);

}  // namespace dravo::importing
