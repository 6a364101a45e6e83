#pragma once

// The one record the page is written from, built from an Input; the page reads nothing else.
// Plain strings are data and are escaped where they go; Html fields are built by Rich.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comparereport/comparereport.h"
#include "platform/htmlreport/html.h"

namespace dravo::comparereport {

// What the page shows for a value that is missing.
inline constexpr std::string_view kDash = "\u2014";

struct Labels {
  std::string exchanges, structure, text, headers, field, difference, header, values_omitted,
      method;
};

struct Metric {
  std::string value;
  std::string label;
  std::string tone;
};

struct Property {
  std::string label;
  std::string value;
  bool changed = false;
  bool muted = false;
};

struct SideCard {
  std::string title;
  std::vector<Property> properties;
};

struct FieldRow {
  std::string path;
  bool root = false;
  std::string kind;
  std::string tone;
  std::string a;
  std::string b;
};

struct StructureView {
  std::string partial;
  std::string empty;
  std::vector<FieldRow> fields;
  std::string same;
};

struct PartView {
  std::string text;
  bool changed = false;
};

struct CellView {
  std::string line;
  std::string sign;
  std::vector<PartView> parts;
  bool cut = false;
  std::string class_name;  // "del", "add", "blank" or empty
  std::string tag;
  std::string tag_hint;
};

struct LineView {
  std::string gap;    // a collapsed run of equal lines; when set the line is only that
  std::string shape;  // tooltip of a shape-marked row; empty when not marked
  bool place_start = false;
  bool place_end = false;
  std::array<CellView, 2> cells;
};

struct TextView {
  std::vector<std::string> notes;
  htmlreport::Html legend;
  std::string message;
  std::vector<LineView> lines;
};

struct HeaderRowView {
  std::string name;
  std::string a;
  std::string b;
  std::string difference;
  std::string tone;
  bool same = false;
  bool label = false;
};

struct HeadersView {
  std::vector<std::string> columns;
  std::vector<HeaderRowView> rows;
  std::string note;
};

struct View {
  std::string_view style;
  std::string lang;
  std::string document_title;
  htmlreport::Html title;
  std::string description;
  std::string headline;
  std::string headline_tone;
  htmlreport::Html origin;
  bool hide_values = false;
  Labels labels;
  std::vector<Metric> metrics;
  std::array<SideCard, 2> sides;
  std::optional<StructureView> structure;
  TextView text;
  HeadersView headers;
  std::vector<htmlreport::Html> method;
  std::string footer;
};

// A copy of the input with every recorded text (address, body lines, header values, examples)
// passed through its mask; the view is built from it.
Input Masked(const Input& input);

View BuildView(std::string_view product, std::string_view version, const Input& input);

// The page's markup from its view.
std::string WritePage(const View& view);

// "—" for 0, else the code and its standard reason phrase ("404 Not Found"), or the code alone.
std::string StatusText(int status);

}  // namespace dravo::comparereport
