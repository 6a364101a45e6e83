/*
 * Turns a certificate report into one HTML string by passing a single Markup writer through a
 * fixed series of section functions. Render gathers the report, the language and the footer's
 * names into a View and hands it to Write, which runs the sections in page order and takes the
 * finished text. The sections share nothing but that writer and the read-only View, so the order
 * of calls is the order on the page. A section closes the elements it opens; Page is the
 * exception, as it leaves the html element for Write to close. Exceptions thrown on the way end in
 * Render, which returns them as an error.
 */
#include "platform/certreport/certreport.h"

#include <exception>
#include <string>

#include "embedded/dravo_platform_certreport_page.h"
#include "l10n/lang.h"
#include "platform/certreport/links.h"
#include "platform/htmlreport/markup.h"
#include "platform/htmlreport/style.h"

namespace dravo::certreport {
namespace {

using certcheck::Cell;
using certcheck::Report;
using htmlreport::Classes;
using htmlreport::Markup;

// Goes on every link through Link, the one place here that writes an anchor; the tests count
// anchors against this value.
constexpr std::string_view kRel = "noopener noreferrer";

// What the page adds to the report: the language, the footer and the failed host's span.
struct View {
  // A reference, not a copy: the report has to outlive the View, which holds within one Render
  // call.
  const Report& report;
  std::string lang;
  std::string product;
  std::string version;
  // Columns a failed host's cell covers: chain root and expiry, plus one for each entry in
  // servers.columns. Render sets it; 2 is the value for a table with no such entries.
  int server_span = 2;

