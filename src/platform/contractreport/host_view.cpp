/*
 * Builds the views of two pages: one endpoint compared between two hosts, and the whole comparison
 * of two hosts. Both start from HostBuilder::Base, which sets style, labels, footer and method
 * notes, then add their own titles, headline, counters and sections. Field differences go through
 * Fields in both; the first page adds exchange cards, the second adds endpoint lists made by List.
 * The builder's hide_values keeps examples and bodies out of the view.
 */
#include <map>

#include "l10n/lang.h"
#include "platform/contractreport/common.h"
#include "platform/htmlreport/style.h"

namespace dravo::contractreport {
namespace {

using htmlreport::Code;
using htmlreport::Text;

// Reads as "GET /users/{id} · 200"; the status is part of the name, so two statuses of one path
// stay apart.
std::string EndpointName(const contract::Endpoint& e) {
  return e.method + " " + e.path_template + " \u00b7 " + std::to_string(e.status);
}

// Copies the flag and keeps no reference to the input, so host names and contracts are passed to
// the methods that need them.
struct HostBuilder : Builder {
  HostBuilder(const htmlreport::ZonedTime& now, bool hide) : Builder(now), hide_values(hide) {}
  bool hide_values;

  std::string Types(contract::Types types) const {
    return TypeNames(types, "platform.hostreport.absent");
  }

  // The common ground of both pages. The toggle set here rests on hide_values alone; the callers
  // overwrite it once they know whether there are differences, so Base has to come first.
  HostView Base(std::string_view product, std::string_view version) const {
    HostView v;
    v.style = htmlreport::Style();
    v.lang = l10n::Current();
    v.toggle = !hide_values;
    v.labels = {.summary = T("platform.hostreport.summary"),
                .types_only = T("platform.hostreport.types-only"),
                .method = T("platform.hostreport.method")};
    v.footer = T("platform.hostreport.footer",
                 {{"product", product}, {"version", version}, {"date", f.Snapshot()}});
    v.method = {
        Rich("platform.hostreport.method-baseline", {{"count", contract::kFormingResponses}}),
        Rich("platform.hostreport.method-shape"),
        Rich("platform.hostreport.method-values", {},
             {{"whole", Code("100")}, {"fraction", Code("100.5")}, {"type", Code("number")}}),
        Rich("platform.hostreport.method-optional"),
        Rich("platform.hostreport.method-arrays", {}, {{"path", Code("items[].id")}}),
        Rich("platform.hostreport.method-time", {{"zone", f.ZoneName()}}),
    };
    return v;
  }

  Metric Responses(const contract::Contract& c) const {
    return {f.Count(c.responses),
            Rich("platform.hostreport.metric-responses", {{"count", c.responses}},
                 {{"host", Code(c.key.host)}}),
            ""};
  }

  // The empty set is tested before required, so a field absent on this side reads as absent and
  // not as optional.
  std::string Side(contract::Types types, bool required) const {
    if (types.Empty()) return T("platform.hostreport.absent");
    std::string label = Types(types);
    if (required) return label;
    return T("platform.hostreport.optional", {{"types", label}});
  }

  // The two one-sided kinds share a text and differ in the host put into it: the first host for a
  // field found only there, the second host for the opposite case.
  std::string KindLabel(const contract::HostDiffKind& kind, const std::string& here,
                        const std::string& there) const {
    if (kind == contract::kHostDiffNull) return T("platform.hostreport.kind-null");
    if (kind == contract::kHostDiffOptional) return T("platform.hostreport.kind-optional");
    if (kind == contract::kHostDiffOnlyHere) {
      return T("platform.hostreport.kind-only", {{"host", here}});
    }
    if (kind == contract::kHostDiffOnlyThere) {
      return T("platform.hostreport.kind-only", {{"host", there}});
    }
    return T("platform.hostreport.kind-type");
  }

  // Value and type sit side by side under their own classes. An empty value gives a muted dash and
  // no type.
  Cell ExampleCell(const std::string& value, contract::Types types) const {
    if (value.empty()) {
      return {"v", Html::Trusted("<span class=\"muted\">" + Text(kDash).str() + "</span>")};
    }
    return {"v",
            Html::Trusted("<span class=\"val\">" + Text(value).str() +
                          "</span><span class=\"typ\">" + Text(Types(types)).str() + "</span>")};
  }

