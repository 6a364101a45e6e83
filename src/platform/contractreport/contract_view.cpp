/*
 * Builds the view of one contract change: it sorts the servers by how they answer, then derives
 * the headline, counters, findings, change tables, exchange cards and server rows.
 * BuildContractView drives the work through a ContractBuilder. Classify has to fill the builder's
 * states first, then OldServers collects from them the names and the sum that Headline and Metrics
 * read, while Servers reads the states directly. Example values and bodies are left out here when
 * the input hides values, so the view itself does not carry them.
 */
#include <algorithm>
#include <map>

#include "domain/contract/acceptance.h"
#include "domain/contract/compare.h"
#include "l10n/lang.h"
#include "platform/contractreport/common.h"
#include "platform/htmlreport/style.h"

namespace dravo::contractreport {
namespace {

using htmlreport::Code;
using htmlreport::CodeList;
using htmlreport::Text;

// How a server answers, in the order of the by-server table.
enum class Shape { kNew = 0, kOld = 1, kOther = 2 };

// One row of the by-server table before formatting. Without counted there is no tally behind the
// row, and its number cells stay empty. The shape starts as kOld, and since is then left at its
// default because nothing reads it for that shape.
struct ServerState {
  contract::ServerTally tally;
  bool counted = false;
  Shape shape = Shape::kOld;
  base::Time since{};
};

// Gives each tally a shape: the event's own server is new, a server with another event in the list
// has its own change, and the rest answer as before. The event's server gets a row even when it
// has no tally.
std::vector<ServerState> Classify(const Input& in) {
  const contract::Event& event = in.event;
  std::map<std::string, base::Time, std::less<>> others;
  for (const auto& e : in.events) {
    // The event itself can sit in the same list, and its server must not also count as one with a
    // separate change.
    if (e.id == event.id || e.server == event.server) continue;
    others[e.server] = e.started_at;  // a later one in the list wins
  }
  std::vector<ServerState> states;
  bool named = false;
  for (const auto& tally : in.servers) {
    ServerState state{.tally = tally, .counted = true};
    if (tally.server == event.server) {
      state.shape = Shape::kNew;
      state.since = event.started_at;
      named = true;
    } else if (auto other = others.find(tally.server); other != others.end()) {
      state.shape = Shape::kOther;
      state.since = other->second;
    }
    states.push_back(std::move(state));
  }
  // No tally carries the event's server, for example because its address was not recorded. The row
  // is added uncounted, so the table still shows who changed.
  if (!named) {
    states.push_back({.tally = {.server = event.server},
                      .counted = false,
                      .shape = Shape::kNew,
                      .since = event.started_at});
  }
  // The enum's numbers are the table order. With 4 and 0 responses after the change, two old
  // servers follow the new one in that order, and a server with its own change comes last even
  // with 9. Ties keep the order of the tallies.
  std::stable_sort(states.begin(), states.end(), [](const ServerState& a, const ServerState& b) {
    if (a.shape != b.shape) return a.shape < b.shape;
    return a.tally.after > b.tally.after;
  });
  return states;
}

// Holds a reference to the input, so the input must outlive the builder. The states and the old
// servers start empty; until both are filled, the headline and the counters read as if no server
// answered as before.
struct ContractBuilder : Builder {
  ContractBuilder(const Input& input) : Builder(input.now), in(input) {}
  const Input& in;
  std::vector<ServerState> states;
  // The servers that answer as before and their responses after the change.
  std::vector<std::string> old_servers;
  std::int64_t old_after = 0;

  // Appends to the list and the sum, so a second call would count the servers twice. The order of
  // states carries over, which puts the old server with the most responses after the change first
  // in the headline.
  void OldServers() {
    for (const auto& s : states) {
      // A server silent since the change tells nothing about its current model, and one without an
      // address cannot be named in the list.
      if (s.shape != Shape::kOld || s.tally.after <= 0 || s.tally.server.empty()) continue;
      old_servers.push_back(s.tally.server);
      old_after += s.tally.after;
    }
  }

