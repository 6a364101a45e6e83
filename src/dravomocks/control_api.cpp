#include "dravomocks/control_api.h"

#include <openssl/crypto.h>

#include <optional>

#include "base/json.h"
#include "base/strings.h"
#include "domain/mocks/errors.h"
#include "dravomocks/headless.h"
#include "dravomocks/headless_errors.h"
#include "platform/network/address.h"

namespace dravo::dravomocks {
namespace {

using base::json::Writer;

constexpr std::string_view kMocksHint = "expected JSON {\"enabled\":true|false}";
constexpr std::string_view kCaseHint = "expected JSON {\"name\":\"case name\"}";

ControlAnswer JSON(int status, Writer w) {
  ControlAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "application/json; charset=utf-8"},
                    {"Cache-Control", "no-store"}};
  auto text = std::move(w).Finish();
  answer.body = text ? std::move(*text) + "\n" : std::string("{}\n");
  return answer;
}

struct Refusal {
  std::string code;
  std::string message;
  std::string suggestion;
  std::vector<std::string> available;
};

ControlAnswer Failure(int status, const Refusal& refusal) {
  Writer w;
  w.BeginObject();
  w.Key("error");
  w.BeginObject();
  w.Key("code");
  w.String(refusal.code);
  w.Key("message");
  w.String(refusal.message);
  if (!refusal.suggestion.empty()) {
    w.Key("suggestion");
    w.String(refusal.suggestion);
  }
  if (!refusal.available.empty()) {
    w.Key("available");
    w.BeginArray();
    for (const auto& name : refusal.available) w.String(name);
    w.EndArray();
  }
  w.EndObject();
  w.EndObject();
  return JSON(status, std::move(w));
}

ControlAnswer Failure(int status, std::string code, std::string message) {
  return Failure(status, Refusal{std::move(code), std::move(message), {}, {}});
}

ControlAnswer NotAllowed(std::string_view allow, std::string message) {
  ControlAnswer answer = Failure(405, "method-not-allowed", std::move(message));
  answer.headers.emplace_back("Allow", std::string(allow));
  return answer;
}

// One JSON value and nothing after it; none when the body is not that.
std::optional<base::json::Document> OneValue(const ControlRequest& request) {
  auto parsed = base::json::Document::Parse(request.body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The answer to a body that can't be used, or none when it can.
std::optional<ControlAnswer> BodyRefusal(const ControlRequest& request, std::string_view hint,
                                         std::optional<base::json::Document>& doc) {
  if (request.body_too_large) {
    return Failure(
        413, "body-too-large",
        "the request body is larger than " + std::to_string(kMaxControlBody / 1024) + " KiB");
  }
  doc = OneValue(request);
  if (!doc) return Failure(400, "invalid-request", std::string(hint));
  return std::nullopt;
}

// The members shared by the status and the report, up to the case.
void StatusHead(Writer& w, const HeadlessStatus& s, const std::string& version) {
  w.Key("version");
  w.String(version);
  w.Key("api");
  w.String("v1");
  w.Key("workspace");
  w.BeginObject();
  w.Key("id");
  w.String(s.workspace.id);
  w.Key("name");
  w.String(s.workspace.name);
  w.EndObject();
  w.Key("proxy");
  w.String(s.proxy);
  w.Key("case");
  if (!s.active_case) {
    w.Null();
  } else {
    w.BeginObject();
    w.Key("id");
    w.String(s.active_case->id);
    w.Key("name");
    w.String(s.active_case->name);
    if (s.active_case->mocks != 0) {
      w.Key("mocks");
      w.Int(s.active_case->mocks);
    }
    w.EndObject();
  }
}

void StatusTail(Writer& w, const HeadlessStatus& s) {
  w.Key("startedAt");
  w.String(base::FormatTime(s.started_at));
  w.Key("requests");
  w.BeginObject();
  w.Key("total");
  w.Int(s.total);
  w.Key("mocked");
  w.Int(s.mocked);
  w.Key("inflight");
  w.Int(s.inflight);
  w.Key("idleMs");
  w.Int(std::chrono::duration_cast<std::chrono::milliseconds>(s.idle).count());
  w.EndObject();
  w.Key("warnings");
  base::json::Encode(w, s.warnings);
}

}  // namespace

bool ControlHostAllowed(std::string_view host, std::string_view port) {
  std::string name;
  std::string given_port;
  if (auto split = network::SplitHostPort(host)) {
    name = split->host;
    given_port = split->port;
  } else {
    std::string_view whole = host;
    if (whole.starts_with('[')) whole.remove_prefix(1);
    if (whole.ends_with(']')) whole.remove_suffix(1);
    name = std::string(whole);
    given_port = "80";
  }
  if (given_port != port) return false;
  const std::string lower = base::AsciiLower(name);
  return lower == "127.0.0.1" || lower == "localhost" || lower == "::1";
}

bool ControlAuthorized(std::string_view authorization, std::string_view token) {
  constexpr std::string_view kScheme = "bearer ";
  if (authorization.size() <= kScheme.size()) return false;
  if (base::AsciiLower(authorization.substr(0, kScheme.size())) != kScheme) return false;
  std::string_view presented = authorization.substr(kScheme.size());
  while (presented.starts_with(' ')) presented.remove_prefix(1);
  if (presented.size() != token.size()) return false;
  return CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
}

std::optional<ControlAnswer> ControlAPI::Refuse(const ControlRequest& request) const {
  if (!ControlHostAllowed(request.host, deps_.port)) {
    return Failure(403, "forbidden-host",
                   "the control API answers only on 127.0.0.1, localhost, and [::1] with its port");
  }
  if (!request.origin.empty()) {
    return Failure(403, "forbidden-origin",
                   "browser requests aren't accepted: the control API is for scripts and tests");
  }
  if (!ControlAuthorized(request.authorization, deps_.token)) {
    ControlAnswer answer = Failure(
        401, "unauthorized", "a session token is required: header Authorization: Bearer <token>");
    answer.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"dravo-mocks\"");
    return answer;
  }
  return std::nullopt;
}

