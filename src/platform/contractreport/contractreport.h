#pragma once

// One contract change event (a server began to answer an endpoint with another response model)
// as one self-contained HTML page: what changed since when and from which server, which servers
// still answer as before, an example response from before and after, the responses per server
// and how the contract was built. Loads nothing and runs no script; the catalogue's texts in the
// current language.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/repository.h"
#include "l10n/error.h"
#include "platform/contractreport/sighting.h"
#include "platform/htmlreport/formatter.h"
#include "platform/htmlreport/mask.h"

namespace dravo::contractreport {

struct Input {
  contract::Event event;
  // The open events of the endpoint's contract, newest first.
  std::vector<contract::Event> events;
  // The endpoint's responses per server before and after the event's start.
  std::vector<contract::ServerTally> servers;
  // The last exchange with the old model; absent when the event names none.
  std::optional<Sighting> before;
  Sighting after;
  // Saved without values: no example values, no bodies.
  bool hide_values = false;
  // The snapshot moment; its zone is the zone of every time on the page.
  htmlreport::ZonedTime now;
  // What every recorded text passes on its way to the page: the workspace's secrets.
  htmlreport::Mask mask{};
};

// The page's bytes. Safe to call from several threads at once.
l10n::Result<std::string> Render(std::string_view product, std::string_view version,
                                 const Input& input);

}  // namespace dravo::contractreport
