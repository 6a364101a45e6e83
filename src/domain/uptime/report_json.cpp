// Every figure of a report as JSON, in field order, so that two reports compare as text.

#include <date/tz.h>

#include <chrono>

#include "base/json.h"
#include "domain/uptime/report.h"

namespace dravo::uptime {
namespace {

using base::json::Writer;

// Overload choice rests on the exact C++ type. A string literal must not arrive here as a value:
// the built-in conversion from pointer to bool outranks the one to std::string, so it would be
// written as true. A plain unsigned int does not compile, being equally close to several number
// overloads.
void Put(Writer& w, bool v) { w.Bool(v); }
void Put(Writer& w, int v) { w.Int(v); }
void Put(Writer& w, std::int64_t v) { w.Int(v); }
void Put(Writer& w, std::uint64_t v) { w.Uint(v); }
void Put(Writer& w, double v) { w.Double(v); }
void Put(Writer& w, const std::string& v) { w.String(v); }
void Put(Writer& w, base::Time v) { w.String(base::FormatTime(v)); }
// Only the tick count is written, without its unit.
void Put(Writer& w, Duration v) { w.Int(v.count()); }
void Put(Writer& w, const TargetID& v) { w.String(v.String()); }
// Declared ahead of the templates because their inner Put calls depend on it. Ordinary lookup in a
// template sees only what stands above it, and argument-dependent lookup does not reach into the
// unnamed namespace, so a new element type needs a line here as well as its definition below.
void Put(Writer& w, const l10n::Phrase& v);
void Put(Writer& w, const Histogram& v);
void Put(Writer& w, const CauseCounts& v);
void Put(Writer& w, const Tally& v);
void Put(Writer& w, const ChainCall& v);
void Put(Writer& w, const ChainNode& v);
void Put(Writer& w, const ChainOutline& v);
void Put(Writer& w, const ReportMonitor& v);
void Put(Writer& w, const Cell& v);
void Put(Writer& w, const ChainStepReport& v);
void Put(Writer& w, const AuthOutcomes& v);
void Put(Writer& w, const ChainIncident& v);
void Put(Writer& w, const ChainReport& v);
void Put(Writer& w, const MonitorReport& v);
void Put(Writer& w, const Incident& v);
void Put(Writer& w, const IncidentGroup& v);
void Put(Writer& w, const LatencyColumn& v);
void Put(Writer& w, const ServerTally& v);
void Put(Writer& w, const CodeCount& v);
void Put(Writer& w, const CauseTally& v);
void Put(Writer& w, const ServerShare& v);
void Put(Writer& w, const Instability& v);
void Put(Writer& w, const ShapePath& v);
void Put(Writer& w, const BeatRef& v);
void Put(Writer& w, const ShapeServer& v);
void Put(Writer& w, const ShapeEvent& v);

template <class T>
void Put(Writer& w, const std::vector<T>& list) {
  // An empty list gives an empty array, not null. Items keep their order, so the same items in
  // another order make two reports differ.
  w.BeginArray();
  for (const auto& item : list) Put(w, item);
  w.EndArray();
}

template <class T, std::size_t N>
void Put(Writer& w, const std::array<T, N>& list) {
  w.BeginArray();
  for (const auto& item : list) Put(w, item);
  w.EndArray();
}

// An empty optional becomes null and its key stays, so the set of keys does not depend on the
// data. Standing below the other two templates, this one can also hold a vector or an array.
template <class T>
void Put(Writer& w, const std::optional<T>& v) {
  if (v) {
    Put(w, *v);
  } else {
    w.Null();
  }
}

// An object of name and value pairs.
class Object {
 public:
  // The JSON object lives as long as the C++ temporary: in a chain of calls on Object{w}, the
  // destructor ends it at the semicolon. Nested values are complete by then, as each pair is
  // written in full before the next call.
  explicit Object(Writer& w) : w_(w) { w_.BeginObject(); }
  ~Object() { w_.EndObject(); }
  // A copy would end the same JSON object a second time in its destructor.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  template <class T>
  Object& operator()(std::string_view name, const T& value) {
    // The pair goes straight to the writer, so the order of calls in a chain is the order of the
    // fields in the text.
    w_.Key(name);
    Put(w_, value);
    return *this;
  }