  // Looks the key up in the language stored in the View, not the current one, so headings and
  // footer agree with the page's lang attribute throughout.
  std::string T(std::string_view key, const l10n::Args& args = {}) const {
    return l10n::InLang(lang, key, args);
  }
};

std::string_view PageRules() { return base::FindEmbedded(embedded::Files(), "page.css"); }

// The address passes through SafeLink, so one with another scheme, such as "javascript:alert(1)",
// still gives a link with its label, but to "#".
void Link(Markup& m, std::string_view url, std::string_view label) {
  m.Element("a", {{"href", SafeLink(url)}, {"rel", kRel}}, label);
}

// A badge for a cell with text, titled with its hint; nothing for an empty cell.
void CellBadge(Markup& m, const Cell& cell) {
  if (cell.text.empty()) return;
  // Without a hint the title attribute is left out altogether.
  if (cell.hint.empty()) {
    m.Element("span", {{"class", Classes({"b", cell.tone.String()})}}, cell.text);
  } else {
    m.Element("span", {{"class", Classes({"b", cell.tone.String()})}, {"title", cell.hint}},
              cell.text);
  }
}

// Unlike CellBadge, this writes the span even for empty text and uses the tone as the whole class,
// without "b". Callers that want nothing for an empty text check it first, as Chains does.
void TitledText(Markup& m, std::string_view tone, std::string_view text, std::string_view hint) {
  if (hint.empty()) {
    m.Element("span", {{"class", tone}}, text);
  } else {
    m.Element("span", {{"class", tone}, {"title", hint}}, text);
  }
}

// A column head: the title and, under it, its detail in small type.
void Head(Markup& m, std::string_view title, std::string_view detail, std::string_view sub) {
  m.Open("th").Text(title);
  // The caller picks the class of the detail: "sub" for plain text, "sub mono" for the roots in
  // Platform.
  if (!detail.empty()) m.Element("span", {{"class", sub}}, detail);
  m.Close("th");
}

// Has to run first: it writes the doctype, the opening html tag and the whole head, with the
// shared style followed by this page's own rules, so that at equal specificity the page's rules
// win.
void Page(Markup& m, const View& v) {
  htmlreport::SelfContainedHead(m, v.lang,
                                v.T("certs.report.document-title", {{"title", v.report.title}}),
                                {htmlreport::Style(), PageRules()});
}

void Header(Markup& m, const View& v) {
  const Report& r = v.report;
  m.Open("header");
  m.Element("h1", {}, r.title);
  if (!r.description.empty()) m.Element("p", {{"class", "description"}}, r.description);
  m.Open("p", {{"class", Classes({"headline", r.tone.String()})}})
      .Element("span", {}, r.headline)
      .Close("p");
  m.Close("header");
  // The header element is already closed here, so leaving early keeps the markup balanced and
  // avoids an empty metrics block.
  if (r.metrics.empty()) return;
  m.Open("div", {{"class", "metrics"}});
  for (const auto& metric : r.metrics) {
    MetricTile(m, metric.value, metric.label, metric.tone.String());
  }
  m.Close("div");
}

void Summary(Markup& m, const View& v) {
  const auto& s = v.report.summary;
  m.Element("h2", {}, v.T("certs.report.summary"));
  m.Open("div", {{"class", Classes({"card", s.tone.String()})}});
  // Findings take the place of the summary text; the two are never shown together. The card itself
  // is written in both cases.
  if (s.findings.empty()) {
    m.Element("p", {}, s.text);
  } else {
    m.Open("ul", {{"class", "findings"}});
    for (const auto& finding : s.findings) {
      m.Open("li").Element("b", {}, finding.range).Text(": ").Text(finding.text).Close("li");
    }
    m.Close("ul");
  }
  m.Close("div");
}

// The head has four fixed columns and then one for each of table.columns. A reachable row follows
// the same order, and its cells are written as they come, so row.cells must match table.columns in
// number and order. With 3 such columns a reachable row has 7 cells.
void Servers(Markup& m, const View& v) {
  const auto& table = v.report.servers;
  m.Element("h2", {}, v.T("certs.report.servers"));
  m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
  m.Element("th", {}, v.T("certs.report.column.host"));
  m.Element("th", {}, v.T("certs.report.column.purpose"));
  m.Element("th", {}, v.T("certs.report.column.root"));
  m.Element("th", {}, v.T("certs.report.column.expiry"));
  for (const auto& column : table.columns) Head(m, column.title, column.detail, "sub");
  m.Close("tr").Close("thead").Open("tbody");
  const std::string span = std::to_string(v.server_span);
  for (const auto& row : table.rows) {
    m.Open("tr");
    m.Element("td", {{"class", "host"}}, row.host);
    m.Element("td", {}, row.purpose);
    if (row.reachable) {
      m.Element("td", {}, row.root);
      // The cell is written even when CellBadge adds nothing for an empty text; without it the
      // later cells of the row would move one column to the left.
      m.Open("td", {{"class", "t"}});
      CellBadge(m, row.expiry);
      m.Close("td");
      for (const auto& cell : row.cells) {
        m.Open("td", {{"class", "t"}});
        CellBadge(m, cell);
        m.Close("td");
      }
    } else {
      // One cell stands for everything after host and purpose. With 3 entries in table.columns the
      // span is 5, and 2 + 5 fills the same 7 columns as a reachable row.
      m.Open("td", {{"class", "fail"}, {"colspan", span}});
      m.Element("span", {{"class", Classes({"b", row.failure.tone.String()})}}, row.failure.text);
      if (!row.failure.hint.empty()) {
        m.Element("span", {{"class", "muted hint"}}, row.failure.hint);
      }
      m.Close("td");
    }
    m.Close("tr");
  }
  m.Close("tbody").Close("table").Close("div");
}

// Title, intro and verdict come before the check for rows, so a platform without rows still says
// why through them; only its table is left out. Each platform of the report gets its own call from
// Write.
void Platform(Markup& m, const View& v, const certcheck::RootTable& table) {
  m.Element("h2", {}, table.title);
  if (!table.intro.empty()) m.Element("p", {{"class", "intro"}}, table.intro);
  if (!table.verdict.text.empty()) {
    m.Element("div", {{"class", Classes({"card", table.verdict.tone.String()})}},
              table.verdict.text);
  }
  if (table.rows.empty()) return;
  m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
  m.Element("th", {}, v.T("certs.report.column.version"));
  // The same flag guards the API cell in each row below; the two conditions have to change
  // together or the rows no longer line up with the head.
  if (table.show_api) m.Element("th", {}, "API");
  for (const auto& root : table.roots) Head(m, root.name, root.detail, "sub mono");
  for (const auto& chain : table.chains) {
    Head(m, v.T("certs.report.column.chain", {{"name", chain.name}}), chain.detail, "sub");
  }
  m.Close("tr").Close("thead").Open("tbody");
  for (const auto& row : table.rows) {
    m.Open("tr");
    m.Element("td", {}, row.version);
    if (table.show_api) m.Element("td", {}, row.api);
    // Presence cells stand under table.roots and chain cells under table.chains, so each list must
    // match its heads in length and order; nothing is padded or cut here.
    for (const auto& cell : row.presence) {
      m.Open("td");
      TitledText(m, cell.tone.String(), cell.text, cell.hint);
      m.Close("td");
    }
    for (const auto& cell : row.chains) {
      m.Open("td", {{"class", "t"}});
      CellBadge(m, cell);
      m.Close("td");
    }
    m.Close("tr");
  }
  m.Close("tbody").Close("table").Close("div");
}

void Chains(Markup& m, const View& v) {
  const auto& chains = v.report.chains;
  if (chains.empty()) return;
  m.Element("h2", {}, v.T("certs.report.chains"));
  for (const auto& chain : chains) {
    m.Open("div", {{"class", "card chain"}}).Open("h3");
    for (std::size_t i = 0; i < chain.hosts.size(); ++i) {
      // The separator goes before every host but the first, which gives "a, b, c" with no comma at
      // the end.
      if (i > 0) m.Text(", ");
      m.Element("code", {}, chain.hosts[i]);
    }
    m.Close("h3").Open("ul", {{"class", "links"}});
    for (const auto& link : chain.links) {
      // The depth reaches the style sheet as a custom property in the inline style: 2 gives
      // "--depth: 2", and a negative depth such as -1 is raised to 0.
      const std::string indent = "--depth: " + std::to_string(link.depth < 0 ? 0 : link.depth);
      // A link with served unset is marked "unsent", which lets the style sheet set it apart from
      // those with served set.
      m.Open("li", {{"class", link.served ? "" : "unsent"}, {"style", indent}});
      m.Element("span", {{"class", "name"}}, link.name);
      if (!link.until.text.empty()) {
        TitledText(m, link.until.tone.String(), link.until.text, link.until.hint);
      }
      if (!link.note.text.empty()) {
        m.Element("span", {{"class", link.note.tone.String()}}, link.note.text);
      }
      m.Close("li");
    }
    m.Close("ul");
    // The rule separates links from notes, so it appears only when there are notes to follow it.
    if (!chain.notes.empty()) {
      m.Void("hr");
      for (const auto& note : chain.notes) {
        m.Element("p", {{"class", note.tone.String()}}, note.text);
      }
    }
    m.Close("div");
  }
}

void Advice(Markup& m, const View& v) {
  const auto& advice = v.report.advice;
  if (advice.empty()) return;
  m.Element("h2", {}, v.T("certs.report.advice"));
  m.Open("div", {{"class", "card"}}).Open("ol");
  for (const auto& item : advice) {
    // The full stop is added here, so titles must come without one: "Renew the certificate" is
    // shown as "Renew the certificate." and a title with its own stop would show two.
    m.Open("li").Element("b", {}, item.title + ".").Text(" ").Text(item.text).Close("li");
  }
  m.Close("ol").Close("div");
}

// Writes up to three blocks: the list of method items in any case, the table of sources if there
// are some, and a last card if something is missing or limited.
void Method(Markup& m, const View& v) {
  const auto& method = v.report.method;
  m.Element("h2", {}, v.T("certs.report.method"));
  m.Open("div", {{"class", "card"}}).Open("ul");
  for (const auto& item : method.items) {
    m.Open("li").Text(item.text);
    // A link needs both a label to show and an address to point to; with either one empty the item
    // stays plain text.
    if (!item.label.empty() && !item.url.empty()) {
      m.Text(" ");
      Link(m, item.url, item.label);
    }
    m.Close("li");
  }
  m.Close("ul").Close("div");
  if (!method.sources.empty()) {
    m.Open("div", {{"class", "wrap"}}).Open("table").Open("thead").Open("tr");
    m.Element("th", {}, v.T("certs.report.column.source"));
    m.Element("th", {}, v.T("certs.report.column.roots"));
    m.Element("th", {}, v.T("certs.report.column.fetched"));
    m.Close("tr").Close("thead").Open("tbody");
    for (const auto& source : method.sources) {
      m.Open("tr").Open("td");
      // Only an empty address gives plain text. One that SafeLink turns down still becomes a link,
      // to "#".
      if (source.url.empty()) {
        m.Text(source.label);
      } else {
        Link(m, source.url, source.label);
      }
      m.Close("td").Element("td", {}, source.roots).Open("td").Text(source.fetched);
      if (!source.stale.text.empty()) {
        m.Text(" ");
        // The badge is a Cell built on the spot from two places: text and tone come from
        // source.stale, the hint from the source itself.
        CellBadge(m, Cell{source.stale.text, source.stale.tone, source.hint, {}});
      }
      m.Close("td").Close("tr");
    }
    m.Close("tbody").Close("table").Close("div");
  }
  // Missing and limits share one card, so it is opened only when at least one of them has lines.
  if (method.missing.empty() && method.limits.empty()) return;
  m.Open("div", {{"class", "card"}});
  if (!method.missing.empty()) {
    m.Element("h3", {}, v.T("certs.report.method.missing"));
    m.Open("ul", {{"class", "bad"}});
    for (const auto& line : method.missing) m.Element("li", {}, line);
    m.Close("ul");
  }
  if (!method.limits.empty()) {
    m.Element("h3", {}, v.T("certs.report.method.limits"));
    m.Open("ul");
    for (const auto& line : method.limits) m.Element("li", {}, line);
    m.Close("ul");
  }
  m.Close("div");
}

void Footer(Markup& m, const View& v) {
  m.Open("footer").Open("p");
  // The no-break space ties the dot to the version, so a line can break only after the dot.
  m.Text(v.product).Text(" ").Text(v.version).Text("\u00a0· ");
  m.Text(v.T("certs.report.snapshot")).Text(" ").Text(v.report.generated);
  m.Close("p").Close("footer");
}

// Fixes the order of the sections. The html element closed at the end was opened by Page, and Take
// comes last because it hands over the finished text.
std::string Write(const View& v) {
  Markup m;
  Page(m, v);
  m.Open("body").Open("main");
  Header(m, v);
  Summary(m, v);
  Servers(m, v);
  for (const auto& table : v.report.platforms) Platform(m, v, table);
  Chains(m, v);
  Advice(m, v);
  Method(m, v);
  m.Close("main");
  Footer(m, v);
  m.Close("body").Close("html");
  m.Fixed("\n");
  return m.Take();
}

}  // namespace

// Product and version are copied into the View, while the report is only referred to. The language
// is read once, here, so the caller sets it beforehand.
l10n::Result<std::string> Render(std::string_view product, std::string_view version,
                                 const Report& report) {
  try {
    // The values are matched to View's fields by position, so reordering those fields means
    // reordering this list. The sum at the end is server_span: root and expiry plus the extra
    // columns.
    View v{report, l10n::Current(), std::string(product), std::string(version),
           static_cast<int>(report.servers.columns.size()) + 2};
    return Write(v);
  } catch (const std::exception& e) {
    // The exception's own text becomes the cause inside the translated error, and no part of the
    // page built so far is returned.
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(e.what()),
                                             "platform.certreport.error.build-html-report"));
  }
}

}  // namespace dravo::certreport