  // Headers and rows are widened under the same flag and must stay in step: four columns with
  // values hidden, six with them.
  Block Fields(Html title, const std::vector<contract::HostDiff>& diffs, const std::string& here,
               const std::string& there) const {
    Block block{.title = std::move(title), .columns = {}, .rows = {}};
    block.columns = {T("platform.hostreport.field"), T("platform.hostreport.difference"), here,
                     there};
    if (!hide_values) {
      block.columns.push_back(T("platform.hostreport.example-on", {{"host", here}}));
      block.columns.push_back(T("platform.hostreport.example-on", {{"host", there}}));
    }
    for (const auto& d : diffs) {
      std::vector<Cell> row{
          {"f", Text(d.path)},
          {"", Text(KindLabel(d.kind, here, there))},
          {"t", Text(Side(d.here, d.here_required))},
          {"t", Text(Side(d.there, d.there_required))},
      };
      if (!hide_values) {
        row.push_back(ExampleCell(d.here_example, d.here));
        row.push_back(ExampleCell(d.there_example, d.there));
      }
      block.rows.push_back(std::move(row));
    }
    return block;
  }

  std::string ValuesIntro() const {
    return hide_values ? T("platform.hostreport.values-omitted") : std::string();
  }

  // Two passes: paths are first collected per kind, then the findings are written in a fixed order
  // of kinds. The order of diffs thus decides the order of paths within a finding, not the order
  // of the findings.
  std::vector<Finding> Findings(const std::vector<contract::HostDiff>& diffs,
                                const std::string& here, const std::string& there) const {
    // The transparent std::less<> lets find take the string_view kinds of the loop below without
    // building a string.
    std::map<std::string, std::vector<std::string>, std::less<>> by_kind;
    for (const auto& d : diffs) {
      // A kind outside these four is filed as optional, so no path drops out of the findings.
      bool known = d.kind == contract::kHostDiffType || d.kind == contract::kHostDiffNull ||
                   d.kind == contract::kHostDiffOnlyHere || d.kind == contract::kHostDiffOnlyThere;
      by_kind[known ? d.kind : std::string(contract::kHostDiffOptional)].push_back(d.path);
    }
    std::vector<Finding> out;
    for (std::string_view kind :
         {contract::kHostDiffType, contract::kHostDiffNull, contract::kHostDiffOnlyHere,
          contract::kHostDiffOnlyThere, contract::kHostDiffOptional}) {
      auto it = by_kind.find(kind);
      // A kind without paths gets no finding, so an empty list of differences gives no findings.
      if (it == by_kind.end()) continue;
      const auto count = static_cast<std::int64_t>(it->second.size());
      std::string lead;
      if (kind == contract::kHostDiffNull) {
        lead = T("platform.hostreport.finding-null", {{"count", count}});
      } else if (kind == contract::kHostDiffType) {
        lead = T("platform.hostreport.finding-type", {{"count", count}});
      } else if (kind == contract::kHostDiffOnlyHere) {
        lead = T("platform.hostreport.finding-only", {{"count", count}, {"host", here}});
      } else if (kind == contract::kHostDiffOnlyThere) {
        lead = T("platform.hostreport.finding-only", {{"count", count}, {"host", there}});
      } else {
        lead = T("platform.hostreport.finding-optional", {{"count", count}});
      }
      out.push_back({lead, Html::Trusted(Text(" \u2014 ").str() +
                                         Names(it->second, "platform.hostreport.and-more").str())});
    }
    return out;
  }

  // The checks run from no exchange at all, through a removed one, to a hidden body; the first
  // that applies gives the note. With exchange empty there was nothing to remove, so that test
  // must come before exists. A zero time is left out of the meta.
  Card ExchangeCard(const std::string& host, const Sighting& s) const {
    Card card{.title = Rich("platform.hostreport.last-on", {}, {{"host", Code(host)}}),
              .meta = Meta(s, !base::IsZero(s.at))};
    if (s.exchange.empty()) {
      card.note = T("platform.hostreport.unrecorded");
    } else if (!s.exists) {
      card.note = T("platform.hostreport.removed");
    } else if (hide_values) {
      card.note = T("platform.hostreport.body-omitted");
    } else {
      card.lines = htmlreport::ExcerptLines(s.excerpt);
    }
    return card;
  }