  // The first sentence names the changed server when its address is known; the second is added
  // when there are old servers to name. The server goes in as code markup, apart from the plain
  // text arguments.
  Html Headline() const {
    const contract::Event& e = in.event;
    l10n::Args args{
        {"date", f.Day(e.started_at)},
        {"time", f.Seconds(e.started_at)},
        {"changes", T("platform.contractreport.changes-count", {{"count", e.drifts.size()}})}};
    Html first = e.server.empty()
                     ? Rich("platform.contractreport.headline-unknown", args)
                     : Rich("platform.contractreport.headline", args, {{"server", Code(e.server)}});
    if (old_servers.empty()) return first;
    Html old = Rich("platform.contractreport.headline-old", {{"count", old_servers.size()}},
                    {{"servers", CodeList(old_servers)}});
    return Html::Trusted(first.str() + " " + old.str());
  }

  std::vector<Metric> Metrics() const {
    const contract::Event& e = in.event;
    const auto drifts = static_cast<std::int64_t>(e.drifts.size());
    std::vector<Metric> out;
    out.push_back({f.Count(drifts),
                   Rich("platform.contractreport.metric-changes", {{"count", drifts}}), "warn"});
    out.push_back({f.Seconds(e.started_at),
                   Rich("platform.contractreport.metric-first", {{"date", f.Day(e.started_at)}}),
                   ""});
    out.push_back({f.Count(e.responses),
                   e.server.empty()
                       ? Rich("platform.contractreport.metric-new-any", {{"count", e.responses}})
                       : Rich("platform.contractreport.metric-new", {{"count", e.responses}},
                              {{"server", Code(e.server)}}),
                   ""});
    // The optional counter stays last, so the positions of the other three do not shift.
    if (!old_servers.empty()) {
      out.push_back({f.Count(old_after),
                     Rich("platform.contractreport.metric-old", {{"count", old_after}},
                          {{"servers", CodeList(old_servers)}}),
                     "ok"});
    }
    return out;
  }

  std::string Types(contract::Types types) const {
    return TypeNames(types, "platform.contractreport.absent");
  }

  // Walks the groups once and fills both the findings and the tables, so the two lists run in the
  // same order. Groups other than added, missing and null also show the types before and after, as
  // in "1 field: number → string".
  void Changes(ContractView& v) const {
    for (const auto& group : contract::Groups(in.event)) {
      const auto count = static_cast<std::int64_t>(group.drifts.size());
      std::string lead;
      std::string detail;
      if (group.kind == contract::kChangeAdded) {
        lead = T("platform.contractreport.group-added", {{"count", count}});
      } else if (group.kind == contract::kChangeMissing) {
        lead = T("platform.contractreport.group-missing", {{"count", count}});
      } else if (group.kind == contract::kChangeNull) {
        lead = T("platform.contractreport.group-null", {{"count", count}});
      } else {
        lead = T("platform.contractreport.group-fields", {{"count", count}});
        detail = Types(group.was) + " \u2192 " + Types(group.now);
      }
      std::vector<std::string> paths;
      for (const auto& d : group.drifts) paths.push_back(d.path);
      std::string rest;
      if (!detail.empty()) rest += ": " + Text(detail).str();
      rest += Text(" \u2014 ").str();
      rest += Names(paths, "platform.contractreport.and-more").str();
      if (group.kind == contract::kChangeMissing) {
        rest += "; " + Text(T("platform.contractreport.missing-note")).str();
      }
      v.findings.push_back({lead, Html::Trusted(std::move(rest))});

      ChangeGroup table{.title = detail.empty() ? lead : lead + ": " + detail, .rows = {}};
      for (const auto& d : group.drifts) {
        ChangeRow row{.path = d.path, .was = Types(d.was), .now = Types(d.now)};
        // With values hidden the two example cells keep their defaults, while the types in was and
        // now are still shown.
        if (!in.hide_values) {
          row.before = {d.was_example, row.was};
          row.after = {d.now_example, row.now};
        }
        table.rows.push_back(std::move(row));
      }
      v.groups.push_back(std::move(table));
    }
  }

  // A removed exchange is reported as removed even when values are hidden, because exists is
  // checked first. The excerpt is read in the last case alone.
  Card ExchangeCard(std::string_view title, const Sighting& s) const {
    Card card{.title = Text(T(title)), .meta = Meta(s, true)};
    if (!s.exists) {
      card.note = T("platform.contractreport.removed");
    } else if (in.hide_values) {
      card.note = T("platform.contractreport.body-omitted");
    } else {
      card.lines = htmlreport::ExcerptLines(s.excerpt);
    }
    return card;
  }

