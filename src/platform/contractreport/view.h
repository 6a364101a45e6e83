#pragma once

// The records the pages are written from, built from their inputs; a page reads nothing else.
// Plain strings are data and are escaped where they go; Html fields are built escaped.

#include <string>
#include <string_view>
#include <vector>

#include "platform/contractreport/contractreport.h"
#include "platform/contractreport/hostreport.h"
#include "platform/htmlreport/excerpt.h"
#include "platform/htmlreport/html.h"

namespace dravo::contractreport {

using htmlreport::Html;

struct Metric {
  std::string value{};
  Html label{};
  // "warn", "ok", "muted" or empty.
  std::string tone{};
};

struct Finding {
  std::string lead{};
  Html rest{};
};

// One example exchange: a note in place of the body, or the body's lines.
struct Card {
  Html title{};
  Html meta{};
  std::string note{};
  std::vector<htmlreport::Line> lines{};
};

struct Example {
  std::string value{};
  std::string type{};
};

struct ChangeRow {
  std::string path{};
  std::string was{};
  std::string now{};
  Example before{};
  Example after{};
};

struct ChangeGroup {
  std::string title{};
  std::vector<ChangeRow> rows{};
};

struct ServerRow {
  std::string server{};
  bool known = false;
  std::string before{};
  std::string after{};
  std::string last{};
  std::string shape{};
  std::string tone{};
};

struct ContractLabels {
  std::string summary, changes, types_only, values_omitted, field, was, now, example_before,
      example_after, exchanges, servers, method;
};

struct ContractView {
  std::string_view style{};
  std::string lang{};
  std::string document_title{};
  Html title{};
  Html description{};
  Html headline{};
  // Empty unless the event was accepted.
  std::string accepted{};
  bool hide_values = false;
  ContractLabels labels{};
  std::vector<Metric> metrics{};
  std::vector<Finding> findings{};
  std::vector<ChangeGroup> groups{};
  std::vector<Card> exchanges{};
  std::vector<std::string> server_columns{};
  std::vector<ServerRow> servers{};
  std::vector<Html> method{};
  std::string footer{};
};

// Copies of the inputs with every recorded text (hosts, paths, servers, examples, body lines)
// passed through the input's mask; the views are built from these.
Input Masked(const Input& input);
DiffInput Masked(const DiffInput& input);
ComparisonInput Masked(const ComparisonInput& input);

ContractView BuildContractView(std::string_view product, std::string_view version,
                               const Input& input);
std::string WriteContractPage(const ContractView& view);

struct Cell {
  std::string class_name{};
  Html html{};
};

// One table.
struct Block {
  Html title{};
  std::vector<std::string> columns{};
  std::vector<std::vector<Cell>> rows{};
};

struct Section {
  std::string title{};
  // The heading carries the types-only switch.
  bool toggle = false;
  std::string intro{};
  std::vector<Block> blocks{};
  std::vector<Card> exchanges{};
};

struct HostLabels {
  std::string summary{}, types_only{}, method{};
};

struct HostView {
  std::string_view style{};
  std::string lang{};
  std::string document_title{};
  Html title{};
  Html description{};
  Html headline{};
  // The headline's class: "warn", "ok" or "muted".
  std::string tone{};
  // The page carries the switch that shows types in place of values.
  bool toggle = false;
  HostLabels labels{};
  std::vector<Metric> metrics{};
  std::vector<Finding> findings{};
  std::vector<Section> sections{};
  std::vector<Html> method{};
  std::string footer{};
};

HostView BuildDiffView(std::string_view product, std::string_view version, const DiffInput& input);
HostView BuildComparisonView(std::string_view product, std::string_view version,
                             const ComparisonInput& input);
std::string WriteHostPage(const HostView& view);

}  // namespace dravo::contractreport