  // Null means there is no contract on that side and gives a dash. A contract not yet formed shows
  // its count with a badge.
  Cell ResponsesCell(const contract::Contract* c) const {
    if (c == nullptr) {
      return {"", Html::Trusted("<span class=\"muted\">" + Text(kDash).str() + "</span>")};
    }
    std::string html = Text(f.Count(c->responses)).str();
    if (!c->Formed()) {
      html += " <span class=\"b muted\">" + Text(T("platform.hostreport.forming-badge")).str() +
              "</span>";
    }
    return {"", Html::Trusted(std::move(html))};
  }

  // With two_columns both hosts are shown and a missing side becomes a dash. Without it there is
  // one count, taken from whichever side is present, which suits endpoints found on one host.
  Section List(std::string title, std::string intro, bool two_columns,
               const std::vector<contract::HostPair>& pairs, const std::string& here,
               const std::string& there) const {
    Block block;
    block.columns = {T("platform.hostreport.endpoint")};
    if (two_columns) {
      block.columns.push_back(T("platform.hostreport.responses-on", {{"host", here}}));
      block.columns.push_back(T("platform.hostreport.responses-on", {{"host", there}}));
    } else {
      block.columns.push_back(T("platform.hostreport.responses"));
    }
    for (const auto& pair : pairs) {
      std::vector<Cell> row{{"f", Text(EndpointName(pair.endpoint))}};
      if (two_columns) {
        row.push_back(ResponsesCell(pair.here));
        row.push_back(ResponsesCell(pair.there));
      } else {
        row.push_back(ResponsesCell(pair.here != nullptr ? pair.here : pair.there));
      }
      block.rows.push_back(std::move(row));
    }
    Section section{.title = std::move(title), .toggle = false, .intro = std::move(intro)};
    section.blocks.push_back(std::move(block));
    return section;
  }
};

}  // namespace

// Expects both contracts to be of the same endpoint: the name is taken from in.here, and the title
// speaks for both.
HostView BuildDiffView(std::string_view product, std::string_view version, const DiffInput& in) {
  HostBuilder b(in.now, in.hide_values);
  const std::string& here = in.here.key.host;
  const std::string& there = in.there.key.host;
  const std::string endpoint = EndpointName(in.here.key.Endpoint());
  const auto n = static_cast<std::int64_t>(in.diffs.size());

  HostView v = b.Base(product, version);
  v.document_title = b.T("platform.hostreport.diff-document-title", {{"endpoint", endpoint}});
  v.title = b.Rich("platform.hostreport.diff-title", {}, {{"endpoint", Code(endpoint)}});
  v.description = b.Rich("platform.hostreport.diff-description", {},
                         {{"here", Code(here)}, {"there", Code(there)}});
  // Replaces the value from Base: with no differences there are no examples to switch.
  v.toggle = !in.hide_values && n > 0;
  if (n > 0) {
    v.headline = b.Rich("platform.hostreport.diff-headline", {{"count", n}},
                        {{"here", Code(here)}, {"there", Code(there)}});
    v.tone = "warn";
  } else {
    v.headline = b.Rich("platform.hostreport.diff-headline-same", {},
                        {{"here", Code(here)}, {"there", Code(there)}});
    v.tone = "ok";
  }
  v.metrics = {
      {b.f.Count(n), b.Rich("platform.hostreport.metric-fields", {{"count", n}}), "warn"},
      b.Responses(in.here),
      b.Responses(in.there),
  };
  v.findings = b.Findings(in.diffs, here, there);
  // The field table is left out when there are no differences; the two exchange cards follow in
  // either case.
  if (n > 0) {
    Section fields{.title = b.T("platform.hostreport.fields"),
                   .toggle = !in.hide_values,
                   .intro = b.ValuesIntro()};
    fields.blocks.push_back(b.Fields(Html(), in.diffs, here, there));
    v.sections.push_back(std::move(fields));
  }
  Section last{.title = b.T("platform.hostreport.exchanges")};
  last.exchanges = {b.ExchangeCard(here, in.here_last), b.ExchangeCard(there, in.there_last)};
  v.sections.push_back(std::move(last));
  return v;
}

// Works from the lists the comparison has already sorted the endpoints into; no fields are
// compared here. Their sizes drive the headline, the counters and which sections exist. The
// sections run from differing endpoints, through those on one host and those still forming, to the
// same ones.
HostView BuildComparisonView(std::string_view product, std::string_view version,
                             const ComparisonInput& in) {
  HostBuilder b(in.now, in.hide_values);
  const contract::Comparison& c = in.comparison;
  const auto d = static_cast<std::int64_t>(c.differ.size());
  const auto s = static_cast<std::int64_t>(c.same.size());
  const auto forming = static_cast<std::int64_t>(c.forming.size());
  const auto a = static_cast<std::int64_t>(c.only_here.size());
  const auto other = static_cast<std::int64_t>(c.only_there.size());
  const std::int64_t shared = d + s + forming;

  HostView v = b.Base(product, version);
  v.document_title =
      b.T("platform.hostreport.comparison-document-title", {{"here", c.here}, {"there", c.there}});
  v.title = b.Rich("platform.hostreport.comparison-title", {},
                   {{"here", Code(c.here)}, {"there", Code(c.there)}});
  v.description = Text(b.T("platform.hostreport.comparison-description"));
  v.toggle = !in.hide_values && d > 0;
  // A difference wins over the other cases. The middle branch needs differ, same and forming to be
  // empty; endpoints found on one host alone do not enter the shared count.
  if (d > 0) {
    v.headline =
        b.Rich("platform.hostreport.comparison-headline", {{"count", d}, {"shared", shared}});
    v.tone = "warn";
  } else if (shared < 1) {
    v.headline = b.Rich("platform.hostreport.comparison-headline-none");
    v.tone = "muted";
  } else {
    v.headline = b.Rich("platform.hostreport.comparison-headline-same", {{"shared", shared}});
    v.tone = "ok";
  }
  v.metrics = {
      {b.f.Count(d), b.Rich("platform.hostreport.metric-differ", {{"count", d}}), "warn"},
      {b.f.Count(s), b.Rich("platform.hostreport.metric-same", {{"count", s}}), "ok"},
      {b.f.Count(a),
       b.Rich("platform.hostreport.metric-only", {{"count", a}}, {{"host", Code(c.here)}}), ""},
      {b.f.Count(other),
       b.Rich("platform.hostreport.metric-only", {{"count", other}}, {{"host", Code(c.there)}}),
       ""},
  };
  // Added at the end and only when there is something to count, so the four counters before it
  // keep their places.
  if (forming > 0) {
    v.metrics.push_back({b.f.Count(forming),
                         b.Rich("platform.hostreport.metric-forming", {{"count", forming}}),
                         "muted"});
  }
  if (d > 0) {
    Section differ{.title = b.T("platform.hostreport.differ"),
                   .toggle = !in.hide_values,
                   .intro = b.ValuesIntro()};
    // One block per endpoint under its own name, since the same field path can occur in several of
    // them.
    for (const auto& pair : c.differ) {
      differ.blocks.push_back(
          b.Fields(Code(EndpointName(pair.endpoint)), pair.diffs, c.here, c.there));
    }
    v.sections.push_back(std::move(differ));
  }
  if (a > 0) {
    // The title already names the host, so one column of counts is enough.
    v.sections.push_back(b.List(b.T("platform.hostreport.only-on", {{"host", c.here}}), {}, false,
                                c.only_here, c.here, c.there));
  }
  if (other > 0) {
    v.sections.push_back(b.List(b.T("platform.hostreport.only-on", {{"host", c.there}}), {}, false,
                                c.only_there, c.here, c.there));
  }
  if (forming > 0) {
    // Two columns, as a contract may be forming on one host and formed or absent on the other.
    v.sections.push_back(
        b.List(b.T("platform.hostreport.forming"),
               b.T("platform.hostreport.forming-intro", {{"count", contract::kFormingResponses}}),
               true, c.forming, c.here, c.there));
  }
  if (s > 0) {
    v.sections.push_back(
        b.List(b.T("platform.hostreport.same"), {}, true, c.same, c.here, c.there));
  }
  return v;
}

}  // namespace dravo::contractreport
