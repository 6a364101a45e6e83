#pragma once

// The records the report document is written from. Text fields are escaped where they are
// written; Html fields were built from escaped data; style fields are the program's own CSS.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/htmlreport/excerpt.h"
#include "platform/htmlreport/html.h"
#include "platform/monitoringreport/chain_view.h"

namespace dravo::monitoringreport {

using htmlreport::Html;

struct Pair {
  std::string label, value;
};

struct Metric {
  std::string value, label, tone;
};

// A key fact: the lead is set in bold, the rest follows it after a space.
struct Finding {
  Html lead, rest;
};

struct Tick {
  std::string label;
  std::string span;  // style
};

struct BandRow {
  std::string name;
  std::vector<std::string> cells;  // a class per cell: "", "o", "w", "d", optionally with " s"
};

struct BandView {
  std::string title;    // by hour or by day, as the cells are
  std::string columns;  // style
  std::vector<BandRow> rows;
  std::vector<Tick> ticks;
  std::string unit;
  std::string hidden;
};

struct MonitorRow {
  std::string name, request, sub;
  std::string availability, tone, p50, p95, failures, incidents;
  bool has_data = false;
  std::string unstable, unstable_sub, shapes, shapes_tone;
};

struct LatencyBar {
  std::string label, p50, p95;
  std::string height, low;  // styles
  bool ok = false;
};

struct LatencyView {
  std::vector<std::string> axis;  // top to bottom
  std::string columns;            // style
  std::vector<LatencyBar> bars;
  bool any = false;
};

struct IncidentRow {
  std::int64_t number = 0;
  std::string start, duration, note, tone;
  Html monitors;
  std::string cause;
  Html servers;
};

struct IncidentsView {
  std::string count;
  std::vector<IncidentRow> rows;
};

struct CauseRow {
  std::string name, detail, failures;
  std::string bar;  // style
  std::string share, monitors, server;
};

struct ServerRow {
  std::string server;
  bool known = false;
  std::string note, checks, failures, own;
  std::string bar;  // style
  std::string share;
};

struct FailuresView {
  std::string count;
  std::vector<CauseRow> causes;
  std::vector<ServerRow> servers;
};

struct ShareLine {
  std::string server;
  bool known = false;
  std::string text, share;
  bool notable = false;
};

struct UnstableRow {
  std::string name, request, window, duration, checks, failures, share;
  std::vector<ShareLine> servers;
};

struct HourlyBar {
  std::string class_name;
  std::string height;  // style
};

struct HourlyChart {
  std::string title;
  std::string columns;  // style
  std::vector<HourlyBar> bars;
  std::vector<std::string> windows;  // overlay styles
  std::vector<Tick> ticks;
  std::string height;  // the legend of the bar height
  std::string streak;
};

struct UnstableView {
  std::string count;
  std::vector<UnstableRow> rows;
  std::vector<HourlyChart> charts;
};

struct ShapeRow {
  std::string time, name, request;
  Html servers;
  std::string changes, before, after, accepted;
  bool open = false;  // not accepted
};

struct FieldRow {
  std::string path, was, now;
  std::string before, after;  // example values; empty when there is none
};

struct ExchangeCard {
  std::string title, meta;
  std::string note;  // in place of the lines when the body was not kept
  std::vector<htmlreport::Line> lines;
};

struct ShapeDetail {
  Html title;
  std::string intro;
  std::vector<FieldRow> fields;
  std::string more;
  std::vector<ExchangeCard> cards;
};

struct ShapesView {
  std::string count;
  std::vector<ShapeRow> rows;
  std::vector<ShapeDetail> details;
  std::string untracked;
};

struct RawColumn {
  std::string name, meaning;
};

// The card on the CSV file beside the report; not shown without one.
struct RawView {
  bool shown = false;
  Html file;
  std::string size, sha256;
  Html verify;
  std::vector<RawColumn> columns;
};

// The label texts of the document by label name.
class Labels {
 public:
  Labels() = default;
  explicit Labels(std::map<std::string, std::string, std::less<>> texts)
      : texts_(std::move(texts)) {}
  // Empty for a name that is not a label.
  const std::string& operator[](std::string_view name) const;
  std::size_t size() const { return texts_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

struct View {
  std::string_view style;
  std::string lang;
  std::string document_title;
  Html title, description;
  std::vector<Pair> meta;
  std::string headline, headline_tone;
  std::vector<Metric> metrics;
  BandView band;
  std::vector<Finding> findings;
  std::vector<MonitorRow> monitors;
  LatencyView latency;
  IncidentsView incidents;
  FailuresView failures;
  UnstableView unstable;
  std::vector<ChainView> chains;
  ShapesView shapes;
  std::vector<Html> method;  // how it was counted
  RawView raw;
  // The report covers exactly one chain monitor: its chain section stands in for the incidents.
  bool chain_scope = false;
  std::string footer;
  Labels l;
};

}  // namespace dravo::monitoringreport
