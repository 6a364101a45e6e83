#pragma once

// The records a chain section of the report is written from. Variable values never reach them:
// only variable names, methods and masked paths do.

#include <string>
#include <vector>

#include "platform/htmlreport/html.h"

namespace dravo::monitoringreport {

struct ChainCallView {
  std::string method;
  std::string class_name;  // the method in lower case
  std::string path;        // masked
};

// A node of the chain schema: the sign-in or one step.
struct ChainNodeView {
  bool auth = false;
  bool worst = false;  // where the chain broke most often
  std::string number;  // empty for the sign-in
  std::string name;
  std::string detail;  // the sign-in's call names
  std::vector<ChainCallView> calls;
  std::string share, tone, of;
  std::string bar;  // style
  std::string passes;
  bool last = false;  // no arrow after it
};

struct ChainStepRow {
  std::string title, request, executed;
  std::string bar;  // style
  std::string broke = "0";
  std::string tone;
  std::string p95 = "\u2014";
  std::string cause = "\u2014";
  std::string detail;
};

struct ChainIncidentRow {
  std::string start, duration, tone, note;
  std::vector<std::string> strip;  // a class per square
  std::string where, cause;
};

struct ChainAuthRow {
  htmlreport::Html label;
  std::string count, when;
};

struct ChainView {
  std::string title;
  std::vector<ChainNodeView> nodes;
  std::string legend;
  std::vector<ChainStepRow> steps;
  std::string count;
  std::vector<ChainIncidentRow> incidents;
  std::vector<ChainAuthRow> auth;
};

}  // namespace dravo::monitoringreport