ControlAnswer ControlAPI::Handle(const base::Context& ctx, const ControlRequest& request) {
  if (auto refused = Refuse(request)) return *refused;
  const std::string& path = request.path;
  auto only = [&](std::string_view method) -> std::optional<ControlAnswer> {
    if (request.method == method) return std::nullopt;
    return NotAllowed(method, "this endpoint requires the " + std::string(method) + " method");
  };
  if (path == "/v1/status") {
    if (auto refused = only("GET")) return *refused;
    return Status();
  }
  if (path == "/v1/report") {
    if (auto refused = only("GET")) return *refused;
    return Report();
  }
  if (path == "/v1/stop") {
    if (auto refused = only("POST")) return *refused;
    Writer w;
    w.BeginObject();
    w.Key("stopping");
    w.Bool(true);
    w.EndObject();
    ControlAnswer answer = JSON(200, std::move(w));
    answer.after = [stop = deps_.stop] { stop("stop requested by the control API"); };
    return answer;
  }
  if (path == "/v1/mocks") return Mocks(request);
  if (path == "/v1/active-case") return ActiveCase(ctx, request);
  return Failure(404, "not-found", "the control API has no such endpoint");
}

ControlAnswer ControlAPI::Status() {
  const HeadlessStatus s = deps_.headless->Status();
  Writer w;
  w.BeginObject();
  StatusHead(w, s, deps_.version);
  w.Key("mocks");
  w.BeginObject();
  w.Key("enabled");
  w.Bool(s.mocks);
  w.EndObject();
  StatusTail(w, s);
  w.EndObject();
  return JSON(200, std::move(w));
}

