/*
 * Turns an Input into the View that the page is written from, settling the wording, tones, marks
 * and order of rows. BuildView makes one Builder over the input and fills the View from its
 * methods, with the language and formatter fixed at the start. The sections are built
 * independently from the same input, except that text rows look up their shape hints in the
 * structure comparison. When values are hidden, field examples, header values and body lines are
 * left out here already, so they never enter the View.
 */
#include "platform/comparereport/view.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "domain/traffic/status.h"
#include "l10n/lang.h"
#include "platform/htmlreport/style.h"

namespace dravo::comparereport {
namespace {

// The sign of rows that the structure comparison explains.
constexpr std::string_view kShapeSign = "{\u2022}";

// Everything a view is built with: the input, its formatter and the language of both.
struct Builder {
  // Borrowed, not copied: the input must outlive the builder, and ShapeChange returns pointers
  // into it.
  const Input& in;
  htmlreport::Formatter f;
  std::string lang;

  std::string T(std::string_view key, const l10n::Args& args = {}) const {
    return l10n::InLang(lang, key, args);
  }
  htmlreport::Html Rich(std::string_view key, const l10n::Args& args = {},
                        const htmlreport::Codes& codes = {}) const {
    return f.Rich(key, args, codes);
  }
  // Passes T on as the translator, so type names come out in the builder's language and not in
  // whichever is current by then.
  std::string TypeLabel(contract::Types types) const {
    return types.Label(
        [this](std::string_view key, const l10n::Args& args) { return T(key, args); });
  }

  // A count of 0 gives the tone "ok" and 1 or more gives "warn". The label receives the raw count
  // as well, so its wording can depend on the number.
  Metric Counter(int count, std::string_view key) const {
    return Metric{f.Count(count), T(key, {{"count", count}}), count > 0 ? "warn" : "ok"};
  }

  // A subject knows nothing of the other side, so the caller works out what differs and passes it
  // in.
  SideCard Side(const Subject& s, std::string_view name, bool host_changed,
                bool server_changed) const {
    SideCard card;
    card.title = std::string(name);
    // Only a positive sequence is shown: 7 turns the title "A" into "A · #7", while 0 leaves it as
    // "A".
    if (s.sequence > 0) card.title += fmt::format(" \u00b7 #{}", s.sequence);
    // A zero start time means that none is known; it shows the dash instead of being formatted as
    // a date.
    std::string time = base::IsZero(s.started_at)
                           ? std::string(kDash)
                           : f.Day(s.started_at) + ", " + f.Seconds(s.started_at);
    bool unknown = s.server.empty();
    // The values fill label, value, changed and muted by position, and those left out stay false.
    // The two flags are both bool, so swapping them in the last entry would compile and mark the
    // wrong thing.
    card.properties = {
        {T("platform.comparereport.method-label"), s.method},
        {T("platform.comparereport.host"), s.host, host_changed},
        {T("platform.comparereport.path"), s.path},
        {T("platform.comparereport.status"), StatusText(s.status)},
        {T("platform.comparereport.time"), std::move(time)},
        {T("platform.comparereport.server"),
         unknown ? T("platform.comparereport.server-unknown") : s.server, server_changed, unknown},
    };
    return card;
  }

  // The change a row's shape points at, when the structure comparison has it.
  const contract::Change* ShapeChange(const diff::Row& row) const {
    // Both are needed: the row holds only an index, and the changes it points into belong to the
    // optional structure comparison.
    if (!in.structure || !row.shape) return nullptr;
    int index = row.shape->change;
    // The index comes from the text comparison and the list from the structure comparison, so it
    // is checked before use. With 3 changes, 0 to 2 are accepted; -1 or 3 leave the row unmarked.
    if (index < 0 || static_cast<std::size_t>(index) >= in.structure->changes.size()) {
      return nullptr;
    }
    return &in.structure->changes[static_cast<std::size_t>(index)];
  }

  // An empty result means that the row is not marked, and Lines uses that emptiness as its test
  // for signs and places. Kinds other than added and missing get the type wording with the types
  // before and now.
  std::string ShapeHint(const diff::Row& row) const {
    const contract::Change* change = ShapeChange(row);
    if (change == nullptr) return {};
    if (change->kind == contract::kChangeAdded) return T("platform.comparereport.shape-added");
    if (change->kind == contract::kChangeMissing) {
      return T("platform.comparereport.shape-removed");
    }
    return T("platform.comparereport.shape-type",
             {{"was", TypeLabel(change->was)}, {"now", TypeLabel(change->now)}});
  }

