#include "platform/storage/sqlite/chain_run_codec.h"

#include <chrono>
#include <optional>

#include "base/json.h"
#include "domain/uptime/restore.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

using base::json::Node;
using base::json::Writer;
using Kind = Node::Kind;

void Phrase(Writer& w, std::string_view key, const l10n::Phrase& phrase) {
  if (phrase.key().empty()) return;
  w.Key(key);
  w.Raw(EncodePhrase(phrase));
}

void Text(Writer& w, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  w.Key(key);
  w.String(value);
}

void Number(Writer& w, std::string_view key, std::int64_t value) {
  if (value == 0) return;
  w.Key(key);
  w.Int(value);
}

void Millis(Writer& w, std::string_view key, chain::Duration d) {
  if (d == chain::Duration::zero()) return;
  w.Key(key);
  w.Double(static_cast<double>(d.count()) / 1e6);
}

void Time(Writer& w, std::string_view key, base::Time t) { Number(w, key, StoredMillis(t)); }

// The phrase's object and its rendered text.
void Message(Writer& w, std::string_view phrase_key, std::string_view text_key,
             const l10n::Phrase& phrase) {
  Phrase(w, phrase_key, phrase);
  Text(w, text_key, phrase.text());
}

void Values(Writer& w, const std::vector<chain::Value>& values) {
  w.BeginArray();
  for (const chain::Value& v : values) {
    w.BeginObject();
    w.Key("variable");
    w.String(v.variable);
    w.Key("value");
    w.String(v.value);
    if (v.secret) {
      w.Key("secret");
      w.Bool(true);
    }
    w.Key("step");
    w.Int(v.step);
    Text(w, "source", v.source);
    Text(w, "path", v.path);
    Text(w, "environment", v.environment);
    w.EndObject();
  }
  w.EndArray();
}

void Call(Writer& w, const chain::AuthCall& c) {
  w.BeginObject();
  Text(w, "requestId", c.request_id.String());
  Text(w, "name", c.name);
  Text(w, "method", c.method);
  Text(w, "url", c.url);
  w.Key("state");
  w.String(c.state);
  Number(w, "statusCode", c.status_code);
  Millis(w, "durationMs", c.duration);
  Number(w, "size", c.size);
  Text(w, "exchangeId", c.exchange_id);
  Message(w, "message", "messageText", c.message);
  Text(w, "cause", c.cause);
  Time(w, "startedAt", c.started_at);
  Time(w, "finishedAt", c.finished_at);
  w.EndObject();
}

void Step(Writer& w, const chain::StepRun& s) {
  w.BeginObject();
  w.Key("stepId");
  w.String(s.step_id);
  w.Key("requestId");
  w.String(s.request_id.String());
  w.Key("name");
  w.String(s.name);
  w.Key("method");
  w.String(s.method);
  w.Key("url");
  w.String(s.url);
  w.Key("state");
  w.String(s.state);
  Number(w, "attempts", s.attempts);
  Number(w, "statusCode", s.status_code);
  Millis(w, "durationMs", s.duration);
  Number(w, "size", s.size);
  Text(w, "exchangeId", s.exchange_id);
  Message(w, "message", "messageText", s.message);
  Text(w, "cause", s.cause);
  Text(w, "reason", s.reason);
  Text(w, "repeatValue", s.repeat_value);
  Text(w, "overridePart", s.override_part);
  // Row 0 is a real row; -1 (none, or the body as a whole) is left out.
  if (!s.override_part.empty()) {
    w.Key("overrideRow");
    w.Int(s.override_row);
  }
  if (!s.captured.empty()) {
    w.Key("captured");
    Values(w, s.captured);
  }
  Time(w, "startedAt", s.started_at);
  Time(w, "finishedAt", s.finished_at);
  Text(w, "renewal", s.renewal);
  w.EndObject();
}

l10n::Result<std::string> Finish(Writer&& w) {
  auto text = std::move(w).Finish();
  if (!text) return std::unexpected(l10n::Error::Plain(text.error().message));
  return std::move(*text);
}

