/*
 * Turns report inputs into complete HTML pages. Each public render call masks a copy of its input,
 * builds a view from it and hands the view to a page writer, all inside Guarded, which turns
 * exceptions into an error result. The writers and their helpers append to one Markup in page
 * order, so each Open needs its Close in the right place. Wording and counts come ready from the
 * view; the code here decides on elements, classes and which optional parts to write.
 */
#include <exception>

#include "platform/contractreport/common.h"
#include "platform/htmlreport/excerpt_markup.h"
#include "platform/htmlreport/markup.h"

namespace dravo::contractreport {
namespace {

using htmlreport::Classes;
using htmlreport::Markup;

// The switch of the types-only mode: the checkbox goes before main, its label into a heading.
void Checkbox(Markup& m) { m.Void("input", {{"type", "checkbox"}, {"id", "types"}}); }

// The label finds the checkbox through the id "types", so it can sit in a heading far away from
// it. It does nothing on a page where Checkbox was not called.
void SwitchLabel(Markup& m, const std::string& text) {
  m.Open("label", {{"class", "tog"}, {"for", "types"}}).Element("i", {}, "").Text(text);
  m.Close("label");
}

void Headline(Markup& m, std::string_view classes, const Html& text) {
  m.Open("p", {{"class", classes}}).Element("span", {}, text).Close("p");
}

void Metrics(Markup& m, const std::vector<Metric>& metrics) {
  m.Open("div", {{"class", "metrics"}});
  for (const auto& metric : metrics) {
    MetricTile(m, metric.value, metric.label, metric.tone);
  }
  m.Close("div");
}

void Findings(Markup& m, const std::string& heading, const std::vector<Finding>& findings) {
  m.Element("h2", {}, heading);
  m.Open("div", {{"class", "card warn"}}).Open("ul", {{"class", "findings"}});
  for (const auto& finding : findings) {
    // The lead is plain text, while the rest is already Html with code elements and escaped paths
    // inside; escaping it again would show those tags as text.
    m.Open("li").Element("b", {}, finding.lead).Raw(finding.rest).Close("li");
  }
  m.Close("ul").Close("div");
}

// A line without a class name gets its text alone. Any other line gets both its value and its
// type, such as alert(2) and string, so the types-only switch can choose between them without a
// script.
void BodyLine(Markup& m, const htmlreport::Line& line) {
  htmlreport::ExcerptLine(m, line, [](Markup& out, const htmlreport::Line& l) {
    if (l.class_name.empty()) {
      out.Element("span", {{"class", "p"}}, l.value);
      return;
    }
    out.Element("span", {{"class", Classes({"val", l.class_name})}}, l.value);
    out.Element("span", {{"class", "typ"}}, l.type);
  });
}

void Cards(Markup& m, const std::vector<Card>& cards) {
  m.Open("div", {{"class", "pair"}});
  for (const auto& card : cards) {
    m.Open("section", {{"class", "card exc"}});
    m.Open("header").Element("b", {}, card.title).Element("span", {}, card.meta).Close("header");
    // The note stands in for a missing body, for example when values are hidden or the exchange
    // was removed. A card that has lines does not show its note.
    if (card.lines.empty()) {
      m.Element("p", {{"class", "note muted"}}, card.note);
    } else {
      m.Open("div", {{"class", "code"}}).Open("div", {{"class", "rows"}});
      for (const auto& line : card.lines) BodyLine(m, line);
      m.Close("div").Close("div");
    }
    m.Close("section");
  }
  m.Close("div");
}

void Method(Markup& m, const std::string& heading, const std::vector<Html>& items) {
  m.Element("h2", {}, heading);
  m.Open("div", {{"class", "card"}}).Open("ul");
  for (const auto& item : items) m.Element("li", {}, item);
  m.Close("ul").Close("div");
}

// Closes what the page writers left open, so it has to be the last call before Take.
void End(Markup& m, const std::string& footer) {
  m.Close("main");
  m.Open("footer").Element("p", {}, footer).Close("footer");
  m.Close("body").Close("html");
  m.Fixed("\n");
}

void Example(Markup& m, const Example& example) {
  m.Open("td", {{"class", "v"}});
  // An empty value counts as no example: the cell shows a dash and the type is dropped as well.
  if (example.value.empty()) {
    m.Element("span", {{"class", "muted"}}, kDash);
  } else {
    m.Element("span", {{"class", "val"}}, example.value);
    m.Element("span", {{"class", "typ"}}, example.type);
  }
  m.Close("td");
}

void ChangeTables(Markup& m, const ContractView& v) {
  m.Open("h2").Text(v.labels.changes);
  if (!v.hide_values) SwitchLabel(m, v.labels.types_only);
  m.Close("h2");
  if (v.hide_values) m.Element("p", {{"class", "intro"}}, v.labels.values_omitted);
  for (const auto& group : v.groups) {
    m.Element("h3", {}, group.title);
    m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
    m.Element("th", {}, v.labels.field)
        .Element("th", {}, v.labels.was)
        .Element("th", {}, v.labels.now);
    // The head and the rows test the same flag and must stay in step: five columns with examples,
    // three without.
    if (!v.hide_values) {
      m.Element("th", {}, v.labels.example_before).Element("th", {}, v.labels.example_after);
    }
    m.Close("tr").Close("thead").Open("tbody");
    for (const auto& row : group.rows) {
      m.Open("tr").Element("td", {{"class", "f"}}, row.path);
      m.Open("td", {{"class", "t"}}).Element("span", {{"class", "was"}}, row.was).Close("td");
      m.Open("td", {{"class", "t"}}).Element("span", {{"class", "now"}}, row.now).Close("td");
      if (!v.hide_values) {
        Example(m, row.before);
        Example(m, row.after);
      }
      m.Close("tr");
    }
    m.Close("tbody").Close("table").Close("div");
  }
}

// Each row writes five cells, so server_columns has to bring five titles in the same order;
// nothing here checks that.
void ServerTable(Markup& m, const ContractView& v) {
  m.Element("h2", {}, v.labels.servers);
  m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
  for (const auto& column : v.server_columns) m.Element("th", {}, column);
  m.Close("tr").Close("thead").Open("tbody");
  for (const auto& row : v.servers) {
    m.Open("tr").Open("td");
    if (row.known) {
      m.Element("code", {}, row.server);
    } else {
      m.Element("span", {{"class", "muted"}}, row.server);
    }
    m.Close("td");
    m.Element("td", {}, row.before).Element("td", {}, row.after).Element("td", {}, row.last);
    m.Open("td");
    // A muted tone gives plain grey text, any other tone a badge, so "warn" yields the classes b
    // and warn.
    if (row.tone == "muted") {
      m.Element("span", {{"class", "muted"}}, row.shape);
    } else {
      m.Element("span", {{"class", Classes({"b", row.tone})}}, row.shape);
    }
    m.Close("td").Close("tr");
  }
  m.Close("tbody").Close("table").Close("div");
}

// Columns and cells are written as they come, without padding, so the view must give each row as
// many cells as there are columns.
void Table(Markup& m, const Block& block) {
  if (!block.title.empty()) m.Element("h3", {}, block.title);
  m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
  for (const auto& column : block.columns) m.Element("th", {}, column);
  m.Close("tr").Close("thead").Open("tbody");
  for (const auto& row : block.rows) {
    m.Open("tr");
    for (const auto& cell : row) m.Element("td", {{"class", cell.class_name}}, cell.html);
    m.Close("tr");
  }
  m.Close("tbody").Close("table").Close("div");
}

// Runs build inside the try block, which is why callers pass masking, view building and writing as
// one lambda. The exception text becomes the inner error under the caller's message key. Anything
// not derived from std::exception passes through.
template <class Build>
l10n::Result<std::string> Guarded(std::string_view error_key, Build&& build) {
  try {
    return build();
  } catch (const std::exception& e) {
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(e.what()), std::string(error_key)));
  }
}

}  // namespace