  CellView Cell(const diff::Row& row, const std::optional<diff::Cell>& cell, std::string_view sign,
                std::string_view class_name) const {
    CellView out;
    // The row has no line on this side; the class "blank" tells the page to write an empty half.
    if (!cell) {
      out.class_name = "blank";
      return out;
    }
    out.line = std::to_string(cell->line);
    // Equal rows keep an empty sign and class. Lines relies on the empty sign to leave such cells
    // without the shape mark.
    if (row.kind != diff::RowKind::kEqual) {
      out.sign = std::string(sign);
      out.class_name = std::string(class_name);
    }
    // Parts are highlighted only in a changed row, where they show what differs within the line.
    // In an added or removed row the whole line is the difference, so the flags of its parts are
    // dropped.
    bool changed_row = row.kind == diff::RowKind::kChanged;
    out.parts.reserve(cell->parts.size());
    for (const auto& part : cell->parts) {
      out.parts.push_back({part.text, part.changed && changed_row});
    }
    out.cut = cell->cut;
    // A line with a root gets a tag, and the tooltip names that root as its path.
    if (!cell->root.empty()) {
      out.tag = T("platform.comparereport.embedded-tag");
      out.tag_hint = T("platform.comparereport.embedded-tag-hint", {{"path", cell->root}});
    }
    return out;
  }