// Reading.
std::unexpected<l10n::Error> Bad(const base::json::Error& error) {
  return std::unexpected(l10n::Error::Plain(error.message));
}
std::string Str(const Node& o, std::string_view key) {
  auto n = o.Find(key);
  return n && n->kind() == Kind::kString ? std::string(n->AsString()) : std::string();
}
std::int64_t Int(const Node& o, std::string_view key, std::int64_t missing = 0) {
  auto n = o.Find(key);
  return n && n->IsNumber() ? static_cast<std::int64_t>(n->AsDouble()) : missing;
}
chain::Duration Dur(const Node& o, std::string_view key) {
  auto n = o.Find(key);
  if (!n || !n->IsNumber()) return {};
  return chain::Duration(static_cast<std::int64_t>(n->AsDouble() * 1e6));
}
base::Time At(const Node& o, std::string_view key) { return ReadMillis(Int(o, key)); }
l10n::Phrase ReadPhrase(const Node& o, std::string_view key, std::string text) {
  auto n = o.Find(key);
  if (!n || n->kind() != Kind::kObject) return l10n::Phrase::Literal(std::move(text));
  return uptime::RestoreMessage(DecodePhrase(n->Serialize(), std::move(text)));
}

l10n::Result<Node> Expect(const Node& n, Kind kind, std::string_view what) {
  if (n.kind() != kind) return std::unexpected(l10n::Error::Plain(std::string(what)));
  return n;
}

l10n::Result<std::vector<chain::Value>> ReadValues(const Node& array) {
  if (array.kind() != Kind::kArray) return std::unexpected(l10n::Error::Plain("values"));
  std::vector<chain::Value> values;
  for (std::size_t i = 0; i < array.Size(); ++i) {
    Node o = array.Item(i);
    if (o.kind() != Kind::kObject) return std::unexpected(l10n::Error::Plain("value"));
    chain::Value v;
    v.variable = Str(o, "variable");
    v.value = Str(o, "value");
    auto secret = o.Find("secret");
    v.secret = secret && secret->kind() == Kind::kBool && secret->AsBool();
    v.step = static_cast<int>(Int(o, "step", -1));
    v.source = Str(o, "source");
    v.path = Str(o, "path");
    v.environment = Str(o, "environment");
    values.push_back(std::move(v));
  }
  return values;
}

// The fields that steps and sign-in calls share.
template <class R>
void ReadCallFields(const Node& o, R& r) {
  r.request_id = apiclient::RequestID(Str(o, "requestId"));
  r.name = Str(o, "name");
  r.method = Str(o, "method");
  r.url = Str(o, "url");
  r.state = Str(o, "state");
  r.status_code = static_cast<int>(Int(o, "statusCode"));
  r.duration = Dur(o, "durationMs");
  r.size = Int(o, "size");
  r.exchange_id = Str(o, "exchangeId");
  r.message = ReadPhrase(o, "message", Str(o, "messageText"));
  r.cause = Str(o, "cause");
  r.started_at = At(o, "startedAt");
  r.finished_at = At(o, "finishedAt");
}

chain::AuthCall ReadCall(const Node& o) {
  chain::AuthCall c;
  if (o.kind() == Kind::kObject) ReadCallFields(o, c);
  return c;
}

l10n::Result<chain::StepRun> ReadStep(const Node& o) {
  if (o.kind() != Kind::kObject) return std::unexpected(l10n::Error::Plain("step"));
  chain::StepRun s;
  ReadCallFields(o, s);
  s.step_id = Str(o, "stepId");
  s.attempts = static_cast<int>(Int(o, "attempts"));
  s.reason = Str(o, "reason");
  s.repeat_value = Str(o, "repeatValue");
  s.override_part = Str(o, "overridePart");
  s.override_row = static_cast<int>(Int(o, "overrideRow", -1));
  if (auto captured = o.Find("captured")) {
    auto values = ReadValues(*captured);
    if (!values) return std::unexpected(values.error());
    s.captured = std::move(*values);
  }
  s.renewal = Str(o, "renewal");
  return s;
}

}  // namespace

