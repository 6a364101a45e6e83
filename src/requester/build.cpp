#include "requester/build.h"

#include <algorithm>
#include <set>

#include "base/base64.h"
#include "base/strings.h"
#include "httpserver/headers.h"
#include "requester/body_encoding.h"
#include "requester/query_builder.h"
#include "requester/transfer.h"

namespace dravo::requester {

namespace {

// Every text of the request passes through here, so the missing names of all of them add up.
class Collector {
 public:
  explicit Collector(const apiclient::Resolver& resolver) : resolver_(resolver) {}

  std::string Resolve(std::string_view text) {
    apiclient::Resolved resolved = resolver_.Resolve(text);
    missing_.insert(resolved.missing.begin(), resolved.missing.end());
    return std::move(resolved.text);
  }

  std::vector<std::string> Missing() const { return {missing_.begin(), missing_.end()}; }

 private:
  const apiclient::Resolver& resolver_;
  std::set<std::string> missing_;
};

void ApplyAuth(const apiclient::Auth& auth, Collector& collector, QueryBuilder& query,
               traffic::Header& headers) {
  if (auth.type == apiclient::kAuthBasic) {
    const std::string user = collector.Resolve(auth.username);
    const std::string password = collector.Resolve(auth.password);
    headers["Authorization"] = {"Basic " + base::Base64Encode(user + ":" + password)};
  } else if (auth.type == apiclient::kAuthBearer) {
    const std::string token(base::TrimSpace(collector.Resolve(auth.token)));
    if (!token.empty()) headers["Authorization"] = {"Bearer " + token};
  } else if (auth.type == apiclient::kAuthAPIKey) {
    const std::string key(base::TrimSpace(collector.Resolve(auth.key)));
    if (key.empty()) return;
    std::string value = collector.Resolve(auth.value);
    if (auth.in == apiclient::kAPIKeyInQuery) {
      query.Set(key, value);
    } else {
      headers[httpserver::CanonicalHeaderKey(key)] = {std::move(value)};
    }
  }
}

FormPairs ResolvedForm(const std::vector<apiclient::KeyValue>& form, Collector& collector) {
  FormPairs pairs;
  for (const apiclient::KeyValue& pair : apiclient::EnabledPairs(form)) {
    std::string key = collector.Resolve(pair.key);
    pairs.emplace_back(std::move(key), collector.Resolve(pair.value));
  }
  return pairs;
}

struct BuiltBody {
  std::string bytes;
  std::string content_type;  // empty: the mode names none
};

l10n::Result<BuiltBody> BuildBody(const apiclient::Body& body, Collector& collector) {
  const std::string_view mode = body.mode;
  if (mode == apiclient::kBodyJSON)
    return BuiltBody{collector.Resolve(body.text), "application/json"};
  if (mode == apiclient::kBodyText) {
    return BuiltBody{collector.Resolve(body.text), "text/plain; charset=utf-8"};
  }
  if (mode == apiclient::kBodyXML)
    return BuiltBody{collector.Resolve(body.text), "application/xml"};
  if (mode == apiclient::kBodyForm) {
    return BuiltBody{FormEncode(ResolvedForm(body.form, collector)),
                     "application/x-www-form-urlencoded"};
  }
  if (mode == apiclient::kBodyMultipart) {
    auto multipart = MultipartEncode(ResolvedForm(body.form, collector));
    if (!multipart) return std::unexpected(multipart.error());
    return BuiltBody{std::move(multipart->body), std::move(multipart->content_type)};
  }
  return BuiltBody{};
}

bool HasValue(const traffic::Header& headers, const std::string& name) {
  auto it = headers.find(name);
  return it != headers.end() && !it->second.empty() && !it->second.front().empty();
}

}  // namespace

l10n::Result<Built> Build(const apiclient::Resolver& resolver, std::string_view user_agent,
                          const apiclient::Request& original) {
  const apiclient::Request request = apiclient::Normalize(original);
  if (auto valid = apiclient::ValidateForSending(request); !valid) {
    return std::unexpected(valid.error());
  }
  Collector collector(resolver);
  auto address = ParseAddress(collector.Resolve(request.url));
  if (!address) return std::unexpected(address.error());

  QueryBuilder query(address->raw_query);
  for (const apiclient::KeyValue& pair : apiclient::EnabledPairs(request.query)) {
    std::string key = collector.Resolve(pair.key);
    query.Add(key, collector.Resolve(pair.value));
  }
  traffic::Header headers;
  for (const apiclient::KeyValue& pair : apiclient::EnabledPairs(request.headers)) {
    std::string name = httpserver::CanonicalHeaderKey(collector.Resolve(pair.key));
    headers[name].push_back(collector.Resolve(pair.value));
  }
  ApplyAuth(request.auth, collector, query, headers);
  address->raw_query = query.Encode();

  auto body = BuildBody(request.body, collector);
  if (!body) return std::unexpected(body.error());
  if (!body->content_type.empty() && headers.find("Content-Type") == headers.end()) {
    headers["Content-Type"] = {body->content_type};
  }
  if (!HasValue(headers, "User-Agent") && !user_agent.empty()) {
    headers["User-Agent"] = {std::string(user_agent)};
  }
  if (auto refused = RefusedAddress(*address)) {
    return std::unexpected(l10n::Error::Wrap(l10n::Error::New(refused->key(), refused->args()),
                                             "requester.error.build-request"));
  }
  Built built;
  built.request.method = request.method;
  built.request.url = std::move(*address);
  built.request.headers = std::move(headers);
  built.request.body = std::move(body->bytes);
  built.missing = collector.Missing();
  return built;
}

}  // namespace dravo::requester