std::string WriteContractPage(const ContractView& v) {
  Markup m;
  htmlreport::SelfContainedHead(m, v.lang, v.document_title, {v.style});
  m.Open("body");
  // CSS sibling selectors reach only elements that come later, so the checkbox stands ahead of
  // main and not beside its label.
  if (!v.hide_values) Checkbox(m);
  m.Open("main").Open("header");
  m.Element("h1", {}, v.title);
  m.Element("p", {{"class", "description"}}, v.description);
  Headline(m, "headline warn", v.headline);
  if (!v.accepted.empty()) Headline(m, "headline ok", htmlreport::Text(v.accepted));
  m.Close("header");
  Metrics(m, v.metrics);
  Findings(m, v.labels.summary, v.findings);
  ChangeTables(m, v);
  m.Element("h2", {}, v.labels.exchanges);
  Cards(m, v.exchanges);
  ServerTable(m, v);
  Method(m, v.labels.method, v.method);
  End(m, v.footer);
  return m.Take();
}

// Writes both the one-endpoint page and the two-host page; they differ only in what the view
// holds. v.toggle places the checkbox and section.toggle a label, so a view that sets the second
// must set the first too.
std::string WriteHostPage(const HostView& v) {
  Markup m;
  htmlreport::SelfContainedHead(m, v.lang, v.document_title, {v.style});
  m.Open("body");
  if (v.toggle) Checkbox(m);
  m.Open("main").Open("header");
  m.Element("h1", {}, v.title);
  m.Element("p", {{"class", "description"}}, v.description);
  Headline(m, Classes({"headline", v.tone}), v.headline);
  m.Close("header");
  Metrics(m, v.metrics);
  // Hosts that respond the same way have no findings, and the heading would stand above an empty
  // card.
  if (!v.findings.empty()) Findings(m, v.labels.summary, v.findings);
  for (const auto& section : v.sections) {
    m.Open("h2").Text(section.title);
    if (section.toggle) SwitchLabel(m, v.labels.types_only);
    m.Close("h2");
    if (!section.intro.empty()) m.Element("p", {{"class", "intro"}}, section.intro);
    for (const auto& block : section.blocks) Table(m, block);
    if (!section.exchanges.empty()) Cards(m, section.exchanges);
  }
  Method(m, v.labels.method, v.method);
  End(m, v.footer);
  return m.Take();
}

l10n::Result<std::string> Render(std::string_view product, std::string_view version,
                                 const Input& input) {
  return Guarded("platform.contractreport.error.build-html-report", [&] {
    // The masked copy is a temporary that lives until this whole expression ends, so it outlasts
    // both the view and the writing of the page.
    return WriteContractPage(BuildContractView(product, version, Masked(input)));
  });
}

l10n::Result<std::string> RenderDiff(std::string_view product, std::string_view version,
                                     const DiffInput& input) {
  return Guarded("platform.hostreport.error.build-html-report",
                 [&] { return WriteHostPage(BuildDiffView(product, version, Masked(input))); });
}

l10n::Result<std::string> RenderComparison(std::string_view product, std::string_view version,
                                           const ComparisonInput& input) {
  return Guarded("platform.hostreport.error.build-html-report", [&] {
    // Both host pages report failures under the same message key, separate from that of the
    // contract page.
    return WriteHostPage(BuildComparisonView(product, version, Masked(input)));
  });
}

}  // namespace dravo::contractreport