std::int64_t StoredMillis(base::Time t) { return base::IsZero(t) ? 0 : base::UnixMillis(t); }
base::Time ReadMillis(std::int64_t ms) { return ms == 0 ? base::Time{} : base::FromUnixMillis(ms); }

l10n::Result<ChainRunColumns> EncodeChainRun(const chain::Run& run) {
  ChainRunColumns columns;
  {
    Writer w;
    w.BeginObject();
    Message(w, "phrase", "text", run.message);
    w.EndObject();
    auto text = Finish(std::move(w));
    if (!text) return std::unexpected(text.error());
    columns.message = run.message.IsZero() ? std::string() : std::move(*text);
  }
  {
    Writer w;
    w.BeginArray();
    for (const chain::StepRun& s : run.steps) Step(w, s);
    w.EndArray();
    auto text = Finish(std::move(w));
    if (!text) return std::unexpected(text.error());
    columns.steps = std::move(*text);
  }
  {
    Writer w;
    Values(w, run.variables);
    auto text = Finish(std::move(w));
    if (!text) return std::unexpected(text.error());
    columns.variables = std::move(*text);
  }
  if (run.auth) {
    Writer w;
    w.BeginObject();
    w.Key("state");
    w.String(run.auth->state);
    w.Key("refresh");
    Call(w, run.auth->refresh);
    w.Key("signIn");
    Call(w, run.auth->sign_in);
    Time(w, "expiresAt", run.auth->expires_at);
    Message(w, "message", "messageText", run.auth->message);
    w.EndObject();
    auto text = Finish(std::move(w));
    if (!text) return std::unexpected(text.error());
    columns.auth = std::move(*text);
  }
  return columns;
}

l10n::Result<void> DecodeChainRun(const ChainRunColumns& columns, chain::Run& run) {
  run.message = {};
  if (!columns.message.empty()) {
    auto doc = base::json::Document::Parse(columns.message);
    if (!doc) return Bad(doc.error());
    auto root = Expect(doc->Root(), Kind::kObject, "message");
    if (!root) return std::unexpected(root.error());
    run.message = ReadPhrase(*root, "phrase", Str(*root, "text"));
  }
  auto steps = base::json::Document::Parse(columns.steps.empty() ? "[]" : columns.steps);
  if (!steps) return Bad(steps.error());
  auto array = Expect(steps->Root(), Kind::kArray, "steps");
  if (!array) return std::unexpected(array.error());
  run.steps.clear();
  for (std::size_t i = 0; i < array->Size(); ++i) {
    auto step = ReadStep(array->Item(i));
    if (!step) return std::unexpected(step.error());
    run.steps.push_back(std::move(*step));
  }
  auto variables =
      base::json::Document::Parse(columns.variables.empty() ? "[]" : columns.variables);
  if (!variables) return Bad(variables.error());
  auto values = ReadValues(variables->Root());
  if (!values) return std::unexpected(values.error());
  run.variables = std::move(*values);
  run.auth.reset();
  if (!columns.auth.empty()) {
    auto doc = base::json::Document::Parse(columns.auth);
    if (!doc) return Bad(doc.error());
    auto o = Expect(doc->Root(), Kind::kObject, "auth");
    if (!o) return std::unexpected(o.error());
    chain::AuthRun auth;
    auth.state = Str(*o, "state");
    if (auto r = o->Find("refresh")) auth.refresh = ReadCall(*r);
    if (auto s = o->Find("signIn")) auth.sign_in = ReadCall(*s);
    auth.expires_at = At(*o, "expiresAt");
    auth.message = ReadPhrase(*o, "message", Str(*o, "messageText"));
    run.auth = std::move(auth);
  }
  return {};
}

}  // namespace dravo::sqlite