ControlAnswer ControlAPI::Report() {
  const HeadlessReport r = deps_.headless->Report();
  Writer w;
  w.BeginObject();
  StatusHead(w, r.status, deps_.version);
  StatusTail(w, r.status);
  w.Key("generatedAt");
  w.String(base::FormatTime(deps_.now()));
  w.Key("mocksEnabled");
  w.Bool(r.status.mocks);
  w.Key("mocks");
  w.BeginArray();
  for (const HeadlessHit& hit : r.hits) {
    w.BeginObject();
    w.Key("case");
    if (hit.case_id.empty()) {
      w.Null();
    } else {
      w.BeginObject();
      w.Key("id");
      w.String(hit.case_id);
      w.Key("name");
      w.String(hit.case_name);
      w.EndObject();
    }
    w.Key("mock");
    w.BeginObject();
    w.Key("id");
    w.String(hit.mock_id);
    w.Key("name");
    w.String(hit.mock_name);
    w.EndObject();
    w.Key("hits");
    w.Int(hit.count);
    w.Key("lastAt");
    w.String(base::FormatTime(hit.last_at));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return JSON(200, std::move(w));
}

ControlAnswer ControlAPI::Mocks(const ControlRequest& request) {
  if (request.method == "PUT") {
    std::optional<base::json::Document> doc;
    if (auto refused = BodyRefusal(request, kMocksHint, doc)) return *refused;
    const base::json::Node root = doc->Root();
    std::optional<bool> enabled;
    if (root.kind() == base::json::Node::Kind::kObject) {
      for (std::size_t i = 0; i < root.Size(); ++i) {
        if (root.KeyAt(i) != "enabled") continue;
        const base::json::Node value = root.ValueAt(i);
        if (value.kind() == base::json::Node::Kind::kBool) {
          enabled = value.AsBool();
        } else if (value.IsNull()) {
          enabled = false;
        } else {
          enabled.reset();
        }
        break;
      }
    }
    if (!enabled) return Failure(400, "invalid-request", std::string(kMocksHint));
    deps_.headless->SetMocks(*enabled);
  } else if (request.method != "GET") {
    return NotAllowed("GET, PUT", "this endpoint requires the GET or PUT method");
  }
  const HeadlessStatus s = deps_.headless->Status();
  Writer w;
  w.BeginObject();
  w.Key("enabled");
  w.Bool(s.mocks);
  w.Key("case");
  w.String(s.active_case ? s.active_case->name : std::string());
  w.EndObject();
  return JSON(200, std::move(w));
}

ControlAnswer ControlAPI::CurrentCase() {
  const HeadlessStatus s = deps_.headless->Status();
  Writer w;
  w.BeginObject();
  w.Key("name");
  w.String(s.active_case ? s.active_case->name : std::string());
  w.EndObject();
  return JSON(200, std::move(w));
}

ControlAnswer ControlAPI::ActiveCase(const base::Context& ctx, const ControlRequest& request) {
  if (request.method == "GET") return CurrentCase();
  if (request.method == "DELETE") {
    deps_.headless->ClearCase();
    return CurrentCase();
  }
  if (request.method != "PUT") {
    return NotAllowed("GET, PUT, DELETE", "this endpoint requires the GET, PUT, or DELETE method");
  }
  std::optional<base::json::Document> doc;
  if (auto refused = BodyRefusal(request, kCaseHint, doc)) return *refused;
  const base::json::Node root = doc->Root();
  std::string name;
  if (root.kind() != base::json::Node::Kind::kObject) {
    return Failure(400, "invalid-request", std::string(kCaseHint));
  }
  if (auto member = root.Find("name")) {
    if (member->kind() == base::json::Node::Kind::kString) {
      name = std::string(member->AsString());
    } else if (!member->IsNull()) {
      return Failure(400, "invalid-request", std::string(kCaseHint));
    }
  }
  if (base::TrimSpace(name).empty()) {
    return Failure(400, "invalid-request", std::string(kCaseHint));
  }
  auto selected = deps_.headless->SelectCase(ctx, name);
  if (selected) return CurrentCase();
  const l10n::Error& error = selected.error();
  if (const auto* missing = error.Find<CaseNotFoundError>()) {
    Refusal refusal{"case-not-found", error.Message(), ShownName(missing->closest), {}};
    if (missing->closest.empty()) refusal.suggestion.clear();
    for (const auto& item : missing->available) refusal.available.push_back(ShownName(item));
    return Failure(404, refusal);
  }
  if (const auto* unusable = error.Find<CaseUnusableError>()) {
    return Failure(409, unusable->ambiguous ? "case-ambiguous" : "case-damaged", error.Message());
  }
  if (error.Is(mocks::kCaseNameLong)) return Failure(400, "invalid-request", error.Message());
  return Failure(500, "internal", error.Message());
}

}  // namespace dravo::dravomocks
