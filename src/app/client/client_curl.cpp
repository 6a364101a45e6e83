// Curl commands of the API client: a request copied as it would be sent, a recorded exchange as
// it was recorded, and a pasted command read back as a request.

#include "app/client/client_scenarios.h"
#include "app/client/client_workspace.h"
#include "app/traffic/bodies.h"
#include "domain/apiclient/curl.h"
#include "domain/apiclient/curl_render.h"
#include "domain/apiclient/resolver.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/bodyfiles/store.h"
#include "requester/build.h"
#include "requester/dynamic.h"

namespace dravo::app {

l10n::Result<CurlCommand> ClientScenarios::CurlFor(const base::Context& ctx,
                                                   const apiclient::Request& given,
                                                   const std::string& environment) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  auto variables = ClientVariables(ctx, **workspace, environment);
  if (!variables) return std::unexpected(variables.error());
  const apiclient::Request request = apiclient::Normalize(given);
  const apiclient::Resolver resolver(*variables, requester::Dynamic);
  auto built = requester::Build(resolver, deps_.executor.UserAgent(), request);
  if (!built) return std::unexpected(built.error());

  const requester::Outgoing& out = built->request;
  CurlCommand command;
  command.command = apiclient::curl::Render({
      .method = out.method,
      .url = out.url.String(),
      .headers = apiclient::curl::CurlHeaders(out.headers, false),
      .body = out.body,
      .body_file = {},
      .insecure = request.settings.insecure_tls,
      .follow_redirects = request.settings.follow_redirects,
      .max_time = static_cast<double>(request.settings.timeout_ms) / 1000.0,
  });
  if (!built->missing.empty()) {
    std::string names;
    for (const auto& name : built->missing) names += (names.empty() ? "" : ", ") + name;
    command.warnings.push_back(
        l10n::T("core.curl-scenarios.warning.missing-variables", {{"names", names}}));
  }
  return command;
}

l10n::Result<CurlCommand> ClientScenarios::CurlForExchange(const base::Context& ctx,
                                                           const traffic::ID& id) {
  auto stored = Stored(ctx, id);
  if (!stored) return std::unexpected(stored.error());
  const traffic::Detail* detail = &stored->detail;
  auto body = BodyOf("request", *detail);
  if (!body) return std::unexpected(body.error());

  CurlCommand command;
  apiclient::curl::Invocation invocation{
      .method = detail->method,
      .url = detail->scheme.String() + "://" + detail->host + detail->path,
      // A body file keeps the bytes as they came, so its Content-Encoding still holds.
      .headers = apiclient::curl::CurlHeaders(detail->request_headers, body->ref.empty()),
  };
  if (!body->ref.empty()) {
    auto path = stored->workspace->BodyFiles().Path(body->ref);
    if (!path) return std::unexpected(path.error());
    invocation.body_file = path->string();
    command.warnings.push_back(l10n::T("core.curl-scenarios.warning.body-file"));
  } else {
    invocation.body = body->inline_bytes;
  }
  if (body->truncated) {
    command.warnings.push_back(l10n::T("core.curl-scenarios.warning.body-truncated"));
  }
  command.command = apiclient::curl::Render(invocation);
  return command;
}

l10n::Result<ImportedCurl> ClientScenarios::FromCurl(std::string_view text) {
  auto parsed = apiclient::ParseCurl(text);
  if (!parsed) return std::unexpected(parsed.error());
  ImportedCurl out{.request = std::move(parsed->request), .warnings = std::move(parsed->warnings)};
  out.request.id = apiclient::RequestID(traffic::NewID().String());
  return out;
}

}  // namespace dravo::app