 private:
  Writer& w_;
};

void Put(Writer& w, const l10n::Phrase& v) { Object{w}("key", v.key())("text", v.text()); }
void Put(Writer& w, const Histogram& v) { Put(w, v.buckets); }
void Put(Writer& w, const CauseCounts& v) { Put(w, v.counts); }

void Put(Writer& w, const Tally& v) {
  Object{w}("checks", v.checks)("up", v.up)("degraded", v.degraded)("pending", v.pending)(
      "down", v.down)("causes", v.causes)("latency", v.latency);
}

void Put(Writer& w, const ChainCall& v) {
  Object{w}("name", v.name)("method", v.method)("path", v.path);
}
void Put(Writer& w, const ChainNode& v) { Object{w}("calls", v.calls)("passes", v.passes); }
void Put(Writer& w, const ChainOutline& v) { Object{w}("signIn", v.sign_in)("steps", v.steps); }

void Put(Writer& w, const ReportMonitor& v) {
  // The target is flattened: its monitor and environment become fields beside "id", not an object
  // of their own.
  Object{w}("id", v.id)("name", v.name)("method", v.method)("url", v.url)("paused", v.paused)(
      "intervalSeconds", v.interval_seconds)("retryIntervalSeconds", v.retry_interval_seconds)(
      "retries", v.retries)("chain", v.chain)("monitor", v.target.monitor.String())(
      "environment", v.target.environment)("stand", v.stand);
}

void Put(Writer& w, const Cell& v) {
  // The casts pin both values to the int overload. The state appears as its number, so renumbering
  // its values changes the JSON without a compile error.
  Object{w}("state", static_cast<int>(v.state))("failures", static_cast<int>(v.failures));
}

void Put(Writer& w, const ChainStepReport& v) {
  Object{w}("executed", v.executed)("broke", v.broke)("latency", v.latency)("causes", v.causes)(
      "messages", v.messages);
}

void Put(Writer& w, const AuthOutcomes& v) {
  Object{w}("reused", v.reused)("refreshed", v.refreshed)("refreshedOn401", v.refreshed_on_401)(
      "signedIn", v.signed_in)("signedInOn401", v.signed_in_on_401)("failed", v.failed)(
      "signedInAt", v.signed_in_at)("failedAt", v.failed_at);
}

void Put(Writer& w, const ChainIncident& v) {
  // The key "break" differs from its member because break is a reserved word in C++. Keys are
  // literals, so renaming a member leaves the JSON unchanged.
  Object{w}("start", v.start)("end", v.end)("startedBefore", v.started_before)("open", v.open)(
      "break", v.break_at)("cause", v.cause)("message", v.message)("server", v.server);
}

void Put(Writer& w, const ChainReport& v) {
  Object{w}("outline", v.outline)("runs", v.runs)("broken", v.broken)("auth", v.auth)(
      "steps", v.steps)("outcomes", v.outcomes)("incidents", v.incidents);
}

void Put(Writer& w, const MonitorReport& v) {
  // "shapes" and "shapesOpen" are counts here, raised by FinishShapes; "shapes" at the top level
  // of the report is the list of events.
  Object{w}("monitor", v.monitor)("tally", v.tally)("first", v.first)("last", v.last)(
      "incidents", v.incidents)("downtime", v.downtime)("cells", v.cells)("unstable", v.unstable)(
      "shapes", v.shapes)("shapesOpen", v.shapes_open)("models", v.models)("chain", v.chain);
}

void Put(Writer& w, const Incident& v) {
  Object{w}("id", v.id)("monitorId", v.monitor_id)("startedAt", v.started_at)(
      "endedAt", v.ended_at)("message", v.message)("statusCode", v.status_code)(
      "exchangeId", v.exchange_id)("cause", v.cause)("server", v.server)("step", v.step);
}

void Put(Writer& w, const IncidentGroup& v) {
  Object{w}("start", v.start)("end", v.end)("startedBefore", v.started_before)("open", v.open)(
      "monitors", v.monitors)("cause", v.cause)("first", v.first)("servers", v.servers);
}

void Put(Writer& w, const LatencyColumn& v) {
  Object{w}("start", v.start)("end", v.end)("p50", v.p50)("p95", v.p95)("ok", v.ok);
}

void Put(Writer& w, const ServerTally& v) {
  Object{w}("server", v.server)("checks", v.checks)("failures", v.failures)("causes", v.causes);
}

void Put(Writer& w, const CodeCount& v) { Object{w}("code", v.code)("count", v.count); }

void Put(Writer& w, const CauseTally& v) {
  Object{w}("cause", v.cause)("failures", v.failures)("monitors", v.monitors)("server", v.server)(
      "serverFailures", v.server_failures)("codes", v.codes);
}

void Put(Writer& w, const ServerShare& v) {
  Object{w}("server", v.server)("checks", v.checks)("failures", v.failures);
}

void Put(Writer& w, const Instability& v) {
  Object{w}("monitorId", v.monitor_id)("from", v.from)("to", v.to)("checks", v.checks)(
      "failures", v.failures)("streak", v.streak)("servers", v.servers);
}

void Put(Writer& w, const ShapePath& v) {
  Object{w}("path", v.path)("kind", v.kind)("was", v.was)("now", v.now);
}

void Put(Writer& w, const BeatRef& v) {
  Object{w}("at", v.at)("server", v.server)("statusCode", v.status_code)("total", v.total)(
      "exchangeId", v.exchange_id);
}

void Put(Writer& w, const ShapeServer& v) {
  Object{w}("server", v.server)("since", v.since)("before", v.before);
}

void Put(Writer& w, const ShapeEvent& v) {
  // "lastBefore" is null when ShapeTrack::Previous finds no beat with another model.
  Object{w}("monitorId", v.monitor_id)("at", v.at)("print", v.print)("total", v.total)(
      "paths", v.paths)("acceptedAt", v.accepted_at)("servers", v.servers)("after", v.after)(
      "others", v.others)("firstAfter", v.first_after)("lastBefore", v.last_before);
}

}  // namespace

std::string ReportJSON(const Report& report) {
  Writer w(2);
  {
    // A null zone stands for UTC and has no name to ask for, so it is tested first.
    const std::string zone = report.period.zone == nullptr ? "" : report.period.zone->name();
    Object{w}("from", report.period.from)("to", report.period.to)("zone", zone)(
        "total", report.total)("monitors", report.monitors)("columns", report.columns)(
        "incidents", report.incidents)("incidentCount", report.incident_count)(
        "downtime", report.downtime)("causes", report.causes)("servers", report.servers)(
        "unstable", report.unstable)("shapes", report.shapes);
  }
  // Finish consumes the writer and has to follow the end of the root object, which closes at the
  // semicolon above. If it yields no text, the caller gets an empty string.
  auto text = std::move(w).Finish();
  return text ? *text : std::string();
}

}  // namespace dravo::uptime
