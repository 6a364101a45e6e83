/*
 * Turns a finished View into the HTML page and hands it to a Sink in pieces. Write puts the head
 * and Header into a Markup, then runs a fixed list of section functions, calling Flush after each
 * one. These functions share only that Markup and the read-only View, whose texts, styles and
 * class names are ready made, so the work here is choosing tags and leaving out what is empty.
 * Each section has to close the tags it opens, because Flush starts a new Markup before the next
 * one. The body and main tags stay open from the first piece to the last.
 */
#include <string>

#include "platform/htmlreport/excerpt_markup.h"
#include "platform/htmlreport/markup.h"
#include "platform/monitoringreport/document.h"

namespace dravo::monitoringreport {
namespace {

using htmlreport::Classes;
using htmlreport::Markup;

// Tables longer than these may break across printed pages; more bars hide their values.
constexpr std::size_t kLongMonitors = 40;
// Both table limits are compared with a plain greater-than: 30 incidents stay an ordinary table
// and the 31st makes it long.
constexpr std::size_t kLongIncidents = 30;
// Sixteen latency bars still get the normal layout, seventeen get the class dense.
constexpr std::size_t kDenseBars = 16;

constexpr std::string_view kDash = "\u2014";

// An empty count drops the span together with the space before it, so the heading has no trailing
// blank. The tag is passed in because chain headings change level.
void HeadingWithCount(Markup& m, std::string_view tag, std::string_view text,
                      std::string_view count) {
  m.Open(tag).Text(text);
  if (!count.empty()) m.Text(" ").Element("span", {{"class", "cnt"}}, count);
  m.Close(tag);
}

void Muted(Markup& m, std::string_view text) { m.Element("span", {{"class", "muted"}}, text); }

void MutedParagraph(Markup& m, std::string_view text) {
  m.Element("p", {{"class", "muted"}}, text);
}

void Sub(Markup& m, std::string_view text) { m.Element("span", {{"class", "sub"}}, text); }

// A table inside its frame, with its header cells; a numeric header is marked by a leading '#'
// in the list below and not in the text.
struct Column {
  // Only a view: the string behind it has to live until the TableStart call has returned.
  std::string_view text;
  // The second value in a column's braces, as in {v.l["availability"], true}. It sets the class of
  // the header cell only; rows pick the class of their own cells, so a change here needs the same
  // change in the row code.
  bool numeric = false;
};

// Leaves div, table and tbody open, so the caller writes whole tr rows and then calls TableEnd.
// Nothing compares the number of cells in a row with the number of columns; the two have to be
// kept equal by hand.
void TableStart(Markup& m, std::string_view frame, std::initializer_list<Column> columns) {
  m.Open("div", {{"class", frame}}).Open("table").Open("thead").Open("tr");
  for (const auto& column : columns) {
    m.Element("th", {{"class", column.numeric ? "num" : ""}}, column.text);
  }
  m.Close("tr").Close("thead").Open("tbody");
}

void TableEnd(Markup& m) { m.Close("tbody").Close("table").Close("div"); }

// Callers pass the same column style that they gave the cells or bars above, which is what keeps
// the labels in line with them. Each tick adds its own span style.
void Ticks(Markup& m, const std::string& columns, const std::vector<Tick>& ticks) {
  m.Open("div", {{"class", "bd"}, {"style", columns}});
  for (const auto& tick : ticks) m.Element("span", {{"style", tick.span}}, tick.label);
  m.Close("div");
}

// The swatch is an empty element that shows nothing but its class, so the name has to be one the
// style sheet knows.
void LegendItem(Markup& m, std::string_view swatch, std::string_view text) {
  m.Open("span").Element("i", {{"class", swatch}}, "").Text(text).Close("span");
}

void Header(Markup& m, const View& v) {
  m.Open("header");
  m.Element("h1", {}, v.title);
  m.Element("p", {{"class", "description"}}, v.description);
  m.Open("dl", {{"class", "meta"}});
  for (const auto& pair : v.meta) {
    m.Open("div").Element("dt", {}, pair.label).Element("dd", {}, pair.value).Close("div");
  }
  m.Close("dl");
  m.Open("p", {{"class", Classes({"headline", v.headline_tone})}})
      .Element("span", {}, v.headline)
      .Close("p");
  m.Close("header");
  m.Open("div", {{"class", "metrics m6"}});
  for (const auto& metric : v.metrics) {
    MetricTile(m, metric.value, metric.label, metric.tone);
  }
  m.Close("div");
}

void Band(Markup& m, const View& v) {
  const BandView& band = v.band;
  // Without rows the title, legend and ticks go too, as they would describe nothing.
  if (band.rows.empty()) return;
  m.Element("h2", {}, band.title);
  m.Open("div", {{"class", "card band"}}).Open("div", {{"class", "band-grid"}});
  for (const auto& row : band.rows) {
    m.Element("div", {{"class", "bn"}, {"title", row.name}}, row.name);
    m.Open("div", {{"class", "bc"}, {"style", band.columns}});
    // Here a cell is just a class name; the square carries no text.
    for (const auto& cell : row.cells) m.Element("i", {{"class", cell}}, "");
    m.Close("div");
  }
  // Each row puts two children into the grid, a name and its cells. This empty div takes the place
  // of the name, so that the ticks come second and land under the cells.
  m.Element("div", {}, "");
  Ticks(m, band.columns, band.ticks);
  m.Close("div");
  m.Open("p", {{"class", "legend"}});
  LegendItem(m, "o", v.l["legendClean"]);
  LegendItem(m, "w", v.l["legendWarn"]);
  LegendItem(m, "d", v.l["legendDown"]);
  Muted(m, band.unit);
  m.Close("p");
  if (!band.hidden.empty()) m.Element("p", {{"class", "legend muted"}}, band.hidden);
  m.Close("div");
}

void Findings(Markup& m, const View& v) {
  // No findings means no heading either, and Flush then has nothing to send for this section.
  if (v.findings.empty()) return;
  m.Element("h2", {}, v.l["summary"]);
  m.Open("div", {{"class", "card warn"}}).Open("ul", {{"class", "findings"}});
  for (const auto& finding : v.findings) {
    // The rest goes in through Raw because it is finished markup that may hold code elements.
    // Whatever fills it must have escaped its plain text beforehand.
    m.Open("li").Element("b", {}, finding.lead).Text(" ").Raw(finding.rest).Close("li");
  }
  m.Close("ul").Close("div");
}

// Compares the formatted text, not a number: exactly "0" is muted, while "10", "0.0" or an empty
// string is written as it is. A change in how the view formats zero would end the muting.
void NumberOrMutedZero(Markup& m, const std::string& text) {
  m.Open("td", {{"class", "num"}});
  if (text == "0") {
    Muted(m, text);
  } else {
    m.Text(text);
  }
  m.Close("td");
}

// Shared by the monitor, instability and shape tables; the last two pass an empty sub, which
// leaves out the second line.
void MonitorCell(Markup& m, const std::string& name, const std::string& request,
                 const std::string& sub) {
  m.Open("td", {{"class", "mon"}}).Element("b", {}, name).Element("code", {}, request);
  if (!sub.empty()) Sub(m, sub);
  m.Close("td");
}

void Monitors(Markup& m, const View& v) {
  m.Element("h2", {}, v.l["monitors"]);
  m.Element("p", {{"class", "intro"}}, v.l["monitorsOrder"]);
  // A report of 40 monitors keeps the plain frame; from 41 on the class long is added.
  TableStart(m, Classes({"wrap", v.monitors.size() > kLongMonitors ? "long" : ""}),
             {{v.l["monitor"]},
              {v.l["availability"], true},
              {v.l["percentiles"], true},
              {v.l["failuresColumn"], true},
              {v.l["incidentsColumn"], true},
              {v.l["unstableColumn"]},
              {v.l["shapesColumn"]}});
  for (const auto& row : v.monitors) {
    m.Open("tr");
    MonitorCell(m, row.name, row.request, row.sub);
    if (row.has_data) {
      m.Element("td", {{"class", Classes({"num", row.tone})}}, row.availability);
      // Both percentiles share one cell, matching the single percentiles header, with p95 in bold.
      m.Open("td", {{"class", "num"}}).Text(row.p50).Text(" \u00b7 ").Element("b", {}, row.p95);
      m.Close("td");
      NumberOrMutedZero(m, row.failures);
      NumberOrMutedZero(m, row.incidents);
      m.Open("td");
      // A non-empty sub text is the sign that there is instability to show. Only then is the value
      // a warning badge; otherwise it is muted and stands alone.
      if (!row.unstable_sub.empty()) {
        m.Element("span", {{"class", "b warn"}}, row.unstable).Text(" ");
        Sub(m, row.unstable_sub);
      } else {
        Muted(m, row.unstable);
      }
      m.Close("td").Open("td");
      // The tone is matched as a whole word, so any value other than "warn" gives the muted form.
      if (row.shapes_tone == "warn") {
        m.Element("span", {{"class", "b warn"}}, row.shapes);
      } else {
        Muted(m, row.shapes);
      }
      m.Close("td");
    } else {
      // The availability text is still written without data, so the view has to supply wording for
      // that case.
      m.Element("td", {{"class", "num muted"}}, row.availability);
      // Name and availability fill two of the seven columns. Three numeric dashes and two plain
      // ones fill the other five, so the row stays as wide as the header.
      for (int i = 0; i < 3; ++i) m.Element("td", {{"class", "num muted"}}, kDash);
      for (int i = 0; i < 2; ++i)
        m.Open("td").Element("span", {{"class", "muted"}}, kDash).Close("td");
    }
    m.Close("tr");
  }
  TableEnd(m);
}

// Draws one box of the chain and, unless it is the last, the arrow to the next box. Number and
// detail are left out when empty, and a node may list several calls or none.
void SchemaNode(Markup& m, const ChainNodeView& node) {
  m.Open("div", {{"class", Classes({"node", node.auth ? "auth" : "", node.worst ? "worst" : ""})}});
  m.Open("div", {{"class", "hd"}});
  if (!node.number.empty()) m.Element("span", {{"class", "no"}}, node.number);
  // The name is repeated as the title attribute, so the full text can still be read on hover if
  // the box cuts it short.
  m.Element("span", {{"class", "nm"}, {"title", node.name}}, node.name);
  m.Close("div");
  if (!node.detail.empty()) {
    m.Element("span", {{"class", "pt"}, {"title", node.detail}}, node.detail);
  }
  for (const auto& call : node.calls) {
    // Method and path are joined once for the title, while the visible text keeps them apart so
    // that the method can carry its own class.
    std::string request = call.method + " " + call.path;
    m.Open("span", {{"class", "pt"}, {"title", request}})
        .Element("span", {{"class", Classes({"m", call.class_name})}}, call.method)
        .Text(" ")
        .Text(call.path)
        .Close("span");
  }
  m.Open("div", {{"class", "fr"}})
      .Element("b", {{"class", node.tone}}, node.share)
      .Text(" ")
      .Text(node.of);
  m.Close("div");
  m.Open("div", {{"class", "fb"}}).Element("i", {{"style", node.bar}}, "").Close("div");
  m.Close("div");
  // The arrow belongs to the node before it. It is drawn even when nothing is passed on, and then
  // holds no code element. The view has to set last on the final node, or the flow ends in an
  // arrow to nowhere.
  if (!node.last) {
    m.Open("div", {{"class", "arr"}});
    if (!node.passes.empty()) m.Element("code", {}, node.passes);
    m.Close("div");
  }
}

void ChainSteps(Markup& m, const View& v, const ChainView& chain) {
  TableStart(m, "wrap",
             {{v.l["chainStep"]},
              {v.l["chainExecuted"], true},
              {v.l["chainBroke"]},
              {v.l["chainP95"], true},
              {v.l["chainCause"]}});
  for (const auto& row : chain.steps) {
    m.Open("tr").Open("td", {{"class", "mon"}}).Element("b", {}, row.title);
    if (!row.request.empty()) m.Element("code", {}, row.request);
    m.Close("td");
    m.Element("td", {{"class", "num"}}, row.executed);
    // Written out here and not through ShareCell, because the text beside the bar needs a class of
    // its own.
    m.Open("td", {{"class", "sh"}})
        .Open("span", {{"class", "share"}})
        .Element("i", {{"style", row.bar}}, "")
        .Close("span");
    // An empty tone means nothing to point out, so the text falls back to muted.
    m.Element("span", {{"class", row.tone.empty() ? "muted" : row.tone}}, row.broke);
    m.Close("td");
    m.Element("td", {{"class", "num"}}, row.p95);
    m.Open("td").Text(row.cause);
    if (!row.detail.empty()) {
      m.Text(" ");
      Sub(m, row.detail);
    }
    m.Close("td").Close("tr");
  }
  TableEnd(m);
}

// The level is the heading tag chosen by Chains. The heading and its count come before the check
// for rows, so a chain without incidents still says so under its own heading.
void ChainIncidents(Markup& m, const View& v, const ChainView& chain, std::string_view level) {
  HeadingWithCount(m, level, v.l["incidents"], chain.count);
  if (chain.incidents.empty()) {
    MutedParagraph(m, v.l["incidentsNone"]);
    return;
  }
  m.Element("p", {{"class", "intro"}}, v.l["chainIncidentsIntro"]);
  TableStart(m, "wrap",
             {{v.l["start"]}, {v.l["duration"], true}, {v.l["chainWhere"]}, {v.l["cause"]}});
  for (const auto& row : chain.incidents) {
    m.Open("tr");
    m.Element("td", {{"class", "t"}}, row.start);
    m.Open("td", {{"class", Classes({"num", row.tone})}}).Text(row.duration);
    if (!row.note.empty()) Sub(m, row.note);
    m.Close("td");
    m.Open("td", {{"class", "t"}}).Open("span", {{"class", "strip"}});
    // One empty square per entry of the strip, each coloured by its class; the words in row.where
    // follow and say the same place in text.
    for (const auto& square : row.strip) m.Element("i", {{"class", square}}, "");
    m.Close("span").Element("span", {}, row.where).Close("td");
    m.Element("td", {}, row.cause);
    m.Close("tr");
  }
  TableEnd(m);
}

// For each chain, writes the schema, the steps, the incidents and then the token table if there is
// one. With no chains the loop writes nothing, so an ordinary report needs no separate check.
void Chains(Markup& m, const View& v) {
  // A report on one chain monitor is all about it, so its parts rise to the second level.
  const std::string_view level = v.chain_scope ? "h2" : "h3";
  for (const auto& chain : v.chains) {
    if (!v.chain_scope) m.Element("h2", {}, chain.title);
    m.Element(level, {}, v.l["chainSchema"]);
    m.Element("p", {{"class", "intro"}}, v.l["chainSchemaIntro"]);
    m.Open("div", {{"class", "card"}}).Open("div", {{"class", "flow"}});
    for (const auto& node : chain.nodes) SchemaNode(m, node);
    m.Close("div");
    if (!chain.legend.empty()) {
      m.Open("p", {{"class", "legend"}}).Element("span", {}, chain.legend).Close("p");
    }
    m.Close("div");
    m.Element(level, {}, v.l["chainSteps"]);
    ChainSteps(m, v, chain);
    ChainIncidents(m, v, chain, level);
    // The token table is the last part of a chain, so continue skips that part alone. Anything
    // added after the table would be skipped with it.
    if (chain.auth.empty()) continue;
    m.Element(level, {}, v.l["chainAuth"]);
    TableStart(m, "wrap", {{v.l["chainToken"]}, {v.l["chainRuns"], true}, {v.l["chainWhen"]}});
    for (const auto& row : chain.auth) {
      m.Open("tr").Element("td", {}, row.label);
      m.Element("td", {{"class", "num"}}, row.count);
      m.Element("td", {{"class", "muted"}}, row.when).Close("tr");
    }
    TableEnd(m);
  }
}

void Latency(Markup& m, const View& v) {
  const LatencyView& latency = v.latency;
  m.Element("h2", {}, v.l["latency"]);
  // A separate flag and not a test for empty bars, since bars can be present with none of them
  // holding data.
  if (!latency.any) {
    MutedParagraph(m, v.l["latencyNone"]);
    return;
  }
  m.Open("div", {{"class", "card lat"}});
  m.Open("p", {{"class", "legend"}});
  LegendItem(m, "p50", "p50");
  LegendItem(m, "p95", "p95");
  Muted(m, v.l["latencyScope"]);
  m.Close("p");
  m.Open("div", {{"class", "plot"}}).Open("div", {{"class", "axis"}});
  for (const auto& label : latency.axis) m.Element("span", {}, label);
  m.Close("div");
  // The style sets the columns, one view string for the whole plot; the class dense is added from
  // the 17th bar on.
  m.Open("div", {{"class", Classes({"cols", latency.bars.size() > kDenseBars ? "dense" : ""})},
                 {"style", latency.columns}});
  for (const auto& bar : latency.bars) {
    m.Open("div", {{"class", "lc"}}).Open("div", {{"class", "lb"}});
    // A bar without data keeps its column and its label, now muted, so the time axis has no gap
    // where a period is missing.
    if (bar.ok) {
      std::string p50 = "p50 " + bar.p50;
      std::string p95 = "p95 " + bar.p95;
      m.Open("span", {{"class", "bar p50"}, {"style", bar.low}, {"title", p50}})
          .Element("em", {}, bar.p50)
          .Close("span");
      // The styles are named unevenly: bar.low belongs to the p50 bar and bar.height to the p95
      // bar. The p50 and p95 members are the printed values.
      m.Open("span", {{"class", "bar p95"}, {"style", bar.height}, {"title", p95}})
          .Element("em", {}, bar.p95)
          .Close("span");
    } else {
      m.Element("span", {{"class", "nd"}}, v.l["noData"]);
    }
    m.Close("div");
    m.Element("span", {{"class", Classes({"ld", bar.ok ? "" : "muted"})}, {"title", bar.label}},
              bar.label);
    m.Close("div");
  }
  // Closes the columns, the plot and the card, in that order.
  m.Close("div").Close("div").Close("div");
}

// Lists incidents across monitors; Write leaves this section out when the report covers one chain.
void Incidents(Markup& m, const View& v) {
  const IncidentsView& incidents = v.incidents;
  HeadingWithCount(m, "h2", v.l["incidents"], incidents.count);
  if (incidents.rows.empty()) {
    MutedParagraph(m, v.l["incidentsNone"]);
    return;
  }
  TableStart(m, Classes({"wrap", incidents.rows.size() > kLongIncidents ? "long" : ""}),
             {{v.l["number"], true},
              {v.l["start"]},
              {v.l["duration"], true},
              {v.l["monitorsList"]},
              {v.l["cause"]},
              {v.l["server"]}});
  for (const auto& row : incidents.rows) {
    m.Open("tr");
    // The number comes from the view and not from the position in this loop, so it stays the same
    // if rows are filtered or sorted there.
    m.Element("td", {{"class", "num muted"}}, std::to_string(row.number));
    m.Element("td", {{"class", "t"}}, row.start);
    m.Open("td", {{"class", Classes({"num", row.tone})}}).Text(row.duration);
    // The note shares the cell with the duration, so an empty one must not leave an empty span
    // behind.
    if (!row.note.empty()) Sub(m, row.note);
    m.Close("td");
    m.Element("td", {}, row.monitors);
    m.Element("td", {}, row.cause);
    m.Element("td", {{"class", "t"}}, row.servers);
    m.Close("tr");
  }
  TableEnd(m);
}

// The bar is drawn by the style string alone and the share is its printed value. Both have to come
// from the same figure, as nothing here ties them together.
void ShareCell(Markup& m, const std::string& bar, const std::string& share) {
  m.Open("td", {{"class", "sh"}})
      .Open("span", {{"class", "share"}})
      .Element("i", {{"style", bar}}, "")
      .Close("span")
      .Text(share)
      .Close("td");
}

void Failures(Markup& m, const View& v) {
  const FailuresView& failures = v.failures;
  HeadingWithCount(m, "h2", v.l["failures"], failures.count);
  // Having no causes ends the whole section: the table by server is not written either, even if
  // failures.servers has rows.
  if (failures.causes.empty()) {
    MutedParagraph(m, v.l["failuresNone"]);
    return;
  }
  m.Element("h3", {}, v.l["byCause"]);
  TableStart(m, "wrap",
             {{v.l["cause"]},
              {v.l["count"], true},
              {v.l["shareFailures"]},
              {v.l["monitorCount"], true},
              {v.l["most"]}});
  for (const auto& row : failures.causes) {
    m.Open("tr").Open("td").Element("b", {}, row.name);
    if (!row.detail.empty()) {
      m.Text(" ");
      Sub(m, row.detail);
    }
    m.Close("td");
    m.Element("td", {{"class", "num"}}, row.failures);
    ShareCell(m, row.bar, row.share);
    m.Element("td", {{"class", "num"}}, row.monitors);
    m.Element("td", {{"class", "t"}}, row.server);
    m.Close("tr");
  }
  TableEnd(m);
  m.Element("h3", {}, v.l["byServer"]);
  TableStart(m, "wrap",
             {{v.l["server"]},
              {v.l["checks"], true},
              {v.l["count"], true},
              {v.l["ownShare"], true},
              {v.l["shareFailures"]}});
  for (const auto& row : failures.servers) {
    m.Open("tr").Open("td", {{"class", "t"}});
    // A row whose server is not known shows a muted label with a note in place of the code
    // element. Its own share is muted further down for the same reason, while its counts and bar
    // are written like the others, so the table still accounts for them.
    if (row.known) {
      m.Element("code", {}, row.server);
    } else {
      Muted(m, row.server);
      m.Text(" ");
      Sub(m, row.note);
    }
    m.Close("td");
    m.Element("td", {{"class", "num"}}, row.checks);
    m.Element("td", {{"class", "num"}}, row.failures);
    if (row.known) {
      m.Element("td", {{"class", "num"}}, row.own);
    } else {
      m.Open("td", {{"class", "num"}});
      Muted(m, row.own);
      m.Close("td");
    }
    ShareCell(m, row.bar, row.share);
    m.Close("tr");
  }
  TableEnd(m);
}

// First the table of all windows, then one card per chart. The charts come after the early return,
// so they appear only when the table has rows.
void Unstable(Markup& m, const View& v) {
  const UnstableView& unstable = v.unstable;
  HeadingWithCount(m, "h2", v.l["unstable"], unstable.count);
  if (unstable.rows.empty()) {
    MutedParagraph(m, v.l["unstableNone"]);
    return;
  }
  TableStart(m, "wrap",
             {{v.l["monitor"]},
              {v.l["window"]},
              {v.l["checks"], true},
              {v.l["count"], true},
              {v.l["serverShares"]}});
  for (const auto& row : unstable.rows) {
    m.Open("tr");
    MonitorCell(m, row.name, row.request, "");
    m.Open("td", {{"class", "t"}}).Text(row.window);
    Sub(m, row.duration);
    m.Close("td");
    m.Element("td", {{"class", "num"}}, row.checks);
    m.Open("td", {{"class", "num"}}).Text(row.failures).Text(" ");
    Sub(m, row.share);
    m.Close("td");
    m.Open("td");
    // Runs by index so that the break goes between lines: three servers give two breaks, with none
    // before the first or after the last.
    for (std::size_t i = 0; i < row.servers.size(); ++i) {
      const auto& line = row.servers[i];
      if (i > 0) m.Void("br");
      // For a known server the share follows its text, in bold when notable. For an unknown one no
      // share is written.
      if (line.known) {
        m.Element("code", {}, line.server).Text(line.text);
        if (line.notable) {
          m.Element("b", {{"class", "bad"}}, line.share);
        } else {
          m.Text(line.share);
        }
      } else {
        m.Open("span", {{"class", "muted"}}).Text(line.server).Text(line.text).Close("span");
      }
    }
    m.Close("td").Close("tr");
  }
  TableEnd(m);
  for (const auto& chart : unstable.charts) {
    m.Element("h3", {}, chart.title);
    m.Open("div", {{"class", "card"}}).Open("div", {{"class", "hourly"}});
    // The window marks go into the same box as the bars and ahead of them, and take their place
    // from their own style strings.
    for (const auto& style : chart.windows)
      m.Element("div", {{"class", "hw"}, {"style", style}}, "");
    m.Open("div", {{"class", "hb"}, {"style", chart.columns}});
    for (const auto& bar : chart.bars) {
      m.Element("i", {{"class", bar.class_name}, {"style", bar.height}}, "");
    }
    m.Close("div").Close("div");
    // Uses the column style of the bars, but outside their box, so the labels sit below it and
    // still line up.
    Ticks(m, chart.columns, chart.ticks);
    m.Open("p", {{"class", "legend"}});
    // Unlike bar.height, which is a style, chart.height is the legend text for the bar colour.
    LegendItem(m, "w", chart.height);
    LegendItem(m, "d", v.l["legendIncident"]);
    LegendItem(m, "hwk", v.l["legendWindow"]);
    Muted(m, chart.streak);
    m.Close("p").Close("div");
  }
}

// ExcerptLine lays out the line and calls back for the value. A value without a class of its own
// gets "p", so that its span always has one.
void CodeLine(Markup& m, const htmlreport::Line& line) {
  htmlreport::ExcerptLine(m, line, [](Markup& out, const htmlreport::Line& l) {
    out.Element("span", {{"class", l.class_name.empty() ? "p" : l.class_name}}, l.value);
  });
}

// An empty string is the only sign of a missing example, so an example that is itself empty also
// appears as a dash.
void ValueOrDash(Markup& m, const std::string& value) {
  m.Open("td", {{"class", "v"}});
  if (value.empty()) {
    Muted(m, kDash);
  } else {
    m.Text(value);
  }
  m.Close("td");
}

void ShapeDetailBlock(Markup& m, const View& v, const ShapeDetail& detail) {
  m.Element("h3", {}, detail.title);
  m.Element("p", {{"class", "intro"}}, detail.intro);
  // The line about further fields sits inside this block as well: without listed fields,
  // detail.more is not written even if it is set.
  if (!detail.fields.empty()) {
    TableStart(m, "wrap",
               {{v.l["field"]},
                {v.l["was"]},
                {v.l["now"]},
                {v.l["exampleBefore"]},
                {v.l["exampleAfter"]}});
    for (const auto& field : detail.fields) {
      m.Open("tr");
      m.Element("td", {{"class", "f"}}, field.path);
      m.Open("td", {{"class", "t"}}).Element("span", {{"class", "was"}}, field.was).Close("td");
      m.Open("td", {{"class", "t"}}).Element("span", {{"class", "now"}}, field.now).Close("td");
      ValueOrDash(m, field.before);
      ValueOrDash(m, field.after);
      m.Close("tr");
    }
    TableEnd(m);
    if (!detail.more.empty()) m.Element("p", {{"class", "intro"}}, detail.more);
  }
  m.Open("div", {{"class", "pair"}});
  for (const auto& card : detail.cards) {
    m.Open("section", {{"class", "card exc"}});
    m.Open("header").Element("b", {}, card.title).Element("span", {}, card.meta).Close("header");
    // A note stands in for the excerpt: when it is set, the lines of the card are ignored.
    if (!card.note.empty()) {
      m.Element("p", {{"class", "note muted"}}, card.note);
    } else {
      m.Open("div", {{"class", "code"}}).Open("div", {{"class", "rows"}});
      for (const auto& line : card.lines) CodeLine(m, line);
      m.Close("div").Close("div");
    }
    m.Close("section");
  }
  m.Close("div");
}

// Has no early return, unlike the sections above, because the paragraph on untracked monitors must
// follow in both cases, with shape changes or without.
void Shapes(Markup& m, const View& v) {
  const ShapesView& shapes = v.shapes;
  HeadingWithCount(m, "h2", v.l["shapes"], shapes.count);
  if (shapes.rows.empty()) {
    MutedParagraph(m, v.l["shapesNone"]);
  } else {
    TableStart(m, "wrap",
               {{v.l["time"]},
                {v.l["monitor"]},
                {v.l["server"]},
                {v.l["changes"], true},
                {v.l["beforeAfter"], true},
                {v.l["accepted"]}});
    for (const auto& row : shapes.rows) {
      m.Open("tr");
      m.Element("td", {{"class", "t"}}, row.time);
      MonitorCell(m, row.name, row.request, "");
      m.Element("td", {{"class", "t"}}, row.servers);
      m.Element("td", {{"class", "num"}}, row.changes);
      m.Element("td", {{"class", "num"}}, row.before + " \u00b7 " + row.after);
      // An open change is shown as a warning, an accepted one as ok; the wording itself comes from
      // the view.
      m.Open("td")
          .Element("span", {{"class", Classes({"b", row.open ? "warn" : "ok"})}}, row.accepted)
          .Close("td");
      m.Close("tr");
    }
    TableEnd(m);
    for (const auto& detail : shapes.details) ShapeDetailBlock(m, v, detail);
  }
  if (!shapes.untracked.empty()) MutedParagraph(m, shapes.untracked);
}

void Method(Markup& m, const View& v) {
  m.Element("h2", {}, v.l["method"]);
  m.Open("div", {{"class", "card"}}).Open("ul");
  for (const auto& item : v.method) m.Element("li", {}, item);
  m.Close("ul").Close("div");
}

void Raw(Markup& m, const View& v) {
  const RawView& raw = v.raw;
  // The view decides whether the raw data is described at all; nothing else in this section is
  // looked at before that.
  if (!raw.shown) return;
  m.Element("h2", {}, v.l["raw"]);
  m.Open("div", {{"class", "card"}});
  m.Element("p", {}, raw.file);
  MutedParagraph(m, raw.size);
  m.Open("dl", {{"class", "sum"}})
      .Element("dt", {}, "SHA-256")
      .Open("dd")
      .Element("code", {}, raw.sha256)
      .Close("dd")
      .Close("dl");
  m.Element("p", {{"class", "muted"}}, raw.verify);
  m.Close("div");
  TableStart(m, "wrap", {{v.l["column"]}, {v.l["meaning"]}});
  for (const auto& column : raw.columns) {
    m.Open("tr")
        .Element("td", {{"class", "f"}}, column.name)
        .Element("td", {}, column.meaning)
        .Close("tr");
  }
  TableEnd(m);
}

// Hands what was written so far to the sink, so that a large report is never held whole.
l10n::Result<void> Flush(const Sink& out, Markup& m) {
  // Taken before the reset, which would otherwise throw the text away. The new Markup carries
  // nothing over from the last piece.
  std::string piece = m.Take();
  m = Markup();
  // Sections that wrote nothing end here as a success, so the sink is not called with an empty
  // piece.
  if (piece.empty()) return {};
  return out(piece);
}

}  // namespace

// The sink is called at most twelve times: once after each of the eleven sections and once for the
// closing tags. The head and Header have no flush of their own and leave with the first section. A
// failing sink ends the work at once, and the pieces it has already accepted then form an
// unfinished page.
l10n::Result<void> Write(const Sink& out, const View& v) {
  Markup m;
  htmlreport::SelfContainedHead(m, v.lang, v.document_title, {v.style});
  m.Open("body").Open("main");
  Header(m, v);
  using Section = void (*)(Markup&, const View&);
  // Key facts follow the band; the chain sections the monitors.
  const Section sections[] = {Band,     Findings, Monitors, Chains, Latency, Incidents,
                              Failures, Unstable, Shapes,   Method, Raw};
  for (Section section : sections) {
    // In a report on one chain, Chains has already listed the incidents, so the general table
    // would repeat them.
    if (section == Incidents && v.chain_scope) continue;
    section(m, v);
    if (auto flushed = Flush(out, m); !flushed) return flushed;
  }
  // Closes tags that were opened in an earlier Markup, so Close must not depend on having seen the
  // matching Open.
  m.Close("main");
  m.Open("footer").Element("p", {}, v.footer).Close("footer");
  m.Close("body").Close("html");
  m.Fixed("\n");
  return Flush(out, m);
}

}  // namespace dravo::monitoringreport