  std::vector<ServerRow> Servers() const {
    const base::Time started = in.event.started_at;
    std::vector<ServerRow> rows;
    for (const auto& s : states) {
      ServerRow row;
      row.known = !s.tally.server.empty();
      row.server = row.known ? s.tally.server : T("platform.contractreport.unknown-server");
      // An uncounted row leaves these cells empty, which sets it apart from a server counted with
      // zero responses.
      if (s.counted) {
        row.before = f.Count(s.tally.before);
        row.after = f.Count(s.tally.after);
        row.last = f.Near(s.tally.last_at, started);
      }
      switch (s.shape) {
        case Shape::kNew:
          row.shape = T("platform.contractreport.shape-new", {{"time", f.Near(s.since, started)}});
          row.tone = "warn";
          break;
        case Shape::kOther:
          row.shape =
              T("platform.contractreport.shape-other", {{"time", f.Near(s.since, started)}});
          row.tone = "muted";
          break;
        case Shape::kOld:
          row.shape = T("platform.contractreport.shape-old");
          row.tone = "ok";
          break;
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::vector<Html> Method() const {
    return {
        Rich("platform.contractreport.method-baseline", {{"count", contract::kFormingResponses}}),
        Rich("platform.contractreport.method-scope"),
        Rich("platform.contractreport.method-values", {},
             {{"whole", Code("100")}, {"fraction", Code("100.5")}, {"type", Code("number")}}),
        Rich("platform.contractreport.method-arrays", {}, {{"path", Code("items[].id")}}),
        Rich("platform.contractreport.method-servers"),
        Rich("platform.contractreport.method-time", {{"zone", f.ZoneName()}}),
    };
  }
};

}  // namespace

ContractView BuildContractView(std::string_view product, std::string_view version,
                               const Input& in) {
  ContractBuilder b(in);
  const contract::Key& key = in.event.key;
  const std::string endpoint = key.method + " " + key.path_template;
  const std::string status = std::to_string(key.status);

  ContractView v;
  v.document_title =
      b.T("platform.contractreport.document-title", {{"endpoint", endpoint}, {"status", status}});
  v.title =
      b.Rich("platform.contractreport.title", {{"status", status}}, {{"endpoint", Code(endpoint)}});
  v.description = Html::Trusted(Code(key.host).str() + Text(" \u00b7 ").str() +
                                Text(b.T("platform.contractreport.scope")).str());
  v.style = htmlreport::Style();
  v.lang = l10n::Current();
  v.hide_values = in.hide_values;
  v.labels = {
      .summary = b.T("platform.contractreport.summary"),
      .changes = b.T("platform.contractreport.changes"),
      .types_only = b.T("platform.contractreport.types-only"),
      .values_omitted = b.T("platform.contractreport.values-omitted"),
      .field = b.T("platform.contractreport.field"),
      .was = b.T("platform.contractreport.was"),
      .now = b.T("platform.contractreport.now"),
      .example_before = b.T("platform.contractreport.example-before"),
      .example_after = b.T("platform.contractreport.example-after"),
      .exchanges = b.T("platform.contractreport.exchanges"),
      .servers = b.T("platform.contractreport.servers"),
      .method = b.T("platform.contractreport.method"),
  };
  v.footer = b.T("platform.contractreport.footer",
                 {{"product", product}, {"version", version}, {"date", b.f.Snapshot()}});

  // These two calls must stay in this order and before Headline, Metrics and Servers.
  b.states = Classify(in);
  b.OldServers();
  v.headline = b.Headline();
  if (in.event.Accepted()) {
    v.accepted =
        b.T("platform.contractreport.accepted",
            {{"date", b.f.Day(in.event.accepted_at) + ", " + b.f.Clock(in.event.accepted_at)}});
  }
  v.metrics = b.Metrics();
  b.Changes(v);
  // The exchange before the change is optional, so the list holds one or two cards, the older one
  // first.
  if (in.before)
    v.exchanges.push_back(b.ExchangeCard("platform.contractreport.last-before", *in.before));
  v.exchanges.push_back(b.ExchangeCard("platform.contractreport.first-after", in.after));
  v.server_columns = {
      b.T("platform.contractreport.server"),
      b.T("platform.contractreport.before", {{"time", b.f.Seconds(in.event.started_at)}}),
      b.T("platform.contractreport.after"),
      b.T("platform.contractreport.last-response"),
      b.T("platform.contractreport.shape"),
  };
  v.servers = b.Servers();
  v.method = b.Method();
  return v;
}

}  // namespace dravo::contractreport
