/*
 * Turns a finished View into one HTML document and ties masking, view building and writing
 * together. Render passes the input through Masked, builds the View from that copy and gives it to
 * WritePage. WritePage owns the single Markup buffer and lends it to one helper for each page
 * section, so the order of the calls is the order of the document. The helpers decide nothing
 * about the comparison itself: wording, tones and flags arrive ready in the View, and a set
 * message or a missing optional selects what is written.
 */
#include <exception>

#include "embedded/dravo_platform_comparereport_page.h"
#include "platform/comparereport/view.h"
#include "platform/htmlreport/markup.h"

namespace dravo::comparereport {
namespace {

using htmlreport::Classes;
using htmlreport::Markup;

// The page's own rules, on top of the shared style sheet.
std::string_view PageRules() { return base::FindEmbedded(embedded::Files(), "page.css"); }

void Notes(Markup& m, const std::vector<std::string>& notes, const htmlreport::Html* legend) {
  // A null legend means the section has none, and an empty one is treated alike, so the legend
  // paragraph is written only when it has content.
  bool legend_shown = legend != nullptr && !legend->empty();
  // Without this return a section with nothing to remark on would still get an empty notes box.
  if (notes.empty() && !legend_shown) return;
  m.Open("div", {{"class", "notes"}});
  for (const auto& note : notes) m.Element("p", {}, note);
  if (legend_shown) m.Element("p", {{"class", "legend"}}, *legend);
  m.Close("div");
}

// A value cell; an empty value shows a muted dash.
void ValueCell(Markup& m, const std::string& value, bool changed) {
  m.Open("td", {{"class", Classes({"v", changed ? "changed" : ""})}});
  if (value.empty()) {
    m.Element("span", {{"class", "muted"}}, kDash);
  } else {
    m.Text(value);
  }
  m.Close("td");
}

// The tone arrives from the view as a class name such as "ok", "warn" or "bad" and is written
// unchecked.
void Badge(Markup& m, const std::string& text, const std::string& tone) {
  m.Element("span", {{"class", Classes({"b", "kc", tone})}}, text);
}

void Head(Markup& m, const View& v) {
  // The page's rules are passed after the shared style, since in CSS the later of two equally
  // specific rules wins.
  htmlreport::SelfContainedHead(m, v.lang, v.document_title, {v.style, PageRules()});
}

void Header(Markup& m, const View& v) {
  m.Open("header");
  m.Element("h1", {}, v.title);
  m.Element("p", {{"class", "description"}}, v.description);
  m.Open("p", {{"class", Classes({"headline", v.headline_tone})}})
      .Element("span", {}, v.headline)
      .Close("p");
  if (!v.origin.empty()) {
    m.Open("p", {{"class", "headline warn"}}).Element("span", {}, v.origin).Close("p");
  }
  m.Close("header");
  m.Open("div", {{"class", "metrics"}});
  for (const auto& metric : v.metrics) {
    MetricTile(m, metric.value, metric.label, metric.tone);
  }
  m.Close("div");
}

void Sides(Markup& m, const View& v) {
  m.Element("h2", {}, v.labels.exchanges);
  m.Open("div", {{"class", "pair"}});
  for (const auto& side : v.sides) {
    m.Open("section", {{"class", "card exc"}});
    m.Open("header").Element("b", {}, side.title).Close("header");
    m.Open("dl", {{"class", "kv"}});
    for (const auto& p : side.properties) {
      m.Element("dt", {}, p.label);
      // Changed takes precedence over muted, so a property with both flags set is marked as a
      // difference and not greyed out.
      m.Element("dd", {{"class", p.changed ? "changed" : (p.muted ? "muted" : "")}}, p.value);
    }
    m.Close("dl").Close("section");
  }
  m.Close("div");
}

void Structure(Markup& m, const View& v) {
  // No structure comparison means no section at all, not even the heading. A comparison that found
  // no changes still gets its heading and a message.
  if (!v.structure) return;
  const StructureView& s = *v.structure;
  m.Element("h2", {}, v.labels.structure);
  std::vector<std::string> notes;
  if (!s.partial.empty()) notes.push_back(s.partial);
  if (v.hide_values) notes.push_back(v.labels.values_omitted);
  Notes(m, notes, nullptr);
  // The field named empty holds a message, not a flag: when it is set, it takes the place of the
  // table.
  if (!s.empty.empty()) {
    m.Element("div", {{"class", "card message"}}, s.empty);
  } else {
    m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
    m.Element("th", {}, v.labels.field).Element("th", {}, v.labels.difference);
    // The A and B columns depend on the same flag as the two value cells of each row below; both
    // must change together or the cells no longer line up with their headings.
    if (!v.hide_values) m.Element("th", {}, "A").Element("th", {}, "B");
    m.Close("tr").Close("thead").Open("tbody");
    for (const auto& field : s.fields) {
      m.Open("tr");
      m.Element("td", {{"class", Classes({"f", field.root ? "root" : ""})}}, field.path);
      m.Open("td", {{"class", "t"}});
      Badge(m, field.kind, field.tone);
      m.Close("td");
      if (!v.hide_values) {
        ValueCell(m, field.a, false);
        // Only the B side is ever highlighted, and only when it has a value, so the dash of an
        // empty one stays unmarked.
        ValueCell(m, field.b, !field.b.empty());
      }
      m.Close("tr");
    }
    m.Close("tbody").Close("table").Close("div");
  }
  if (!s.same.empty()) m.Element("p", {{"class", "after"}}, s.same);
}

void DiffCell(Markup& m, const CellView& cell) {
  m.Open("div", {{"class", Classes({"dc", cell.class_name})}});
  // The empty element is still written, so that a line present on one side only keeps its two
  // halves in place.
  if (cell.class_name == "blank") {
    m.Close("div");
    return;
  }
  m.Element("span", {{"class", "no"}}, cell.line);
  m.Element("span", {{"class", "sg"}}, cell.sign);
  m.Open("span", {{"class", "tx"}});
  for (const auto& part : cell.parts) {
    if (part.changed) {
      m.Element("span", {{"class", "ch"}}, part.text);
    } else {
      m.Text(part.text);
    }
  }
  if (cell.cut) m.Element("span", {{"class", "muted"}}, "\u2026");
  if (!cell.tag.empty()) {
    m.Text(" ").Element("span", {{"class", "muted"}, {"title", cell.tag_hint}}, cell.tag);
  }
  m.Close("span").Close("div");
}

void Body(Markup& m, const View& v) {
  m.Element("h2", {}, v.labels.text);
  // Notes come before the message check because they also apply when no lines follow, for example
  // when a body was recorded only in part.
  Notes(m, v.text.notes, &v.text.legend);
  if (!v.text.message.empty()) {
    m.Element("div", {{"class", "card message"}}, v.text.message);
    return;
  }
  m.Open("div", {{"class", "card diff"}});
  for (const auto& line : v.text.lines) {
    // A gap line has no cells to show and never carries a place flag, so skipping the rest cannot
    // leave a place element open.
    if (!line.gap.empty()) {
      m.Element("div", {{"class", "dg"}}, line.gap);
      continue;
    }
    // This element spans several passes of the loop: it opens at the first row of a marked run and
    // closes at the last. The nesting holds because Lines sets the two flags in pairs; a run of
    // one row has both and opens and closes in one pass.
    if (line.place_start) m.Open("div", {{"class", "place"}});
    if (line.shape.empty()) {
      m.Open("div", {{"class", "dl"}});
    } else {
      m.Open("div", {{"class", "dl shp"}, {"title", line.shape}});
    }
    for (const auto& cell : line.cells) DiffCell(m, cell);
    m.Close("div");
    if (line.place_end) m.Close("div");
  }
  m.Close("div");
}

void Headers(Markup& m, const View& v) {
  m.Element("h2", {}, v.labels.headers);
  if (v.hide_values) Notes(m, {v.labels.values_omitted}, nullptr);
  m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
  for (const auto& column : v.headers.columns) m.Element("th", {}, column);
  m.Close("tr").Close("thead").Open("tbody");
  for (const auto& row : v.headers.rows) {
    m.Open("tr", {{"class", row.same ? "same" : ""}});
    m.Element("td", {{"class", row.label ? "label" : "f"}}, row.name);
    if (v.hide_values) {
      m.Open("td", {{"class", "t"}});
      if (row.tone == "muted") {
        m.Element("span", {{"class", "muted"}}, row.difference);
      } else {
        Badge(m, row.difference, row.tone);
      }
      m.Close("td");
    } else {
      ValueCell(m, row.a, false);
      // Volatile headers arrive with same set, so their B value is not highlighted even when it
      // differs from A.
      ValueCell(m, row.b, !row.same && !row.b.empty());
    }
    m.Close("tr");
  }
  m.Close("tbody").Close("table").Close("div");
  if (!v.headers.note.empty()) m.Element("p", {{"class", "after"}}, v.headers.note);
}

void Method(Markup& m, const View& v) {
  m.Element("h2", {}, v.labels.method);
  m.Open("div", {{"class", "card"}}).Open("ul");
  for (const auto& item : v.method) m.Element("li", {}, item);
  m.Close("ul").Close("div");
}

}  // namespace

std::string WritePage(const View& v) {
  Markup m;
  Head(m, v);
  m.Open("body").Open("main");
  Header(m, v);
  Sides(m, v);
  Structure(m, v);
  Body(m, v);
  Headers(m, v);
  Method(m, v);
  m.Close("main");
  m.Open("footer").Element("p", {}, v.footer).Close("footer");
  m.Close("body").Close("html");
  m.Fixed("\n");
  return m.Take();
}

l10n::Result<std::string> Render(std::string_view product, std::string_view version,
                                 const Input& input) {
  // Masking, building and writing all happen inside the try, so a standard exception from any of
  // them reaches the caller as an error value with the exception's text wrapped in it.
  try {
    return WritePage(BuildView(product, version, Masked(input)));
  } catch (const std::exception& e) {
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(e.what()),
                                             "platform.comparereport.error.build-html-report"));
  }
}

}  // namespace dravo::comparereport
