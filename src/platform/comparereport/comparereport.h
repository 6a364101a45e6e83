#pragma once

// The comparison of two recorded exchanges, A and B, as one self-contained HTML page: a verdict,
// counters, a card per exchange, the structure differences of two JSON responses, the body diff,
// the status and header table and how the comparison was made. The page loads nothing and runs
// no script; all text is the catalogue's in the current language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "domain/contract/response_diff.h"
#include "domain/diff/diff.h"
#include "l10n/error.h"
#include "platform/htmlreport/formatter.h"
#include "platform/htmlreport/mask.h"

namespace dravo::comparereport {

// One exchange as its card shows it.
struct Subject {
  std::int64_t sequence = 0;  // in the workspace; 0 when unknown
  std::string method;
  std::string host;
  std::string path;
  int status = 0;  // 0 when there is no response
  base::Time started_at{};
  std::string server;  // address with port; empty when not recorded
};

struct Input {
  // The method and the endpoint template: "GET /api/product/{id}".
  std::string endpoint;
  Subject a;
  Subject b;
  // The comparison of the two responses, shape marks already applied.
  diff::Result result;
  // The field comparison of two JSON bodies; absent when a body is not JSON or has no shape.
  std::optional<contract::ResponseDiff> structure;
  // The structure comparison compared values too, not only types.
  bool values = false;
  // The page is saved without values: no bodies and no header or field values.
  bool hide_values = false;
  // The snapshot moment; its zone is the zone of every time on the page.
  htmlreport::ZonedTime now;
  // What every recorded text passes on its way to the page: the workspace's secrets.
  htmlreport::Mask mask{};
};

// The page's bytes. Safe to call from several threads at once.
l10n::Result<std::string> Render(std::string_view product, std::string_view version,
                                 const Input& input);

}  // namespace dravo::comparereport
