// The inputs of the pages with the workspace's secrets hidden in every text taken from recorded
// traffic: a saved page is passed on, and neither the contracts (learned before a value became
// secret) nor the bodies read for the cards are masked where they are kept.

#include "platform/contractreport/view.h"

namespace dravo::contractreport {
namespace {

using htmlreport::Mask;

void Hide(const Mask& mask, std::string& text) {
  if (!text.empty()) text = mask.Secrets(text);
}

void Hide(const Mask& mask, contract::Key& key) {
  Hide(mask, key.host);
  Hide(mask, key.path_template);
}

void Hide(const Mask& mask, Sighting& sighting) {
  Hide(mask, sighting.server);
  for (auto& line : sighting.excerpt.lines) {
    Hide(mask, line.key);
    Hide(mask, line.value);
  }
}

void Hide(const Mask& mask, std::vector<contract::HostDiff>& diffs) {
  for (auto& d : diffs) {
    Hide(mask, d.path);
    Hide(mask, d.here_example);
    Hide(mask, d.there_example);
  }
}

void Hide(const Mask& mask, std::vector<contract::HostPair>& pairs) {
  for (auto& pair : pairs) {
    Hide(mask, pair.endpoint.path_template);
    Hide(mask, pair.diffs);
  }
}

}  // namespace

Input Masked(const Input& input) {
  Input out = input;
  const Mask& mask = input.mask;
  if (mask.SecretList().empty()) return out;
  contract::Event& event = out.event;
  Hide(mask, event.key);
  Hide(mask, event.server);
  Hide(mask, event.last_before_server);
  for (auto& d : event.drifts) {
    Hide(mask, d.path);
    Hide(mask, d.was_example);
    Hide(mask, d.now_example);
  }
  for (auto& e : out.events) Hide(mask, e.server);
  for (auto& tally : out.servers) Hide(mask, tally.server);
  if (out.before) Hide(mask, *out.before);
  Hide(mask, out.after);
  return out;
}

DiffInput Masked(const DiffInput& input) {
  DiffInput out = input;
  const Mask& mask = input.mask;
  if (mask.SecretList().empty()) return out;
  Hide(mask, out.here.key);
  Hide(mask, out.there.key);
  Hide(mask, out.diffs);
  Hide(mask, out.here_last);
  Hide(mask, out.there_last);
  return out;
}

ComparisonInput Masked(const ComparisonInput& input) {
  // The pairs keep pointing into the caller's contracts: the page reads only their counts.
  ComparisonInput out = input;
  const Mask& mask = input.mask;
  if (mask.SecretList().empty()) return out;
  contract::Comparison& c = out.comparison;
  Hide(mask, c.here);
  Hide(mask, c.there);
  for (auto* pairs : {&c.differ, &c.only_here, &c.only_there, &c.forming, &c.same}) {
    Hide(mask, *pairs);
  }
  return out;
}

}  // namespace dravo::contractreport