  std::vector<LineView> Lines() const {
    std::vector<LineView> lines;
    auto gap = [&](int count) {
      LineView line;
      line.gap = T("platform.comparereport.unchanged-lines", {{"count", count}});
      lines.push_back(std::move(line));
    };
    for (const auto& hunk : in.result.text.hunks) {
      if (hunk.skipped > 0) gap(hunk.skipped);
      // Taken after the gap line is added, so it is the index of this hunk's first row and the
      // runs below can't reach back into an earlier hunk.
      std::size_t first = lines.size();
      for (const auto& row : hunk.rows) {
        LineView line;
        line.shape = ShapeHint(row);
        line.cells = {Cell(row, row.a, "\u2212", "del"), Cell(row, row.b, "+", "add")};
        if (!line.shape.empty()) {
          // The shape mark replaces an existing minus or plus only. Blank halves and equal rows
          // have no sign and stay without one.
          for (auto& cell : line.cells) {
            if (!cell.sign.empty()) cell.sign = std::string(kShapeSign);
          }
        }
        lines.push_back(std::move(line));
      }
      // Runs of marked rows within the hunk form one place each.
      for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i].shape.empty()) continue;
        // With first at 4 and marked rows 5, 6 and 8, a place starts at 5 and ends at 6, and row 8
        // is both start and end. The test for first comes before the look at i - 1, which would
        // wrap around at index 0.
        lines[i].place_start = i == first || lines[i - 1].shape.empty();
        // The end of the list is also the end of this hunk, since later hunks and the trailing gap
        // are not added yet. Moving this loop after the outer one would break that.
        lines[i].place_end = i + 1 == lines.size() || lines[i + 1].shape.empty();
      }
    }
    // The gaps inside the loop stand before their hunk, so equal lines after the last hunk need
    // this one.
    if (in.result.text.trailing > 0) gap(in.result.text.trailing);
    return lines;
  }

  TextView Text() const {
    const diff::Text& text = in.result.text;
    TextView out;
    // The 5 MB note only for that cut: a body cut at capture has a note of its own.
    if (in.result.cut) out.notes.push_back(T("platform.comparereport.partial"));
    if (in.result.truncated) out.notes.push_back(T("platform.comparereport.recorded-in-part"));
    // This note and the next one describe the listed lines, so they are dropped when the lines are
    // not shown.
    if (text.truncated && !in.hide_values) {
      out.notes.push_back(T("platform.comparereport.truncated"));
    }
    if (text.approximate && !in.hide_values) {
      out.notes.push_back(T("platform.comparereport.approximate"));
    }
    // The order of the cases matters. Binary and empty bodies have their own wording even when
    // they are also the same, and equality is tested before hidden values, so that identical
    // bodies are still reported as identical. Lines are filled only in the last case, so a message
    // and lines never appear together.
    if (text.mode == diff::Mode::kBinary) {
      out.message = T(text.same ? "platform.comparereport.binary-same"
                                : "platform.comparereport.binary-differ");
    } else if (text.mode == diff::Mode::kEmpty) {
      out.message = T("platform.comparereport.empty-bodies");
    } else if (text.same) {
      out.message = T("platform.comparereport.text-same");
    } else if (in.hide_values) {
      out.message = T("platform.comparereport.text-omitted");
      if (text.shape_changes > 0) {
        out.notes.push_back(
            T("platform.comparereport.shape-omitted", {{"count", text.shape_changes}}));
      }
    } else {
      if (text.shape_changes > 0) {
        // The mark is a fixed literal and is passed as ready markup; recorded text must not take
        // this way into the page.
        out.legend = Rich("platform.comparereport.shape-legend", {{"count", text.shape_changes}},
                          {{"mark", htmlreport::Html::Trusted("<b>{\u2022}</b>")}});
      }
      out.lines = Lines();
    }
    return out;
  }

  std::optional<StructureView> Structure() const {
    // An absent comparison and one without changes differ: the first drops the section, the second
    // gives a message.
    if (!in.structure) return std::nullopt;
    const contract::ResponseDiff& s = *in.structure;
    StructureView out;
    if (s.partial) out.partial = T("platform.comparereport.structure-partial");
    if (s.changes.empty()) out.empty = T("platform.comparereport.structure-same");
    for (const auto& change : s.changes) {
      FieldRow row;
      // An empty path stands for the root of the document, which has no name of its own and gets a
      // translated label.
      row.root = change.path.empty();
      row.path = row.root ? T("platform.comparereport.root") : change.path;
      if (change.kind == contract::kChangeAdded) {
        row.kind = T("platform.comparereport.kind-added");
        row.tone = "ok";
      } else if (change.kind == contract::kChangeValue) {
        row.kind = T("platform.comparereport.kind-value");
        row.tone = "muted";
      } else if (change.kind == contract::kChangeMissing) {
        row.kind = T("platform.comparereport.kind-removed");
        row.tone = "bad";
      } else if (change.kind == contract::kChangeNull) {
        row.kind = T("platform.comparereport.kind-null");
        row.tone = "muted";
      } else {
        // Every kind not tested above ends here, so a new kind would be shown as a change of type
        // until it has its own branch.
        row.kind = T("platform.comparereport.kind-type",
                     {{"was", TypeLabel(change.was)}, {"now", TypeLabel(change.now)}});
        row.tone = "warn";
      }
      if (!in.hide_values) {
        row.a = change.was_example;
        row.b = change.now_example;
      }
      out.fields.push_back(std::move(row));
    }
    // What counts as the same depends on the comparison: with values off, the wording speaks of
    // types only.
    if (s.same > 0) {
      out.same = T(in.values ? "platform.comparereport.same-fields"
                             : "platform.comparereport.same-fields-types",
                   {{"count", s.same}});
    }
    return out;
  }

  HeadersView Headers() const {
    const diff::Headers& h = in.result.headers;
    HeadersView out;
    std::string header = T("platform.comparereport.header");
    // The number of columns must agree with the cells the page writes under the same flag: name
    // and difference, or name, A and B.
    if (in.hide_values) {
      out.columns = {header, T("platform.comparereport.difference")};
    } else {
      out.columns = {header, "A", "B"};
    }
    // The status is not among the recorded headers, so it gets a row of its own, placed first and
    // flagged as a label. Its difference holds the codes even when header values are hidden.
    HeaderRowView status;
    status.name = T("platform.comparereport.status");
    status.label = true;
    status.a = StatusText(h.status_a);
    status.b = StatusText(h.status_b);
    status.same = h.StatusSame();
    if (status.same) {
      status.difference = T("platform.comparereport.header-same");
      status.tone = "muted";
    } else {
      // Only the bare codes are shown here, as in "200 → 404"; the phrases are in the A and B
      // texts.
      status.difference = fmt::format("{} \u2192 {}", h.status_a, h.status_b);
      status.tone = "warn";
    }
    out.rows.push_back(std::move(status));

    std::string volatile_names;
    for (const auto& row : h.rows) {
      HeaderRowView view;
      view.name = row.name;
      // A volatile header counts as the same for highlighting even when its values differ, as it
      // is expected to vary between exchanges.
      view.same = row.kind == diff::HeaderKind::kSame || row.is_volatile;
      if (!in.hide_values) {
        // A header may occur several times: the values "x" and "y" become "x, y". A side without
        // the header gives an empty text, which the page shows as a dash.
        view.a = fmt::format("{}", fmt::join(row.a, ", "));
        view.b = fmt::format("{}", fmt::join(row.b, ", "));
      }
      // Equality is tested before volatility, so a volatile header with equal values reads as the
      // same. Volatility comes before added and removed, so one present on a single side reads as
      // volatile.
      if (row.kind == diff::HeaderKind::kSame) {
        view.difference = T("platform.comparereport.header-same");
        view.tone = "muted";
      } else if (row.is_volatile) {
        view.difference = T("platform.comparereport.header-volatile");
        view.tone = "muted";
      } else if (row.kind == diff::HeaderKind::kAdded) {
        view.difference = T("platform.comparereport.kind-added");
        view.tone = "ok";
      } else if (row.kind == diff::HeaderKind::kRemoved) {
        view.difference = T("platform.comparereport.kind-removed");
        view.tone = "bad";
      } else {
        view.difference = T("platform.comparereport.header-changed");
        view.tone = "warn";
      }
      // Names are collected whether or not the values differ, so the note lists each volatile
      // header in the table.
      if (row.is_volatile) {
        if (!volatile_names.empty()) volatile_names += ", ";
        volatile_names += row.name;
      }
      out.rows.push_back(std::move(view));
    }
    if (!volatile_names.empty()) {
      out.note = T("platform.comparereport.volatile", {{"names", volatile_names}});
    }
    return out;
  }
};

}  // namespace

