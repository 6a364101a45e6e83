// The input of the page with the workspace's secrets hidden in every text taken from the two
// recorded exchanges: a saved page is passed on, while the comparison shown in the program
// compares the exchanges as they were recorded.

#include <algorithm>

#include "platform/comparereport/view.h"

namespace dravo::comparereport {
namespace {

using htmlreport::Mask;

void Hide(const Mask& mask, std::string& text) {
  if (!text.empty()) text = mask.Secrets(text);
}

void Hide(const Mask& mask, Subject& subject) {
  Hide(mask, subject.host);
  Hide(mask, subject.path);
  Hide(mask, subject.server);
}

// A line's changed and equal parts may split a secret: when masking them one by one leaves
// some of it, the line becomes one part, changed when any part was.
void Hide(const Mask& mask, diff::Cell& cell) {
  std::string whole;
  for (const auto& part : cell.parts) whole += part.text;
  const std::string masked = mask.Secrets(whole);
  if (masked == whole) return;
  std::string joined;
  for (auto& part : cell.parts) {
    Hide(mask, part.text);
    joined += part.text;
  }
  if (joined == masked) return;
  const bool changed = std::any_of(cell.parts.begin(), cell.parts.end(),
                                   [](const diff::Part& p) { return p.changed; });
  cell.parts = {diff::Part{.text = masked, .changed = changed}};
}

}  // namespace

Input Masked(const Input& input) {
  Input out = input;
  const Mask& mask = input.mask;
  if (mask.SecretList().empty()) return out;
  Hide(mask, out.endpoint);
  Hide(mask, out.a);
  Hide(mask, out.b);
  for (auto& hunk : out.result.text.hunks) {
    for (auto& row : hunk.rows) {
      if (row.a) Hide(mask, *row.a);
      if (row.b) Hide(mask, *row.b);
    }
  }
  for (auto& row : out.result.headers.rows) {
    for (auto& value : row.a) Hide(mask, value);
    for (auto& value : row.b) Hide(mask, value);
  }
  if (out.structure) {
    for (auto& change : out.structure->changes) {
      Hide(mask, change.was_example);
      Hide(mask, change.now_example);
    }
  }
  return out;
}

}  // namespace dravo::comparereport