std::string StatusText(int status) {
  if (status == 0) return std::string(kDash);
  std::string text = std::to_string(status);
  std::string_view phrase = base::TrimSpace(traffic::StandardReasonPhrase(status));
  if (!phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

View BuildView(std::string_view product, std::string_view version, const Input& input) {
  // One language for the whole page, even if the interface switches while it is built.
  std::string lang = l10n::Current();
  // The formatter and the builder get the same language, so numbers and dates match the texts
  // around them.
  Builder b{input, htmlreport::NewFormatterIn(lang, input.now), lang};
  diff::Origin origin =
      diff::CompareOrigin(input.a.host, input.a.server, input.b.host, input.b.server);

  View v;
  v.style = htmlreport::Style();
  v.lang = lang;
  v.document_title = b.T("platform.comparereport.document-title", {{"endpoint", input.endpoint}});
  v.title =
      b.Rich("platform.comparereport.title", {}, {{"endpoint", htmlreport::Code(input.endpoint)}});
  v.description = b.T("platform.comparereport.description");
  if (input.result.same) {
    v.headline = b.T("platform.comparereport.match");
    v.headline_tone = "ok";
  } else {
    v.headline = b.T("platform.comparereport.differ");
    v.headline_tone = "warn";
  }
  // At most one warning is shown: differing hosts take precedence, and the servers are mentioned
  // only when the hosts do not differ.
  if (origin.host_differs) {
    v.origin =
        b.Rich("platform.comparereport.different-hosts", {},
               {{"a", htmlreport::Code(input.a.host)}, {"b", htmlreport::Code(input.b.host)}});
  } else if (origin.server_differs) {
    v.origin =
        b.Rich("platform.comparereport.different-servers", {},
               {{"a", htmlreport::Code(input.a.server)}, {"b", htmlreport::Code(input.b.server)}});
  }
  v.hide_values = input.hide_values;
  // Filled by position, in the order in which Labels declares its nine strings. They share one
  // type, so a swapped pair would compile and put a heading in the wrong place.
  v.labels = Labels{
      b.T("platform.comparereport.exchanges"), b.T("platform.comparereport.structure"),
      b.T("platform.comparereport.text"),      b.T("platform.comparereport.headers"),
      b.T("platform.comparereport.field"),     b.T("platform.comparereport.difference"),
      b.T("platform.comparereport.header"),    b.T("platform.comparereport.values-omitted"),
      b.T("platform.comparereport.method"),
  };

  // This tile appears only when a structure comparison exists, so the page has either two or
  // three; a count of 0 here would wrongly read as a comparison without changes.
  if (input.structure) {
    v.metrics.push_back(b.Counter(static_cast<int>(input.structure->changes.size()),
                                  "platform.comparereport.metric-structure"));
  }
  v.metrics.push_back(b.Counter(input.result.text.changes, "platform.comparereport.metric-text"));
  v.metrics.push_back(
      b.Counter(input.result.headers.changes, "platform.comparereport.metric-headers"));

  // Differences are marked on B alone, which leaves A as the side to compare against.
  v.sides = {b.Side(input.a, "A", false, false),
             b.Side(input.b, "B", origin.host_differs, origin.server_differs)};
  v.structure = b.Structure();
  v.text = b.Text();
  v.headers = b.Headers();

  v.method.push_back(b.Rich("platform.comparereport.method-order"));
  // This explanation is added only when values were not compared, matching the choice of wording
  // in Structure.
  if (!input.values) v.method.push_back(b.Rich("platform.comparereport.method-types"));
  v.method.push_back(b.Rich("platform.comparereport.method-volatile"));
  v.method.push_back(b.Rich("platform.comparereport.method-time", {{"zone", b.f.ZoneName()}}));

  v.footer = b.T("platform.comparereport.footer",
                 {{"product", product}, {"version", version}, {"date", b.f.Snapshot()}});
  return v;
}

}  // namespace dravo::comparereport
